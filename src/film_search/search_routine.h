// The search worker's routine: the keyword in the search box becomes the
// rows of the result list.
//
// One search at a time writes the list. Each run takes a number when it
// reads the keyword; a run fills the list only while its number is still the
// newest, and the whole fill (disable, delete, add and write rows, refresh,
// enable) happens under one lock. So when "搜索" is clicked again during a
// fetch, the newer search wins: an older run that comes back later ends
// without cutting its page into rows, touching the list or showing a
// message, and two fills never interleave. A run puts at most
// kSearchMaxRows rows in the list (page_limits.h).
#pragma once

namespace pianzhou {

// Runs on a worker thread of its own; every window and list operation goes
// through the window framework, which carries it out on the UI thread.
void run_search();

}  // namespace pianzhou
