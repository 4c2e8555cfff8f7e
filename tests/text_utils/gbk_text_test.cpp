/*
 * Tests the GBK text, byte buffer and text list helpers against tables of bytes. Positions are
 * one-based byte offsets. A high byte starts a two-byte character together with whatever byte
 * follows it, unless it is the last byte, in which case it stands alone. Searching, replacing,
 * splitting, trimming and cutting follow that pairing, so a match never starts on a second byte
 * unless the scan itself starts there. Failure traces print bytes through shown.
 */
#include "text_utils/gbk_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/shown_bytes.h"

namespace pianzhou {
namespace {

using std::nullopt;
using std::optional;

using testing::shown;

// A GbkText keeps only the bytes before the first zero, whether it is made from a view, an rvalue
// or an lvalue. A null pointer and the default both give empty text, and text_equal is
// case-sensitive.
TEST(GbkTextValue, EndsBeforeFirstZeroByte) {
  using namespace std::string_literals;
  EXPECT_EQ(GbkText(std::string_view("ab\0c"s)).str(), "ab");
  EXPECT_EQ(GbkText("ab\0c"s).str(), "ab");  // the rvalue constructor
  const std::string lvalue("\0ab"s);
  EXPECT_TRUE(GbkText(lvalue).empty());
  EXPECT_TRUE(GbkText(static_cast<const char*>(nullptr)).empty());
  EXPECT_STREQ(GbkText().c_str(), "");
  EXPECT_TRUE(text_equal(GbkText(), GbkText("")));
  EXPECT_FALSE(text_equal("A", "a"));
}

// text_left, text_right and text_mid count bytes and may split a character. A count of zero or
// below gives empty text, and a count past the end is clamped. text_mid's start is one-based, so
// start 0 gives empty text.
TEST(GbkTextCut, LeftRightMidWorkOnBytes) {
  struct Row {
    const char* what;
    GbkText got;
    std::string want;
  };
  const GbkText abc("abc");
  const GbkText gbk("\xB0\xA1\xB0\xA2");  // 啊阿
  const Row rows[] = {
      {"left 2", text_left(abc, 2), "ab"},
      {"left 0", text_left(abc, 0), ""},
      {"left -1", text_left(abc, -1), ""},
      {"left past end", text_left(abc, 9), "abc"},
      {"left halves a character", text_left(gbk, 3), "\xB0\xA1\xB0"},
      {"right 2", text_right(abc, 2), "bc"},
      {"right 0", text_right(abc, 0), ""},
      {"right past end", text_right(abc, 9), "abc"},
      {"mid 2,1", text_mid(abc, 2, 1), "b"},
      {"mid start 0", text_mid(abc, 0, 2), ""},
      {"mid start past end", text_mid(abc, 4, 1), ""},
      {"mid n 0", text_mid(abc, 1, 0), ""},
      {"mid cut at end", text_mid(abc, 2, 99), "bc"},
      {"mid huge n", text_mid(abc, 3, 2147483647), "c"},
      {"mid on second byte", text_mid(gbk, 2, 2), "\xA1\xB0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.got.str(), r.want);
  }
}

// cut_to_bytes keeps at most n bytes but backs off to the end of the last whole character. So a山
// cut to 2 bytes gives only a, and a 81 40 81 5C cut to 4 bytes gives a 81 40.
TEST(GbkTextCut, CutsToCharactersAndBytesFallBetweenCharacters) {
  struct Case {
    const char* text;
    int32_t characters;
    const char* by_characters;
    size_t bytes;
    const char* by_bytes;
  } cases[] = {
      {"abc", 2, "ab", 2, "ab"},
      {"abc", 5, "abc", 5, "abc"},
      {"a\xC9\xBD", 2, "a\xC9\xBD", 2, "a"},  // a山: the character stays whole
      {"\xC9\xBD"
       "a",
       1, "\xC9\xBD", 1, ""},                                 // 山a
      {"\xC9\xBD\xBA\xD3", 1, "\xC9\xBD", 3, "\xC9\xBD"},     // 山河
      {"a\x81\x40\x81\x5C", 2, "a\x81\x40", 4, "a\x81\x40"},  // a丂乗
      {"a\xC9", 2, "a\xC9", 2, "a\xC9"},  // a lone lead byte at the end is a character
      {"ab", 0, "", 0, ""},
      {"", 3, "", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cut_to_characters(c.text, c.characters).str(), c.by_characters);
    EXPECT_EQ(cut_to_bytes(c.text, c.bytes).str(), c.by_bytes);
  }
}

TEST(GbkTextFind, FirstOccurrenceWithCharacterStepping) {
  struct Row {
    const char* text;
    const char* needle;
    optional<int32_t> start;
    bool ignore_case;
    int32_t want;
  };
  // An empty needle gives 1 while start is within the length, and -1 past it or on empty text. A
  // start below 1 counts as 1. In B0 A1 A1 the pair B0 A1 is stepped over as one character, so the
  // match is at 3; started at 2, the scan reads that A1 as a character of its own.
  const Row rows[] = {
      {"abc", "", 2, false, 1},  // empty needle gives 1, not start
      {"abc", "", 3, false, 1},
      {"abc", "", 4, false, -1},
      {"", "", nullopt, false, -1},
      {"abc", "c", 4, false, -1},
      {"abc", "c", 0, false, 3},
      {"abc", "c", -5, false, 3},
      {"ABC", "b", 1, true, 2},
      {"ABC", "b", 1, false, -1},
      {"abc", "abcd", nullopt, false, -1},
      {"abcabc", "bc", 3, false, 5},
      {"xAbAB", "ab", nullopt, true, 2},
      {"\xB0\xA1\xA1", "\xA1", nullopt, false, 3},  // not on the second byte at 2
      // A scan that starts on a second byte steps from there.
      {"\xB0\xA1\xA1", "\xA1", 2, false, 2},
      {"\xB0\xA1\xB0\xA1", "\xA1\xB0", nullopt, false, -1},
      {"a\xB0\xA1\xB0\xA1", "\xA1\xB0", 3, false, 3},
      // Case folding reaches second bytes: B0 41 matches b0 61.
      {"\xB0\x41", "\xB0\x61", nullopt, true, 1},
      {"\xB0\x41", "\xB0\x61", nullopt, false, -1},
      // An ASCII byte that is the second byte of a character is no match.
      {"\xB0<b>", "<b>", nullopt, false, -1},
      {"\xB0\x41<b>", "<b>", nullopt, false, 3},
      {"\xC4\xE3\xBA\xC3<b>", "<b>", nullopt, false, 5},  // 你好<b>
      // A high last byte stands alone.
      {"a\xB0", "\xB0", nullopt, false, 2},
      {"\xB0\xB0\xB0", "\xB0", nullopt, false, 1},
      {"\xB0\xB0\xB0", "\xB0", 2, false, 2},
      {"\xB0\xB0\xB0", "\xB0", 3, false, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text) + " / " + shown(r.needle));
    EXPECT_EQ(text_find(r.text, r.needle, r.start, r.ignore_case), r.want);
  }
}

TEST(GbkTextFind, SkipsFalseCandidatesInLongTwoByteRuns) {
  // 1000 characters B0 A1 then A1: every A1 before the end is a second byte.
  std::string hay;
  // hay is 2000 bytes, so an A1 appended to it is byte 2001 and the last B0 is at 1999.
  for (int i = 0; i < 1000; ++i) hay += "\xB0\xA1";
  EXPECT_EQ(text_find(hay, "\xA1"), -1);
  EXPECT_EQ(text_find(hay + "\xA1", "\xA1"), 2001);
  // Starting at 2 puts the scan on a second byte, so A1 B0 matches across the first two
  // characters.
  EXPECT_EQ(text_find(hay, "\xA1\xB0", 2), 2);
  EXPECT_EQ(text_find_last(hay + "\xA1", "\xA1"), 2001);
  EXPECT_EQ(text_find_last(hay, "\xA1"), -1);
  EXPECT_EQ(text_find_last(hay, "\xB0"), 1999);
  // One more high byte in front shifts every character by one byte.
  EXPECT_EQ(text_find("a" + hay + "x", "\xA1x"), -1);
  // The leading B0 pairs with the first B0, so every later pair starts one byte further on and the
  // final A1 x is a character at 2001. With a in front, that A1 stays a second byte.
  EXPECT_EQ(text_find("\xB0" + hay + "x", "\xA1x"), 2001);
  EXPECT_EQ(text_find_last("a" + hay + "x", "\xA1x"), -1);
  EXPECT_EQ(text_find_last("\xB0" + hay + "x", "\xA1x"), 2001);
}

// text_find_last returns the last match lying wholly within the first start bytes, or the whole
// text by default, or -1. A start past the length is clamped, and one below 1 gives -1. An empty
// needle gives 1 once start is 2 or more. Overlapping matches count.
TEST(GbkTextFindLast, LastOccurrenceWithinRegion) {
  struct Row {
    const char* text;
    const char* needle;
    optional<int32_t> start;
    bool ignore_case;
    int32_t want;
  };
  // In B0 B0 B0 the first two bytes are one character and the third stands alone, so the last
  // match is at 3. In a B0 B0 the pair starts at 2.
  const Row rows[] = {
      {"a,b,c", ",", nullopt, false, 4},
      {"a,b,c", ",", 4, false, 2},  // the comma at 4 is outside the first 3 bytes
      {"a,b,c", ",", 5, false, 4},
      {"a,b,c", ",", 1, false, -1},
      {"a,b,c", ",", -3, false, -1},
      {"a,b,c", ",", 99, false, 4},
      {"abab", "ab", 4, false, 1},  // the match at 3 needs byte 4
      {"abab", "ab", 5, false, 3},
      {"aaa", "aa", nullopt, false, 2},  // overlapping matches count
      {"abc", "", nullopt, false, 1},
      {"abc", "", 1, false, -1},
      {"abc", "", 2, false, 1},
      {"", "", nullopt, false, -1},
      {"", "a", nullopt, false, -1},
      {"xABxab", "Ab", nullopt, true, 5},
      {"xABxab", "AB", nullopt, false, 2},
      {"\xB0\xA1\xA1", "\xA1", nullopt, false, 3},
      {"\xB0\xA1\xA1", "\xA1", 3, false, -1},
      {"\xB0\xA1\xA1\xB0", "\xA1\xB0", nullopt, false, 3},
      {"\xB0\xA1\xB0\xA1", "\xA1\xB0", nullopt, false, -1},
      {"a\xB0\xB0", "\xB0", nullopt, false, 2},
      {"\xB0\xB0\xB0", "\xB0", nullopt, false, 3},  // last byte stands alone
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text) + " / " + shown(r.needle));
    EXPECT_EQ(text_find_last(r.text, r.needle, r.start, r.ignore_case), r.want);
  }
}

