// The UI thread against the largest pages a fetch returns (64 MiB): a film
// page with a 60 MiB title, one with a 56 MB description of one-letter
// lines, a result page of 1.6 million empty items and one whose single item
// of 60 MiB makes all seven visible cells nearly that long, each served from
// loopback by a child process (so its copies of the pages do not count in
// this process's memory); and http_fetch alone of a 60 MiB page in UTF-8.
// Offscreen Qt, as the window tests run.
//
// Counters: ui_ms is how long the UI thread was held (the whole call for a
// film page, which runs there, and one paint of the window; for a search,
// the longest single stretch of event handling while the workers ran, that
// is the fill); rss_before_mib and peak_rss_mib are this process's resident
// size when the benchmark starts and its peak during it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "film_search/commands.h"
#include "film_search/film_details.h"
#include "film_search/film_search_testing.h"
#include "film_search/page_limits.h"
#include "film_search/search_page.h"
#include "film_search/window_names.h"
#include "film_search/windows.h"
#include "platform/memory/allocator.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "search_clicks.h"
#include "support/loopback_server.h"
#include "support/repeated_text.h"
#include "web_access/http_fetch.h"

namespace pianzhou {
namespace {

using testing::repeated;

using Clock = std::chrono::steady_clock;

#define DESC_OPEN "<br /><br />\xA1\xF2"                               // <br /><br />◎
#define DESC_CLOSE "\xA1\xBE\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7\xA1\xBF"  // 【下载地址】
#define ITEM_SEP "</table><table border='0' width='100%'>\r"
#define HUGE_KEYWORD_QUERY "/plus/so.php?typeid=1&keyword=%68%75%67%65"  // "huge"
#define HUGE_ITEM_QUERY "/plus/so.php?typeid=1&keyword=%69%74%65%6D"     // "item"

constexpr size_t kHugeItemFillerBytes = size_t{60} << 20;
constexpr size_t kUtf8PageBytes = size_t{60} << 20;
constexpr double kMiB = 1 << 20;

// The page server's address.
std::string g_host;

// One result item of a little over 60 MiB in which every visible cell runs
// from its left marker to the item's end: the title to the one "</a>", each
// field to the one " ◎". The fields stand before the filler, a letter apart.
std::string huge_item() {
  return "<a href='/1.html'>\xA1\xB6"                      // 《
         "\xA1\xF2\xC4\xEA \xB4\xFA x"                     // ◎年 代
         "\xA1\xF2\xB9\xFA \xBC\xD2 x"                     // ◎国 家
         "\xA1\xF2\xC0\xE0 \xB1\xF0 x"                     // ◎类 别
         "\xA1\xF2\xC6\xAC \xB3\xA4 x"                     // ◎片 长
         "\xA1\xF2\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD x"      // ◎文件格式
         "\xA1\xF2\xCA\xD3\xC6\xB5\xB3\xDF\xB4\xE7 x" +    // ◎视频尺寸
         repeated("\xC9\xBD", kHugeItemFillerBytes / 2) +  // 山
         " \xA1\xF2</a>";                                  // " ◎"
}

// Serves the pages from a child process until this one ends; returns its
// address.
std::string start_page_server() {
  int port_pipe[2];
  int alive_pipe[2];
  if (pipe(port_pipe) != 0 || pipe2(alive_pipe, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(port_pipe[0]);
    close(alive_pipe[1]);
    testing::LoopbackServer server;
    server.route("/title", testing::Reply::ok("<font color=#07519a>" +
                                              repeated("\xC9\xBD", 30 << 20) + "</font>"));  // 山
    server.route("/description",
                 testing::Reply::ok(DESC_OPEN + repeated("x<br />", 8'000'000) + DESC_CLOSE));
    server.route(HUGE_KEYWORD_QUERY,
                 testing::Reply::ok(
                     "\xD2\xB3/1600000\xCC\xF5<div class=\"co_content8\">\r" +  // 页/1600000条
                     repeated(ITEM_SEP, 1'600'000) + "</table> </td>\r"));
    server.route(HUGE_ITEM_QUERY,
                 testing::Reply::ok("\xD2\xB3/1\xCC\xF5<div class=\"co_content8\">\r" +  // 页/1条
                                    huge_item() + "</table> </td>\r"));
    server.route("/utf8",
                 testing::Reply::ok("<meta charset=utf-8>" + repeated("x", kUtf8PageBytes)));
    const uint16_t port = server.port();
    if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
    // Until the parent goes: its end of the pipe closes with it.
    char byte;
    while (read(alive_pipe[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(port_pipe[1]);
  close(alive_pipe[0]);  // the write end stays open for the life of this process
  uint16_t port = 0;
  if (read(port_pipe[0], &port, sizeof port) != sizeof port) return {};
  close(port_pipe[0]);
  return "http://127.0.0.1:" + std::to_string(port);
}

double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::strtod(line.c_str() + field.size(), nullptr) / 1024.0;
    }
  }
  return 0;
}

// The peak resident size is counted again from here (Linux: "5" to
// clear_refs); the size now goes to the counters.
void reset_peak_rss(benchmark::State& state) {
  std::ofstream("/proc/self/clear_refs") << "5";
  state.counters["rss_before_mib"] = status_mib("VmRSS:");
}

double peak_rss_mib() { return status_mib("VmHWM:"); }

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A film page from a result row, as a double-click shows it, on the UI
// thread; then the links window painted once.
void film_page(benchmark::State& state, const char* link) {
  reset_peak_rss(state);
  double ui_ms = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    show_details_for_result(link);
    ui::testing::window_widget(kLinksWindow)->grab();
    ui_ms = ms_since(start);
  }
  state.counters["ui_ms"] = ui_ms;
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

void BM_FilmPageWithHugeTitle(benchmark::State& state) { film_page(state, "/title"); }
void BM_FilmPageWithHugeDescription(benchmark::State& state) { film_page(state, "/description"); }

// What a mouse moving over the buttons costs once the huge title is shown:
// one paint of the whole links window.
void BM_LinksWindowRepaintAfterHugeTitle(benchmark::State& state) {
  show_details_for_result("/title");
  QWidget* links = ui::testing::window_widget(kLinksWindow);
  for (auto _ : state) benchmark::DoNotOptimize(links->grab());
}

// A description of many short lines at the cap, written into the box and
// painted: the most the box is ever given.
void BM_DescriptionBoxAtTheCap(benchmark::State& state) {
  // The shortest lines a block at the cap can give: a bare LF (or CR) is a
  // line of its own, and so is each line-break tag once cleaned.
  static const char* const kLines[] = {"\n", "\r\n", "x\r\n"};
  const std::string line = kLines[state.range(0)];
  const GbkText description(repeated(line, kFilmDescriptionMaxBytes / line.size()));
  show_details_for_result("/title");
  QWidget* links = ui::testing::window_widget(kLinksWindow);
  for (auto _ : state) {
    ui::write_property_text(kLinksWindow, kDescriptionBox, ui::kPropertyContent, description);
    links->grab();
  }
  state.counters["lines"] = static_cast<double>(kFilmDescriptionMaxBytes / line.size());
}

// Clicks on "搜索" (clicks at once, overlapping) for the 64 MB page, and
// waits until the last worker is done and the list painted.
void BM_SearchHugePage(benchmark::State& state) {
  const int64_t clicks = state.range(0);
  ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, "huge");
  reset_peak_rss(state);
  double longest_ui_ms = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < clicks; ++i) handle_search_click();
    while (testing::running_searches() != 0) {
      const Clock::time_point start = Clock::now();
      ui::process_pending_events();
      longest_ui_ms = std::max(longest_ui_ms, ms_since(start));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const Clock::time_point start = Clock::now();
    ui::process_pending_events();
    longest_ui_ms = std::max(longest_ui_ms, ms_since(start));
  }
  if (ui::list_row_count(kSearchWindow, kResultList) != kSearchMaxRows) {
    state.SkipWithError("the list does not hold the capped rows");
  }
  state.counters["ui_ms"] = longest_ui_ms;
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

// The cells of the huge item alone, cut from an item already in memory:
// peak_above_item_mib is what the cutting adds to the resident size.
void BM_SearchRowCellsOfAHugeItem(benchmark::State& state) {
  const GbkText item(huge_item());
  reset_peak_rss(state);
  for (auto _ : state) benchmark::DoNotOptimize(search_row_cells(item));
  state.counters["item_mib"] = static_cast<double>(item.view().size()) / (1 << 20);
  state.counters["peak_above_item_mib"] = peak_rss_mib() - state.counters["rss_before_mib"];
}

// A search whose page holds the huge item, from the click to the list
// painted.
void BM_SearchHugeItem(benchmark::State& state) {
  ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, "item");
  reset_peak_rss(state);
  for (auto _ : state) bench::search_to_the_end();
  if (ui::list_row_count(kSearchWindow, kResultList) != 1) {
    state.SkipWithError("the list does not hold the one row");
  }
  state.counters["peak_rss_mib"] = peak_rss_mib();
}

// http_fetch of a UTF-8 page of 60 MiB, ASCII but for its declaration: read
// from the network, read as UTF-8 by the stream and made GBK. peak_above_mib
// is what the fetch adds to the resident size at its peak; times_page is that
// over the page's size.
void BM_HttpFetchUtf8PageOf60MiB(benchmark::State& state) {
  reset_peak_rss(state);
  size_t size = 0;
  for (auto _ : state) size = http_fetch(GbkText(g_host + "/utf8")).view().size();
  if (size != kUtf8PageBytes + 20) state.SkipWithError("the page did not come whole");
  state.counters["page_mib"] = static_cast<double>(size) / kMiB;
  state.counters["peak_above_mib"] = peak_rss_mib() - state.counters["rss_before_mib"];
  state.counters["times_page"] = state.counters["peak_above_mib"] / state.counters["page_mib"];
}

BENCHMARK(BM_FilmPageWithHugeTitle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FilmPageWithHugeDescription)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_LinksWindowRepaintAfterHugeTitle)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DescriptionBoxAtTheCap)
    ->Arg(0)  // LF: empty lines, one byte each
    ->Arg(1)  // CR LF: empty lines
    ->Arg(2)  // one letter a line
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_SearchHugePage)
    ->Arg(1)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SearchRowCellsOfAHugeItem)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SearchHugeItem)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HttpFetchUtf8PageOf60MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace pianzhou

int main(int argc, char** argv) {
  // Before any thread starts: the server's process is a fork of this one.
  const std::string host = pianzhou::start_page_server();
  pianzhou::g_host = host;
  if (host.empty()) {
    std::fprintf(stderr, "the page server did not start\n");
    return 1;
  }
  pianzhou::platform::keep_freed_memory_for_reuse();  // as the program does
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
  benchmark::Initialize(&argc, argv);
  pianzhou::ui::runtime_startup();
  pianzhou::testing::set_site_hosts(pianzhou::GbkText(host), pianzhou::GbkText(host));
  pianzhou::testing::set_start_page(pianzhou::testing::kLoopbackStartPage);
  if (!pianzhou::ui::load_start_window(pianzhou::search_window_definition())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pianzhou::ui::testing::destroy_all_windows();
  return 0;
}
