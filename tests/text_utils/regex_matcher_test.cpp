/*
 * Tests RegexMatcher, which runs a pattern through a VBScript.RegExp COM object and then serves
 * matches, groups, byte offsets and replacements from the last execute. Matches and groups are
 * numbered from 1, and any number out of range gives the empty text with position -2. Every test
 * opens with a BalanceCheck, so COM initialisation depth and live objects must end where they
 * began. Each live matcher adds one level of COM initialisation on its own thread.
 */
#include "text_utils/regex_matcher.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <thread>

#include "platform/com/com.h"
#include "platform/com/com_testing.h"
#include "support/repeated_text.h"

namespace pianzhou {

// Shows a text's bytes in a failure message, escaped so that GBK stays legible.
static void PrintTo(const GbkText& text, std::ostream* os) {
  *os << ::testing::PrintToString(text.str());
}

namespace {

// Group 1 is the charset name. The lazy .+? stops at the first charset= after <meta, and because .
// does not cross a line break, a charset on a later line does not match.
const GbkText kCharsetPattern("<meta.+?charset=[^\\w]?([-\\w]+)");

// Checks that whatever a test does leaves COM as it found it and every COM
// object released.
class BalanceCheck {
 public:
  // Records the depth and the object count at construction. Declared before any matcher, it is
  // destroyed after them, so its checks run with every matcher gone.
  BalanceCheck() : depth_(com::initialize_depth()), live_(com::testing::live_objects()) {}
  ~BalanceCheck() {
    EXPECT_EQ(com::initialize_depth(), depth_);
    EXPECT_EQ(com::testing::live_objects(), live_);
  }

 private:
  int32_t depth_;
  int32_t live_;
};

TEST(RegexMatcher, CharsetSniffOverSamplePages) {
  struct Case {
    const char* name;
    GbkText subject;
    GbkText charset;
  };
  const Case cases[] = {
      {"http-equiv", "<meta http-equiv=Content-Type content='text/html; charset=gb2312'>",
       "gb2312"},
      {"html5 quoted", "<meta charset='utf-8'>", "utf-8"},
      {"double quoted", "<head>\r\n<meta charset=\"big5\" />", "big5"},
      {"upper case", "<META CHARSET=GBK>", "GBK"},
      {"after GBK text", "<title>\xC6\xAC\xD6\xDB</title><meta charset=GB2312>",  // 片舟
       "GB2312"},
      {"first of two", "<meta charset=utf-8><meta charset=gbk>", "utf-8"},
      {"none", "<html><head><title>x</title></head>", ""},
      {"not across lines", "<meta name=a>\r\ncharset=gbk", ""},
      {"empty page", "", ""},
  };
  BalanceCheck balance;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegexMatcher matcher;
    // execute returns true on a page with no charset too; group 1 then reads as the empty text.
    ASSERT_TRUE(matcher.execute(kCharsetPattern, c.subject));
    EXPECT_EQ(matcher.submatch_text(1, 1), c.charset);
  }
}

TEST(RegexMatcher, DefaultsAndOptions) {
  struct Case {
    const char* name;
    GbkText pattern;
    GbkText subject;
    std::optional<bool> case_sensitive, multiline, global;
    int32_t count;
  };
  const Case cases[] = {
      {"global by default", "a", "banana", {}, {}, {}, 3},
      {"case ignored by default", "ABC", "xabcx", {}, {}, {}, 1},
      {"multiline by default", "^b", "a\r\nb", {}, {}, {}, 1},
      {"case sensitive", "ABC", "xabcx", true, {}, {}, 0},
      {"case sensitive given false", "ABC", "xabcx", false, {}, {}, 1},
      {"not multiline", "^b", "a\r\nb", {}, false, {}, 0},
      {"not global", "a", "banana", {}, {}, false, 1},
      {"GBK characters are single characters", "^.{2}$", "\xD6\xD0\xCE\xC4", {}, {}, {}, 1},
      {"no match", "z", "banana", {}, {}, {}, 0},
  };
  BalanceCheck balance;
  RegexMatcher matcher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty optionals take the defaults: global, case-insensitive and multiline. The GBK row shows
    // the engine seeing two characters in four bytes.
    EXPECT_TRUE(matcher.execute(c.pattern, c.subject, c.case_sensitive, c.multiline, c.global));
    EXPECT_EQ(matcher.match_count(), c.count);
  }
}

