/*
 * Tests for the HTTP header text helpers. capitalize_first upper-cases a leading ASCII letter.
 * normalize_header_names capitalises each name part in a header block and drops lines that lack a
 * colon. header_value reads a value by finding the name followed by ": ".
 */
#include "web_access/header_names.h"

#include <gtest/gtest.h>

namespace pianzhou {
namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

// Only an ASCII a-z first byte changes. Digits, punctuation, spaces and high bytes stay as they
// are.
TEST(CapitalizeFirst, UpperCasesOnlyALeadingAsciiLetter) {
  const TextCase cases[] = {
      {"", ""},
      {"abc", "Abc"},
      {"Abc", "Abc"},
      {"1bc", "1bc"},
      {"-a", "-a"},
      {" a", " a"},
      {"\xD6\xD0x", "\xD6\xD0x"},  // 中x
      {"\xE0", "\xE0"},            // a lone high byte is no letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(capitalize_first(c.input).str(), c.expected);
  }
}

// Only the name before the first colon changes. Its first letter and each letter directly after a
// '-' are raised, and nothing is ever lowered. Lines without a colon vanish, and the kept lines
// are joined by CR LF with no line end at the close.
TEST(NormalizeHeaderNames, CapitalisesNamesAndDropsLinesWithoutColon) {
  const TextCase cases[] = {
      {"user-agent: x\r\ncookie:a=b", "User-Agent: x\r\nCookie:a=b"},
      {"content-type: text/html\r\n\r\nfoo\r\naccept-encoding: gzip\r\n",
       "Content-Type: text/html\r\nAccept-Encoding: gzip"},
      {"USER-AGENT: 6", "USER-AGENT: 6"},
      {"a:b:c", "A:b:c"},
      {"x-a-: 1", "X-A-: 1"},
      {"a--b: 2", "A--B: 2"},
      {"-a: 3", "-A: 3"},
      {"--: 4", "--: 4"},
      {": 5", ": 5"},
      {"a- b: 10", "A- b: 10"},
      {"\xD6\xD0-x: 7", "\xD6\xD0-X: 7"},              // 中-x: 7
      {"accept: text/html-a", "Accept: text/html-a"},  // the value is never touched
      {"x-y:a-b\r\nz: q", "X-Y:a-b\r\nZ: q"},
      {"", ""},
      {"no colon\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalize_header_names(c.input).str(), c.expected);
  }
}

// The first "name: " found anywhere decides, and the value runs to the line end. Example: in
// "ConnectionX: y Connection: z" the match sits mid-line, giving "z". An empty name matches the
// first ": ".
TEST(HeaderValue, FirstLineBeginningWithTheNameDecides) {
  struct Case {
    const char* headers;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"Connection: keep-alive\r\nX: y", "Connection", "keep-alive"},
      {"X: 1\r\nConnection: close", "Connection", "close"},
      {"ConnectionX: y\r\nConnection: keep-alive", "Connection", ""},
      {"ConnectionX: y Connection: z\r\nConnection: keep-alive", "Connection", "z"},
      {"Connection:keep-alive", "Connection", ""},
      {"connection: keep-alive", "Connection", ""},
      {"Connection: a Connection: b", "Connection", "b"},
      {"Connection: keep-alive ", "Connection", "keep-alive "},
      {"A: 1\r\nB: 2", "", "1"},
      {"", "Connection", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.headers << " / " << c.name);
    EXPECT_EQ(header_value(c.headers, c.name).str(), c.expected);
  }
}

}  // namespace
}  // namespace pianzhou
