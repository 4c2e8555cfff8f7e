/*
 * Checks the conversions between GBK text, little-endian UTF-16 buffers and UTF-8, both by
 * hand-picked tables and against ICU's windows-936 converter. A wide buffer is written as a string
 * of 16-bit units, low byte first, so 中 (D6 D0) appears as 2D 4E and a terminator as two zero
 * bytes. The tables cover terminators, lone lead bytes, characters outside GBK and URL encoding.
 * The last tests draw random valid GBK texts from a fixed seed and run the conversions from
 * several threads at once.
 */
#include "text_utils/code_pages.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace pianzhou {

// Shows a text's bytes in a failure message, escaped so that GBK stays legible.
static void PrintTo(const GbkText& text, std::ostream* os) {
  *os << ::testing::PrintToString(text.str());
}

namespace {

// Goes through std::string so that zero bytes inside the view stay in the buffer.
ByteBuffer bytes(std::string_view raw) { return ByteBuffer(std::string(raw)); }

TEST(TextToWide, Table) {
  struct Case {
    const char* name;
    GbkText text;
    bool drop_terminator;
    std::string expected;
  };
  // drop_terminator decides whether the two zero bytes that end the wide result are kept. A lone
  // lead byte at the end becomes FD FF, the unit FFFD, and the single byte 0x80 becomes AC 20.
  const Case cases[] = {
      {"empty", "", false, ""},
      {"empty dropping", "", true, ""},
      {"ascii", "abc", false, std::string("a\0b\0c\0\0\0", 8)},
      {"ascii dropping", "abc", true, std::string("a\0b\0c\0", 6)},
      {"gbk character", "\xD6\xD0", false, std::string("\x2D\x4E\0\0", 4)},  // 中
      {"euro byte", "\x80", true, "\xAC\x20"},
      {"lone lead byte", "a\xD6", false, std::string("a\0\xFD\xFF\0\0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_to_wide(c.text, c.drop_terminator).view(), c.expected);
  }
}

TEST(WideToText, Table) {
  struct Case {
    const char* name;
    std::string wide;
    GbkText expected;
  };
  // wide_to_text stops at the first zero unit or before an odd last byte. A unit outside GBK, or a
  // lone surrogate D800, becomes one '?'. e followed by the unit 0301 is composed into one
  // character before it is mapped.
  const Case cases[] = {
      {"terminated", std::string("a\0b\0\0\0", 6), "ab"},
      {"unterminated", std::string("a\0b\0", 4), "ab"},
      {"odd last byte", std::string("a\0b\0c", 5), "ab"},
      {"zero unit inside", std::string("a\0\0\0b\0", 6), "a"},
      {"empty", "", ""},
      {"single byte", "a", ""},
      {"gbk character", "\x2D\x4E", "\xD6\xD0"},        // 中
      {"not in gbk", std::string("\x00\xAC", 2), "?"},  // 가
      {"lone surrogate", std::string("\x00\xD8x\0", 4), "?x"},
      {"composed before mapping", std::string("e\0\x01\x03", 4), "\xA8\xA6"},  // é
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wide_to_text(bytes(c.wide)), c.expected);
  }
  const GbkText mixed =
      "\xD6\xD0\xCE\xC4"
      "abc";  // 中文abc
  // Going through the wide form and back gives the same bytes for mixed GBK and ASCII.
  EXPECT_EQ(wide_to_text(text_to_wide(mixed)), mixed);
}

TEST(UrlEncode, Table) {
  struct Case {
    GbkText text;
    bool keep_safe;
    bool utf8;
    GbkText expected;
  };
  // Without keep_safe every byte is escaped, letters included. With it, letters, digits, '-' and
  // '.' stay, while '_', '/', '~' and space are escaped. With utf8 the text is first turned into
  // UTF-8, so D6 D0 becomes the three escapes E4 B8 AD.
  const Case cases[] = {
      {"abc", false, false, "%61%62%63"},
      {"\xD6\xD0", false, false, "%D6%D0"},  // 中
      {"\n", false, false, "%0A"},
      {"", true, true, ""},
      {"a-b_c.d/e~f Z9", true, false, "a-b%5Fc.d%2Fe%7Ef%20Z9"},
      {"\xD6\xD0", true, false, "%D6%D0"},
      {"\xD6\xD0", false, true, "%E4%B8%AD"},
      {"a\xD6\xD0", true, true, "a%E4%B8%AD"},
      {"\x80\x80", true, true, "%E2%82%AC%E2%82%AC"},
      {"\xFF", false, false, "%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.str());
    EXPECT_EQ(url_encode(c.text, c.keep_safe, c.utf8), c.expected);
  }
}

// text_to_wide_cp reads UTF-8 unless a code page is given and appends a two-byte terminator, even
// to empty input. wide_to_text_cp writes GBK unless a code page is given.
TEST(GeneralConversions, Table) {
  EXPECT_EQ(gbk_to_utf8("\xD6\xD0"), GbkText("\xE4\xB8\xAD"));  // 中
  EXPECT_EQ(gbk_to_utf8(""), GbkText(""));
  EXPECT_EQ(text_to_wide_cp("").view(), std::string(2, '\0'));
  EXPECT_EQ(text_to_wide_cp("\xE4\xB8\xAD").view(), std::string("\x2D\x4E\0\0", 4));
  EXPECT_EQ(text_to_wide_cp("\xD6\xD0", platform::kCodePageAnsi).view(),
            std::string("\x2D\x4E\0\0", 4));
  EXPECT_EQ(text_to_wide_cp("a", 1252).view(), "") << "a code page that does not exist";
  EXPECT_EQ(wide_to_text_cp(ByteBuffer()), GbkText(""));
  EXPECT_EQ(wide_to_text_cp(bytes(std::string("\x2D\x4E\0\0", 4))), GbkText("\xD6\xD0"));
  EXPECT_EQ(wide_to_text_cp(bytes(std::string("\x2D\x4E", 2)), platform::kCodePageUtf8),
            GbkText("\xE4\xB8\xAD"))
      << "an unterminated buffer is read to its end, never past it";
  EXPECT_EQ(wide_to_text_cp(bytes(std::string("a\0\0\0b\0", 6))), GbkText("a"));
}

// Twice the ANSI size is not always enough: the euro sign is one GBK byte and
// three UTF-8 bytes. The result must not be cut or padded.
TEST(GeneralConversions, UtfEightLongerThanTwiceGbkIsNotCut) {
  // 50 input bytes give 150 output bytes, because each 0x80 becomes E2 82 AC.
  const GbkText euros(std::string(50, '\x80'));
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "\xE2\x82\xAC";
  EXPECT_EQ(gbk_to_utf8(euros).view(), expected);
  EXPECT_EQ(gbk_to_utf8("\x80\x80"
                        "a")
                .view(),
            "\xE2\x82\xAC\xE2\x82\xAC"
            "a");
  // Windows reads the single byte 0xFF as U+F8F5, three bytes in UTF-8.
  EXPECT_EQ(gbk_to_utf8("\xFF\xFF\xFF").view(), "\xEF\xA3\xB5\xEF\xA3\xB5\xEF\xA3\xB5");
}

// byte_data_pointer and text_pointer give null for empty input. Two copies of one GbkText give the
// same pointer.
TEST(Pointers, NullForEmptyAndReadOnlyForTexts) {
  ByteBuffer empty;
  EXPECT_EQ(byte_data_pointer(empty), nullptr);
  ByteBuffer buffer(std::string("xy"));
  unsigned char* p = byte_data_pointer(buffer);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[1], 'y');
  EXPECT_EQ(text_pointer(""), nullptr);
  const GbkText text("ab");
  const GbkText shared = text;
  EXPECT_EQ(text_pointer(text), text_pointer(shared)) << "copies share storage";
  EXPECT_STREQ(text_pointer(text), "ab");
}

// u16_to_text ends at the first zero unit, and a character above FFFF becomes a single '?'.
TEST(U16Helpers, RoundTripAndStopAtZero) {
  EXPECT_EQ(text_to_u16("\xD6\xD0"
                        "a"),
            u"\u4E2Da");
  EXPECT_EQ(text_to_u16(""), u"");
  EXPECT_EQ(u16_to_text(std::u16string(u"a\0b", 3)), GbkText("a"));
  EXPECT_EQ(u16_to_text(u"\u4E2D\U0001F600"), GbkText("\xD6\xD0?"));
  // The zero is looked for four units at a time: wherever it stands, the
  // text ends before it; units that merely hold a zero byte do not end it.
  for (size_t zero = 0; zero < 11; ++zero) {
    SCOPED_TRACE(zero);
    // 4E00 has a zero low byte, so only a whole zero unit may end the text.
    std::u16string wide(11, u'\u4E00');  // 一, a zero low byte
    wide[zero] = u'\0';
    std::string expected;
    // Each 一 before the zero becomes D2 BB, so for zero = 3 the expected text is six bytes.
    for (size_t i = 0; i < zero; ++i) expected += "\xD2\xBB";
    EXPECT_EQ(u16_to_text(wide), GbkText(expected));
  }
}

// Random valid GBK texts convert exactly as ICU's windows-936 table converts
// them on UTF-16, and come back byte for byte.
TEST(CodePagesAgainstIcu, RandomValidGbk) {
  // Builds the reference set: every ASCII byte but zero, the byte 0x80, and each code with lead
  // 81..FE and trail 40..FE other than 7F that ICU decodes to one unit, neither FFFD nor 1A.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* reference = ucnv_open("windows-936", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::vector<std::string> characters;
  for (int b = 1; b < 0x80; ++b) characters.emplace_back(1, static_cast<char>(b));
  characters.emplace_back("\x80");
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      UChar unit[4];
      char back[8];
      status = U_ZERO_ERROR;
      const int32_t n = ucnv_toUChars(reference, unit, 4, code.data(), 2, &status);
      if (U_FAILURE(status) || n != 1 || unit[0] == 0xFFFD || unit[0] == 0x1A) continue;
      const int32_t m = ucnv_fromUChars(reference, back, 8, unit, 1, &status);
      // A code is kept only if it encodes back to the same two bytes, so the round trip below must
      // hold for every drawn text.
      if (std::string(back, static_cast<size_t>(m)) == code) characters.push_back(code);
    }
  }
  ucnv_close(reference);
  // Guards against an almost empty set, which would leave the random rounds testing little.
  ASSERT_GT(characters.size(), 21000u);

