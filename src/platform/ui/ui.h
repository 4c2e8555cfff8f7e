// The window framework: windows built from definition tables, controls
// addressed by window and control name, properties and events by number, the
// kit's list, message boxes, the clipboard, worker threads, the browser
// control's navigate and the shell's open.
//
// Nothing here names Qt: film_search reaches the widgets only through this
// header. Window and control names are UTF-8 identities; every text shown to
// the user or read back from a control is a GbkText (GBK bytes).
//
// Threads: every call may be made on the UI thread. Calls made on another
// thread (read a property, write a property, the list operations, the
// message box) are carried out on the UI thread, in the order made, and have
// done their work when they return. Unknown windows, controls and property
// numbers are not an error: reads give "" or 0, writes do nothing.
// Such a call waits for the UI thread to take it up, which it does whenever
// it handles events (also inside a message box or process_pending_events).
// So the UI thread must never wait for a worker, by a join or by a lock that
// a worker holds while it calls here: both threads would stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "text_utils/gbk_text.h"

namespace pianzhou::ui {

// ---- Event numbers ---------------------------------------------------------

// A window's created event: once per load, when the window and all of its
// controls exist, before it is shown. The handler takes no argument.
inline constexpr int32_t kEventCreated = 0;
// A kit button's click. The handler takes no argument.
inline constexpr int32_t kEventClick = 0;
// A kit list's left double-click on a row: (row, column), both from 1. Never
// raised for the title row.
inline constexpr int32_t kEventRowDoubleClick = 3;
// A kit edit box's focus change: (state, unused), state kFocusGained or kFocusLost.
inline constexpr int32_t kEventFocusChange = 13;
inline constexpr int32_t kFocusGained = 2;
inline constexpr int32_t kFocusLost = 0;

// ---- Property numbers ------------------------------------------------------

// Any window or control: 1 disabled (takes no user input), 0 enabled. A number.
// A window the program disables and enables again gives the focus back to
// the control that had it, and neither step raises a focus event.
inline constexpr int32_t kPropertyDisabled = 6;
// Kit edit box: its content. A text.
inline constexpr int32_t kPropertyContent = 8;
// Kit button: its font, as bytes that list_insert_column accepts as a title font.
inline constexpr int32_t kPropertyFont = 10;
// Kit edit box: the input-restriction mask. A number; see kInputMaskReadOnly.
inline constexpr int32_t kPropertyInputMask = 13;
// A window as a whole: its state, one of kWindowState*. A write takes effect
// only while the window is visible.
inline constexpr int32_t kPropertyWindowState = 18;
// Kit window frame: the title it draws. A text.
inline constexpr int32_t kPropertyFrameTitle = 33;

inline constexpr int32_t kWindowStateNormal = 0;
inline constexpr int32_t kWindowStateCentred = 1;
inline constexpr int32_t kWindowStateMinimized = 2;
inline constexpr int32_t kWindowStateMaximized = 3;

// Mask value that refuses typing, Backspace, Delete, Enter and pasting while
// selecting and copying still work. The program's own content writes are not
// affected. 0 lifts every restriction; other values act as 0.
inline constexpr int32_t kInputMaskReadOnly = 513;

// ---- Window definitions ----------------------------------------------------

enum class ControlKind {
  kBrowser,  // embedded web-browser control, used only to navigate
  kList,     // kit multi-column list
  kButton,   // kit button
  kEditBox,  // kit edit box
  kFrame,    // kit window frame: draws the window's frame and frame title; drags the window
};

// Kit variations of a control that its kind alone does not say.
enum class ControlLook {
  kPlain,
  kCloseButton,     // a button drawn as the window's close picture
  kMinimizeButton,  // a button drawn as the window's minimise picture
  kMultiline,       // an edit box that shows several lines, with a scroll bar
};

// A handler takes no argument, one (a focus state) or two (row and column).
using Handler = std::variant<void (*)(), void (*)(int32_t), void (*)(int32_t, int32_t)>;

struct EventBinding {
  int32_t event;
  Handler handler;
};

struct ControlDefinition {
  std::string_view name;  // unique within its window
  ControlKind kind;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  const char* caption = "";  // GBK: a button's caption, an edit box's content, a frame's title
  std::vector<EventBinding> events = {};
  ControlLook look = ControlLook::kPlain;
};

struct WindowDefinition {
  std::string_view name;
  const char* caption;  // GBK: the window text the desktop shows
  int32_t width;
  int32_t height;
  std::string_view icon_png;  // the window's icon as PNG file bytes; empty for none
  void (*on_created)();       // event kEventCreated; may be null
  std::vector<ControlDefinition> controls;
  // A close from the desktop (the window manager's close, Alt+F4) runs this
  // handler, on the UI thread, and nothing else: bound to what the window's
  // own close button runs, both end alike. Null: the window is destroyed
  // as by destroy_window.
  void (*on_close)() = nullptr;
};

// ---- Program ---------------------------------------------------------------

// Starts the framework's runtime on the calling thread, which becomes the UI
// thread: the application object, the kit's look, the browser engine's
// settings, and the hook behind platform::process_pending_events. A second
// call does nothing.
void runtime_startup();

// Registers a routine to run once when the program ends, on either road:
// end_program, or the message loop ending after the last window was destroyed.
void register_exit_routine(void (*routine)());

// Creates the window with its controls, raises its created event, and shows
// it centred on the screen. Returns false when a window of that name is
// already loaded (nothing changes then).
bool load_start_window(const WindowDefinition& definition);

// The same for a second window: modeless, with no parent window, so the call
// returns at once and the other windows stay usable.
bool load_window(const WindowDefinition& definition);

// True while the window is loaded and has not been destroyed.
bool is_window_loaded(std::string_view window);

// Asks the window to close. It closes, with its controls, once the framework
// handles the request, which is after the calling handler has returned.
// When it was the last loaded window, the message loop ends.
void destroy_window(std::string_view window);

// Dispatches events to the handlers until the program ends: returns when the
// last loaded window has been destroyed, after the exit routines have run.
void run_message_loop();

// Runs the registered exit routines (once), shuts the framework down and ends
// the process with the code. Worker threads end with the process.
[[noreturn]] void end_program(int32_t exit_code);

// Handles the events waiting for the UI thread and returns when there are
// none left; handlers may run nested. On any other thread it does nothing.
void process_pending_events();

// Starts a detached thread at the routine and returns at once. False when the
// thread could not be started.
bool start_thread(void (*routine)());

// ---- Properties (see the numbers above) ------------------------------------
// An empty control name addresses the window as a whole.

GbkText read_property_text(std::string_view window, std::string_view control, int32_t property);
void write_property_text(std::string_view window, std::string_view control, int32_t property,
                         const GbkText& value);
int32_t read_property_number(std::string_view window, std::string_view control, int32_t property);
void write_property_number(std::string_view window, std::string_view control, int32_t property,
                           int32_t value);
ByteBuffer read_property_bytes(std::string_view window, std::string_view control, int32_t property);

// ---- Kit list ----------------------------------------------------------------
// Rows and columns count from 1; row 0 is the title row.

// Appends a column after the last one. A width of 0 hides the column; its
// cells can still be read and written. The title font is a kPropertyFont
// value; the colour is 0xBBGGRR. Left out, the list's own look applies.
void list_insert_column(std::string_view window, std::string_view list, int32_t width,
                        const GbkText& title, std::optional<ByteBuffer> title_font = {},
                        std::optional<uint32_t> title_colour = {});
// Appends one empty row and returns its number, the number of rows now.
int32_t list_add_row(std::string_view window, std::string_view list);
// Removes every row, the selection and the scroll position; the columns stay.
void list_delete_all_rows(std::string_view window, std::string_view list);
// The cell's text; "" for a row or column that does not exist. Row 0 gives the title.
GbkText list_get_cell(std::string_view window, std::string_view list, int32_t row, int32_t column);
// Replaces the cell's text; a row or column that does not exist changes nothing.
void list_set_cell(std::string_view window, std::string_view list, int32_t row, int32_t column,
                   const GbkText& text);
int32_t list_row_count(std::string_view window, std::string_view list);
// Lays the whole list out again and redraws it.
void list_refresh(std::string_view window, std::string_view list);

// ---- Message box, clipboard, browser, shell ---------------------------------

// Shows the text with one OK button and no icon, titled "信息：" when no
// title is given, with no owner window, and returns when the user dismisses
// it. On the UI thread the box is modal for the program; from another thread
// it holds only the calling thread and the windows stay usable.
void message_box(const GbkText& text, const GbkText& title = {});

// Empties the clipboard and puts the text there as plain text.
void set_clipboard_text(const GbkText& text);

// Starts the browser control loading the address. http and https load in the
// control; a magnet link goes to the desktop's handler for that scheme; any
// other address is refused. Nothing comes back. A page in the control loads
// http and https only and launches nothing: no link, script, frame or
// redirect of a page, not even a link the user clicks in it, reaches the
// desktop. This call is the only road from the control to the desktop.
void navigate(std::string_view window, std::string_view browser, const GbkText& address);

// Opens an http or https URL in the default browser; anything else is ignored.
void shell_open(const GbkText& url);

}  // namespace pianzhou::ui