// The scan resumes right after each replacement, so inserted text is never scanned again: aaaa
// with aa replaced by a gives aa. A count of 0 changes nothing and -1 sets no limit. A start below
// 1 acts as 1, bytes before start are kept, and a start past the end or an empty old_text changes
// nothing.
TEST(GbkTextReplace, ReplacesLeftToRightWithoutOverlap) {
  struct Row {
    const char* text;
    const char* old_text;
    const char* new_text;
    optional<int32_t> start;
    optional<int32_t> count;
    bool case_sensitive;
    const char* want;
  };
  // In a B0 B0 B0, after a B0 is removed the rest B0 B0 is one character. In B0 41 41 the first 41
  // is a second byte, so only the last one matches a.
  const Row rows[] = {
      {"aAa", "a", "x", nullopt, nullopt, false, "xxx"},  // case ignored by default
      {"aAa", "a", "x", nullopt, nullopt, true, "xAx"},
      {"abcabc", "b", "", 3, nullopt, false, "abcac"},
      {"abcabc", "b", "", 1, 1, false, "acabc"},
      {"abcabc", "b", "", -4, nullopt, false, "acac"},
      {"abcabc", "b", "x", nullopt, 0, false, "abcabc"},
      {"abcabc", "b", "x", nullopt, -1, false, "axcaxc"},
      {"abcabc", "b", "x", 7, nullopt, false, "abcabc"},
      {"abcabc", "", "x", nullopt, nullopt, false, "abcabc"},
      {"", "a", "x", nullopt, nullopt, false, ""},
      {"aaaa", "aa", "a", nullopt, nullopt, false, "aa"},  // no re-scan of inserted text
      {"aaa", "a", "aa", nullopt, nullopt, false, "aaaaaa"},
      {"abc", "c", "xyz", nullopt, nullopt, false, "abxyz"},
      {"abc", "abc", nullptr, nullopt, nullopt, false, ""},
      {"\xB0\xA1\xA1", "\xA1", "x", nullopt, nullopt, false, "\xB0\xA1x"},
      {"\xB0\xA1\xA1", "\xA1", "x", 2, nullopt, false, "\xB0xx"},
      // After a match the scan goes on right behind it.
      {"a\xB0\xB0\xB0", "a\xB0", "", nullopt, nullopt, false, "\xB0\xB0"},
      {"\xB0\x41\x41", "a", "-", nullopt, nullopt, false, "\xB0\x41-"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text) + " / " + shown(r.old_text));
    // A null new_text replaces with an empty GbkText.
    const GbkText new_text = r.new_text ? GbkText(r.new_text) : GbkText();
    EXPECT_EQ(
        shown(
            text_replace(r.text, r.old_text, new_text, r.start, r.count, r.case_sensitive).view()),
        shown(r.want));
  }
}