// Before any execute, and after a failed one, every read is empty and a position out-parameter is
// set to -2. A rejected pattern still leaves pattern() holding it, while a refused object creation
// leaves pattern() empty.
TEST(RegexMatcher, ReadsBeforeAnyExecuteAndAfterFailure) {
  BalanceCheck balance;
  RegexMatcher matcher;
  int32_t position = 77;
  EXPECT_EQ(matcher.match_count(), 0);
  EXPECT_EQ(matcher.submatch_count(), 0);
  EXPECT_EQ(matcher.match_text(1), GbkText());
  EXPECT_EQ(matcher.submatch_text(1, 1, &position), GbkText());
  EXPECT_EQ(position, -2);
  EXPECT_EQ(matcher.pattern(), GbkText());
  EXPECT_EQ(matcher.replace("x"), GbkText());
  matcher.empty_method();

  ASSERT_TRUE(matcher.execute("(a)", "xa"));
  EXPECT_EQ(matcher.match_count(), 1);
  EXPECT_FALSE(matcher.execute("(a", "xa")) << "a rejected pattern";
  EXPECT_EQ(matcher.match_count(), 0);
  EXPECT_EQ(matcher.submatch_count(), 0);
  EXPECT_EQ(matcher.match_text(1), GbkText());
  EXPECT_EQ(matcher.pattern(), GbkText("(a")) << "the object keeps the pattern written";
  EXPECT_EQ(matcher.replace("x"), GbkText());

  com::testing::refuse_creation(u"VBScript.RegExp", true);
  EXPECT_FALSE(matcher.execute("a", "a"));
  com::testing::refuse_creation(u"VBScript.RegExp", false);
  EXPECT_EQ(matcher.match_count(), 0);
  EXPECT_EQ(matcher.pattern(), GbkText());
  EXPECT_EQ(matcher.replace("x"), GbkText());
}

