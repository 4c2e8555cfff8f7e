/*
 * Tests for the cookie and list helpers on GbkText. merge_cookies joins a sent and a received
 * cookie string: it returns the merged text, writes that text back into the sent string, and
 * rewrites the received string. cookie_name and cookie_list_has_name look items up by the name
 * before '='. dedupe_items, split_characters and find_item work on separator-joined items, GBK
 * characters and TextList positions.
 */
#include "web_access/cookies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pianzhou {
namespace {

// Received items come first, then each sent item whose name was not received. An item whose value
// is exactly "deleted" is dropped; "Deleted" is kept. Example: "a=1; b=2" + "b=3; c=4" gives "b=3;
// c=4; a=1", because b=2 loses to b=3. A repeated sent name keeps its first value, while exact
// repeats in the received string collapse.
TEST(MergeCookies, ReceivedWinsDeletedGoesRepeatsCollapse) {
  struct Case {
    const char* sent;
    const char* received;
    const char* merged;
    const char* received_after;
  };
  const Case cases[] = {
      {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1", "b=3;c=4"},
      {"a=1; a=5", "c=4", "c=4; a=1", "c=4"},
      {"a=1", "a=deleted; c=4", "c=4", "a=deleted;c=4"},
      {"sid=1", "sid=deleted", "", "sid=deleted"},
      {"x=deleted", "c=4", "c=4", "c=4"},
      {"x=Deleted", "c=4", "c=4; x=Deleted", "c=4"},
      {"", "c=4", "c=4", "c=4"},
      {"a=1", "", "a=1", ""},
      {"", "", "", ""},
      {"a=1", "a=2; a=2; a=3", "a=2; a=3", "a=2;a=2;a=3"},
      {"a = hello world", "b=1;", "b=1; a=helloworld", "b=1;"},
      {"a=1; ; b=2", "c=3", "c=3; a=1; ; b=2", "c=3"},
      {"a", "a=1", "a=1", "a=1"},
      {"=x", "c=1", "c=1; =x", "c=1"},
      {"a=1\xA1\xA1; b=2", "c=3", "c=3; a=1; b=2", "c=3"},  // full-width space goes too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sent << " + " << c.received);
    GbkText sent = c.sent;
    GbkText received = c.received;
    // One call changes all three texts, so sent and received are copies taken fresh for each case.
    const GbkText merged = merge_cookies(sent, received);
    EXPECT_EQ(merged.str(), c.merged);
    // The sent argument is overwritten with the merged text.
    EXPECT_EQ(sent.str(), c.merged);
    // The received argument loses the space after each ';'.
    EXPECT_EQ(received.str(), c.received_after);
  }
}

// The name is the trimmed text before the first '='. An item without '=' is wholly a name, and a
// leading '=' gives an empty name.
TEST(CookieName, BeforeFirstEqualsTrimmed) {
  const std::pair<const char*, const char*> cases[] = {
      {"a =1", "a"}, {"a==b", "a"}, {"abc", "abc"}, {"", ""}, {" b ", "b"}, {"=x", ""},
  };
  for (const auto& [item, name] : cases) {
    SCOPED_TRACE(item);
    EXPECT_EQ(cookie_name(item).str(), name);
  }
}

// Names are trimmed before they are compared, but case still counts. An empty list holds no name,
// not even the empty one.
TEST(CookieListHasName, ComparesNamesExactly) {
  const TextList list = {"a=1", " Sid =2", "c"};
  EXPECT_TRUE(cookie_list_has_name(list, "a"));
  EXPECT_TRUE(cookie_list_has_name(list, "Sid"));
  EXPECT_FALSE(cookie_list_has_name(list, "sid"));
  EXPECT_TRUE(cookie_list_has_name(list, "c"));
  EXPECT_FALSE(cookie_list_has_name({}, ""));
}

// When by_separator is true, the text is split on the separator. Example: "a;;b;;" splits into a,
// "", b, "", "", and the first appearances join back as "a;;b". When it is false, characters are
// deduplicated and then joined with the separator.
TEST(DedupeItems, KeepsFirstAppearance) {
  struct Case {
    const char* text;
    const char* separator;
    bool by_separator;
    const char* expected;
  };
  const Case cases[] = {
      {"a; b; a; c; b", "; ", true, "a; b; c"},
      {"a;;b;;", ";", true, "a;;b"},
      {"", ";", true, ""},
      {"a;b", "", true, "a;b"},
      {"abca", ",", false, "a,b,c"},
      // 中中\r\n\r\n by characters: one 中, one CR LF
      {"\xD6\xD0\xD6\xD0\r\n\r\n", "|", false, "\xD6\xD0|\r\n"},
      {"", ",", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " / " << c.separator);
    EXPECT_EQ(dedupe_items(c.text, c.separator, c.by_separator).str(), c.expected);
  }
}

// A CR LF pair counts as one member. A byte above 0x80 takes the next byte with it, while a lone
// 0x80 or a trailing lead byte stands alone.
TEST(SplitCharacters, StepsOverGbkAndCrLf) {
  struct Case {
    const char* text;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"ab\r\nc", {"a", "b", "\r\n", "c"}},
      {"\r\r\n", {"\r", "\r\n"}},
      {"", {}},
      {"\n\r", {"\n", "\r"}},
      {"\x80"
       "a",
       {"\x80", "a"}},                   // 0x80 stands alone
      {"a\xD6\xD0", {"a", "\xD6\xD0"}},  // a中
      {"a\xD6", {"a", "\xD6"}},          // lead byte last
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    // The "stale" entry must vanish, which shows the output list is replaced, not appended to. The
    // return value is the member count.
    TextList out = {"stale"};
    EXPECT_EQ(split_characters(c.text, out), static_cast<int32_t>(c.members.size()));
    std::vector<std::string> got;
    for (const GbkText& m : out) got.push_back(m.str());
    EXPECT_EQ(got, c.members);
  }
}

// Positions are 1-based, the match is exact and case-sensitive, and -1 means absent, including on
// an empty list.
TEST(FindItem, FirstPositionOrMinusOne) {
  const TextList list = {"a", "b", "a", ""};
  EXPECT_EQ(find_item(list, "a"), 1);
  EXPECT_EQ(find_item(list, "b"), 2);
  EXPECT_EQ(find_item(list, ""), 4);
  EXPECT_EQ(find_item(list, "A"), -1);
  EXPECT_EQ(find_item({}, "a"), -1);
}

}  // namespace
}  // namespace pianzhou
