#include "film_search/film_details.h"

#include <optional>

#include "film_search/film_page.h"
#include "film_search/globals.h"
#include "film_search/site_hosts.h"
#include "film_search/window_names.h"
#include "film_search/windows.h"
#include "platform/ui/ui.h"
#include "web_access/http_fetch.h"

namespace pianzhou {
namespace {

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
  bool left_main_host = false;
  const GbkText page =
      http_fetch(*url, {.redirects_stay_on_origin = true, .redirect_refused = &left_main_host});
  if (!left_main_host) show_film_page(*url, page);
}

void show_details_for_url() {
  const GbkText typed = ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent);
  const GbkText url = film_url_for_typed_link(typed, current_search_host(), current_main_host());
  show_film_page(url, http_fetch(url));
}

}  // namespace pianzhou
