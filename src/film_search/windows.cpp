/*
 * Describes SearchWindow and LinksWindow as static WindowDefinition data: for each control its
 * name, kind, place, size, caption, the events bound to the handlers of window_handlers.h and
 * commands.h, and an optional look. Each definition is built on the first call of its function,
 * and every later call returns the same object, so a reference to it can be kept. SearchWindow's
 * frame title is assembled at run time from the build's UTF-8 contact note; every other caption is
 * a GBK byte string.
 */
#include "film_search/windows.h"

#include <cstddef>
#include <string_view>

#include "film_search/commands.h"
#include "film_search/site_settings.h"
#include "film_search/window_handlers.h"
#include "text_utils/code_pages.h"

namespace pianzhou {

// The icon picture of SearchWindow, 128 x 112 pixels, built in from
// search_window_icon.png.
extern const unsigned char kSearchWindowIconPng[];
extern const std::size_t kSearchWindowIconPng_size;

namespace {

using ui::ControlKind;
using ui::ControlLook;
using ui::kEventClick;
using ui::kEventFocusChange;
using ui::kEventRowDoubleClick;

// Short aliases keep the control tables below in aligned columns.
constexpr auto kBrowser = ControlKind::kBrowser;
constexpr auto kList = ControlKind::kList;
constexpr auto kButton = ControlKind::kButton;
constexpr auto kEditBox = ControlKind::kEditBox;
constexpr auto kFrame = ControlKind::kFrame;

// A view over the built-in picture, with no copy; the array lives for the whole program, so the
// view stays valid inside the static definition.
std::string_view search_window_icon() {
  return {reinterpret_cast<const char*>(kSearchWindowIconPng), kSearchWindowIconPng_size};
}

// Captions, in GBK.
constexpr const char* kSearchCaption =
    "\xC6\xAC\xD6\xDB\xCB\xD1\xCB\xF7\xBD\xE2\xCE\xF6";           // 片舟搜索解析
constexpr const char* kSearchButtonCaption = "\xCB\xD1\xCB\xF7";  // 搜索
constexpr const char* kParseCaption = "\xBD\xE2\xCE\xF6";         // 解析
// 片舟搜索解析/工具失效请反馈 and a blank; the contact follows.
constexpr const char* kSearchFrameTitlePrefix =
    "\xC6\xAC\xD6\xDB\xCB\xD1\xCB\xF7\xBD\xE2\xCE\xF6/"
    "\xB9\xA4\xBE\xDF\xCA\xA7\xD0\xA7\xC7\xEB\xB7\xB4\xC0\xA1 ";
constexpr const char* kOpenPageButton = "\xBD\xF8\xC8\xEB\xD4\xAD\xD2\xB3\xC3\xE6";  // 进入原页面
constexpr const char* kOpenMagnetButton =
    "\xB4\xF2\xBF\xAA\xB4\xC5\xC1\xA6\xC1\xB4\xBD\xD3";  // 打开磁力链接
constexpr const char* kCopyFtpButton =
    "\xB8\xB4\xD6\xC6\xD1\xB8\xC0\xD7\xC1\xB4\xBD\xD3";  // 复制迅雷链接
constexpr const char* kCopyMagnetButton =
    "\xB8\xB4\xD6\xC6\xB4\xC5\xC1\xA6\xC1\xB4\xBD\xD3";       // 复制磁力链接
constexpr const char* kLinksFrameTitle = "\xBD\xE2\xCE\xF6";  // 解析

constexpr auto kClose = ControlLook::kCloseButton;
constexpr auto kMinimize = ControlLook::kMinimizeButton;
constexpr auto kMultiline = ControlLook::kMultiline;

}  // namespace

// Goes through wide text: the contact is read as UTF-8 into UTF-16, and wide_to_text brings that
// into GbkText, so any character GBK lacks ends up as "?". The result is the fixed prefix followed
// by that contact.
GbkText search_frame_title(std::string_view contact_utf8) {
  const GbkText contact =
      wide_to_text(text_to_wide_cp(GbkText(contact_utf8), platform::kCodePageUtf8));
  return text_concat(kSearchFrameTitlePrefix, contact);
}

// The place 50, 50 of both definitions is not used: the framework opens every
// window centred on the screen.
// clang-format off
const ui::WindowDefinition& search_window_definition() {
  // Converted once, at the first load; the definition keeps pointing at it.
  static const GbkText frame_title = search_frame_title(contact_note_utf8);
  // Both statics are initialised in order on the first call, so frame_title already exists when
  // the table takes its c_str(), and, being static too, it outlives the definition.
  static const ui::WindowDefinition definition{
      "SearchWindow", kSearchCaption, 663, 366, search_window_icon(), handle_search_window_created,
      {
      //  name             kind      left top  width height caption                 events                                                look
        {"超文本浏览框1",  kBrowser, 376, 24,  40,  24},
        {"列表框_搜索",    kList,    25,  97,  623, 255, "",                    {{kEventRowDoubleClick, handle_result_row_double_click}}},
        {"按钮EX2",        kButton,  575, 55,  64,  24,  kParseCaption,          {{kEventClick, handle_parse_click}}},
        {"按钮EX1",        kButton,  502, 55,  64,  24,  kSearchButtonCaption,         {{kEventClick, handle_search_click}}},
        {"编辑框_搜索",    kEditBox, 32,  53,  456, 28,  kSearchBoxPlaceholder, {{kEventFocusChange, handle_search_box_focus}}},
        {"按钮_关闭",      kButton,  625, 9,   28,  28,  "",                    {{kEventClick, handle_search_close}},                  kClose},
        {"按钮_最小化",    kButton,  593, 9,   28,  28,  "",                    {{kEventClick, handle_search_minimize}},               kMinimize},
        {"窗口EX1",        kFrame,   8,   8,   48,  48,  frame_title.c_str()},
      },
      // The desktop's close of the window does what 按钮_关闭 does.
      handle_search_close,
  };
  return definition;
}

// The names 超文本浏览框1, 按钮EX1, 按钮EX2 and 窗口EX1 occur in both tables and name different controls,
// which is why every framework call names the window as well.
const ui::WindowDefinition& links_window_definition() {
  // LinksWindow has an empty caption and no icon; the last field makes the desktop's close destroy
  // just this window, as its 按钮_关闭 does, rather than end the program.
  static const ui::WindowDefinition definition{
      "LinksWindow", "", 650, 367, {}, handle_links_window_created,
      {
      //  name             kind      left top  width height caption             events                                  look
        {"超文本浏览框1",  kBrowser, 472, 8,   40,  32},
        {"按钮EX4",        kButton,  510, 328, 120, 24,  kOpenPageButton,   {{kEventClick, handle_open_page}}},
        {"按钮EX3",        kButton,  347, 328, 120, 24,  kOpenMagnetButton, {{kEventClick, handle_open_magnet}}},
        {"按钮EX2",        kButton,  181, 328, 120, 24,  kCopyFtpButton,    {{kEventClick, handle_copy_ftp}}},
        {"按钮EX1",        kButton,  16,  328, 120, 24,  kCopyMagnetButton, {{kEventClick, handle_copy_magnet}}},
        {"按钮_关闭",      kButton,  613, 9,   28,  28,  "",                {{kEventClick, handle_links_close}},    kClose},
        {"按钮_最小化",    kButton,  581, 9,   28,  28,  "",                {{kEventClick, handle_links_minimize}}, kMinimize},
        {"编辑框EX1",      kEditBox, 16,  40,  616, 280, "",                {},                                     kMultiline},
        {"窗口EX1",        kFrame,   8,   8,   48,  48,  kLinksFrameTitle},
      },
      handle_links_close,
  };
  return definition;
}
// clang-format on

}  // namespace pianzhou
