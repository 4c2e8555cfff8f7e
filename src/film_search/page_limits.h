// How much of a page the windows take. Everything a server sends is
// untrusted, and a page may be as large as http_fetch's body limit (64 MiB):
// a title, a description or a result list of that size would keep the UI
// thread busy for seconds on every layout and paint and hold gigabytes. Real
// pages stay far below these caps (a title of a few dozen characters, a few
// KiB of description, a few dozen rows), so for them nothing changes.
//
// Every cut falls on a character boundary (cut_to_characters and
// cut_to_bytes in text_utils/gbk_text.h), so no cut leaves half a character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pianzhou {

// A film's title, as the links window's frame shows it.
inline constexpr int32_t kFilmTitleMaxCharacters = 256;
// A film's description block, cut before it is cleaned and its last lines
// are dropped. A block may be nothing but line breaks, one byte a line; the
// text box takes about half a second to lay out that many at this cap (four
// times as long at 1 MiB).
inline constexpr size_t kFilmDescriptionMaxBytes = size_t{256} << 10;
// The rows one search puts in the result list; items past it are not read.
inline constexpr int32_t kSearchMaxRows = 10000;
// A visible cell of the result list (title, year, country, ...).
inline constexpr int32_t kSearchCellMaxCharacters = 256;
// A row's film-page link. A longer one is no link of the site's; it is
// dropped rather than cut, since a cut link would name another page.
inline constexpr size_t kSearchLinkMaxBytes = 2048;

}  // namespace pianzhou
