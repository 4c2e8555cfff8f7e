// Test-only access to the window framework: the widgets behind a name, a
// message-box catcher so no test waits for a user, and a way to start every
// test from no windows. The product never calls these.
#pragma once

#include <functional>
#include <string_view>

#include "text_utils/gbk_text.h"

class QWidget;

namespace pianzhou::ui::testing {

// The top-level widget of a loaded window, or null.
QWidget* window_widget(std::string_view window);
// The widget of a control of a loaded window, or null.
QWidget* control_widget(std::string_view window, std::string_view control);

// While set, message_box calls the catcher on the UI thread (in the order the
// boxes were asked for) instead of showing a box; an empty function removes it.
void set_message_box_catcher(
    std::function<void(const GbkText& text, const GbkText& title)> catcher);

// The clipboard's plain text, as GBK.
GbkText clipboard_text();

// Closes and deletes every loaded window at once, without running the exit
// routines or ending the message loop.
void destroy_all_windows();

}  // namespace pianzhou::ui::testing
