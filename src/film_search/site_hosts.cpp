/*
 * Hands out the search host, main host and start page, each taken from the build settings unless a
 * test has set a non-empty override. One mutex guards all three overrides, so a test's write is
 * never seen half done by a routine reading on another thread.
 */
#include "film_search/site_hosts.h"

#include <mutex>

#include "film_search/film_search_testing.h"
#include "film_search/site_settings.h"

namespace pianzhou {
namespace {

std::mutex hosts_mutex;
GbkText search_host_override;
GbkText main_host_override;
GbkText start_page_override;

}  // namespace

GbkText current_search_host() {
  std::lock_guard lock(hosts_mutex);
  // An empty override counts as none, so setting "" through the testing calls restores the build
  // setting rather than an empty host.
  return search_host_override.empty() ? GbkText(search_host_address) : search_host_override;
}

GbkText current_main_host() {
  std::lock_guard lock(hosts_mutex);
  return main_host_override.empty() ? GbkText(main_host_address) : main_host_override;
}

GbkText current_start_page() {
  std::lock_guard lock(hosts_mutex);
  return start_page_override.empty() ? GbkText(start_page_address) : start_page_override;
}

namespace testing {

void set_site_hosts(const GbkText& search_host, const GbkText& main_host) {
  std::lock_guard lock(hosts_mutex);
  search_host_override = search_host;
  main_host_override = main_host;
}

void set_start_page(const GbkText& address) {
  std::lock_guard lock(hosts_mutex);
  start_page_override = address;
}

}  // namespace testing
}  // namespace pianzhou
