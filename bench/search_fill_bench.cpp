// A search of the sample site's generated result pages, from the click on
// "搜索" to the last row shown (the list filled and painted), beside the same
// page parsed by a short Python script with `re` (search_parse_reference.py)
// as the reference a user might write. Offscreen Qt; the sample site runs on
// loopback for the length of the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "film_search/film_search_testing.h"
#include "film_search/search_page.h"
#include "film_search/window_names.h"
#include "film_search/windows.h"
#include "platform/memory/allocator.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"
#include "platform/winhttp/winhttp_testing.h"
#include "sample_site_process.h"
#include "search_clicks.h"
#include "web_access/http_fetch.h"

extern char** environ;

namespace pianzhou {
namespace {

testing::SampleSiteProcess* site = nullptr;

// Runs the program with its arguments (no shell) and returns its stdout.
std::string run_and_read(std::vector<std::string> args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while (spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (spawned == 0) waitpid(pid, nullptr, 0);
  return text;
}

GbkText bench_keyword(int64_t rows) { return GbkText("bench-" + std::to_string(rows)); }

void BM_SearchClickToLastRowShown(benchmark::State& state) {
  const int64_t rows = state.range(0);
  ui::write_property_text(kSearchWindow, kSearchBox, ui::kPropertyContent, bench_keyword(rows));
  for (auto _ : state) bench::search_to_the_end();
  if (ui::list_row_count(kSearchWindow, kResultList) != rows) {
    state.SkipWithError("the list does not hold the page's rows");
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["us_per_row"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The parts of a search on their own: the fetch, and cutting the page into
// rows (pure functions, no window).
void BM_FetchSearchPage(benchmark::State& state) {
  const GbkText url(site->search_host() + "/plus/so.php?typeid=1&keyword=bench-" +
                    std::to_string(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(http_fetch(url));
}

void BM_CutPageIntoRows(benchmark::State& state) {
  const GbkText page =
      http_fetch(GbkText(site->search_host() + "/plus/so.php?typeid=1&keyword=bench-" +
                         std::to_string(state.range(0))));
  for (auto _ : state) {
    std::vector<SearchRowCells> rows;
    for (const GbkText& item : search_result_items(page)) rows.push_back(search_row_cells(item));
    benchmark::DoNotOptimize(rows);
  }
}

// The Python script parses the same page bytes, fetched once; each iteration
// is one parse, timed inside the script (its start-up is not counted).
void BM_PythonReParseReference(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const std::string path =
      std::string(PIANZHOU_BENCH_TMP) + "/bench-page-" + std::to_string(rows) + ".html";
  {
    const GbkText page = http_fetch(GbkText(
        site->search_host() + "/plus/so.php?typeid=1&keyword=bench-" + std::to_string(rows)));
    std::ofstream(path, std::ios::binary) << page.view();
  }
  const int kRepeat = 10;
  const std::string output =
      run_and_read({PIANZHOU_PYTHON, PIANZHOU_REFERENCE_SCRIPT, path, std::to_string(kRepeat)});
  std::vector<double> seconds;
  long parsed_rows = -1;
  {
    std::istringstream lines(output);
    std::string line;
    if (std::getline(lines, line)) parsed_rows = std::strtol(line.c_str(), nullptr, 10);
    while (std::getline(lines, line)) seconds.push_back(std::strtod(line.c_str(), nullptr));
  }
  if (parsed_rows != rows || seconds.size() != kRepeat) {
    state.SkipWithError("the reference script did not parse the page");
    for (auto _ : state) {
    }
    return;
  }
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(seconds[i++ % seconds.size()]);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["us_per_row"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The first searches pay for fonts, styles and the first paint of a full
// list; the warm-up keeps them out of the figures.
BENCHMARK(BM_SearchClickToLastRowShown)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(1.0)
    ->MinTime(2.0);
BENCHMARK(BM_FetchSearchPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CutPageIntoRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonReParseReference)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace
}  // namespace pianzhou

int main(int argc, char** argv) {
  pianzhou::platform::keep_freed_memory_for_reuse();  // as the program does
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
  benchmark::Initialize(&argc, argv);
  pianzhou::ui::runtime_startup();
  auto site = std::make_unique<pianzhou::testing::SampleSiteProcess>(
      PIANZHOU_PYTHON, PIANZHOU_SAMPLE_SITE, PIANZHOU_SAMPLE_STATE);
  if (!site->ok()) {
    std::fprintf(stderr, "%s\n", site->error().c_str());
    return 1;
  }
  pianzhou::site = site.get();
  pianzhou::winhttp::trust_extra_ca_file(site->ca_file());
  pianzhou::testing::set_site_hosts(pianzhou::GbkText(site->search_host()),
                                    pianzhou::GbkText(site->main_host()));
  pianzhou::testing::set_start_page(pianzhou::testing::kLoopbackStartPage);
  if (!pianzhou::ui::load_start_window(pianzhou::search_window_definition())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pianzhou::ui::testing::destroy_all_windows();
  return 0;
}
