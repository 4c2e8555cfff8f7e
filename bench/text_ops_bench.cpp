// Speed of the page-cutting text operations on GBK pages of 64 KiB, 1 MiB and
// 16 MiB, mostly two-byte characters with a little markup, and the markers
// the scrapers look for near the end. std::string_view::find and rfind run on
// the same data as the yardstick: text_find should stay within a factor of
// three of them, and every operation should grow linearly with the page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "text_utils/gbk_text.h"
#include "text_utils/markers.h"

namespace {

using pianzhou::GbkText;

// Markers the site's pages carry; "页/" and "条" frame the result count.
constexpr std::string_view kAsciiMarker = "<div class=\"pages\">";
constexpr std::string_view kGbkLeft = "\xD2\xB3/";  // 页/
constexpr std::string_view kGbkRight = "\xCC\xF5";  // 条
constexpr std::string_view kHeadMarker = "<div class=\"head\">";

// A page of random GB2312 characters (first byte B0..F7, second A1..FE) with
// a line break tag every few hundred bytes and a list item every few
// kilobytes. The head marker sits near the start, the others in the last
// kilobyte.
const GbkText& page(size_t size) {
  static std::map<size_t, GbkText> pages;
  auto it = pages.find(size);
  if (it != pages.end()) return it->second;

  std::mt19937 rng(static_cast<uint32_t>(size));
  std::uniform_int_distribution<int> first(0xB0, 0xF7);
  std::uniform_int_distribution<int> second(0xA1, 0xFE);
  std::uniform_int_distribution<int> gap(100, 400);
  const std::string tail = std::string(kAsciiMarker) + "\xB9\xB2" + std::string(kGbkLeft) + "123" +
                           std::string(kGbkRight) + "</div>";  // 共 页/ 123 条
  std::string s;
  s.reserve(size);
  s += "<html><body>";
  s += kHeadMarker;
  int next_tag = gap(rng);
  int items = 0;
  while (s.size() + tail.size() + 1024 < size) {
    if (--next_tag <= 0) {
      s += (++items % 10 == 0) ? "<li>" : "<br />";
      next_tag = gap(rng);
    }
    s += static_cast<char>(first(rng));
    s += static_cast<char>(second(rng));
  }
  s += tail;
  while (s.size() + 2 <= size) {
    s += static_cast<char>(first(rng));
    s += static_cast<char>(second(rng));
  }
  return pages.emplace(size, GbkText(std::move(s))).first->second;
}

void set_bytes(benchmark::State& state, const GbkText& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.length());
}

void BM_StringViewFind_Ascii(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const std::string_view v = text.view();
  for (auto _ : state) benchmark::DoNotOptimize(v.find(kAsciiMarker));
  set_bytes(state, text);
}

void BM_TextFind_Ascii(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const GbkText needle(kAsciiMarker);
  for (auto _ : state) benchmark::DoNotOptimize(pianzhou::text_find(text, needle));
  set_bytes(state, text);
}

void BM_TextFind_AsciiIgnoreCase(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const GbkText needle("<DIV CLASS=\"PAGES\">");
  for (auto _ : state) benchmark::DoNotOptimize(pianzhou::text_find(text, needle, {}, true));
  set_bytes(state, text);
}

void BM_StringViewFind_Gbk(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const std::string_view v = text.view();
  for (auto _ : state) benchmark::DoNotOptimize(v.find(kGbkLeft));
  set_bytes(state, text);
}

void BM_TextFind_Gbk(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const GbkText needle(kGbkLeft);
  for (auto _ : state) benchmark::DoNotOptimize(pianzhou::text_find(text, needle));
  set_bytes(state, text);
}

// The worst case for the character-start test: a page of one repeated
// character B0 A1 where every second byte begins a false match of A1 B0, and
// the one true match stands at the end.
void BM_TextFind_SecondByteHits(benchmark::State& state) {
  std::string s;
  const size_t size = static_cast<size_t>(state.range(0));
  s.reserve(size);
  while (s.size() + 5 <= size) s += "\xB0\xA1";
  s += "a\xA1\xB0";
  const GbkText text(std::move(s));
  const GbkText needle("\xA1\xB0");
  for (auto _ : state) benchmark::DoNotOptimize(pianzhou::text_find(text, needle));
  set_bytes(state, text);
}

// The last occurrence of a marker that stands near the start: the whole page
// is searched backwards.
void BM_StringViewRfind_Head(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const std::string_view v = text.view();
  for (auto _ : state) benchmark::DoNotOptimize(v.rfind(kHeadMarker));
  set_bytes(state, text);
}

void BM_TextFindLast_Head(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const GbkText needle(kHeadMarker);
  for (auto _ : state) benchmark::DoNotOptimize(pianzhou::text_find_last(text, needle));
  set_bytes(state, text);
}

void BM_TextFindLast_Gbk(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const GbkText needle(kGbkRight);
  for (auto _ : state) benchmark::DoNotOptimize(pianzhou::text_find_last(text, needle));
  set_bytes(state, text);
}

void BM_TextReplace_LineBreaks(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const GbkText old_text("<BR />");  // case is ignored by default
  const GbkText new_text("\r\n");
  for (auto _ : state) benchmark::DoNotOptimize(pianzhou::text_replace(text, old_text, new_text));
  set_bytes(state, text);
}

void BM_TextSplit_Items(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const GbkText separator("<li>");
  for (auto _ : state) benchmark::DoNotOptimize(pianzhou::text_split(text, separator));
  set_bytes(state, text);
}

void BM_TextBetween_Count(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  const GbkText left(kGbkLeft);
  const GbkText right(kGbkRight);
  for (auto _ : state) benchmark::DoNotOptimize(pianzhou::text_between(text, left, right));
  set_bytes(state, text);
}

void BM_ReplaceMany_Clean(benchmark::State& state) {
  const GbkText& text = page(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pianzhou::replace_many(
        text, {{"<br />", "\r\n"}, {"<li>", ""}, {"&nbsp;", " "}, {"\xA1\xA1", " "}}));  // 　
  }
  set_bytes(state, text);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_StringViewFind_Ascii)->Apply(sizes);
BENCHMARK(BM_TextFind_Ascii)->Apply(sizes);
BENCHMARK(BM_TextFind_AsciiIgnoreCase)->Apply(sizes);
BENCHMARK(BM_StringViewFind_Gbk)->Apply(sizes);
BENCHMARK(BM_TextFind_Gbk)->Apply(sizes);
BENCHMARK(BM_TextFind_SecondByteHits)->Apply(sizes);
BENCHMARK(BM_StringViewRfind_Head)->Apply(sizes);
BENCHMARK(BM_TextFindLast_Head)->Apply(sizes);
BENCHMARK(BM_TextFindLast_Gbk)->Apply(sizes);
BENCHMARK(BM_TextReplace_LineBreaks)->Apply(sizes);
BENCHMARK(BM_TextSplit_Items)->Apply(sizes);
BENCHMARK(BM_TextBetween_Count)->Apply(sizes);
BENCHMARK(BM_ReplaceMany_Clean)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
