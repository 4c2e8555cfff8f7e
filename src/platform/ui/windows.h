// The framework's register of loaded windows and their controls, kept on the
// UI thread only.
#pragma once

#include <string_view>

#include <QWidget>

#include "platform/ui/kit_widgets.h"

namespace pianzhou::ui::detail {

KitWindow* find_window(std::string_view window);
QWidget* find_control(std::string_view window, std::string_view control);
// The count of loaded windows.
int loaded_window_count();
// Hides, unregisters and deletes (later) every loaded window.
void drop_all_windows();
// Called when the message loop starts and ends, so the last destroyed window
// ends it.
void set_message_loop_running(bool running);

}  // namespace pianzhou::ui::detail
