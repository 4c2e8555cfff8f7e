/*
 * Tests percent_encode, which writes each byte of a ByteSet as a percent sign and two upper-case
 * hex digits and copies every other byte unchanged. With GbkSecondBytes::kKept, a byte in the set
 * is instead left as it is when it is the second byte after a lead byte.
 */
#include "text_utils/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace pianzhou {
namespace {

TEST(PercentEncode, EncodesExactlyTheBytesOfTheSet) {
  constexpr ByteSet kLetters = ByteSet::range('a', 'z');
  constexpr ByteSet kHigh = ByteSet::range(0x80, 0xFF);
  struct Case {
    const char* name;
    const char* text;
    ByteSet encoded;
    const char* expected;
  } cases[] = {
      {"empty set", "a b\x01", ByteSet(), "a b\x01"},
      {"every byte, upper-case digits", "a\x01\xFF", ByteSet::all(), "%61%01%FF"},
      {"letters only", "aZ-z", kLetters, "%61Z-%7A"},
      {"bytes of a string", "a'b\"c", ByteSet::of("'\""), "a%27b%22c"},
      {"a set less another", "ab-", ByteSet::all() - kLetters, "ab%2D"},
      {"high bytes, two of a character", "\xD6\xD0", kHigh, "%D6%D0"},  // 中
      {"a percent sign only when named", "%%", ByteSet::of("%"), "%25%25"},
      {"empty text", "", ByteSet::all(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percent_encode(c.text, c.encoded).str(), c.expected);
  }
}

TEST(PercentEncode, KeepsTheSecondByteOfACharacterWhenAsked) {
  // The set holds the backslash and the backtick, both of which also occur as second bytes after a
  // lead such as 0x81. 0x80 and 0xFF are no lead bytes, a 0x81 that is itself a second byte or is
  // followed by a space takes nothing, and a trailing lead has no second byte. Those backslashes
  // are therefore encoded in both modes.
  const ByteSet backslash = ByteSet::of("\\`");
  struct Case {
    const char* name;
    const char* text;
    const char* bytes;       // every byte looked up
    const char* characters;  // second bytes kept
  } cases[] = {
      {"乗 and 乣", "\x81\x5C\x81\x60", "\x81%5C\x81%60", "\x81\x5C\x81\x60"},
      {"a one-byte backslash", "a\\", "a%5C", "a%5C"},
      {"after 0x80, the euro sign", "\x80\\", "\x80%5C", "\x80%5C"},
      {"after 0xFF, no lead byte", "\xFF\\", "\xFF%5C", "\xFF%5C"},
      {"after a whole character", "\x81\x81\\", "\x81\x81%5C", "\x81\x81%5C"},  // 亖
      {"a lead before a byte no character ends with", "\x81 \\", "\x81 %5C", "\x81 %5C"},
      {"a lead byte at the end", "\\\x81", "%5C\x81", "%5C\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percent_encode(c.text, backslash).str(), c.bytes);
    EXPECT_EQ(percent_encode(c.text, backslash, GbkSecondBytes::kKept).str(), c.characters);
  }
}

}  // namespace
}  // namespace pianzhou
