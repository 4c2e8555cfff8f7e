/*
 * Checks the code page conversions between byte strings and UTF-16. Most cases use the two-call
 * pattern: a size query with a null buffer, then a fill into a buffer of exactly that size. Cases
 * cover terminators, counted lengths, replacements and refused arguments. The GBK path is compared
 * with ICU's windows-936 converter over every single byte, every two-byte code and every BMP
 * character. to_wide and to_bytes drive both calls and check that the fill writes as many units as
 * the query reported. Later tests compare the one-call wide_to_bytes and wide_to_bytes_before_zero
 * with that pair, and long-text cases place the GBK encoder's change-over to ICU at chosen points.
 */
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>
#include <vector>

namespace pianzhou::platform {
namespace {

// Size query, then conversion into a buffer of exactly that size.
std::u16string to_wide(uint32_t code_page, std::string_view bytes, int32_t len) {
  // A null output with size 0 asks only for the needed count of UTF-16 units; with len -1 that
  // count includes the terminator, so "abc\0" reports 4.
  const int32_t n = multi_byte_to_wide_char(code_page, 0, bytes.data(), len, nullptr, 0);
  // The buffer has exactly the reported size, so a fill that needed more would return 0 and fail
  // the check below.
  std::u16string out(static_cast<size_t>(n), u'\0');
  const int32_t written = multi_byte_to_wide_char(code_page, 0, bytes.data(), len, out.data(), n);
  // Size and fill must agree; a difference means the two passes decode the input differently.
  EXPECT_EQ(written, n);
  return out;
}

// Same two calls for the encoding direction; flags go to both calls, so a composite check changes
// the reported size too.
std::string to_bytes(uint32_t code_page, uint32_t flags, std::u16string_view wide, int32_t len) {
  const int32_t n = wide_char_to_multi_byte(code_page, flags, wide.data(), len, nullptr, 0);
  std::string out(static_cast<size_t>(n), '\0');
  const int32_t written =
      wide_char_to_multi_byte(code_page, flags, wide.data(), len, out.data(), n);
  EXPECT_EQ(written, n);
  return out;
}

TEST(MultiByteToWideChar, SizesAndTerminators) {
  struct Case {
    const char* name;
    uint32_t code_page;
    std::string bytes;  // with its terminator where the length is -1
    int32_t len;
    std::u16string expected;
  };
  // With len -1 the conversion stops at and includes the first zero byte, so the expected text
  // ends in a zero unit. A counted len converts exactly that many bytes, zeros included. A GBK
  // lead without a valid trail becomes U+FFFD and the next byte is decoded on its own: "a\xD6\0"
  // gives a, U+FFFD and the zero, 3 units, and the '0' after a lead survives.
  const Case cases[] = {
      {"terminated ascii", kCodePageGbk, std::string("abc", 4), -1, std::u16string(u"abc\0", 4)},
      {"counted ascii", kCodePageGbk, "abc", 3, u"abc"},
      {"counted stops early", kCodePageGbk, "abc", 2, u"ab"},
      {"counted zero inside", kCodePageGbk, std::string("a\0b", 3), 3, std::u16string(u"a\0b", 3)},
      {"terminated empty", kCodePageGbk, std::string(1, '\0'), -1, std::u16string(1, u'\0')},
      {"gbk character", kCodePageGbk, "\xD6\xD0", 2, u"\u4E2D"},  // 中
      {"euro at 0x80", kCodePageGbk, "\x80", 1, u"\u20AC"},
      {"ansi is gbk", kCodePageAnsi, "\xD6\xD0\x80", 3, u"\u4E2D\u20AC"},  // 中€
      {"utf8", kCodePageUtf8, "\xE4\xB8\xAD", 3, u"\u4E2D"},               // 中
      {"utf8 supplementary", kCodePageUtf8, "\xF0\x9F\x98\x80", 4, u"\U0001F600"},
      {"gbk lone lead at end", kCodePageGbk, "a\xD6", 2, u"a\uFFFD"},
      {"gbk lone lead keeps terminator", kCodePageGbk, std::string("a\xD6\0", 3), -1,
       std::u16string(u"a\uFFFD\0", 3)},
      {"gbk lead before a non-trail byte", kCodePageGbk,
       "\xD6"
       "0",
       2, u"\uFFFD0"},
      {"gbk byte 0xFF as Windows maps it", kCodePageGbk, "\xFF", 1, u"\uF8F5"},
      {"utf8 invalid bytes", kCodePageUtf8, "a\xC3(\xFF", 4, u"a\uFFFD(\uFFFD"},
      {"utf8 encoded surrogate", kCodePageUtf8, "\xED\xA0\x80", 3, u"\uFFFD\uFFFD\uFFFD"},
      // The ASCII at the start is widened apart from the rest.
      {"gbk after ascii", kCodePageGbk, "<p>\xD6\xD0\xD6", 6, u"<p>\u4E2D\uFFFD"},
      {"utf8 after ascii, terminated", kCodePageUtf8, std::string("ab\xC3\xA9\0", 5), -1,
       std::u16string(u"ab\u00E9\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size query is checked on its own as well, so a query that disagrees with the expected
    // text is caught even if it matches the fill.
    const int32_t size = multi_byte_to_wide_char(c.code_page, 0, c.bytes.data(), c.len, nullptr, 0);
    EXPECT_EQ(size, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(to_wide(c.code_page, c.bytes, c.len), c.expected);
  }
}

TEST(WideCharToMultiByte, SizesAndReplacements) {
  struct Case {
    const char* name;
    uint32_t code_page;
    uint32_t flags;
    std::u16string wide;
    int32_t len;
    std::string expected;
  };
  // In GBK each character without a mapping, each lone surrogate and each surrogate pair becomes
  // one '?', so the two units of U+1F600 give one byte. In UTF-8 a lone surrogate becomes the
  // three bytes of U+FFFD. No best-fit substitutes: in the no-best-fit case the first character
  // has a two-byte code, while the two accented letters give '?'. kWcCompositeCheck joins a base
  // and a following mark into one precomposed character, e + U+0301 giving é's two bytes. It
  // leaves U+F92C as itself.
  const Case cases[] = {
      {"terminated", kCodePageGbk, 0, std::u16string(u"ab\0", 3), -1, std::string("ab\0", 3)},
      {"counted", kCodePageGbk, 0, u"abc", 2, "ab"},
      {"counted zero inside", kCodePageGbk, 0, std::u16string(u"a\0b", 3), 3,
       std::string("a\0b", 3)},
      {"gbk character", kCodePageGbk, 0, u"\u4E2D", 1, "\xD6\xD0"},  // 中
      {"euro", kCodePageGbk, 0, u"\u20AC", 1, "\x80"},
      {"ansi is gbk", kCodePageAnsi, 0, u"\u4E2D", 1, "\xD6\xD0"},
      {"utf8", kCodePageUtf8, 0, u"\u4E2D\u20AC", 2, "\xE4\xB8\xAD\xE2\x82\xAC"},
      {"not in gbk", kCodePageGbk, 0, u"a\uAC00b", 3, "a?b"},  // a Hangul syllable
      {"supplementary not in gbk", kCodePageGbk, 0, u"\U0001F600", 2, "?"},
      {"lone high surrogate gbk", kCodePageGbk, 0,
       u"a\xD800"
       u"b",
       3, "a?b"},
      {"lone low surrogate utf8", kCodePageUtf8, 0, u"a\xDC00", 2, "a\xEF\xBF\xBD"},
      {"no best fit", kCodePageGbk, 0, u"\uFF02\u00C0\u0102", 3, "\xA3\xA2??"},
      {"composite check composes", kCodePageGbk, kWcCompositeCheck, u"e\u0301x", 3,
       "\xA8\xA6x"},  // é
      {"composes inside a text", kCodePageGbk, kWcCompositeCheck, u"ae\u0301\u4E2Du\u0308", 6,
       "a\xA8\xA6\xD6\xD0\xA8\xB9"},  // aé中ü
      {"without the flag the mark stays apart", kCodePageGbk, 0, u"e\u0301", 2, "e?"},
      {"composite check keeps a compatibility ideograph", kCodePageGbk, kWcCompositeCheck,
       u"\uF92C", 1, "\xFD\x9C"},
      {"composite check in utf8", kCodePageUtf8, kWcCompositeCheck, u"e\u0301", 2, "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // to_bytes already asserts that query and fill agree, so only the resulting bytes are compared
    // here.
    EXPECT_EQ(to_bytes(c.code_page, c.flags, c.wide, c.len), c.expected);
  }
}

TEST(CodePageCalls, RefuseBadArgumentsAndShortBuffers) {
  char16_t wide[8];
  char bytes[8];
  std::fill(std::begin(wide), std::end(wide), u'#');
  std::fill(std::begin(bytes), std::end(bytes), '#');
  // A buffer one unit short gives 0, not a partial count.
  EXPECT_EQ(multi_byte_to_wide_char(kCodePageGbk, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(multi_byte_to_wide_char(kCodePageGbk, 0, "abc\xD6\xD0", 5, wide, 3), 0)
      << "room for the ASCII only";
  EXPECT_EQ(multi_byte_to_wide_char(kCodePageGbk, 0, "abc", -1, wide, 3), 0)
      << "the terminator needs room too";
  // One GBK character needs two bytes, so a one-byte buffer is refused.
  EXPECT_EQ(wide_char_to_multi_byte(kCodePageGbk, 0, u"\u4E2D", 1, bytes, 1), 0);
  // A zero length returns 0, the same value as a failure.
  EXPECT_EQ(multi_byte_to_wide_char(kCodePageGbk, 0, "abc", 0, nullptr, 0), 0);
  // Only -1 means terminated; any other negative length is refused.
  EXPECT_EQ(multi_byte_to_wide_char(kCodePageGbk, 0, "abc", -2, nullptr, 0), 0);
  EXPECT_EQ(multi_byte_to_wide_char(kCodePageGbk, 0, nullptr, 3, nullptr, 0), 0);
  // A null buffer is only a size query when its size is 0; a null buffer with a size of 5 is
  // refused.
  EXPECT_EQ(multi_byte_to_wide_char(kCodePageGbk, 0, "abc", 3, nullptr, 5), 0);
  EXPECT_EQ(multi_byte_to_wide_char(kCodePageGbk, 0, "abc", 3, wide, -1), 0);
  // Code page 1252 is not among those the calls accept.
  EXPECT_EQ(multi_byte_to_wide_char(1252, 0, "abc", 3, nullptr, 0), 0);
  // Flags the calls do not accept are refused in either direction, here 8 on decoding and 0x400 on
  // encoding.
  EXPECT_EQ(multi_byte_to_wide_char(kCodePageGbk, 8, "abc", 3, nullptr, 0), 0);
  EXPECT_EQ(wide_char_to_multi_byte(kCodePageGbk, 0x400, u"abc", 3, nullptr, 0), 0);
  EXPECT_EQ(wide_char_to_multi_byte(kCodePageGbk, 0, u"abc", 0, nullptr, 0), 0);
  EXPECT_EQ(wide_char_to_multi_byte(kCodePageUtf8, 0, nullptr, -1, nullptr, 0), 0);
}

// Every two-byte GBK code, and every single byte, decodes as ICU's own
// windows-936 table decodes it on UTF-16, and every code that table maps
// both ways comes back to the same bytes, also through the composite check.
TEST(CodePageCalls, GbkAgreesWithIcuEverywhere) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* reference = ucnv_open("windows-936", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  int32_t round_trips = 0;
  // Leads below 0x81 are tried as single bytes, the inner loop running once with trail 0; leads
  // from 0x81 up are paired with every trail from 0x40 to 0xFE. Byte 0 is not tried.
  for (int lead = 0x01; lead <= 0xFF; ++lead) {
    for (int trail = lead >= 0x81 ? 0x40 : 0; trail <= (lead >= 0x81 ? 0xFE : 0); ++trail) {
      std::string bytes(1, static_cast<char>(lead));
      if (lead >= 0x81) bytes += static_cast<char>(trail);
      char16_t expected[4];
      status = U_ZERO_ERROR;
      // ICU decodes the same bytes; 4 units are ample for one or two bytes.
      const int32_t n = ucnv_toUChars(reference, expected, 4, bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
      ASSERT_TRUE(U_SUCCESS(status));
      // Decoded before the validity check, so the size-and-fill agreement in to_wide is exercised
      // for bytes ICU rejects as well.
      const std::u16string ours = to_wide(kCodePageGbk, bytes, static_cast<int32_t>(bytes.size()));
      // Only codes that ICU decodes to one unit other than U+FFFD and U+001A are compared; the
      // rest are skipped.
      bool valid = n == 1 && expected[0] != 0xFFFD && expected[0] != 0x1A;
      if (!valid) continue;
      ASSERT_EQ(ours, std::u16string(expected, 1)) << std::hex << lead << " " << trail;
      char back[8];
      status = U_ZERO_ERROR;
      // Encoding ICU's character back shows whether the table maps it both ways; a one-way code
      // yields other bytes and is skipped.
      const int32_t m = ucnv_fromUChars(reference, back, 8, expected, 1, &status);
      if (std::string(back, static_cast<size_t>(m)) != bytes) continue;  // one-way mapping
      ++round_trips;
      // The composite check must leave a single character unchanged, so every two-way code encodes
      // back to its own bytes with the flag set.
      ASSERT_EQ(to_bytes(kCodePageGbk, kWcCompositeCheck, ours, 1), bytes)
          << std::hex << lead << " " << trail;
    }
  }
  ucnv_close(reference);
  // A lower bound on the codes checked both ways, so a loop that skipped most codes would fail.
  EXPECT_GT(round_trips, 21000);
}

// The GBK output of long texts is mostly made without ICU, up to the first
// surrogate or possibly combining mark; from the character before that on,
// ICU takes over. Each case puts the change-over far into the text, at its
// start or at its very end; the one-pass form gives the same bytes.
TEST(WideCharToMultiByte, LongTextsChangeOverWhereNeeded) {
  const std::u16string cjk(3000, u'\u4E2D');  // 中
  std::string cjk_gbk;
  // Each 中 is two GBK bytes, so cjk_gbk is 6000 bytes.
  for (size_t i = 0; i < cjk.size(); ++i) cjk_gbk += "\xD6\xD0";
  // 3001 units, so that a case adding a mark can let the last 'a' be the mark's base: 3001 'a'
  // then U+0301 give 3000 'a' and then á's two bytes.
  const std::u16string ascii(3001, u'a');
  const std::string ascii_gbk(3001, 'a');
  struct Case {
    const char* name;
    uint32_t flags;
    std::u16string wide;
    std::string expected;
  };
  const Case cases[] = {
      {"mark after a long composed part", kWcCompositeCheck, cjk + u"e\u0301x",
       cjk_gbk + "\xA8\xA6x"},  // é
      {"mark on the last character of the fast part", kWcCompositeCheck, ascii + u"\u0301",
       std::string(3000, 'a') + "\xA8\xA2"},  // á
      {"mark on a character with no composed form", kWcCompositeCheck, cjk + u"\u0301",
       cjk_gbk + "?"},
      {"two marks, then plain text again", kWcCompositeCheck, ascii + u"\u0308\u0304" + cjk,
       std::string(3000, 'a') + "?" + cjk_gbk},  // ǟ is not in GBK
      {"mark first", kWcCompositeCheck, u"\u0301" + cjk, "?" + cjk_gbk},
      {"mark alone", kWcCompositeCheck, u"\u0301", "?"},
      {"marks without the flag", 0, ascii + u"\u0301", ascii_gbk + "?"},
      {"surrogate pair far in", kWcCompositeCheck, cjk + u"\U0001F600" + cjk,
       cjk_gbk + "?" + cjk_gbk},
      {"surrogate pair far in, no flag", 0, ascii + u"\U0001F600a", ascii_gbk + "?a"},
      {"lone surrogate at the end", 0, ascii + u'\xDC00', ascii_gbk + "?"},
      {"lone surrogate first", kWcCompositeCheck, u'\xD800' + ascii, "?" + ascii_gbk},
      {"euro and 0xFF's character stay one byte", kWcCompositeCheck, cjk + u"\u20AC\uF8F5" + cjk,
       cjk_gbk + "\x80\xFF" + cjk_gbk},
      {"compatibility ideograph kept after a mark", kWcCompositeCheck, ascii + u"\u0301\uF92C",
       std::string(3000, 'a') + "\xA8\xA2\xFD\x9C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto len = static_cast<int32_t>(c.wide.size());
    // The size query is checked on its own here, because the size and the fill each go through the
    // change-over.
    EXPECT_EQ(wide_char_to_multi_byte(kCodePageGbk, c.flags, c.wide.data(), len, nullptr, 0),
              static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(to_bytes(kCodePageGbk, c.flags, c.wide, len), c.expected);
    // The one-call form must give the same bytes as the two calls.
    EXPECT_EQ(wide_to_bytes(kCodePageGbk, c.flags, c.wide), c.expected);
  }
}

TEST(WideToBytes, MatchesTheTwoCallsAndRefusesWhatTheyRefuse) {
  struct Case {
    uint32_t code_page;
    uint32_t flags;
    std::u16string wide;
  };
  // Mixed code pages, flags and an embedded zero unit; the counted length covers the zero, so it
  // is encoded like any other unit.
  const Case cases[] = {
      {kCodePageGbk, 0, u"abc"},
      {kCodePageAnsi, kWcCompositeCheck, u"a\u4E2De\u0301\U0001F600"},
      {kCodePageUtf8, 0, u"\u4E2D\u20AC\xDC00"},
      {kCodePageUtf8, kWcCompositeCheck, u"e\u0301\u0344"},
      {kCodePageGbk, kWcCompositeCheck, std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code_page << " " << c.flags);
    EXPECT_EQ(wide_to_bytes(c.code_page, c.flags, c.wide),
              to_bytes(c.code_page, c.flags, c.wide, static_cast<int32_t>(c.wide.size())));
  }
  // An empty input, a code page the calls refuse and a flag they refuse all give an empty string.
  EXPECT_EQ(wide_to_bytes(kCodePageGbk, 0, u""), "");
  EXPECT_EQ(wide_to_bytes(1252, 0, u"abc"), "");
  EXPECT_EQ(wide_to_bytes(kCodePageGbk, 0x400, u"abc"), "");
}

// wide_to_bytes_before_zero gives what wide_to_bytes gives for the units
// before the first zero unit, wherever the zero stands and whatever comes
// before it: long runs the table takes in blocks, marks, surrogates and
// characters GBK lacks (which take less room than was set aside).
TEST(WideToBytesBeforeZero, IsWideToBytesOfTheUnitsBeforeTheZero) {
  const std::u16string ascii(40, u'a');
  const std::u16string cjk(20, u'\u4E2D');    // 中
  // Each of these 100 units becomes a one-byte '?', so the output is far shorter than two bytes
  // per unit.
  const std::u16string thai(100, u'\u0E01');  // not in GBK
  const std::u16string z(1, u'\0');
  // Cases put the zero first, last, after marks and surrogates, or leave it out.
  const std::u16string cases[] = {
      ascii + z + u"abc",
      cjk + z + u"\xD800",
      u"xe\u0301" + z + u"e\u0301",
      u"a" + z + u"\u0301",
      u"ab\xD800" + z + u"c",
      z + ascii,
      ascii + cjk + thai + u"\U0001F600" + ascii,
      ascii + u"e\u0301" + cjk,
      thai,
      ascii.substr(0, 7) + z,
  };
  for (const std::u16string& wide : cases) {
    for (const uint32_t flags : {uint32_t{0}, kWcCompositeCheck}) {
      SCOPED_TRACE(testing::Message() << "units " << wide.size() << ", flags " << flags);
      // find gives npos when there is no zero, and substr then keeps the whole text, so a case
      // without a zero compares with the whole text.
      const std::u16string_view before = std::u16string_view(wide).substr(0, wide.find(u'\0'));
      EXPECT_EQ(wide_to_bytes_before_zero(kCodePageGbk, flags, wide),
                wide_to_bytes(kCodePageGbk, flags, before));
    }
  }
  EXPECT_EQ(wide_to_bytes_before_zero(kCodePageGbk, 0, thai), std::string(100, '?'));
  // UTF-8 stops at the zero too: the 'b' after it is dropped.
  EXPECT_EQ(wide_to_bytes_before_zero(kCodePageUtf8, 0, u"\u4E2D" + z + u"b"), "\xE4\xB8\xAD");
  // A refused flag gives an empty string here too.
  EXPECT_EQ(wide_to_bytes_before_zero(kCodePageGbk, 0x400, u"abc"), "");
}

// Every BMP character, alone and inside a long text, maps as ICU's
// windows-936 table maps it without fallbacks, "?" where it has nothing.
TEST(CodePageCalls, EveryBmpCharacterMapsAsIcuDoes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* reference = ucnv_open("windows-936", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Without fallbacks ICU uses only exact mappings, which matches the calls writing '?' instead of
  // a best fit.
  ucnv_setFallback(reference, false);
  // With the stop callback ICU reports an error for an unmapped character instead of writing its
  // own substitute.
  ucnv_setFromUCallBack(reference, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  const std::u16string filler(40, u'\u6587');  // 文
  // Unit 0 is left out; lone surrogate units are included and each goes through on its own.
  for (uint32_t c = 1; c < 0x10000; ++c) {
    const auto unit = static_cast<char16_t>(c);
    char expected_bytes[8];
    status = U_ZERO_ERROR;
    const int32_t m = ucnv_fromUChars(reference, expected_bytes, 8, &unit, 1, &status);
    // The stop callback fails on what is not mapped, and drops the
    // default-ignorable characters silently; the calls write "?" for both.
    const std::string expected = U_SUCCESS(status) && m > 0 ? std::string(expected_bytes, m) : "?";
    ASSERT_EQ(to_bytes(kCodePageGbk, 0, std::u16string(1, unit), 1), expected) << std::hex << c;
    // Every 97th character is also placed inside a longer text, reaching the long-text path across
    // the whole range.
    if (c % 97 == 0) {
      // Within a text as well; the filler takes two bytes each side.
      const std::u16string text = filler + unit + filler;
      const std::string got = to_bytes(kCodePageGbk, 0, text, static_cast<int32_t>(text.size()));
      // 40 filler characters at two bytes each give 80 bytes on each side, 160 in all, so the
      // middle part is the tested character's bytes.
      ASSERT_EQ(got.substr(80, got.size() - 160), expected) << std::hex << c;
    }
  }
  ucnv_close(reference);
}

}  // namespace
}  // namespace pianzhou::platform
