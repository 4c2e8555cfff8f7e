// http_fetch against bare libcurl, on the same two 200 KiB pages from one
// loopback server: a GBK page (declared gb2312, returned as it is) and a UTF-8
// page (declared utf-8, converted to GBK). Each request opens its own
// connection on both sides, as every http_fetch call does.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "platform/memory/allocator.h"
#include "support/loopback_server.h"
#include "web_access/http_fetch.h"

namespace {

using pianzhou::testing::LoopbackServer;
using pianzhou::testing::Reply;

constexpr size_t kPageBytes = 200 * 1024;

// A result-list-like page: a head with the charset meta tag, then rows of
// markup and two-byte text until the page has kPageBytes bytes.
std::string make_page(const std::string& charset, const std::string& row_text) {
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset +
      "\"><title>bench</title></head><body>\n";
  while (page.size() < kPageBytes) {
    page += "<li><a href=\"/film/12345.html\">" + row_text + "</a><span>2024</span></li>\n";
  }
  page.resize(kPageBytes);
  return page;
}

// 中文影片下载 in GBK and in UTF-8.
const std::string kGbkRow = "\xD6\xD0\xCE\xC4\xD3\xB0\xC6\xAC\xCF\xC2\xD4\xD8";
const std::string kUtf8Row =
    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xBD\xB1\xE7\x89\x87\xE4\xB8\x8B\xE8\xBD\xBD";

LoopbackServer& server() {
  static LoopbackServer* s = [] {
    auto* server = new LoopbackServer();
    server->route("/gbk", Reply::ok(make_page("gb2312", kGbkRow),
                                    "Content-Type: text/html\r\nConnection: close\r\n"));
    server->route("/utf8", Reply::ok(make_page("utf-8", kUtf8Row),
                                     "Content-Type: text/html\r\nConnection: close\r\n"));
    return server;
  }();
  return *s;
}

void fetch_with_http_fetch(benchmark::State& state, const char* path) {
  const pianzhou::GbkText url(server().url(path));
  size_t bytes = 0;
  for (auto _ : state) {
    const pianzhou::GbkText page = pianzhou::http_fetch(url);
    if (page.empty()) {
      state.SkipWithError("http_fetch returned nothing");
      break;
    }
    bytes = page.view().size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPageBytes));
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void fetch_with_curl(benchmark::State& state, const char* path) {
  const std::string url = server().url(path);
  for (auto _ : state) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || body.size() != kPageBytes) {
      state.SkipWithError("libcurl fetch failed");
      break;
    }
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPageBytes));
}

void BM_HttpFetch_Gbk200K(benchmark::State& state) { fetch_with_http_fetch(state, "/gbk"); }
void BM_Curl_Gbk200K(benchmark::State& state) { fetch_with_curl(state, "/gbk"); }
void BM_HttpFetch_Utf8200K(benchmark::State& state) { fetch_with_http_fetch(state, "/utf8"); }
void BM_Curl_Utf8200K(benchmark::State& state) { fetch_with_curl(state, "/utf8"); }

BENCHMARK(BM_HttpFetch_Gbk200K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Curl_Gbk200K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HttpFetch_Utf8200K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Curl_Utf8200K)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // As the program itself does at start, so http_fetch is measured as it runs there.
  pianzhou::platform::keep_freed_memory_for_reuse();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
