// The two windows as data: every control with its place, size, caption and
// the events bound to handlers, and the columns of the result list.
#pragma once

#include <cstdint>
#include <string_view>

#include "film_search/window_names.h"
#include "platform/ui/ui.h"

namespace pianzhou {

// What the search box shows until the user has typed into it.
inline constexpr char kSearchBoxPlaceholder
    [] = "\xC7\xEB\xCA\xE4\xC8\xEB\xCB\xD1\xCB\xF7\xC4\xDA\xC8\xDD/"
         "\xD3\xB0\xC6\xAC\xC1\xB4\xBD\xD3";  // 请输入搜索内容/影片链接

struct ResultColumn {
  const char* title;  // GBK
  int32_t width;      // 0 hides the column; its cells can still be read
  bool styled_title;  // title in the font of 按钮EX1 and in kResultTitleColour
};

// The title colour of the visible columns, 0xBBGGRR: red, green and blue all 96.
inline constexpr uint32_t kResultTitleColour = 0x606060;

// The columns of 列表框_搜索, in the order they are inserted.
inline constexpr ResultColumn kResultColumns[] = {
    {"\xC6\xAC\xC3\xFB", 180, true},         // 片名
    {"\xC4\xEA\xB4\xFA", 70, true},          // 年代
    {"\xB9\xFA\xBC\xD2", 70, true},          // 国家
    {"\xC0\xE0\xD0\xCD", 80, true},          // 类型
    {"\xCA\xB1\xB3\xA4", 70, true},          // 时长
    {"\xB8\xF1\xCA\xBD", 70, true},          // 格式
    {"\xB7\xD6\xB1\xE6\xC2\xCA", 80, true},  // 分辨率
    {"\xC1\xB4\xBD\xD3", 0, false},          // 链接
};

// SearchWindow's frame title: "片舟搜索解析/工具失效请反馈 " and the contact,
// given in UTF-8 and shown in GBK (a character GBK lacks becomes "?").
GbkText search_frame_title(std::string_view contact_utf8);

const ui::WindowDefinition& search_window_definition();
const ui::WindowDefinition& links_window_definition();

}  // namespace pianzhou
