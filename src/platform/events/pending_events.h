// The window framework's "process pending events", as a hook that the code
// below the UI can call without knowing the UI. The UI layer installs the
// real operation; with nothing installed a call does nothing.
#pragma once

#include <functional>

namespace pianzhou::platform {

// Handles the messages waiting for the calling thread and returns when there
// are none left. On the UI thread this may run other event handlers.
void process_pending_events();

// Installs the operation behind process_pending_events (an empty function
// removes it). Set once by the UI at start-up, or by a test.
void set_process_pending_events_hook(std::function<void()> hook);

}  // namespace pianzhou::platform
