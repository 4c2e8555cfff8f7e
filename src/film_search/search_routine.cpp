#include "film_search/search_routine.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "film_search/film_search_testing.h"
#include "film_search/search_page.h"
#include "film_search/site_hosts.h"
#include "film_search/window_names.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_steps.h"
#include "web_access/http_fetch.h"

namespace pianzhou {
namespace {

const GbkText kNoResultsMessage(
    "\xCE\xB4\xCB\xD1\xCB\xF7\xB5\xBD\xC4\xDA\xC8\xDD!");  // 未搜索到内容!

// Pairs each run's number with its read of the box, so the newest number
// always belongs to the keyword that was read last.
std::mutex start_mutex;
std::atomic<uint64_t> newest_search{0};
std::atomic<uint64_t> keywords_read{0};  // for tests
// Held for a whole fill of the list.
std::mutex fill_mutex;

bool is_newest(uint64_t number) { return number == newest_search.load(); }

void fill_result_list(const std::vector<SearchRowCells>& rows) {
  ui::write_property_number(kSearchWindow, "", ui::kPropertyDisabled, 1);
  ui::list_delete_all_rows(kSearchWindow, kResultList);
  for (const SearchRowCells& cells : rows) {
    const int32_t row = ui::list_add_row(kSearchWindow, kResultList);
    for (int32_t column = 1; column <= kSearchColumnCount; ++column) {
      ui::list_set_cell(kSearchWindow, kResultList, row, column, cells[column - 1]);
    }
  }
  ui::list_refresh(kSearchWindow, kResultList);
  ui::write_property_number(kSearchWindow, "", ui::kPropertyDisabled, 0);
}

}  // namespace

void run_search() {
  uint64_t number = 0;
  GbkText keyword;
  {
    std::lock_guard lock(start_mutex);
    number = ++newest_search;
    keyword = ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent);
    ++keywords_read;
  }

  std::vector<SearchRowCells> rows;
  {
    const GbkText page = http_fetch(search_url(current_search_host(), keyword));
    if (search_result_count(page) < 1) {
      // Only the newest search speaks: once a newer one has read the box, this
      // answer is no longer what the user is waiting for.
      if (is_newest(number)) ui::message_box(kNoResultsMessage);
      return;
    }
    // Nor is it worth cutting into rows: a burst of clicks on a large page
    // would otherwise hold every run's rows at once.
    if (!is_newest(number)) return;

    // The page is cut into rows before the window is disabled, so it stays
    // disabled only while the list is written. The page and its items go
    // before the fill.
    const TextList items = search_result_items(page);
    rows.reserve(items.size());
    for (const GbkText& item : items) rows.push_back(search_row_cells(item));
  }

  // The fill is one step on the UI thread: no event, and so no layout pass,
  // runs between two of its cells.
  std::lock_guard fill(fill_mutex);
  ui::run_in_one_step([&] {
    if (is_newest(number)) fill_result_list(rows);
  });
}

namespace testing {

uint64_t searches_started() { return keywords_read.load(); }

}  // namespace testing
}  // namespace pianzhou
