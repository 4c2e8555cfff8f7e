#include "film_search/film_page.h"

#include "text_utils/markers.h"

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

// The site ends every description with a few lines of its own (a blank line
// and its download notes) before the download marker.
constexpr int kTrailingLinesCut = 4;

}  // namespace

GbkText film_title(const GbkText& page) { return text_between(page, kTitleLeft, kTitleRight); }

GbkText film_description(const GbkText& page) {
  GbkText info = text_between(page, kDescriptionLeft, kDescriptionRight);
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

GbkText film_url_for_link(const GbkText& main_host, const GbkText& link) {
  return text_concat(main_host, link);
}

GbkText film_url_for_typed_link(const GbkText& typed, const GbkText& search_host,
                                const GbkText& main_host) {
  return replace_many(typed, {{search_host, main_host}});
}

}  // namespace pianzhou
