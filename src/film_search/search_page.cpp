#include "film_search/search_page.h"

#include "film_search/page_limits.h"
#include "text_utils/code_pages.h"
#include "text_utils/markers.h"

namespace pianzhou {
namespace {

// Result count: "页/" <count> "条".
const GbkText kCountLeft("\xD2\xB3/");  // 页/
const GbkText kCountRight("\xCC\xF5");  // 条

// The results block; the CR after each marker stands alone, with no LF.
const GbkText kBlockLeft("<div class=\"co_content8\">\r");
const GbkText kBlockRight("</table> </td>\r");
const GbkText kItemSeparator("</table><table border='0' width='100%'>\r");

const GbkText kTitleLeft("\xA1\xB6");  // 《
const GbkText kTitleRight("</a>");
const GbkText kRedFontOpen("<font color='red'>");
const GbkText kFontClose("</font>");

const GbkText kYearLeft("\xA1\xF2\xC4\xEA \xB4\xFA ");                      // "◎年 代 "
const GbkText kCountryLeft("\xA1\xF2\xB9\xFA \xBC\xD2 ");                   // "◎国 家 "
const GbkText kOriginLeft("\xA1\xF2\xB2\xFA \xB5\xD8 ");                    // "◎产 地 "
const GbkText kGenreLeft("\xA1\xF2\xC0\xE0 \xB1\xF0 ");                     // "◎类 别 "
const GbkText kRunningTimeLeft("\xA1\xF2\xC6\xAC \xB3\xA4 ");               // "◎片 长 "
const GbkText kFormatLeft("\xA1\xF2\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD ");     // "◎文件格式 "
const GbkText kVideoSizeLeft("\xA1\xF2\xCA\xD3\xC6\xB5\xB3\xDF\xB4\xE7 ");  // "◎视频尺寸 "
const GbkText kFieldRight(" \xA1\xF2");                                     // " ◎"
const GbkText kLinkLeft("<a href='");
const GbkText kLinkRight("'>");

// The path and query of the site's search page; the encoded keyword follows.
const GbkText kSearchPath("/plus/so.php?typeid=1&keyword=");

}  // namespace

GbkText search_url(const GbkText& host, const GbkText& keyword) {
  return text_concat(host, kSearchPath, url_encode(keyword));
}

int32_t search_result_count(const GbkText& page) {
  return text_to_int(text_between(page, kCountLeft, kCountRight));
}

TextList search_result_items(const GbkText& page) {
  return text_split(text_between(page, kBlockLeft, kBlockRight), kItemSeparator, kSearchMaxRows);
}

SearchRowCells search_row_cells(const GbkText& item) {
  // Each cell is cut as soon as it is taken: a huge item then holds at most
  // one uncut cell beside it, not seven.
  const auto field = [&item](const GbkText& left) {
    return cut_to_characters(text_between(item, left, kFieldRight), kSearchCellMaxCharacters);
  };
  SearchRowCells cells;
  {
    const GbkText title = replace_many(text_between(item, kTitleLeft, kTitleRight),
                                       {{kRedFontOpen, ""}, {kFontClose, ""}});
    // The bracket in front is one of the cell's characters.
    cells[0] = text_concat(kTitleLeft, cut_to_characters(title, kSearchCellMaxCharacters - 1));
  }
  cells[1] = field(kYearLeft);
  cells[2] = field(kCountryLeft);
  if (text_equal(cells[2], "")) cells[2] = field(kOriginLeft);
  cells[3] = field(kGenreLeft);
  cells[4] = field(kRunningTimeLeft);
  cells[5] = field(kFormatLeft);
  cells[6] = field(kVideoSizeLeft);
  const GbkText link = text_between(item, kLinkLeft, kLinkRight);
  if (static_cast<size_t>(link.length()) <= kSearchLinkMaxBytes) cells[kLinkColumn - 1] = link;
  return cells;
}

}  // namespace pianzhou
