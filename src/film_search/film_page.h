// A film page of the site, cut into what the links window shows and what its
// buttons act on: the title, the cleaned description, the first magnet link
// and the first ftp link. Pure functions over GbkText.
//
// The page's format, as the site writes it:
//   <font color=#07519a>title</font> ...
//   <br /><br />◎description with <br /> and &ldquo; &hellip; &rdquo; 【下载地址】
//   <a href="magnet:?..."> ... <a href="ftp://...">
// The markers are case-sensitive; the description's replacements ignore
// ASCII case.
#pragma once

#include <optional>

#include "text_utils/gbk_text.h"

namespace pianzhou {

struct FilmPage {
  GbkText title;
  GbkText description;
  GbkText magnet_link;  // "magnet" followed by the first magnet anchor's target
  GbkText ftp_link;     // "ftp" followed by the first ftp anchor's target
};

// The text between "<font color=#07519a>" and "</font>", or "", cut to its
// first kFilmTitleMaxCharacters characters.
GbkText film_title(const GbkText& page);

// The block between "<br /><br />◎" and "【下载地址】", cut to
// kFilmDescriptionMaxBytes at a character boundary, with its line-break tags
// made CRLF and three quote entities made GBK characters, "◎" put back in
// front, and then its last line cut off four times (a block that ends with a
// line break loses that break on the first pass). A missing block gives "".
GbkText film_description(const GbkText& page);

// "magnet" or "ftp" followed by the first double-quoted anchor target with
// that scheme word, up to the next double quote and undecoded. Single-quoted
// targets and upper-case scheme words are not found: the bare prefix remains.
GbkText film_magnet_link(const GbkText& page);
GbkText film_ftp_link(const GbkText& page);

FilmPage parse_film_page(const GbkText& page);

// A link as the program hands it on: to the clipboard by the copy buttons,
// to the desktop's handler by "打开磁力链接". Every control byte (0x00..0x1F,
// 0x7F), blank and shell quoting character (' " ` $ \) is made %XX with
// upper-case digits; every other byte stays, "%", "&", ";" and "=" included,
// and so does a GBK character whose second byte is 0x5C or 0x60 (see
// GbkSecondBytes). A link pasted into a terminal or a download tool then
// stays one line and one word and cannot close the quotes it is pasted into.
GbkText link_for_desktop(const GbkText& link);

// The URL of a result row's film page: the main host followed by the
// site-relative link, unencoded. The link comes from a page anyone on the
// way can change (the search host is plain http), so it is taken only when
// the URL stays on the main host: the link starts with one "/" (not "//")
// and holds no "@" or backslash character and no control byte or blank,
// and the URL, read as http_fetch reads it, names the main host's scheme,
// host and port. Any other link gives nullopt. The "@" and backslash tests
// step by characters as the fetch reads them (code_page_936.h), so a
// two-byte character whose second byte is 0x40 or 0x5C passes. The fetch of that URL
// stays there too: show_details_for_result follows the page's redirects only
// on the main host.
std::optional<GbkText> film_url_for_link(const GbkText& main_host, const GbkText& link);

// A typed film-page link with every occurrence of the search host, in any
// ASCII case, made the main host; a text without it comes back as typed.
GbkText film_url_for_typed_link(const GbkText& typed, const GbkText& search_host,
                                const GbkText& main_host);

}  // namespace pianzhou