TEST(RegexMatcher, MatchesGroupsAndPositions) {
  BalanceCheck balance;
  RegexMatcher matcher;
  // 中文 before the match: two characters, four bytes.
  const GbkText subject("\xD6\xD0\xCE\xC4<Meta charset=GBK> \xD6\xD0 <meta charset=utf-8>");
  ASSERT_TRUE(matcher.execute(kCharsetPattern, subject));
  ASSERT_EQ(matcher.match_count(), 2);
  EXPECT_EQ(matcher.submatch_count(), 1);

  // Four bytes precede the first match, so it sits at offset 4, and the 14 bytes of <Meta charset=
  // put its group at 18. The first match ends at 20; then >, a space, two bytes and a space bring
  // the second match to 26 and its group to 40.
  int32_t position = 99;
  EXPECT_EQ(matcher.match_text(1, &position), GbkText("<Meta charset=GBK"));
  EXPECT_EQ(position, 4);
  EXPECT_EQ(matcher.submatch_text(1, 1, &position), GbkText("GBK"));
  EXPECT_EQ(position, 18);
  EXPECT_EQ(matcher.match_text(2, &position), GbkText("<meta charset=utf-8"));
  EXPECT_EQ(position, 26);
  EXPECT_EQ(matcher.submatch_text(2, 1, &position), GbkText("utf-8"));
  EXPECT_EQ(position, 40);

  // Match numbers 0, one past the count, negative and the int32 extremes all read empty with
  // position -2. Group numbers 0, past the count and INT_MIN read empty too.
  for (int32_t n : {0, 3, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(n);
    position = 99;
    EXPECT_EQ(matcher.match_text(n, &position), GbkText());
    EXPECT_EQ(position, -2);
    EXPECT_EQ(matcher.submatch_text(n, 1), GbkText());
  }
  for (int32_t k : {0, 2, INT_MIN}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(matcher.submatch_text(1, k), GbkText());
  }

  // A group that took no part is "", placed at its match.
  ASSERT_TRUE(matcher.execute("(x)?(\xD6\xD0)", "ab\xD6\xD0"));  // 中
  EXPECT_EQ(matcher.submatch_count(), 2);
  // Group 1 took no part, yet it reports the match's own offset 2, as group 2 does.
  EXPECT_EQ(matcher.submatch_text(1, 1, &position), GbkText());
  EXPECT_EQ(position, 2);
  EXPECT_EQ(matcher.submatch_text(1, 2, &position), GbkText("\xD6\xD0"));
  EXPECT_EQ(position, 2);

  // Left out, the position variable is not touched.
  position = 1234;
  matcher.match_text(1);
  EXPECT_EQ(position, 1234);
}

TEST(RegexMatcher, QuoteMarkerExpandsOnlyWhenAsked) {
  BalanceCheck balance;
  RegexMatcher matcher;
  const GbkText pattern("charset=#\xD2\xFD\xBA\xC5(\\w+)#\xD2\xFD\xBA\xC5");  // #引号
  const GbkText subject("<meta charset=\"gbk\">");
  // A sixth argument of true turns each marker into a double quote before compiling, and pattern()
  // then shows the expanded form. Left out or false, the marker is matched as its own bytes.
  ASSERT_TRUE(matcher.execute(pattern, subject, {}, {}, {}, true));
  EXPECT_EQ(matcher.submatch_text(1, 1), GbkText("gbk"));
  EXPECT_EQ(matcher.pattern(), GbkText("charset=\"(\\w+)\""));
  ASSERT_TRUE(matcher.execute(pattern, subject));
  EXPECT_EQ(matcher.match_count(), 0);
  EXPECT_EQ(matcher.pattern(), pattern);
  ASSERT_TRUE(matcher.execute(pattern, subject, {}, {}, {}, false));
  EXPECT_EQ(matcher.match_count(), 0);
  ASSERT_TRUE(matcher.execute(pattern, "charset=#\xD2\xFD\xBA\xC5x#\xD2\xFD\xBA\xC5"));
  EXPECT_EQ(matcher.submatch_text(1, 1), GbkText("x")) << "the marker matched literally";
}

TEST(RegexMatcher, SecondExecuteReplacesTheFirst) {
  BalanceCheck balance;
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.execute("(a)(n)", "banana"));
  EXPECT_EQ(matcher.match_count(), 2);
  // The second execute replaces the first one's results entirely: one match, no groups, and
  // replace works on abc.
  ASSERT_TRUE(matcher.execute("b", "abc"));
  EXPECT_EQ(matcher.match_count(), 1);
  EXPECT_EQ(matcher.submatch_count(), 0);
  EXPECT_EQ(matcher.match_text(1), GbkText("b"));
  EXPECT_EQ(matcher.replace("\xD6\xD0"), GbkText("a\xD6\xD0"
                                                 "c"));
}

TEST(RegexMatcher, ReplaceUsesTheLastSubjectAndSettings) {
  BalanceCheck balance;
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.execute("(\\w+)=(\\w+)", "a=1 B=2"));
  EXPECT_EQ(matcher.replace("$2=$1"), GbkText("1=a 2=B"));
  // With global false, only the first a, found case-insensitively from the pattern A, is replaced.
  // $& stands for the whole match, and $1 and $2 stand for the groups.
  ASSERT_TRUE(matcher.execute("A", "banana", {}, {}, false));
  EXPECT_EQ(matcher.replace("[$&]"), GbkText("b[a]nana"));
  ASSERT_TRUE(matcher.execute("\xCE\xC4", "\xD6\xD0\xCE\xC4\xD6\xD0"));  // 文 in 中文中
  EXPECT_EQ(matcher.replace("-"), GbkText("\xD6\xD0-\xD6\xD0"));
}