// Neither the argument nor a copy that shares its storage is changed by the replacement.
TEST(GbkTextReplace, LeavesArgumentUntouched) {
  const GbkText text("a-b-c");
  const GbkText copy = text;
  EXPECT_EQ(text_replace(text, "-", "+").str(), "a+b+c");
  EXPECT_EQ(text.str(), "a-b-c");
  EXPECT_EQ(copy.str(), "a-b-c");
}

// A trailing separator adds no empty member, but leading or doubled separators do. Empty text
// gives no members, and an empty separator keeps the text whole. limit caps the number of members;
// 0 or a negative limit gives none. Separators match with character stepping and without overlap,
// so aaa split at aa gives an empty member and a.
TEST(GbkTextSplit, MembersBetweenSeparators) {
  struct Row {
    const char* text;
    optional<const char*> separator;
    optional<int32_t> limit;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"a,,b", nullopt, nullopt, {"a", "", "b"}},
      {"a,b,", nullopt, nullopt, {"a", "b"}},  // nothing after a trailing separator
      {",", nullopt, nullopt, {""}},
      {",a", nullopt, nullopt, {"", "a"}},
      {",,", nullopt, nullopt, {"", ""}},
      {"", nullopt, nullopt, {}},
      {"abc", "", nullopt, {"abc"}},
      {"abc", "", 1, {"abc"}},
      {"a,b,c", nullopt, 2, {"a", "b"}},
      {"a,b,c", nullopt, 3, {"a", "b", "c"}},
      {"a,b,c", nullopt, 9, {"a", "b", "c"}},
      {"a,b,c", nullopt, 0, {}},
      {"a,b,c", nullopt, -1, {}},
      {"a,b,", nullopt, 2, {"a", "b"}},
      {"aXbxc", "x", nullopt, {"aXb", "c"}},  // never ignores case
      {"a\r\nb\r\n\r\nc", "\r\n", nullopt, {"a", "b", "", "c"}},
      {"a\nb\rc", "\r\n", nullopt, {"a\nb\rc"}},
      {"\xB0,\xB1,", nullopt, nullopt, {"\xB0,\xB1,"}},  // commas are second bytes
      {"\xB0\xA1,\xB1\xA2", nullopt, nullopt, {"\xB0\xA1", "\xB1\xA2"}},
      {"abab", "ab", nullopt, {"", ""}},
      {"aaa", "aa", nullopt, {"", "a"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text));
    const TextList got =
        r.separator ? text_split(r.text, *r.separator, r.limit) : text_split(r.text, ",", r.limit);
    std::vector<std::string> members;
    for (const GbkText& m : got) members.push_back(m.str());
    EXPECT_EQ(members, r.want);
  }
  EXPECT_EQ(list_count(text_split("x,y")), 2);  // "," is the default separator
}

