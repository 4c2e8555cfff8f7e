// The names that address the two windows and their controls. Several control
// names occur in both windows and name different controls there, so a
// control is always named together with its window.
#pragma once

#include <string_view>

namespace pianzhou {

inline constexpr std::string_view kSearchWindow = "SearchWindow";
inline constexpr std::string_view kLinksWindow = "LinksWindow";

// Controls of SearchWindow.
inline constexpr std::string_view kStartPageBrowser = "超文本浏览框1";
inline constexpr std::string_view kResultList = "列表框_搜索";
inline constexpr std::string_view kParseButton = "按钮EX2";
inline constexpr std::string_view kSearchButton = "按钮EX1";
inline constexpr std::string_view kSearchBox = "编辑框_搜索";

// Controls of LinksWindow.
inline constexpr std::string_view kLinksBrowser = "超文本浏览框1";
inline constexpr std::string_view kDescriptionBox = "编辑框EX1";
inline constexpr std::string_view kLinksFrame = "窗口EX1";

// Names both windows use for their own window buttons and frame.
inline constexpr std::string_view kCloseButton = "按钮_关闭";
inline constexpr std::string_view kMinimizeButton = "按钮_最小化";
inline constexpr std::string_view kWindowFrame = "窗口EX1";

}  // namespace pianzhou