  // The fixed seed makes every run draw the same 2000 texts of 1 to 60 characters each.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<size_t> pick(0, characters.size() - 1);
  std::uniform_int_distribution<int> length(1, 60);
  for (int round = 0; round < 2000; ++round) {
    std::string raw;
    for (int i = length(random); i > 0; --i) raw += characters[pick(random)];
    // The trace passes the text through url_encode so that its bytes print as escapes.
    SCOPED_TRACE(url_encode(GbkText(raw)).str());
    const icu::UnicodeString expected(raw.data(), static_cast<int32_t>(raw.size()), "windows-936");
    // ICU's units are written low byte first to match text_to_wide's layout, whose buffer also
    // ends in two zero bytes.
    std::string expected_le;
    for (int32_t i = 0; i < expected.length(); ++i) {
      expected_le += static_cast<char>(expected[i] & 0xFF);
      expected_le += static_cast<char>(expected[i] >> 8);
    }
    const ByteBuffer wide = text_to_wide(GbkText(raw));
    ASSERT_EQ(wide.view(), expected_le + std::string(2, '\0'));
    ASSERT_EQ(wide_to_text(wide).view(), raw);
    std::string utf8;
    expected.toUTF8String(utf8);
    ASSERT_EQ(gbk_to_utf8(GbkText(raw)).view(), utf8);
    // The code-page functions by default read UTF-8 and write GBK, so converting the UTF-8 back
    // must give the raw bytes again.
    ASSERT_EQ(wide_to_text_cp(text_to_wide_cp(GbkText(utf8))).view(), raw);
  }
}

// The conversions keep no shared state: threads converting at once get the
// same results as one thread alone.
TEST(CodePagesThreads, ConvertAtOnce) {
  const GbkText text(
      "\xD6\xD0\xCE\xC4\x80"
      "abc e");  // 中文€abc e
  const ByteBuffer wide = text_to_wide(text);
  const GbkText utf8 = gbk_to_utf8(text);
  std::vector<std::thread> threads;
  // Each thread counts its mismatches in its own slot, and the slots are read only after every
  // join.
  std::vector<int> failures(4, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    // t is captured by value, so each thread keeps its own index while sharing the rest by
    // reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (!(text_to_wide(text) == wide) || !(wide_to_text(wide) == text) ||
            !(gbk_to_utf8(text) == utf8)) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace pianzhou