// text_trim strips ASCII spaces and the full-width space A1 A1 from both ends, and
// text_remove_spaces removes them everywhere; tabs and line ends are kept. A1 A1 counts only as
// one character: B0 A1 A1 A1 A1 pairs as B0 A1, A1 A1 and a lone A1, so nothing is trimmed but the
// middle pair is removed.
TEST(GbkTextSpaces, TrimAndRemove) {
  struct Row {
    const char* text;
    const char* trimmed;
    const char* removed;
  };
  const Row rows[] = {
      {" \xA1\xA1"
       "ab\t",
       "ab\t", "ab\t"},  // the tab ends the trailing part
      {" ", "", ""},
      {"\xA1\xA1\xA1\xA1", "", ""},
      {"", "", ""},
      {"a b", "a b", "ab"},
      {" a b \xA1\xA1 ", "a b", "ab"},
      {"\t a", "\t a", "\ta"},
      {"\r\n", "\r\n", "\r\n"},
      // B1 A1 A1 B2: the A1 A1 straddles two characters.
      {"\xB1\xA1\xA1\xB2", "\xB1\xA1\xA1\xB2", "\xB1\xA1\xA1\xB2"},
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1", "\xB0\xA1"},
      // The last A1 stands alone and is no space.
      {"\xB0\xA1\xA1\xA1\xA1", "\xB0\xA1\xA1\xA1\xA1", "\xB0\xA1\xA1"},
      {"\xB0\xA1\xA1\xA1\xA1\xA1", "\xB0\xA1", "\xB0\xA1"},
      {"\xB0 x", "\xB0 x", "\xB0 x"},  // B0 20 is one character
      {"x\xA1", "x\xA1", "x\xA1"},     // a lone A1 at the end is no space
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text));
    EXPECT_EQ(shown(text_trim(r.text).view()), shown(r.trimmed));
    EXPECT_EQ(shown(text_remove_spaces(r.text).view()), shown(r.removed));
  }
}

