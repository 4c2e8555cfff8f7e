// Several framework calls made from a worker thread as one step on the UI
// thread. Each call of ui.h made from a worker is carried to the UI thread
// and waited for on its own, and the UI thread handles its pending events
// between two such calls; a list fill of thousands of cells then costs a
// thread hop and a layout pass per cell. Inside a step the calls reach the
// widgets directly, in the order made, with no event handled in between.
#pragma once

#include <functional>

namespace pianzhou::ui {

// Runs work on the UI thread and returns when it has run: at once when
// called there, else queued behind the calls made before it.
void run_in_one_step(const std::function<void()>& work);

}  // namespace pianzhou::ui
