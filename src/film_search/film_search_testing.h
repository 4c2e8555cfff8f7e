// Test-only access to the search and film-page routines. The product never
// calls these.
#pragma once

#include <cstdint>

#include "text_utils/gbk_text.h"

namespace pianzhou::testing {

// Points the routines at other hosts (a sample site on loopback); empty
// texts go back to the build's settings.
void set_site_hosts(const GbkText& search_host, const GbkText& main_host);

// Points SearchWindow's start page elsewhere, so that a test's browser
// control never looks up a host off this machine; "" goes back to the build's
// setting.
void set_start_page(const GbkText& address);
// A start page on loopback where nothing listens.
inline constexpr char kLoopbackStartPage[] = "https://127.0.0.1:9";

// The search workers that have started and not yet finished.
int32_t running_searches();

// How many searches have read their keyword from the box so far.
uint64_t searches_started();

}  // namespace pianzhou::testing
