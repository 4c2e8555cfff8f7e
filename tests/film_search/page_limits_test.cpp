#include "film_search/page_limits.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace pianzhou {
namespace {

TEST(PageLimits, CutsFallBetweenCharacters) {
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

}  // namespace
}  // namespace pianzhou
