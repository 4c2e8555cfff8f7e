// The site's addresses and the maker's contact. They are build settings
// (CMake cache variables PIANZHOU_SEARCH_HOST, PIANZHOU_MAIN_HOST,
// PIANZHOU_START_PAGE and PIANZHOU_CONTACT), not read at run time: the program
// reads no configuration.
#pragma once

#include "film_search/site_settings_values.h"  // generated from the CMake cache

namespace pianzhou {

// The search host: "http://" and the host name, no path, no trailing slash.
inline constexpr char search_host_address[] = PIANZHOU_SEARCH_HOST_VALUE;
// The main host the film pages come from: "https://" and the host name.
inline constexpr char main_host_address[] = PIANZHOU_MAIN_HOST_VALUE;
// The page that SearchWindow's small browser control opens when created.
inline constexpr char start_page_address[] = PIANZHOU_START_PAGE_VALUE;
// Where users report that the tool stopped working, as SearchWindow's frame
// title names it. UTF-8, as the cache holds it, not GBK.
inline constexpr char contact_note_utf8[] = PIANZHOU_CONTACT_UTF8_VALUE;

}  // namespace pianzhou
