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

#include "text_utils/gbk_text.h"

namespace pianzhou {

struct FilmPage {
  GbkText title;
  GbkText description;
  GbkText magnet_link;  // "magnet" followed by the first magnet anchor's target
  GbkText ftp_link;     // "ftp" followed by the first ftp anchor's target
};

// The text between "<font color=#07519a>" and "</font>", or "".
GbkText film_title(const GbkText& page);

// The block between "<br /><br />◎" and "【下载地址】", with its line-break
// tags made CRLF and three quote entities made GBK characters, "◎" put back
// in front, and then its last line cut off four times (a block that ends
// with a line break loses that break on the first pass). A missing block
// gives "".
GbkText film_description(const GbkText& page);

// "magnet" or "ftp" followed by the first double-quoted anchor target with
// that scheme word, up to the next double quote and undecoded. Single-quoted
// targets and upper-case scheme words are not found: the bare prefix remains.
GbkText film_magnet_link(const GbkText& page);
GbkText film_ftp_link(const GbkText& page);

FilmPage parse_film_page(const GbkText& page);

// The URL of a result row's film page: the main host followed by the
// site-relative link, unchecked and unencoded.
GbkText film_url_for_link(const GbkText& main_host, const GbkText& link);

// A typed film-page link with every occurrence of the search host, in any
// ASCII case, made the main host; a text without it comes back as typed.
GbkText film_url_for_typed_link(const GbkText& typed, const GbkText& search_host,
                                const GbkText& main_host);

}  // namespace pianzhou
