// The handlers of window creation, of the search box's focus, of the link
// buttons and of the window buttons. The framework calls them on the UI thread.
#pragma once

#include <cstdint>

namespace pianzhou {

// SearchWindow created: the result list's eight columns, a refresh, and the
// start page in the small browser control.
void handle_search_window_created();
// 编辑框_搜索 gained (2) or lost (0) the focus: swaps the placeholder and "".
void handle_search_box_focus(int32_t state);
// SearchWindow's 按钮_关闭: ends the program with exit code 0.
void handle_search_close();
// SearchWindow's 按钮_最小化: minimises SearchWindow alone.
void handle_search_minimize();

// LinksWindow created: makes 编辑框EX1 read-only for the user.
void handle_links_window_created();
// 复制磁力链接 / 复制迅雷链接: the clipboard := g_magnet_link / g_ftp_link, with
// control bytes, blanks and shell quoting characters percent-encoded
// (link_for_desktop).
void handle_copy_magnet();
void handle_copy_ftp();
// 打开磁力链接: LinksWindow's browser control is navigated to g_magnet_link,
// encoded as the copy buttons encode it.
void handle_open_magnet();
// 进入原页面: g_detail_url in the default browser.
void handle_open_page();
// LinksWindow's 按钮_关闭: destroys LinksWindow; the globals stay.
void handle_links_close();
// LinksWindow's 按钮_最小化: minimises LinksWindow alone.
void handle_links_minimize();

}  // namespace pianzhou
