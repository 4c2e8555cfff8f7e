// The two site addresses as the search and film-page routines use them: the
// build's settings (site_settings.h). Tests point the routines at a sample
// site on loopback through film_search_testing.h instead; the product never
// changes them.
#pragma once

#include "text_utils/gbk_text.h"

namespace pianzhou {

GbkText current_search_host();
GbkText current_main_host();

}  // namespace pianzhou
