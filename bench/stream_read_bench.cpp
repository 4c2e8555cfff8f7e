// A UTF-8 page read as text by the "Adodb.Stream" object: a run of ASCII,
// then 180 KB of CJK text. The argument is the length of the ASCII lead;
// those just short of a multiple of 4096 put the first CJK character where
// the decoder's piece of work ends.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/com.h"

namespace pianzhou {
namespace {

std::string utf8_page(size_t ascii_lead) {
  std::string page(ascii_lead, 'a');
  for (int i = 0; i < 60'000; ++i) page += "\xE4\xB8\xAD";  // 中
  return page;
}

void BM_ReadUtf8Page(benchmark::State& state) {
  const std::string page = utf8_page(static_cast<size_t>(state.range(0)));
  const com::ByteArray bytes(page.begin(), page.end());
  com::co_initialize();
  size_t units = 0;
  for (auto _ : state) {
    com::ObjectRef stream = com::create_object(u"Adodb.Stream");
    stream->put(u"Type", int32_t{1});
    stream->call(u"Open");
    stream->call(u"Write", {bytes});
    stream->put(u"Position", int32_t{0});
    stream->put(u"Type", int32_t{2});
    stream->put(u"Charset", std::u16string(u"utf-8"));
    const std::optional<com::Variant> text = stream->call(u"ReadText");
    units = text ? std::get<std::u16string>(*text).size() : 0;
    stream->call(u"Close");
  }
  com::co_uninitialize();
  if (units != page.size() - 2 * 60'000) state.SkipWithError("the text was not read whole");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

BENCHMARK(BM_ReadUtf8Page)
    ->Arg(4094)
    ->Arg(4095)
    ->Arg(4096)
    ->Arg(8191)
    ->Arg(12287)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pianzhou

BENCHMARK_MAIN();
