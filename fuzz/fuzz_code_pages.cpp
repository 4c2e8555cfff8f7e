// URL encoding and the conversions between GBK, UTF-16LE and UTF-8 over
// random bytes. url_encode gives "%XX" per byte (or the byte itself where
// keep_safe keeps it); every conversion keeps its shape (terminator, no zero
// byte in a text, valid UTF-8 out); valid GBK comes back unchanged from
// UTF-16 and from UTF-8; any UTF-16 made GBK is stable on a second trip.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "text_utils/code_pages.h"

using namespace pianzhou;
using namespace pianzhou::fuzz;

namespace {

std::string expected_url_encoding(std::string_view bytes, bool keep_safe) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const bool safe = b == '-' || b == '.' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                      (b >= 'a' && b <= 'z');
    if (keep_safe && safe) {
      out.push_back(c);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// The UTF-16 units of a text_to_wide buffer, terminator included.
std::u16string units_of(const ByteBuffer& wide) {
  std::u16string units(wide.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), wide.data(), units.size() * 2);
  return units;
}

// The characters of `raw` that GBK (as Windows maps it) defines: one byte
// 0x01..0x80 (0x80 is the euro sign), or a lead byte 0x81..0xFE with a trail
// byte 0x40..0xFE other than 0x7F that maps to a character.
std::string valid_gbk_from(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b == 0) continue;
    if (b <= 0x80) {
      out.push_back(raw[i]);
      continue;
    }
    if (b == 0xFF || i + 1 == raw.size()) continue;
    const auto trail = static_cast<unsigned char>(raw[i + 1]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) continue;
    const std::string character = std::string(raw.substr(i, 2));
    const std::u16string units = units_of(text_to_wide(character));
    ++i;
    if (units.size() == 2 && units[0] != u'\xFFFD' && units[0] != u'?') out += character;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const bool keep_safe = in.flag();
  in.split_texts();
  const std::string t = in.text(0);
  const GbkText text(t);

  // URL encoding, of the GBK bytes and of their UTF-8 form.
  for (const bool safe : {false, true}) {
    const GbkText encoded = url_encode(text, safe);
    check_text(encoded, "url_encode");
    check_same(encoded.view(), expected_url_encoding(t, safe), "url_encode");
  }
  const GbkText utf8 = gbk_to_utf8(text);
  FUZZ_CHECK(!has_zero_byte(utf8.view()), "gbk_to_utf8 holds a zero byte");
  FUZZ_CHECK(valid_utf8(utf8.view()), "gbk_to_utf8(\"%s\") is not UTF-8: \"%s\"", shown(t).c_str(),
             shown(utf8.view()).c_str());
  check_same(url_encode(text, keep_safe, true).view(),
             t.empty() ? "" : expected_url_encoding(utf8.view(), keep_safe), "url_encode utf8");

  // GBK to UTF-16: 2k + 2 bytes, one zero unit at the end and none before.
  const ByteBuffer wide = text_to_wide(text);
  if (t.empty()) {
    FUZZ_CHECK(wide.empty(), "text_to_wide(\"\") is not empty");
  } else {
    const std::u16string units = units_of(wide);
    FUZZ_CHECK(wide.size() % 2 == 0 && units.size() >= 2, "text_to_wide size %zu", wide.size());
    FUZZ_CHECK(units.find(u'\0') == units.size() - 1, "text_to_wide zero unit inside");
    FUZZ_CHECK(units.size() - 1 <= t.size(), "more units than bytes");
    const ByteBuffer dropped = text_to_wide(text, true);
    check_same(dropped.view(), wide.view().substr(0, wide.size() - 2), "drop_terminator");
    FUZZ_CHECK(text_to_u16(text) == units.substr(0, units.size() - 1), "text_to_u16");
    FUZZ_CHECK(text_to_wide_cp(text, platform::kCodePageGbk) == wide, "text_to_wide_cp 936");
  }
  const GbkText back = wide_to_text(wide);
  check_text(back, "wide_to_text");

  // Valid GBK comes back byte for byte, through UTF-16 and through UTF-8.
  const std::string valid = valid_gbk_from(in.raw());
  const GbkText valid_text(valid);
  check_same(wide_to_text(text_to_wide(valid_text)).view(), valid, "GBK round trip");
  check_same(u16_to_text(text_to_u16(valid_text)).view(), valid, "GBK round trip (u16)");
  const GbkText valid_utf8_text = gbk_to_utf8(valid_text);
  FUZZ_CHECK(valid_utf8(valid_utf8_text.view()), "gbk_to_utf8 of valid GBK is not UTF-8");
  check_same(wide_to_text_cp(text_to_wide_cp(valid_utf8_text), platform::kCodePageGbk).view(),
             valid, "GBK round trip through UTF-8");
  check_same(wide_to_text_cp(text_to_wide_cp(valid_text, platform::kCodePageGbk)).view(), valid,
             "GBK round trip through the ANSI code page");

  // Any UTF-16 (the raw bytes as units, zero units included): GBK without a
  // zero byte, up to the first zero unit, and stable on a second trip.
  const ByteBuffer raw_wide(in.raw());
  const GbkText from_wide = wide_to_text(raw_wide);
  check_text(from_wide, "wide_to_text of raw units");
  check_same(wide_to_text(text_to_wide(from_wide)).view(), from_wide.view(),
             "wide_to_text is not stable");
  const GbkText from_wide_utf8 = wide_to_text_cp(raw_wide, platform::kCodePageUtf8);
  FUZZ_CHECK(valid_utf8(from_wide_utf8.view()), "wide_to_text_cp 65001 is not UTF-8: \"%s\"",
             shown(from_wide_utf8.view()).c_str());
  FUZZ_CHECK(!has_zero_byte(from_wide_utf8.view()), "wide_to_text_cp holds a zero byte");
  const GbkText from_wide_ansi = wide_to_text_cp(raw_wide, platform::kCodePageAnsi);
  check_text(from_wide_ansi, "wide_to_text_cp 0");
  return 0;
}
