// Each conversion asks the platform call for its size first and then converts
// into a buffer of that size, with the code pages and flags the system uses;
// only the COM-string helper at the end, which no such rule binds, converts
// in one go.
#include "text_utils/code_pages.h"

#include <string>

#include "text_utils/percent_encoding.h"

namespace pianzhou {
namespace {

using platform::kCodePageAnsi;
using platform::kCodePageGbk;
using platform::kCodePageUtf8;
using platform::kWcCompositeCheck;
using platform::multi_byte_to_wide_char;
using platform::wide_char_to_multi_byte;

ByteBuffer units_to_le_bytes(std::u16string_view units) {
  std::string bytes(units.size() * 2, '\0');
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return ByteBuffer(std::move(bytes));
}

// The whole units of a UTF-16LE buffer; an odd last byte is ignored. Copied
// out because a buffer's bytes need not be aligned for 16-bit reads.
std::u16string le_bytes_to_units(const ByteBuffer& wide) {
  const unsigned char* bytes = byte_data_pointer(wide);
  std::u16string units(wide.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return units;
}

// Bytes in code_page to UTF-16 through the terminator: size query, then the
// conversion. The result holds the terminator unit; empty when the code page
// does not exist.
std::u16string terminated_units(const GbkText& text, uint32_t code_page) {
  const int32_t n = multi_byte_to_wide_char(code_page, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string units(static_cast<size_t>(n), u'\0');
  if (multi_byte_to_wide_char(code_page, 0, text.c_str(), -1, units.data(), n) != n) return {};
  return units;
}

// Exactly the given units to GBK, composed, without a terminator; the text
// ends at the first zero byte.
GbkText units_to_gbk(std::u16string_view units) {
  if (units.empty()) return {};
  const int32_t count = static_cast<int32_t>(units.size());
  const int32_t b =
      wide_char_to_multi_byte(kCodePageGbk, kWcCompositeCheck, units.data(), count, nullptr, 0);
  if (b <= 0) return {};
  std::string bytes(static_cast<size_t>(b), '\0');
  wide_char_to_multi_byte(kCodePageGbk, kWcCompositeCheck, units.data(), count, bytes.data(), b);
  return GbkText(std::move(bytes));  // cut at a zero byte, if any
}

}  // namespace

ByteBuffer text_to_wide(const GbkText& text, bool drop_terminator) {
  if (text.empty()) return {};
  std::u16string units = terminated_units(text, kCodePageGbk);
  if (units.empty()) return {};
  if (drop_terminator) units.pop_back();
  return units_to_le_bytes(units);
}

GbkText wide_to_text(const ByteBuffer& wide) { return units_to_gbk(le_bytes_to_units(wide)); }

unsigned char* byte_data_pointer(ByteBuffer& buffer) {
  return buffer.empty() ? nullptr : buffer.data();
}

const unsigned char* byte_data_pointer(const ByteBuffer& buffer) {
  return buffer.empty() ? nullptr : buffer.data();
}

GbkText url_encode(const GbkText& text, bool keep_safe, bool utf8) {
  if (text.empty()) return {};
  static constexpr ByteSet kEveryByte = ByteSet::all();
  static constexpr ByteSet kAllButSafe =
      ByteSet::all() - (ByteSet::of("-.") | ByteSet::range('0', '9') | ByteSet::range('A', 'Z') |
                        ByteSet::range('a', 'z'));
  return percent_encode(utf8 ? gbk_to_utf8(text) : text, keep_safe ? kAllButSafe : kEveryByte);
}

GbkText gbk_to_utf8(const GbkText& text) {
  return wide_to_text_cp(text_to_wide_cp(text, kCodePageGbk), kCodePageUtf8);
}

ByteBuffer text_to_wide_cp(const GbkText& text, uint32_t code_page) {
  return units_to_le_bytes(terminated_units(text, code_page));
}

GbkText wide_to_text_cp(const ByteBuffer& wide, uint32_t code_page) {
  std::u16string units = le_bytes_to_units(wide);
  if (units.empty()) return {};
  // Read up to the first zero unit; an unterminated buffer ends at its end.
  const size_t zero = units.find(u'\0');
  if (zero == std::u16string::npos) {
    units.push_back(u'\0');
  } else {
    units.resize(zero + 1);
  }
  const int32_t m = wide_char_to_multi_byte(kCodePageAnsi, 0, units.data(), -1, nullptr, 0);
  std::string out(static_cast<size_t>(m > 0 ? 2 * m : 0), ' ');
  // The output is built in a string of this call's own, never in a shared
  // text's storage.
  int32_t written = out.empty()
                        ? 0
                        : wide_char_to_multi_byte(code_page, 0, units.data(), -1, out.data(),
                                                  static_cast<int32_t>(out.size()));
  if (written == 0) {
    // Twice the ANSI size is too small when the code page needs more than two
    // bytes for a one-byte GBK character (U+20AC, "?" for an invalid byte):
    // size again in the code page itself rather than return a cut text.
    const int32_t needed = wide_char_to_multi_byte(code_page, 0, units.data(), -1, nullptr, 0);
    if (needed <= 0) return {};
    out.assign(static_cast<size_t>(needed), ' ');
    written = wide_char_to_multi_byte(code_page, 0, units.data(), -1, out.data(), needed);
    if (written == 0) return {};
  }
  return GbkText(std::string_view(out));  // up to the converted terminator
}

const char* text_pointer(const GbkText& text) { return text.empty() ? nullptr : text.c_str(); }

std::u16string text_to_u16(const GbkText& text) {
  if (text.empty()) return {};
  std::u16string units = terminated_units(text, kCodePageGbk);
  if (!units.empty()) units.pop_back();
  return units;
}

// Whole pages pass through here, so it converts once instead of asking for
// the size first; the bytes are those units_to_gbk gives.
GbkText u16_to_text(std::u16string_view wide) {
  return GbkText(platform::wide_to_bytes_before_zero(kCodePageGbk, kWcCompositeCheck, wide));
}

}  // namespace pianzhou