// A group repeated over a long subject matches the whole of it, as it does
// over a short one: the depth of the repetition is not a reason to give up.
TEST(RegexMatcher, RepeatedGroupsMatchLongSubjectsWhole) {
  using testing::repeated;
  struct Case {
    const char* pattern;
    std::string subject;
  };
  // Every subject is thousands of repetitions long, and the whole subject must come back as the
  // single match at offset 0.
  const Case cases[] = {
      {"(?:a|b)*c", repeated("a", 1000) + "c"},
      {"(?:a|b)*c", repeated("a", 10000) + "c"},
      {"(a|b)*c", repeated("ab", 20000) + "c"},
      {"(?:\\w|-)+@", repeated("x-", 20000) + "@"},
      {"(.)*x", repeated("y", 50000) + "x"},
      {"^(?:[^<]|<[^>]*>)*$", repeated("<b>t</b>", 10000)},
      {"(?:\xD6\xD0|\xCE\xC4)*!", repeated("\xD6\xD0\xCE\xC4", 20000) + "!"},  // 中文
  };
  BalanceCheck balance;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " over " + std::to_string(c.subject.size()) + " bytes");
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(c.pattern, GbkText(c.subject)));
    ASSERT_EQ(matcher.match_count(), 1);
    int32_t position = -1;
    EXPECT_TRUE(matcher.match_text(1, &position) == GbkText(c.subject));
    EXPECT_EQ(position, 0);
  }
}

// COM stays balanced on every way a matcher can end, copies included.
TEST(RegexMatcher, ComBalancedOnEveryPath) {
  BalanceCheck balance;
  // destroy() gives back the matcher's level once; a second destroy, or the destructor afterwards,
  // gives back nothing more.
  const int32_t depth = com::initialize_depth();
  {
    RegexMatcher matcher;
    EXPECT_EQ(com::initialize_depth(), depth + 1);
  }
  EXPECT_EQ(com::initialize_depth(), depth);
  {
    auto matcher = std::make_unique<RegexMatcher>();
    ASSERT_TRUE(matcher->execute("a", "a"));
    matcher->destroy();
    EXPECT_EQ(com::initialize_depth(), depth);
    EXPECT_EQ(matcher->match_count(), 0);
    matcher->destroy();  // twice, then the destructor: still one pair
  }
  EXPECT_EQ(com::initialize_depth(), depth);
  {
    auto matcher = std::make_unique<RegexMatcher>();
    ASSERT_TRUE(matcher->execute("(a)", "xa"));
    // copy() shares the COM objects but takes its own level, so depth rises to two. It falls to
    // one when the original goes, while the twin still reads and replaces.
    std::unique_ptr<RegexMatcher> twin = matcher->copy();
    EXPECT_EQ(com::initialize_depth(), depth + 2);
    matcher->destroy();
    matcher.reset();
    EXPECT_EQ(com::initialize_depth(), depth + 1);
    EXPECT_EQ(twin->match_count(), 1) << "the copy shares the objects";
    EXPECT_EQ(twin->submatch_text(1, 1), GbkText("a"));
    EXPECT_EQ(twin->replace("b"), GbkText("xb"));
  }
  EXPECT_EQ(com::initialize_depth(), depth);
  {
    RegexMatcher matcher;
    EXPECT_FALSE(matcher.execute("(", "x"));
    com::testing::refuse_creation(u"VBScript.RegExp", true);
    EXPECT_FALSE(matcher.execute("a", "a"));
    com::testing::refuse_creation(u"VBScript.RegExp", false);
  }
  EXPECT_EQ(com::initialize_depth(), depth);
  // A matcher on another thread counts there, not here.
  {
    RegexMatcher here;
    std::thread worker([] {
      // A new thread starts at depth 0, and its matcher's level is given back there before join.
      // This thread stays one level up, for here.
      EXPECT_EQ(com::initialize_depth(), 0);
      {
        RegexMatcher there;
        EXPECT_TRUE(there.execute("a", "banana"));
        EXPECT_EQ(there.match_count(), 3);
        EXPECT_EQ(com::initialize_depth(), 1);
      }
      EXPECT_EQ(com::initialize_depth(), 0);
    });
    worker.join();
    EXPECT_EQ(com::initialize_depth(), depth + 1);
  }
  // Nested matchers, as a fetch inside another fetch's event processing.
  {
    RegexMatcher outer;
    {
      RegexMatcher inner;
      EXPECT_EQ(com::initialize_depth(), depth + 2);
    }
    EXPECT_EQ(com::initialize_depth(), depth + 1);
  }
  EXPECT_EQ(com::initialize_depth(), depth);
}

}  // namespace
}  // namespace pianzhou
