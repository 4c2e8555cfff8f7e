// Code-page conversion between byte strings and UTF-16, shaped like the two
// Windows calls pianzhou was written against, over ICU converters. Only the
// code pages the program uses exist: 936 (GBK, mapped exactly as Windows maps
// it, 0x80 = U+20AC included), 65001 (UTF-8) and 0, the ANSI code page, which
// is 936 because every text of the program is GBK.
//
// Contract shared by both calls:
//  - Size query: dst null and capacity 0 returns the size the conversion needs
//    (in UTF-16 units or bytes) and writes nothing.
//  - src_len -1 reads through the zero terminator; the size counts it and the
//    conversion writes it. Any other positive length reads exactly that many
//    units, zero units included, and adds no terminator.
//  - Invalid input never fails the call: a byte sequence that is invalid in
//    the source code page becomes U+FFFD; a character the target code page
//    lacks, or a lone surrogate, becomes "?" in GBK and U+FFFD (EF BF BD) in
//    UTF-8. No best-fit mapping: a character never turns into a different
//    ASCII character.
//  - Returns 0 when the output does not fit the capacity (what the buffer
//    then holds is unspecified, as with Windows), for an unknown code page or
//    flag, a source length of 0 or below -1, a null source, or a negative
//    capacity or a capacity without a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pianzhou::platform {

inline constexpr uint32_t kCodePageAnsi = 0;
inline constexpr uint32_t kCodePageGbk = 936;
inline constexpr uint32_t kCodePageUtf8 = 65001;

// wide_char_to_multi_byte only: a base character followed by combining marks
// is composed (Unicode NFC over that run) before the mapping, so "e" + U+0301
// maps like U+00E9. A character standing alone keeps its code point, so GBK's
// compatibility ideographs survive a round trip. Accepted for every code page.
inline constexpr uint32_t kWcCompositeCheck = 0x200;

// Bytes in code_page to UTF-16. flags must be 0.
int32_t multi_byte_to_wide_char(uint32_t code_page, uint32_t flags, const char* src,
                                int32_t src_len, char16_t* dst, int32_t dst_units);

// UTF-16 to bytes in code_page. flags: 0 or kWcCompositeCheck. There is no
// default character and no used-default report.
int32_t wide_char_to_multi_byte(uint32_t code_page, uint32_t flags, const char16_t* src,
                                int32_t src_units, char* dst, int32_t dst_bytes);

// Not a Windows call: what a size query and a conversion by
// wide_char_to_multi_byte with these arguments give for exactly the units of
// src, done in one go into a string of its own. For callers that are not held
// to the two-call form. "" for an empty source, an unknown code page or flag.
std::string wide_to_bytes(uint32_t code_page, uint32_t flags, std::u16string_view src);

// Not a Windows call: wide_to_bytes over the units of src before its first
// zero unit (all of them when it has none). For GBK the zero is found by the
// conversion's own pass over the text instead of a search of its own.
std::string wide_to_bytes_before_zero(uint32_t code_page, uint32_t flags, std::u16string_view src);

}  // namespace pianzhou::platform
