// The site addresses as the routines use them: the build's settings
// (site_settings.h). Tests point them at a sample site or another loopback
// address through film_search_testing.h instead; the product never changes
// them.
#pragma once

#include "text_utils/gbk_text.h"

namespace pianzhou {

GbkText current_search_host();
GbkText current_main_host();
GbkText current_start_page();

}  // namespace pianzhou
