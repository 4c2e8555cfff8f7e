// One search in the benchmarks, from the click on "搜索" to the list painted.
#pragma once

#include <chrono>
#include <thread>

#include "film_search/commands.h"
#include "film_search/film_search_testing.h"
#include "platform/ui/ui.h"

namespace pianzhou::bench {

// Clicks "搜索", then handles the UI thread's events as its message loop
// would until every search has ended, napping between passes so as not to
// take a core from the worker and the site; a last pass paints the fill.
inline void search_to_the_end() {
  handle_search_click();
  while (testing::running_searches() != 0) {
    ui::process_pending_events();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ui::process_pending_events();
}

}  // namespace pianzhou::bench
