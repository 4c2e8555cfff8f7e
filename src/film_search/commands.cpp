#include "film_search/commands.h"

#include <atomic>

#include "film_search/film_details.h"
#include "film_search/film_search_testing.h"
#include "film_search/search_page.h"
#include "film_search/search_routine.h"
#include "film_search/window_names.h"
#include "platform/ui/ui.h"

namespace pianzhou {
namespace {

const GbkText kEnterKeywordMessage(
    "\xC7\xEB\xCA\xE4\xC8\xEB\xCB\xD1\xCB\xF7\xC4\xDA\xC8\xDD!");  // 请输入搜索内容!
const GbkText kEnterLinkMessage(
    "\xC7\xEB\xCA\xE4\xC8\xEB\xBD\xE2\xCE\xF6\xC1\xB4\xBD\xD3!");  // 请输入解析链接!

// Workers from an accepted click until their search has returned.
std::atomic<int32_t> running_workers{0};

GbkText search_box_content() {
  return ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent);
}

}  // namespace

void handle_search_click() {
  // Only "" is refused: blanks and the placeholder are searched for as typed.
  if (text_equal(search_box_content(), "")) {
    ui::message_box(kEnterKeywordMessage);
    return;
  }
  // The worker reads the box again itself; nothing is handed to it.
  ++running_workers;
  if (!ui::start_thread(search_thread_proc)) --running_workers;
}

void search_thread_proc() {
  run_search();
  --running_workers;
}

void handle_parse_click() {
  if (text_equal(search_box_content(), "")) {
    ui::message_box(kEnterLinkMessage);
    return;
  }
  show_details_for_url();
}

void handle_result_row_double_click(int32_t row, int32_t /*column*/) {
  // Any column of the row stands for the whole row.
  if (row < 1) return;
  show_details_for_result(ui::list_get_cell(kSearchWindow, kResultList, row, kLinkColumn));
}

namespace testing {

int32_t running_searches() { return running_workers.load(); }

}  // namespace testing
}  // namespace pianzhou
