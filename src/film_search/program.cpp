/*
 * Defines the three film-page globals and starts the program: framework start-up, exit routine
 * registration, the start window, then the message loop. On exit, release_globals resets each
 * non-empty global to an empty GbkText.
 */
#include "film_search/program.h"

#include "film_search/globals.h"
#include "film_search/windows.h"
#include "platform/ui/ui.h"

namespace pianzhou {

GbkText g_detail_url;
GbkText g_magnet_link;
GbkText g_ftp_link;

void init_globals() {}

void startup_hook() {}

int startup_routine() {
  startup_hook();
  return 0;
}

void release_globals() {
  for (GbkText* global : {&g_detail_url, &g_magnet_link, &g_ftp_link}) {
    if (!global->empty()) *global = GbkText();
  }
}

int program_entry() {
  ui::runtime_startup();
  init_globals();
  ui::register_exit_routine(release_globals);
  startup_routine();
  ui::load_start_window(search_window_definition());
  ui::run_message_loop();
  return 0;
}

}  // namespace pianzhou
