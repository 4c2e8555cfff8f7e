// The commands that start the two main jobs: a search on a worker thread,
// and a film page from a typed link or a result row.
#pragma once

#include <cstdint>

namespace pianzhou {

// 按钮EX1 "搜索" of SearchWindow: checks the search box, starts the worker.
void handle_search_click();
// The search worker's entry: runs one search; the thread ends with it.
void search_thread_proc();
// 按钮EX2 "解析" of SearchWindow: checks the search box, shows the typed film page.
void handle_parse_click();
// Event 3 of 列表框_搜索: shows the film page of the double-clicked row.
void handle_result_row_double_click(int32_t row, int32_t column);

}  // namespace pianzhou
