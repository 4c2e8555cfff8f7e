// A film page cut into title, description and links, over random pages built
// from the page's own markers and random text between them: each value is
// compared with the marker rules done by the plain reference operations.
// Also what holds outright: a description is "" or starts with "◎"; the links
// start with their scheme word; a row's link is taken exactly when it keeps
// the main host; the typed-link rewrite is the one-pair replacement.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "film_search/film_page.h"
#include "film_search/page_limits.h"
#include "fuzz_support.h"
#include "support/reference_text.h"
#include "web_access/url_origin.h"

using namespace pianzhou;
using namespace pianzhou::fuzz;
namespace ref = pianzhou::testing::ref;

namespace {

const std::string kTitleLeft = "<font color=#07519a>";
const std::string kDescriptionLeft = "<br /><br />\xA1\xF2";  // <br /><br />◎
const std::string kDescriptionRight =
    "\xA1\xBE\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7\xA1\xBF";  // 【下载地址】
const std::string kMark = "\xA1\xF2";                    // ◎

const std::vector<std::string> kMarkers = {
    kTitleLeft,
    "</font>",
    kDescriptionLeft,
    kDescriptionRight,
    "<br />",
    "<BR />",
    "&ldquo;",
    "&HELLIP;",
    "&hellip;",
    "&rdquo;",
    "<a href=\"magnet",
    "<a href=\"ftp",
    "\"",
    "\r\n",
    "\r",
    "\n",
    kMark,
    "<a href='magnet",
    "<A HREF=\"FTP",
};

const std::string kMainHost = "https://www.pianzhou.example:8443";

// A path on the host it follows: one leading "/", no control byte or blank,
// no "@" or backslash where code page 936 starts a character (a lead byte
// 0x81..0xFE takes a byte 0x40..0x7E or 0x80..0xFE after it along).
bool is_site_relative(const std::string& link) {
  if (link.empty() || link[0] != '/' || (link.size() > 1 && link[1] == '/')) return false;
  for (size_t i = 0; i < link.size(); ++i) {
    if (ref::at(link, i) <= 0x20 || ref::at(link, i) == 0x7F) return false;
  }
  for (size_t i = 0; i < link.size(); ++i) {
    const unsigned char b = ref::at(link, i);
    if (b == '@' || b == '\\') return false;
    if (b >= 0x81 && b <= 0xFE && i + 1 < link.size()) {
      const unsigned char t = ref::at(link, i + 1);
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE)) ++i;
    }
  }
  return true;
}

std::string expected_description(const std::string& page) {
  std::string info = ref::cut_bytes(ref::between(page, kDescriptionLeft, kDescriptionRight),
                                    kFilmDescriptionMaxBytes);
  info = ref::replace_many(info, {{"<br />", "\r\n"},
                                  {"&ldquo;", "\xA1\xB0"},    // “
                                  {"&hellip;", "\xA1\xAD"},   // …
                                  {"&rdquo;", "\xA1\xB1"}});  // ”
  info = kMark + info;
  for (int pass = 0; pass < 4; ++pass) info = ref::delete_line(info, ref::count_lines(info));
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const std::string page = page_from_input(in, kMarkers);

  const FilmPage film = parse_film_page(page);
  check_text(film.title, "title");
  check_text(film.description, "description");
  check_text(film.magnet_link, "magnet link");
  check_text(film.ftp_link, "ftp link");
  check_same(
      film.title.view(),
      ref::cut_characters(ref::between(page, kTitleLeft, "</font>"), kFilmTitleMaxCharacters),
      "title");
  check_same(film.description.view(), expected_description(page), "description");
  check_same(film.magnet_link.view(), "magnet" + ref::between(page, "<a href=\"magnet", "\""),
             "magnet link");
  check_same(film.ftp_link.view(), "ftp" + ref::between(page, "<a href=\"ftp", "\""), "ftp link");
  FUZZ_CHECK(film.description.empty() || film.description.view().starts_with(kMark),
             "description \"%s\" does not start with the mark",
             shown(film.description.view()).c_str());
  check_same(film_title(page).view(), film.title.view(), "film_title");
  check_same(film_description(page).view(), film.description.view(), "film_description");

  // The URLs: a row's link is put behind the main host as it is, and only a
  // path that keeps the main host is taken; a typed link has the search
  // host made the main host, in any ASCII case.
  const std::string host = in.text(1);
  const std::string other = in.text(2);
  for (const std::string& link : {page, "/" + in.text(0), "/" + other}) {
    // Behind a real host, the rules on the link alone decide.
    const std::optional<GbkText> url = film_url_for_link(kMainHost, link);
    FUZZ_CHECK(url.has_value() == is_site_relative(link), "link \"%s\" %s", shown(link).c_str(),
               url ? "taken" : "refused");
    if (url) check_same(url->view(), kMainHost + link, "film_url_for_link");
    // Behind any text, what is taken is the text and the link, on the text's origin.
    if (const std::optional<GbkText> any = film_url_for_link(host, link)) {
      check_same(any->view(), host + link, "film_url_for_link");
      FUZZ_CHECK(is_site_relative(link), "link \"%s\" taken", shown(link).c_str());
      FUZZ_CHECK(url_origin(*any) == url_origin(host) && url_origin(host).has_value(),
                 "\"%s\" leaves its host", shown(any->view()).c_str());
    }
  }
  check_same(film_url_for_typed_link(page, host, other).view(),
             ref::replace_many(page, {{host, other}}), "film_url_for_typed_link");
  return 0;
}
