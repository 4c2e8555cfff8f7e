// Percent-encoding of the bytes a caller names: each byte of the set becomes
// "%" and two upper-case hexadecimal digits, every other byte stays as it is.
// Each caller keeps its own set (url_encode every byte or all but the safe
// ones, the links handed to the desktop their control bytes, blanks and
// shell quoting characters).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text_utils/gbk_text.h"

namespace pianzhou {

// A set of byte values 0x00..0xFF.
class ByteSet {
 public:
  constexpr ByteSet() = default;

  // The bytes first..last, both included; none when first > last.
  static constexpr ByteSet range(unsigned char first, unsigned char last) {
    ByteSet set;
    for (unsigned value = first; value <= last; ++value) set.add(static_cast<unsigned char>(value));
    return set;
  }
  // The bytes of chars.
  static constexpr ByteSet of(std::string_view chars) {
    ByteSet set;
    for (const char c : chars) set.add(static_cast<unsigned char>(c));
    return set;
  }
  static constexpr ByteSet all() { return range(0x00, 0xFF); }

  constexpr bool contains(unsigned char byte) const {
    return ((bits_[byte >> 6] >> (byte & 63)) & 1) != 0;
  }

  friend constexpr ByteSet operator|(const ByteSet& a, const ByteSet& b) {
    ByteSet set;
    for (size_t i = 0; i < set.bits_.size(); ++i) set.bits_[i] = a.bits_[i] | b.bits_[i];
    return set;
  }
  // The bytes of a that are not in b.
  friend constexpr ByteSet operator-(const ByteSet& a, const ByteSet& b) {
    ByteSet set;
    for (size_t i = 0; i < set.bits_.size(); ++i) set.bits_[i] = a.bits_[i] & ~b.bits_[i];
    return set;
  }

 private:
  constexpr void add(unsigned char byte) { bits_[byte >> 6] |= uint64_t{1} << (byte & 63); }

  std::array<uint64_t, 4> bits_{};
};

// Whether the second byte of a two-byte GBK character is looked up in the set
// like any other byte, or kept with its character whatever the set holds.
// Characters are told apart as the conversion to Unicode tells them
// (code_page_936.h); so "\x81\x5C" (乗) keeps its 0x5C with kKept, while
// after 0x80 (a character of its own, the euro sign) or 0xFF a 0x5C is a
// backslash and is looked up.
enum class GbkSecondBytes { kLookedUp, kKept };

// text with every byte in encoded written as "%XX", upper-case digits ("%0A",
// "%D6"), and every other byte as it is; "" gives "".
GbkText percent_encode(const GbkText& text, const ByteSet& encoded,
                       GbkSecondBytes second_bytes = GbkSecondBytes::kLookedUp);

}  // namespace pianzhou
