// Large pages for the tests and benchmarks of oversized input, made in
// memory: a piece repeated, doubling what is there, so a page of tens of
// MiB takes a few copies rather than millions of appends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace pianzhou::testing {

inline std::string repeated(std::string_view piece, size_t times) {
  if (times == 0 || piece.empty()) return {};
  const size_t size = piece.size() * times;
  std::string out(piece);
  out.reserve(size);
  while (out.size() < size) out.append(out, 0, std::min(out.size(), size - out.size()));
  return out;
}

}  // namespace pianzhou::testing
