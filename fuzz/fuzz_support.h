// What every fuzz target shares: turning libFuzzer's bytes into texts and
// numbers, and a check that stops the run with a message when an invariant
// breaks (libFuzzer then keeps the input as a crash).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_utils/gbk_text.h"

#define FUZZ_CHECK(condition, ...)                                                               \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                         \
      std::fprintf(stderr, "\n");                                                                \
      std::abort();                                                                              \
    }                                                                                            \
  } while (0)

namespace pianzhou::fuzz {

// The input as numbers and texts: numbers are taken from its end, one at a
// time as a target asks; what is left splits at zero bytes into texts, so a
// text never holds one and a missing text is "".
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : provider_(data, size) {}

  uint8_t byte() { return provider_.ConsumeIntegral<uint8_t>(); }
  bool flag() { return provider_.ConsumeBool(); }
  uint32_t bits() { return provider_.ConsumeIntegral<uint32_t>(); }

  // Mostly small values (positions and counts around a short text), now and
  // then any 32-bit value, its extremes included.
  int32_t number() {
    switch (byte() % 8) {
      case 0:
        return provider_.ConsumeIntegral<int32_t>();
      case 1:
        return flag() ? INT32_MAX : INT32_MIN;
      case 2:
        return provider_.ConsumeIntegral<int16_t>();
      default:
        return static_cast<int32_t>(provider_.ConsumeIntegralInRange<int32_t>(-3, 80));
    }
  }
  std::optional<int32_t> maybe_number() {
    if (flag()) return std::nullopt;
    return number();
  }

  // Call once, after the numbers: the remaining bytes as texts.
  void split_texts() {
    const std::vector<uint8_t> rest = provider_.ConsumeRemainingBytes<uint8_t>();
    raw_.assign(rest.begin(), rest.end());
    std::string field;
    for (const char c : raw_) {
      if (c == '\0') {
        fields_.push_back(field);
        field.clear();
      } else {
        field.push_back(c);
      }
    }
    fields_.push_back(field);
  }
  // Text i (0-based), "" when the input holds fewer.
  std::string text(size_t i) const { return i < fields_.size() ? fields_[i] : std::string(); }
  size_t text_count() const { return fields_.size(); }
  // All the remaining bytes, zero bytes included.
  const std::string& raw() const { return raw_; }

 private:
  FuzzedDataProvider provider_;
  std::vector<std::string> fields_;
  std::string raw_;
};

// A page for the scrapers: the input's texts with one of `markers` (or
// nothing) after each, chosen by a number, so that random inputs reach the
// markers' code without having to guess them. Take the selectors first with
// take_selectors(), before split_texts() (page_from_input does both in that
// order). A page followed by 24 zero bytes comes through as it is (the seed
// corpus is made that way).
class PageBuilder {
 public:
  static constexpr size_t kSelectors = 24;

  void take_selectors(FuzzInput& in) {
    for (uint8_t& s : selectors_) s = in.byte();
  }
  std::string build(const FuzzInput& in, const std::vector<std::string>& markers) const {
    std::string page;
    for (size_t i = 0; i < in.text_count(); ++i) {
      page += in.text(i);
      // 0 to 2 (and a missing selector, which reads as 0) stand for no marker.
      const size_t pick = i < kSelectors ? selectors_[i] % (markers.size() + 3) : 0;
      if (pick >= 3) page += markers[pick - 3];
    }
    return page;
  }

 private:
  uint8_t selectors_[kSelectors] = {};
};

// The whole input as a page built over `markers`; the input's texts stay
// readable afterwards.
inline std::string page_from_input(FuzzInput& in, const std::vector<std::string>& markers) {
  PageBuilder builder;
  builder.take_selectors(in);
  in.split_texts();
  return builder.build(in, markers);
}

inline bool has_zero_byte(std::string_view bytes) {
  return bytes.find('\0') != std::string_view::npos;
}

// Every text a function returns: no zero byte, and its view agrees with its
// length.
inline void check_text(const GbkText& text, const char* what) {
  FUZZ_CHECK(!has_zero_byte(text.view()), "%s holds a zero byte", what);
  FUZZ_CHECK(text.length() == static_cast<int32_t>(text.view().size()), "%s: length disagrees",
             what);
  FUZZ_CHECK(text_length(text) == text.length(), "%s: text_length disagrees", what);
}

// A printable form of bytes for the messages.
inline std::string shown(std::string_view bytes) {
  std::string out;
  char hex[8];
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

inline void check_same(std::string_view got, std::string_view expected, const char* what) {
  FUZZ_CHECK(got == expected, "%s: got \"%s\", expected \"%s\"", what, shown(got).c_str(),
             shown(expected).c_str());
}

}  // namespace pianzhou::fuzz
