// Where a redirect leads: a response's Location value resolved against the
// URL that was fetched, the way an HTTP client resolves it. Pure text work;
// whether the target may be fetched is the caller's to decide (url_origin
// reads its host as the fetch would).
//
//   redirect_target("https://h/html/film/1.html", "2.html")  -> "https://h/html/film/2.html"
//   redirect_target("https://h/html/film/1.html", "//x/y")   -> "https://x/y"
//   redirect_target("https://h/a", "javascript:alert(1)")    -> nullopt
#pragma once

#include <optional>

#include "text_utils/gbk_text.h"

namespace pianzhou {

// The absolute URL that `location` leads to from `fetched_url`. Only the
// forms an honest server sends are taken:
//   - an absolute http or https URL ("https://h/p"; the scheme in any ASCII
//     case, kept as written);
//   - a scheme-relative one ("//h/p"), which takes the fetched URL's scheme;
//   - an absolute path ("/p"), a query alone ("?q"), or a relative path
//     ("p", "../p") against the directory of the fetched URL's path.
// Dot segments ("." and "..") are removed from the resulting path, which
// never climbs above "/"; a fragment ("#f") is dropped from the result, as
// no request carries one. The value is taken as it stands: a value that is
// empty or holds a control byte (0x00..0x1F, 0x7F) or a blank, one with any
// other scheme ("ftp:", "javascript:", "http:/p" without "//"), a fragment
// alone, or an absolute or scheme-relative one without a host gives nullopt,
// as does a fetched URL that is not http or https with a host. Bytes above
// 0x7F (GBK characters) pass unchanged: the bytes that split a URL ("/",
// "?", "#", ":" and ".") are never the second byte of a GBK character.
std::optional<GbkText> redirect_target(const GbkText& fetched_url, const GbkText& location);

}  // namespace pianzhou
