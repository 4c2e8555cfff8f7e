#include "film_search/commands.h"

namespace pianzhou {

// TO BE FILLED: the search and film-page commands. Until then the buttons and
// the row double-click are bound but do nothing.

void handle_search_click() {}

void search_thread_proc() {}

void handle_parse_click() {}

void handle_result_row_double_click(int32_t, int32_t) {}

}  // namespace pianzhou
