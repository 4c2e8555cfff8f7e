/*
 * Runs caller work on the UI thread in one blocking hop.
 */
#include "platform/ui/ui_steps.h"

#include "platform/ui/ui_thread.h"

namespace pianzhou::ui {

void run_in_one_step(const std::function<void()>& work) {
  // Capturing work by reference holds because this call returns only after work has run.
  run_on_ui_thread([&work] { work(); });
}

}  // namespace pianzhou::ui