// Only the one-byte letters a to z are raised; second bytes and full-width letters keep their
// bytes.
TEST(GbkTextToUpper, OnlyOneByteLetters) {
  struct Row {
    const char* text;
    const char* want;
  };
  const Row rows[] = {
      {"abz{`", "ABZ{`"},         {"Mixed 9", "MIXED 9"},
      {"\xB0\x61z", "\xB0\x61Z"},  // the second byte stays
      {"\xA3\xE1", "\xA3\xE1"},    // full-width a stays
      {"a\xB0", "A\xB0"},         {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text));
    EXPECT_EQ(shown(text_to_upper(r.text).view()), shown(r.want));
  }
}

// text_to_int skips leading white space, including the full-width space, and reads one optional
// sign followed by digits. Full-width digits and signs count like ASCII ones, and the number stops
// at any other character or a lone high byte. The value wraps at 32 bits: 2147483648 gives
// INT32_MIN and 4294967297 gives 1.
TEST(GbkTextToInt, LeadingNumber) {
  struct Row {
    const char* text;
    int32_t want;
  };
  const Row rows[] = {
      {"  -12ab", -12},
      {"\xA3\xB1\xA3\xB2", 12},  // １２
      {"abc", 0},
      {"", 0},
      {"2147483648", -2147483647 - 1},
      {"4294967297", 1},
      {"-2147483648", -2147483647 - 1},
      {"\t\n\v\f\r 7", 7},
      {"+5", 5},
      {"+-5", 0},
      {"- 5", 0},
      {"\xA1\xA1\xA3\xAD\xA3\xB3", -3},  // full-width space, minus and 3
      {"\xA3\xAB"
       "4",
       4},
      {"1\xA3\xB2"
       "3x9",
       123},
      {"12\xB0\xA1"
       "3",
       12},
      {"\xB0\xA1"
       "5",
       0},
      {"007", 7},
      {"9\xA3", 9},  // a cut-off character ends the number
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text));
    EXPECT_EQ(text_to_int(r.text), r.want);
  }
}

