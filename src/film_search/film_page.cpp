#include "film_search/film_page.h"

#include <string>
#include <string_view>
#include <utility>

#include "film_search/page_limits.h"
#include "text_utils/code_page_936.h"
#include "text_utils/markers.h"
#include "text_utils/percent_encoding.h"
#include "web_access/url_origin.h"

namespace pianzhou {
namespace {

const GbkText kTitleLeft("<font color=#07519a>");
const GbkText kTitleRight("</font>");

const GbkText kDescriptionLeft("<br /><br />\xA1\xF2");  // <br /><br />◎
const GbkText kDescriptionRight(
    "\xA1\xBE\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7\xA1\xBF");  // 【下载地址】
const GbkText kDescriptionPrefix("\xA1\xF2");             // ◎

const GbkText kLineBreakTag("<br />");
const GbkText kCrLf("\r\n");
const GbkText kLeftQuoteEntity("&ldquo;");
const GbkText kLeftQuote("\xA1\xB0");  // “
const GbkText kEllipsisEntity("&hellip;");
const GbkText kEllipsis("\xA1\xAD");  // …
const GbkText kRightQuoteEntity("&rdquo;");
const GbkText kRightQuote("\xA1\xB1");  // ”

// The left markers swallow the scheme word; the prefixes put it back.
const GbkText kMagnetLeft("<a href=\"magnet");
const GbkText kMagnetPrefix("magnet");
const GbkText kFtpLeft("<a href=\"ftp");
const GbkText kFtpPrefix("ftp");
const GbkText kQuote("\"");

// A path on the host it is put behind. Controls and blanks are tested byte
// by byte: none of them is the second byte of a GBK character, and the
// conversion to UTF-16 would keep one that followed a stray lead byte. "@"
// and "\\" are looked for character by character as the fetch reads the
// link, so the second byte of a character is neither.
bool is_site_relative(const GbkText& link) {
  const std::string_view bytes = link.view();
  if (bytes.empty() || bytes[0] != '/' || (bytes.size() > 1 && bytes[1] == '/')) return false;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  for (size_t i = 0; i < bytes.size(); i += code_page_936_char_length(bytes, i)) {
    if (bytes[i] == '@' || bytes[i] == '\\') return false;
  }
  return true;
}

// The site ends every description with a few lines of its own (a blank line
// and its download notes) before the download marker.
constexpr int kTrailingLinesCut = 4;

}  // namespace

GbkText film_title(const GbkText& page) {
  return cut_to_characters(text_between(page, kTitleLeft, kTitleRight), kFilmTitleMaxCharacters);
}

GbkText film_description(const GbkText& page) {
  // Cut before the cleaning: splitting a block of millions of lines into
  // lines is what costs.
  GbkText info = cut_to_bytes(text_between(page, kDescriptionLeft, kDescriptionRight),
                              kFilmDescriptionMaxBytes);
  info = replace_many(info, {{kLineBreakTag, kCrLf},
                             {kLeftQuoteEntity, kLeftQuote},
                             {kEllipsisEntity, kEllipsis},
                             {kRightQuoteEntity, kRightQuote}});
  info = text_concat(kDescriptionPrefix, info);
  for (int pass = 0; pass < kTrailingLinesCut; ++pass) {
    info = delete_line(info, count_lines(info));
  }
  return info;
}

GbkText film_magnet_link(const GbkText& page) {
  return text_concat(kMagnetPrefix, text_between(page, kMagnetLeft, kQuote));
}

GbkText film_ftp_link(const GbkText& page) {
  return text_concat(kFtpPrefix, text_between(page, kFtpLeft, kQuote));
}

FilmPage parse_film_page(const GbkText& page) {
  return FilmPage{film_title(page), film_description(page), film_magnet_link(page),
                  film_ftp_link(page)};
}

GbkText link_for_desktop(const GbkText& link) {
  // Of these only ` and \ can be the second byte of a GBK character; there
  // they are kept, as part of a character no shell reads as a quote.
  static constexpr ByteSet kEncoded = ByteSet::range(0x00, 0x20) | ByteSet::of("\x7F'\"`$\\");
  return percent_encode(link, kEncoded, GbkSecondBytes::kKept);
}

std::optional<GbkText> film_url_for_link(const GbkText& main_host, const GbkText& link) {
  if (!is_site_relative(link)) return std::nullopt;
  GbkText url = text_concat(main_host, link);
  // The check above keeps the authority as the main host wrote it; this one
  // asks the fetch's own parser, so the two cannot disagree on the host.
  const std::optional<UrlOrigin> origin = url_origin(url);
  if (!origin || origin != url_origin(main_host)) return std::nullopt;
  return url;
}

GbkText film_url_for_typed_link(const GbkText& typed, const GbkText& search_host,
                                const GbkText& main_host) {
  return replace_many(typed, {{search_host, main_host}});
}

}  // namespace pianzhou
