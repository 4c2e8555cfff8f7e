// A film page cut into title, description and links, over random pages built
// from the page's own markers and random text between them: each value is
// compared with the marker rules done by the plain reference operations.
// Also what holds outright: a description is "" or starts with "◎"; the links
// start with their scheme word; the typed-link rewrite is the one-pair
// replacement.
#include <cstdint>
#include <string>
#include <vector>

#include "film_search/film_page.h"
#include "fuzz_support.h"
#include "support/reference_text.h"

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

std::string expected_description(const std::string& page) {
  std::string info = ref::between(page, kDescriptionLeft, kDescriptionRight);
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
  check_same(film.title.view(), ref::between(page, kTitleLeft, "</font>"), "title");
  check_same(film.description.view(), expected_description(page), "description");
  check_same(film.magnet_link.view(), "magnet" + ref::between(page, "<a href=\"magnet", "\""),
             "magnet link");
  check_same(film.ftp_link.view(), "ftp" + ref::between(page, "<a href=\"ftp", "\""), "ftp link");
  FUZZ_CHECK(film.description.empty() || film.description.view().starts_with(kMark),
             "description \"%s\" does not start with the mark",
             shown(film.description.view()).c_str());
  check_same(film_title(page).view(), film.title.view(), "film_title");
  check_same(film_description(page).view(), film.description.view(), "film_description");

  // The URLs: the link is put behind the host as it is; a typed link has
  // the search host made the main host, in any ASCII case.
  const std::string host = in.text(1);
  const std::string other = in.text(2);
  check_same(film_url_for_link(host, page).view(), host + page, "film_url_for_link");
  check_same(film_url_for_typed_link(page, host, other).view(),
             ref::replace_many(page, {{host, other}}), "film_url_for_typed_link");
  return 0;
}