// A negative value prints as its 32-bit two's-complement bits, in upper case without leading
// zeros.
TEST(GbkTextNumbers, HexCharCodesAndBlanks) {
  EXPECT_EQ(int_to_hex_text(0).str(), "0");
  EXPECT_EQ(int_to_hex_text(10).str(), "A");
  EXPECT_EQ(int_to_hex_text(255).str(), "FF");
  EXPECT_EQ(int_to_hex_text(-1).str(), "FFFFFFFF");
  EXPECT_EQ(int_to_hex_text(-2147483647 - 1).str(), "80000000");

  // text_char_code gives the byte at a one-based position as a signed char, so B0 gives -80, and
  // gives 0 outside the text.
  EXPECT_EQ(text_char_code("\xB0\x41"), -80);
  EXPECT_EQ(text_char_code("\xB0\x41", 2), 0x41);
  EXPECT_EQ(text_char_code("\xFF"), -1);
  EXPECT_EQ(text_char_code("ab", 0), 0);
  EXPECT_EQ(text_char_code("ab", 3), 0);
  EXPECT_EQ(text_char_code(""), 0);

  // char_from_code keeps the low byte, so 0x141 gives A and -80 gives B0; a zero low byte gives
  // empty text.
  EXPECT_EQ(char_from_code(0x41).str(), "A");
  EXPECT_EQ(char_from_code(0x141).str(), "A");
  EXPECT_EQ(char_from_code(-80).str(), "\xB0");
  EXPECT_TRUE(char_from_code(0x100).empty());
  EXPECT_TRUE(char_from_code(0).empty());

  // blank_text(n) gives n spaces, and empty text for n of 0 or below.
  EXPECT_EQ(blank_text(3).str(), "   ");
  EXPECT_TRUE(blank_text(0).empty());
  EXPECT_TRUE(blank_text(-2).empty());
}

// Bytes compare as unsigned, and a prefix ranks first. Ignoring case folds only ASCII letters, so
// B0 C1 stays below B0 E1.
TEST(GbkTextCompare, SignAndCase) {
  struct Row {
    const char* a;
    const char* b;
    bool case_sensitive;
    int sign;
  };
  const Row rows[] = {
      {"abc", "abc", true, 0},
      {"abc", "ABC", true, 1},
      {"abc", "ABC", false, 0},
      {"ab", "abc", true, -1},
      {"abc", "ab", false, 1},
      {"", "", true, 0},
      {"\xB0", "a", true, 1},               // unsigned bytes
      {"\xB0\xC1", "\xB0\xE1", false, -1},  // no folding outside ASCII
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.a) + " / " + shown(r.b));
    const int32_t got = text_compare(r.a, r.b, r.case_sensitive);
    // Reduces the result to -1, 0 or 1, since only its sign is checked.
    EXPECT_EQ((got > 0) - (got < 0), r.sign);
  }
}

