#include "film_search/film_details.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "film_search/film_page.h"
#include "film_search/globals.h"
#include "film_search/site_hosts.h"
#include "film_search/window_names.h"
#include "film_search/windows.h"
#include "platform/ui/ui.h"
#include "web_access/http_fetch.h"
#include "web_access/redirect_target.h"
#include "web_access/url_origin.h"

namespace pianzhou {
namespace {

using Clock = std::chrono::steady_clock;

// As many redirects as the fetch follows on its own.
constexpr int kMaxRedirects = 10;
// A row's fetch, every hop included, ends by the deadline of one fetch with
// the default timeout, as when the fetch followed the redirects itself: a
// main host that redirects to itself holds the window no longer than one
// page could.
constexpr int32_t kTimeoutSeconds = kHttpFetchDefaultTimeoutSeconds;
constexpr std::chrono::seconds kRowFetchDeadline{kTimeoutSeconds * kHttpFetchDeadlineFactor};

// The timeout of the next hop: the largest whose own deadline ends by
// `deadline`, at most the default; 0 when not even one second fits.
int32_t hop_timeout_seconds(Clock::time_point deadline) {
  const int64_t left_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int32_t>(std::clamp<int64_t>(
      left_ms / (int64_t{1000} * kHttpFetchDeadlineFactor), 0, kTimeoutSeconds));
}

// The statuses whose Location the fetch follows when it may.
bool is_followed_redirect(const GbkText& status_text) {
  const std::string_view status = status_text.view();
  if (status.size() > 3 && status[3] != ' ') return false;
  const std::string_view code = status.substr(0, 3);
  return code == "301" || code == "302" || code == "303" || code == "307" || code == "308";
}

// A header value without the blanks and tabs around it.
std::string_view trim_blanks(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// Host names compare without ASCII case, as name lookup and the certificate
// check compare them.
bool same_origin(const std::optional<UrlOrigin>& a, const UrlOrigin& b) {
  return a && a->secure == b.secure && a->port == b.port &&
         std::equal(a->host.begin(), a->host.end(), b.host.begin(), b.host.end(),
                    [](char16_t x, char16_t y) { return ascii_lower(x) == ascii_lower(y); });
}

// The page at a result row's URL, with the redirects that stay on the URL's
// scheme, host and port followed here, one fetch per hop: the fetch itself
// follows none, so it never connects anywhere else. nullopt when a redirect
// leads anywhere else, or to no target that can be read; nothing is fetched
// there. Past kMaxRedirects the page is "", as the fetch fails on an
// eleventh redirect, and so it is when the next hop would not end by the
// row's deadline. Cookies a redirect sets do not go to the next hop: a fetch
// without cookies of its caller's keeps none.
std::optional<GbkText> fetch_on_origin_of(const GbkText& url) {
  const std::optional<UrlOrigin> origin = url_origin(url);
  if (!origin) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + kRowFetchDeadline;
  GbkText current = url;
  int32_t timeout = kTimeoutSeconds;
  for (int redirects = 0;; ++redirects) {
    GbkText status;
    GbkText location;
    GbkText page = http_fetch(current, {.forbid_redirect = true,
                                        .timeout_seconds = timeout,
                                        .redirect_location = &location,
                                        .status_text = &status});
    const GbkText value(trim_blanks(location.view()));
    if (!is_followed_redirect(status) || value.empty()) return page;
    const std::optional<GbkText> next = redirect_target(current, value);
    if (!next || !same_origin(url_origin(*next), *origin)) return std::nullopt;
    if (redirects == kMaxRedirects) return GbkText();
    timeout = hop_timeout_seconds(deadline);
    if (timeout < 1) return GbkText();
    current = *next;
  }
}

// Fills the links window from a page fetched for `url`; the window's
// "进入原页面" opens `url`, wherever a redirect took the fetch.
void show_film_page(const GbkText& url, const GbkText& page) {
  const FilmPage film = parse_film_page(page);
  g_detail_url = url;
  if (!ui::is_window_loaded(kLinksWindow)) ui::load_window(links_window_definition());
  ui::write_property_text(kLinksWindow, kLinksFrame, ui::kPropertyFrameTitle, film.title);
  ui::write_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent, film.description);
  g_magnet_link = film.magnet_link;
  g_ftp_link = film.ftp_link;
}

}  // namespace

void show_details_for_result(const GbkText& link) {
  // A link that would lead off the main host is dropped here, before any
  // fetch or write, as a double-click above the first row is; so is a page
  // that redirects off it.
  const std::optional<GbkText> url = film_url_for_link(current_main_host(), link);
  if (!url) return;
  const std::optional<GbkText> page = fetch_on_origin_of(*url);
  if (page) show_film_page(*url, *page);
}

void show_details_for_url() {
  const GbkText typed = ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent);
  const GbkText url = film_url_for_typed_link(typed, current_search_host(), current_main_host());
  show_film_page(url, http_fetch(url));
}

}  // namespace pianzhou
