/*
 * Checks the steps that turn the site's search page into list rows. search_url builds the query
 * from a keyword. search_result_count reads the record count. search_result_items splits the
 * result block into items, and search_row_cells cuts each item into eight cells. Pages are put
 * together from the GBK marker macros below, and each table case runs under SCOPED_TRACE. The last
 * three tests feed oversized input to show the caps from page_limits.h on rows, cell characters
 * and link bytes.
 */
#include "film_search/search_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "film_search/page_limits.h"
#include "support/reference_text.h"
#include "support/repeated_text.h"

namespace pianzhou {
namespace {

using testing::repeated;
namespace ref = testing::ref;

// Pieces of the site's search page, in GBK.
#define BLOCK_OPEN "<div class=\"co_content8\">\r"
// Each block and separator marker ends in a bare CR that must match byte for byte, so an LF after
// it falls into the next piece.
#define BLOCK_CLOSE "</table> </td>\r"
#define ITEM_SEP "</table><table border='0' width='100%'>\r"
#define TITLE_OPEN "\xA1\xB6"                               // 《
#define YEAR "\xA1\xF2\xC4\xEA \xB4\xFA "                   // "◎年 代 "
#define COUNTRY "\xA1\xF2\xB9\xFA \xBC\xD2 "                // "◎国 家 "
#define ORIGIN "\xA1\xF2\xB2\xFA \xB5\xD8 "                 // "◎产 地 "
#define GENRE "\xA1\xF2\xC0\xE0 \xB1\xF0 "                  // "◎类 别 "
#define RUNNING "\xA1\xF2\xC6\xAC \xB3\xA4 "                // "◎片 长 "
#define FORMAT "\xA1\xF2\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD "  // "◎文件格式 "
#define VIDEO "\xA1\xF2\xCA\xD3\xC6\xB5\xB3\xDF\xB4\xE7 "   // "◎视频尺寸 "
// A field's value runs from its marker to the next " ◎". A field without one after it comes out
// empty.
#define FIELD_END " \xA1\xF2"                               // " ◎"
// Turns the parsed list into plain strings so gtest can compare and print them.
std::vector<std::string> as_strings(const TextList& list) {
  std::vector<std::string> out;
  for (const GbkText& t : list) out.push_back(t.str());
  return out;
}

// Every byte is percent-encoded in upper-case hex, ASCII letters included, and blanks at either
// end are kept. For example, "ab" gives "%61%62" and an empty keyword gives an empty query.
TEST(SearchUrl, EncodesEveryByteOfTheUntrimmedKeyword) {
  struct Case {
    const char* keyword;
    const char* expected_query;
  } cases[] = {
      {"ab", "%61%62"},
      {"", ""},
      {" \xD6\xD0 ", "%20%D6%D0%20"},  // 中
      {"\xA1\xA1x", "%A1%A1%78"},      // full-width space stays
      {"a&b=c", "%61%26%62%3D%63"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(search_url("http://so.test", c.keyword).str(),
              std::string("http://so.test/plus/so.php?typeid=1&keyword=") + c.expected_query);
  }
}

// Any count that is missing, empty, not a number or without its right marker reads as 0. A
// negative count passes through unchanged.
TEST(SearchResultCount, ReadsTheNumberBetweenTheMarkers) {
  struct Case {
    const char* page;
    int32_t expected;
  } cases[] = {
      {"\xB9\xB2 3 \xD2\xB3/12\xCC\xF5\xBC\xC7\xC2\xBC", 12},  // 共 3 页/12条记录
      {"\xD2\xB3/ 7\xCC\xF5", 7},                              // leading blank
      {"\xD2\xB3/0\xCC\xF5", 0},
      {"\xD2\xB3/-4\xCC\xF5", -4},
      {"\xD2\xB3/\xCC\xF5", 0},     // empty count
      {"\xD2\xB3/abc\xCC\xF5", 0},  // no number
      {"\xD2\xB3/12", 0},           // no right marker
      {"12\xCC\xF5", 0},            // no left marker
      {"", 0},
      // Only the first left marker counts, and the right one after it.
      {"\xCC\xF5 \xD2\xB3/5\xCC\xF5 \xD2\xB3/9\xCC\xF5", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(search_result_count(c.page), c.expected);
  }
}

// A leading separator gives an empty first item and a doubled one gives an empty item between, but
// a trailing separator adds none. A block without its close marker yields no items. Separators
// with other quoting or without the CR do not split.
TEST(SearchResultItems, SplitsTheBlockAtTheSeparator) {
  struct Case {
    const char* name;
    const char* page;
    std::vector<std::string> expected;
  } cases[] = {
      {"three items",
       "x" BLOCK_OPEN "a" ITEM_SEP "b" ITEM_SEP "c" BLOCK_CLOSE "y",
       {"a", "b", "c"}},
      {"no separator", BLOCK_OPEN "only" BLOCK_CLOSE, {"only"}},
      {"leading separator", BLOCK_OPEN ITEM_SEP "a" BLOCK_CLOSE, {"", "a"}},
      {"trailing separator", BLOCK_OPEN "a" ITEM_SEP BLOCK_CLOSE, {"a"}},
      {"empty piece between", BLOCK_OPEN "a" ITEM_SEP ITEM_SEP "b" BLOCK_CLOSE, {"a", "", "b"}},
      {"empty block", BLOCK_OPEN BLOCK_CLOSE, {}},
      {"no block", "a" ITEM_SEP "b", {}},
      {"block not closed", BLOCK_OPEN "a" ITEM_SEP "b", {}},
      // The markers end in a CR: an LF after it belongs to the next piece.
      {"CR LF after the marker", "<div class=\"co_content8\">\r\na" BLOCK_CLOSE, {"\na"}},
      {"separator with LF", BLOCK_OPEN "a" ITEM_SEP "\nb" BLOCK_CLOSE, {"a", "\nb"}},
      {"separator without CR",
       BLOCK_OPEN "a</table><table border='0' width='100%'>b" BLOCK_CLOSE,
       {"a</table><table border='0' width='100%'>b"}},
      {"separator in double quotes",
       BLOCK_OPEN "a</table><table border=\"0\" width=\"100%\">\rb" BLOCK_CLOSE,
       {"a</table><table border=\"0\" width=\"100%\">\rb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(as_strings(search_result_items(c.page)), c.expected);
  }
}

// Cells are in column order: title, year, country, genre, running time, format, video size, link.
// The title always begins with the bracket marker, even when the item has none. Single-quoted red
// font tags are removed whatever their case, while double-quoted ones and other tags stay. An
// empty or missing country falls back to the place of production.
TEST(SearchRowCells, CutsEachCellFromItsOwnMarkers) {
  struct Case {
    const char* name;
    const char* item;
    SearchRowCells expected;
  } cases[] = {
      {"all fields",
       "<tr><td><a href='/film/1.html'>\xB5\xDA\xD2\xBB\xB2\xBF" TITLE_OPEN
       "\xC9\xBD\xBA\xD3\xA1\xB7</a></td></tr><tr><td>" YEAR "2019" FIELD_END COUNTRY
       "\xD6\xD0\xB9\xFA" FIELD_END GENRE "\xBE\xE7\xC7\xE9" FIELD_END RUNNING
       "98\xB7\xD6\xD6\xD3" FIELD_END FORMAT "MKV" FIELD_END VIDEO "1920 x 1080" FIELD_END
       "</td></tr>",
       {TITLE_OPEN "\xC9\xBD\xBA\xD3\xA1\xB7",  // 《山河》
        "2019", "\xD6\xD0\xB9\xFA", "\xBE\xE7\xC7\xE9", "98\xB7\xD6\xD6\xD3", "MKV", "1920 x 1080",
        "/film/1.html"}},
      {"red tags in any case are removed, other tags stay",
       TITLE_OPEN "<font color='red'>\xC9\xBD</font>\xBA\xD3<FONT COLOR='RED'>x</FONT><b>y</b></a>",
       {TITLE_OPEN "\xC9\xBD\xBA\xD3x<b>y</b>", "", "", "", "", "", "", ""}},
      {"red tag in double quotes stays",
       TITLE_OPEN "<font color=\"red\">a</font></a>",
       {TITLE_OPEN "<font color=\"red\">a", "", "", "", "", "", "", ""}},
      {"no title bracket gives the bare bracket",
       "<a href='/f.html'>\xC9\xBD\xBA\xD3</a>",
       {TITLE_OPEN, "", "", "", "", "", "", "/f.html"}},
      {"title without closing anchor",
       TITLE_OPEN "\xC9\xBD",
       {TITLE_OPEN, "", "", "", "", "", "", ""}},
      {"country missing falls back to origin",
       ORIGIN "\xCF\xE3\xB8\xDB" FIELD_END,  // 香港
       {TITLE_OPEN, "", "\xCF\xE3\xB8\xDB", "", "", "", "", ""}},
      {"empty country falls back to origin",
       COUNTRY FIELD_END ORIGIN "\xCF\xE3\xB8\xDB" FIELD_END,
       {TITLE_OPEN, "", "\xCF\xE3\xB8\xDB", "", "", "", "", ""}},
      {"country wins over origin",
       ORIGIN "\xCF\xE3\xB8\xDB" FIELD_END COUNTRY "\xD6\xD0\xB9\xFA" FIELD_END,
       {TITLE_OPEN, "", "\xD6\xD0\xB9\xFA", "", "", "", "", ""}},
      {"a last field without its end marker is empty",
       YEAR "2001" FIELD_END VIDEO "720p",
       {TITLE_OPEN, "2001", "", "", "", "", "", ""}},
      {"link is the first single-quoted target",
       "<a href=\"/dq.html\">x</a><a href='/one.html'>a</a><a href='/two.html'>b</a>",
       {TITLE_OPEN, "", "", "", "", "", "", "/one.html"}},
      {"link up to the next quote-bracket",
       "<a href='/one.html' target='_blank'>x</a>",
       {TITLE_OPEN, "", "", "", "", "", "", "/one.html' target='_blank"}},
      {"empty item", "", {TITLE_OPEN, "", "", "", "", "", "", ""}},
      // A marker that would start on the second byte of a character is not one.
      {"no match inside a two-byte character",
       "\xB4" YEAR "1999" FIELD_END,
       {TITLE_OPEN, "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchRowCells cells = search_row_cells(c.item);
    // Comparing column by column makes a failure name its 1-based column.
    for (int32_t column = 0; column < kSearchColumnCount; ++column) {
      SCOPED_TRACE(column + 1);
      EXPECT_EQ(cells[column].str(), c.expected[column].str());
    }
  }
}

// Each separator is 40 bytes, so 1,600,000 of them make the 64 MB page. Only kSearchMaxRows items
// come back, all empty.
TEST(SearchPageLimits, AHugePageGivesAtMostTheRowCap) {
  // 1.6 million empty items, 64 MB: what a fetch may return.
  const std::string page = "\xD2\xB3/1600000\xCC\xF5" BLOCK_OPEN +  // 页/1600000条
                           repeated(ITEM_SEP, 1'600'000) + BLOCK_CLOSE;
  const TextList items = search_result_items(page);
  ASSERT_EQ(items.size(), static_cast<size_t>(kSearchMaxRows));
  for (const GbkText& item : items) ASSERT_EQ(item.str(), "");

  // Below the cap every item is kept, the last one included.
  const TextList few =
      search_result_items(BLOCK_OPEN + repeated("a" ITEM_SEP, 99) + "z" BLOCK_CLOSE);
  ASSERT_EQ(few.size(), 100u);
  EXPECT_EQ(few.back().str(), "z");
}

TEST(SearchPageLimits, HugeCellsAreCutAndAHugeLinkDropped) {
  const std::string long_title = repeated("\xC9\xBD", 1 << 20);  // 山
  const std::string long_year = repeated("9", 1 << 20);
  const std::string long_link = "/" + repeated("a", kSearchLinkMaxBytes);
  const SearchRowCells huge = search_row_cells("<a href='" + long_link + "'>" TITLE_OPEN +
                                               long_title + "</a>" YEAR + long_year + FIELD_END);
  // The bracket marker counts as one character, so the remaining cap is filled with two-byte 山.
  // For example, a cap of 4 would give 《 plus three 山, 8 bytes.
  EXPECT_EQ(huge[0].str(), TITLE_OPEN + long_title.substr(0, 2 * (kSearchCellMaxCharacters - 1)));
  EXPECT_EQ(huge[1].str(), long_year.substr(0, kSearchCellMaxCharacters));
  // The link here is kSearchLinkMaxBytes + 1 bytes long and is dropped whole rather than cut. One
  // exactly at the cap is kept, as the next check shows.
  EXPECT_EQ(huge[7].str(), "");

  const std::string link = long_link.substr(0, kSearchLinkMaxBytes);
  EXPECT_EQ(search_row_cells("<a href='" + link + "'>").at(7).str(), link);
}

// Each cell is capped on its own, even when all of them span the same megabyte.
TEST(SearchPageLimits, CellsThatAllRunToTheItemsEndAreEachCut) {
  // Every field starts before a 1 MiB filler and ends at the one " ◎" after
  // it, the title at the one "</a>": seven cells of nearly the item's size.
  const std::string fields[] = {YEAR, COUNTRY, GENRE, RUNNING, FORMAT, VIDEO};
  std::string item = "<a href='/1.html'>" TITLE_OPEN;
  for (const std::string& field : fields) item += field + "x";
  // Every field marker is followed only by "x" and the next marker, so the single " ◎" after the
  // filler ends all six fields. The year cell therefore holds every later marker too.
  item += repeated("\xC9\xBD", 1 << 19) + FIELD_END "</a>";  // 山
  const SearchRowCells cells = search_row_cells(item);

  EXPECT_EQ(cells[0].str(), ref::cut_characters(TITLE_OPEN + ref::between(item, TITLE_OPEN, "</a>"),
                                                kSearchCellMaxCharacters));
  // Pairs column c with fields[c - 1], the marker that opens it.
  for (int32_t column = 1; column < kLinkColumn - 1; ++column) {
    SCOPED_TRACE(column + 1);
    EXPECT_EQ(cells[column].str(),
              ref::cut_characters(ref::between(item, fields[column - 1], FIELD_END),
                                  kSearchCellMaxCharacters));
  }
  // The link is cut at its own closing quote-bracket, before the filler.
  EXPECT_EQ(cells[7].str(), "/1.html");
}

}  // namespace
}  // namespace pianzhou
