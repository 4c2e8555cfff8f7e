// Where a character starts in GBK bytes as code page 936 reads them: the
// rule of the conversion to Unicode, and so of what the fetch sends and the
// desktop receives. A check whose point is what they see steps by it.
//
// A lead byte 0x81..0xFE and a byte 0x40..0x7E or 0x80..0xFE after it are
// one character; every other byte is a character of its own, 0x80 (the euro
// sign) and 0xFF among them. So in "\x81\x5C" (乗) the 0x5C is no backslash,
// while after 0x80 or 0xFF it is one.
//
// The text functions (gbk_text.h) keep their own, simpler rule, in which any
// byte from 0x80 begins a two-byte character.
#pragma once

#include <cstddef>
#include <string_view>

namespace pianzhou {

constexpr bool is_code_page_936_lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

constexpr bool is_code_page_936_trail(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

// The length, 1 or 2, of the character that begins at bytes[at] (at <
// bytes.size()). A lead byte at the end, or before a byte that cannot
// follow it, stands alone.
constexpr size_t code_page_936_char_length(std::string_view bytes, size_t at) {
  return is_code_page_936_lead(static_cast<unsigned char>(bytes[at])) && at + 1 < bytes.size() &&
                 is_code_page_936_trail(static_cast<unsigned char>(bytes[at + 1]))
             ? 2
             : 1;
}

}  // namespace pianzhou
