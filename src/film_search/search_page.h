// The site's search-result page, cut into what the result list shows: the
// number of results the page states, and one row of eight cells per film
// item. Pure functions over GbkText, so the search worker only fetches and
// writes, and the cutting is tested without a window or a network.
//
// The page's format, as the site writes it:
//   ... 页/<count>条 ...
//   <div class="co_content8">\r ... item </table><table border='0' width='100%'>\r
//   item ... </table> </td>\r
// Every marker is searched case-sensitively from the start of its own item.
#pragma once

#include <array>
#include <cstdint>

#include "text_utils/gbk_text.h"

namespace pianzhou {

// The list's columns, 1-based as the list numbers them.
inline constexpr int32_t kSearchColumnCount = 8;
inline constexpr int32_t kLinkColumn = 8;

// The eight cells of one result row: title, year, country, genre, running
// time, file format, video size, and the film page's site-relative link.
using SearchRowCells = std::array<GbkText, kSearchColumnCount>;

// The search page's address: host, then "/plus/so.php?typeid=1&keyword=", then every byte of the
// keyword as %XX (the keyword's own GBK bytes, untrimmed; "" gives "").
GbkText search_url(const GbkText& host, const GbkText& keyword);

// The number between "页/" and "条", read as text_to_int reads it; 0 when
// the markers are missing or the text holds no leading number. Only a count
// of at least 1 lets the list be refilled.
int32_t search_result_count(const GbkText& page);

// The results block split into items, in page order, at most
// kSearchMaxRows of them (the block is not cut past the last one taken). A
// missing block gives no items; a block without the separator is one item;
// an empty piece before a leading separator is an item too; a trailing
// separator adds none.
TextList search_result_items(const GbkText& page);

// The cells of one item. A missing field gives "" (column 1 then gives the
// bare "《"); the country falls back to the place of production when the
// country field is missing or empty; the red highlight tags are removed from
// the title in any ASCII case, other tags stay. Columns 1 to 7 are cut to
// kSearchCellMaxCharacters characters; a link longer than
// kSearchLinkMaxBytes gives "".
SearchRowCells search_row_cells(const GbkText& item);

}  // namespace pianzhou
