/*
 * Carries out the window and button events that windows.cpp binds, each by calling the window
 * framework with a window and control name from window_names.h. Creating SearchWindow builds the
 * result list's columns, refreshes the list and then opens the start page. The link handlers read
 * g_magnet_link, g_ftp_link and g_detail_url as they stand when the button is clicked.
 */
#include "film_search/window_handlers.h"

#include "film_search/film_page.h"
#include "film_search/globals.h"
#include "film_search/site_hosts.h"
#include "film_search/windows.h"
#include "platform/ui/ui.h"

namespace pianzhou {

void handle_search_window_created() {
  // The font is read once from the search button, before the loop, and given to every styled
  // column title.
  const ByteBuffer font = ui::read_property_bytes(kSearchWindow, kSearchButton, ui::kPropertyFont);
  for (const ResultColumn& column : kResultColumns) {
    // In kResultColumns every column but the hidden last one is styled, so only the zero-width
    // link column gets the list's default title look.
    if (column.styled_title) {
      ui::list_insert_column(kSearchWindow, kResultList, column.width, column.title, font,
                             kResultTitleColour);
    } else {
      ui::list_insert_column(kSearchWindow, kResultList, column.width, column.title);
    }
  }
  ui::list_refresh(kSearchWindow, kResultList);
  ui::navigate(kSearchWindow, kStartPageBrowser, current_start_page());
}

void handle_search_box_focus(int32_t state) {
  if (state == ui::kFocusGained) {
    const GbkText content = ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent);
    // Only the placeholder is cleared, so text the user typed is still there when the box regains
    // focus.
    if (text_equal(content, kSearchBoxPlaceholder)) {
      ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, "");
    }
  } else if (state == ui::kFocusLost) {
    const GbkText content = ui::read_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent);
    // Only an empty box gets the placeholder back; any other text, blanks included, stays as
    // typed.
    if (text_equal(content, "")) {
      ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent,
                              kSearchBoxPlaceholder);
    }
  }
}

void handle_search_close() { ui::end_program(0); }

void handle_search_minimize() {
  ui::write_property_number(kSearchWindow, "", ui::kPropertyWindowState, ui::kWindowStateMinimized);
}

void handle_links_window_created() {
  ui::write_property_number(kLinksWindow, kDescriptionBox, ui::kPropertyInputMask,
                            ui::kInputMaskReadOnly);
}

// The links come from the film page as it stands; see link_for_desktop.
void handle_copy_magnet() { ui::set_clipboard_text(link_for_desktop(g_magnet_link)); }

void handle_copy_ftp() { ui::set_clipboard_text(link_for_desktop(g_ftp_link)); }

void handle_open_magnet() {
  ui::navigate(kLinksWindow, kLinksBrowser, link_for_desktop(g_magnet_link));
}

// The detail address is handed to the shell unencoded, unlike the two links.
void handle_open_page() { ui::shell_open(g_detail_url); }

// Only LinksWindow goes; SearchWindow and the program keep running.
void handle_links_close() { ui::destroy_window(kLinksWindow); }

void handle_links_minimize() {
  ui::write_property_number(kLinksWindow, "", ui::kPropertyWindowState, ui::kWindowStateMinimized);
}

}  // namespace pianzhou
