// The program's entry and its start-up and exit routines.
#pragma once

namespace pianzhou {

// The main routine: starts the framework, the globals and the exit routine,
// loads SearchWindow and runs the message loop. Returns 0 when the loop ends
// because the last window was destroyed; the close button of SearchWindow
// ends the process from inside the loop instead.
int program_entry();

// Nothing to do: the three globals start absent.
void init_globals();
// Runs startup_hook. Returns 0, which nothing reads.
int startup_routine();
// Left empty; the place for work that must run before the first window.
void startup_hook();
// The exit routine: releases g_detail_url, g_magnet_link and g_ftp_link, in
// this order, skipping an absent one.
void release_globals();

}  // namespace pianzhou
