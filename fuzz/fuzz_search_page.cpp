// The search-result page cut into a count and rows, over random pages built
// from the page's own markers and random text between them: each value is
// compared with the marker rules done by the plain reference operations,
// and every cell keeps its shape (no zero byte; column 1 starts with "《";
// the other cells are pieces of their own item).
#include <cstdint>
#include <string>
#include <vector>

#include "film_search/page_limits.h"
#include "film_search/search_page.h"
#include "fuzz_support.h"
#include "support/reference_text.h"

using namespace pianzhou;
using namespace pianzhou::fuzz;
namespace ref = pianzhou::testing::ref;

namespace {

const std::string kCountLeft = "\xD2\xB3/";  // 页/
const std::string kCountRight = "\xCC\xF5";  // 条
const std::string kBlockLeft = "<div class=\"co_content8\">\r";
const std::string kBlockRight = "</table> </td>\r";
const std::string kItemSeparator = "</table><table border='0' width='100%'>\r";
const std::string kTitleLeft = "\xA1\xB6";                      // 《
const std::string kFieldRight = " \xA1\xF2";                    // " ◎"
const std::string kCountryLeft = "\xA1\xF2\xB9\xFA \xBC\xD2 ";  // "◎国 家 "
const std::string kOriginLeft = "\xA1\xF2\xB2\xFA \xB5\xD8 ";   // "◎产 地 "
// The left markers of columns 2, 4, 5, 6 and 7.
const std::string kFieldLefts[] = {
    "\xA1\xF2\xC4\xEA \xB4\xFA ",                 // "◎年 代 "
    "\xA1\xF2\xC0\xE0 \xB1\xF0 ",                 // "◎类 别 "
    "\xA1\xF2\xC6\xAC \xB3\xA4 ",                 // "◎片 长 "
    "\xA1\xF2\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD ",  // "◎文件格式 "
    "\xA1\xF2\xCA\xD3\xC6\xB5\xB3\xDF\xB4\xE7 ",  // "◎视频尺寸 "
};

const std::vector<std::string> kMarkers = {
    kCountLeft,
    kCountRight,
    kBlockLeft,
    kBlockRight,
    kItemSeparator,
    kTitleLeft,
    "</a>",
    "<font color='red'>",
    "<FONT COLOR='RED'>",
    "</font>",
    "</FONT>",
    kFieldRight,
    kCountryLeft,
    kOriginLeft,
    kFieldLefts[0],
    kFieldLefts[1],
    kFieldLefts[2],
    kFieldLefts[3],
    kFieldLefts[4],
    "<a href='",
    "'>",
    "12",
    "\xA3\xB1",  // "１", a full-width digit
    "\r\n",
    " ",
};

ref::Texts expected_cells(const std::string& item) {
  ref::Texts cells(8);
  cells[0] = kTitleLeft + ref::replace_many(ref::between(item, kTitleLeft, "</a>"),
                                            {{"<font color='red'>", ""}, {"</font>", ""}});
  cells[1] = ref::between(item, kFieldLefts[0], kFieldRight);
  cells[2] = ref::between(item, kCountryLeft, kFieldRight);
  if (cells[2].empty()) cells[2] = ref::between(item, kOriginLeft, kFieldRight);
  for (size_t k = 1; k < 5; ++k) cells[2 + k] = ref::between(item, kFieldLefts[k], kFieldRight);
  for (size_t k = 0; k < 7; ++k) cells[k] = ref::cut_characters(cells[k], kSearchCellMaxCharacters);
  cells[7] = ref::between(item, "<a href='", "'>");
  if (cells[7].size() > kSearchLinkMaxBytes) cells[7].clear();
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const std::string page = page_from_input(in, kMarkers);

  const int32_t count = search_result_count(page);
  const int32_t expected_count = ref::to_int(ref::between(page, kCountLeft, kCountRight));
  FUZZ_CHECK(count == expected_count, "count %d, expected %d", count, expected_count);

  const TextList items = search_result_items(page);
  const ref::Texts expected_items =
      ref::split(ref::between(page, kBlockLeft, kBlockRight), kItemSeparator, kSearchMaxRows);
  FUZZ_CHECK(items.size() == expected_items.size(), "%zu items, expected %zu", items.size(),
             expected_items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    check_text(items[i], "item");
    check_same(items[i].view(), expected_items[i], "item");
    FUZZ_CHECK(page.find(items[i].view()) != std::string::npos, "an item that is not in the page");
    const SearchRowCells cells = search_row_cells(items[i]);
    const ref::Texts expected = expected_cells(expected_items[i]);
    for (size_t k = 0; k < cells.size(); ++k) {
      check_text(cells[k], "cell");
      check_same(cells[k].view(), expected[k], "cell");
      if (k > 0) {
        FUZZ_CHECK(items[i].view().find(cells[k].view()) != std::string_view::npos,
                   "cell %zu is not a piece of its item", k + 1);
      }
    }
    FUZZ_CHECK(cells[0].view().starts_with(kTitleLeft), "column 1 without its bracket");
  }
  // A page's own text as one item, as a page without the block markers'
  // item separator would give.
  const SearchRowCells whole = search_row_cells(page);
  const ref::Texts expected_whole = expected_cells(page);
  for (size_t k = 0; k < whole.size(); ++k) check_same(whole[k].view(), expected_whole[k], "cell");
  return 0;
}