TEST(GbkTextConcat, JoinsTextsAndBuffers) {
  EXPECT_EQ(text_concat("ab", GbkText(), "c").str(), "abc");
  EXPECT_TRUE(text_concat(GbkText(), "").empty());
  EXPECT_EQ(text_concat({"x", "y", "z"}).str(), "xyz");
  EXPECT_TRUE(bytes_concat(ByteBuffer(), ByteBuffer()).empty());
  // bytes_concat keeps the zero byte inside the first buffer.
  EXPECT_EQ(bytes_concat(ByteBuffer(std::string("a\0", 2)), ByteBuffer("b")).view(),
            std::string_view("a\0b", 3));
}

// bytes_to_text stops at the first zero byte, as GbkText does.
TEST(ByteBufferOps, ConversionAndCuts) {
  using namespace std::string_literals;
  EXPECT_EQ(bytes_to_text(ByteBuffer("ab\0c"s)).str(), "ab");
  EXPECT_TRUE(bytes_to_text(ByteBuffer("\0ab"s)).empty());
  EXPECT_TRUE(bytes_to_text(ByteBuffer()).empty());
  EXPECT_EQ(text_to_bytes("ab").view(), "ab");
  EXPECT_EQ(bytes_length(text_to_bytes("")), 0);

  const ByteBuffer abc("abc");
  struct Row {
    const char* what;
    ByteBuffer got;
    std::string want;
  };
  // bytes_mid clamps a start below 1 to 1, so start -7 with 1 byte gives a. blank_bytes fills with
  // zero bytes. bytes_from_memory copies exactly the given length, zeros included, and gives empty
  // for length 0 or a null pointer.
  const Row rows[] = {
      {"left 2", bytes_left(abc, 2), "ab"},
      {"left -1", bytes_left(abc, -1), ""},
      {"left 9", bytes_left(abc, 9), "abc"},
      {"mid start 0", bytes_mid(abc, 0, 2), "ab"},  // unlike text_mid
      {"mid start -7", bytes_mid(abc, -7, 1), "a"},
      {"mid 2,5", bytes_mid(abc, 2, 5), "bc"},
      {"mid past end", bytes_mid(abc, 4, 1), ""},
      {"mid n -1", bytes_mid(abc, 1, -1), ""},
      {"blank 3", blank_bytes(3), "\0\0\0"s},
      {"blank -1", blank_bytes(-1), ""},
      {"memory", bytes_from_memory("a\0b", 3), "a\0b"s},
      {"memory 0", bytes_from_memory("ab", 0), ""},
      {"memory null", bytes_from_memory(nullptr, 4), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.got.view(), r.want);
  }
  EXPECT_TRUE(bytes_equal(ByteBuffer("a\0b"s), ByteBuffer("a\0b"s)));
  EXPECT_FALSE(bytes_equal(ByteBuffer("a\0b"s), ByteBuffer("a\0c"s)));
  // bytes_equal compares lengths too, so a trailing zero byte makes the buffers differ.
  EXPECT_FALSE(bytes_equal(ByteBuffer("a"), ByteBuffer("a\0"s)));
}

TEST(TextListOps, AppendRemoveAndItems) {
  // Items are numbered from 1. list_item gives empty text for 0 or an index past the end, and
  // list_remove then leaves the list as it was.
  TextList list;
  list_append(list, "a");
  list_append(list, "");
  list_append(list, "c");
  EXPECT_EQ(list_count(list), 3);
  EXPECT_EQ(list_item(list, 3).str(), "c");
  EXPECT_TRUE(list_item(list, 0).empty());
  EXPECT_TRUE(list_item(list, 4).empty());
  list_remove(list, 0);
  list_remove(list, 4);
  EXPECT_EQ(list_count(list), 3);
  list_remove(list, 1);
  ASSERT_EQ(list_count(list), 2);
  // Removing item 1 shifts the rest down, so the empty string added second is now item 1.
  EXPECT_TRUE(list_item(list, 1).empty());
  EXPECT_EQ(list_item(list, 2).str(), "c");
}

}  // namespace
}  // namespace pianzhou
