/*
 * Table-driven tests pin down the marker helpers text_between, text_before_first, text_after_last,
 * replace_many, count_lines and delete_line. Each test fills a constant array of rows and loops
 * over it, with SCOPED_TRACE naming the row, comparing through shown on both sides. Positions are
 * 1-based. Searches step by GBK character, so a byte that is the second byte of a two-byte
 * character never starts a marker or separator.
 */
#include "text_utils/markers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/shown_bytes.h"

namespace pianzhou {
namespace {

using std::nullopt;
using std::optional;

using testing::shown;

TEST(TextBetween, FirstLeftMarkerThenNextRightMarker) {
  // start is optional, so nullopt rows make the call with no start. ignore_case decides whether
  // markers such as <B> still find <b>.
  struct Row {
    const char* text;
    const char* left;
    const char* right;
    optional<int32_t> start;
    bool ignore_case;
    const char* want;
  };
  // Traced on x<b>1</b><b>2</b>: with start 5, the first left marker found is at 10 and the next
  // right marker after it is at 14, giving 2. A start of 0 or -9 acts as none and gives 1.
  const Row rows[] = {
      {"x<b>1</b><b>2</b>", "<b>", "</b>", nullopt, false, "1"},
      {"x<b>1</b><b>2</b>", "<b>", "</b>", 5, false, "2"},  // the marker at 2 starts before 5
      {"x<b>1</b><b>2</b>", "<b>", "</b>", 0, false, "1"},
      {"x<b>1</b><b>2</b>", "<b>", "</b>", -9, false, "1"},
      {"x<b>1</b><b>2</b>", "<B>", "</B>", nullopt, true, "1"},
      {"x<b>1</b><b>2</b>", "<B>", "</B>", 5, true, "2"},
      {"x<b>1</b><b>2</b>", "<B>", "</B>", nullopt, false, ""},
      {"x<b>1", "<b>", "</b>", nullopt, false, ""},
      {"<b></b>", "<b>", "</b>", nullopt, false, ""},
      {"</b>x<b>y", "<b>", "</b>", nullopt, false, ""},  // a right marker before is never seen
      {"aXa", "a", "a", nullopt, false, "X"},            // the markers never overlap
      {"aa", "a", "a", nullopt, false, ""},
      {"aba", "aba", "a", nullopt, false, ""},
      {"abc</b>d", "", "</b>", nullopt, false, "abc"},  // empty left marker matches at 1
      {"<b>abc", "<b>", "", nullopt, false, ""},
      {"", "<b>", "</b>", nullopt, false, ""},
      {"", "", "", nullopt, false, ""},
      // A marker word for the double quote.
      {"<a href=\"x.htm\">", "href=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5", nullopt, false,
       "x.htm"},  // href=#引号 ... #引号
      {"href=#\xD2\xFD\xBA\xC5x#\xD2\xFD\xBA\xC5", "href=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5",
       nullopt, false, ""},
      // GBK markers: 《 and </a>, with a second-byte "<" that is no marker.
      {"\xB0<\xA1\xB6\xC4\xE3</a>", "\xA1\xB6", "</a>", nullopt, false, "\xC4\xE3"},
      {"\xA1\xB6\xC4</a>x</a>", "\xA1\xB6", "</a>", nullopt, false, "\xC4</a>x"},
  };
  // In the last row the lead byte 0xC4 takes the < after it as its second byte, so the first </a>
  // is no marker and the result runs on to the second one.
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text) + " / " + shown(r.left) + " / " + shown(r.right));
    EXPECT_EQ(shown(text_between(r.text, r.left, r.right, r.start, r.ignore_case).view()),
              shown(r.want));
  }
}

TEST(TextBeforeFirstAndAfterLast, CutAtSeparators) {
  struct Row {
    const char* what;
    GbkText got;
    const char* want;
  };
  // text_before_first on a: b: c from start 3 passes the separator at 2 and finds the one at 5. It
  // returns everything from position 1 up to that separator, a: b. A start past the end, or an
  // empty separator, gives the empty text.
  const Row rows[] = {
      {"before: header name", text_before_first("Content-Type: text", ": "), "Content-Type"},
      {"before: no separator", text_before_first("Content-Type", ": "), ""},
      {"before: from start, cut from 1", text_before_first("a: b: c", ": ", 3), "a: b"},
      {"before: start 0", text_before_first("a: b", ": ", 0), "a"},
      {"before: start -1", text_before_first("a: b", ": ", -1), "a"},
      {"before: start past end", text_before_first("a: b", ": ", 9), ""},
      {"before: empty separator", text_before_first("abc", ""), ""},
      {"before: empty text", text_before_first("", ": "), ""},
      {"before: case", text_before_first("aXb", "x", nullopt, true), "a"},
      {"after: last", text_after_last("a: b: c", ": "), "c"},
      {"after: no separator", text_after_last("abc", ": "), ""},
      {"after: at end", text_after_last("a: ", ": "), ""},
      {"after: start limits", text_after_last("a: b: c", ": ", 5), "b: c"},
      {"after: start too small", text_after_last("a: b: c", ": ", 3), ""},
      {"after: start 1", text_after_last("a: b: c", ": ", 1), ""},
      {"after: empty separator", text_after_last("abc", ""), "abc"},
      {"after: empty text", text_after_last("", ": "), ""},
      {"after: case", text_after_last("aXbxc", "X", nullopt, true), "c"},
      {"after: no case", text_after_last("aXbxc", "X"), "bxc"},
      {"after: second byte", text_after_last("a/\xB0/", "/"), "\xB0/"},
  };
  // For text_after_last, a start admits only a separator lying wholly before it. In a: b: c, start
  // 5 takes the separator at bytes 2 to 3 and returns b: c, while start 3 admits none and returns
  // the empty text. In the second-byte row the final / belongs to the character at 3, so the
  // separator at 2 is the last one taken.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(shown(r.got.view()), shown(r.want));
  }
}

// Pairs run in order, each over the result of the one before: a to b turns abc into bbc, then b to
// c gives ccc. count limits each pair separately, so aab becomes bab and then cab. Only the first
// five pairs are used, an empty find is skipped, and with start 3 the <br /> at 2 is left alone.
TEST(ReplaceMany, PairsApplyInOrder) {
  struct Row {
    const char* what;
    GbkText got;
    const char* want;
  };
  const GbkText br("x<br />y<BR />z");
  const Row rows[] = {
      {"case ignored by default", replace_many(br, {{"<br />", "\r\n"}}), "x\r\ny\r\nz"},
      {"case sensitive", replace_many(br, {{"<br />", "\r\n"}}, {.case_sensitive = true}),
       "x\r\ny<BR />z"},
      {"count 1", replace_many(br, {{"<br />", "\r\n"}}, {.count = 1}), "x\r\ny<BR />z"},
      {"count 0", replace_many(br, {{"<br />", "\r\n"}}, {.count = 0}), "x<br />y<BR />z"},
      {"count -1", replace_many(br, {{"<br />", "\r\n"}}, {.count = -1}), "x\r\ny\r\nz"},
      {"start", replace_many(br, {{"<br />", "\r\n"}}, {.start = 3}), "x<br />y\r\nz"},
      {"start 0", replace_many(br, {{"<br />", "\r\n"}}, {.start = 0}), "x\r\ny\r\nz"},
      {"chained", replace_many("abc", {{"a", "b"}, {"b", "c"}}), "ccc"},
      {"count per pair", replace_many("aab", {{"a", "b"}, {"b", "c"}}, {.count = 1}), "cab"},
      {"empty find skipped", replace_many("abc", {{"", "x"}, {"c", "d"}}), "abd"},
      {"missing replacement deletes", replace_many("abc", {{"b", {}}}), "ac"},
      {"five pairs",
       replace_many("12345", {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}}),
       "abcde"},
      {"sixth pair ignored",
       replace_many("123456",
                    {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}, {"6", "f"}}),
       "abcde6"},
      {"no pairs", replace_many("abc", {}), "abc"},
      {"empty text", replace_many("", {{"a", "b"}}), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(shown(r.got.view()), shown(r.want));
  }
}

// The count is the number of LF bytes plus one, so the empty text is one line and a lone CR adds
// none.
TEST(Lines, CountLines) {
  struct Row {
    const char* text;
    int32_t want;
  };
  const Row rows[] = {
      {"", 1},          {"a", 1},          {"a\r\n", 2}, {"a\r\nb", 2},
      {"a\r\n\r\n", 3}, {"a\r\nb\r\n", 3}, {"a\rb", 1},  {"a\nb\n", 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text));
    EXPECT_EQ(count_lines(r.text), r.want);
  }
}

TEST(Lines, DeleteLineRebuildsText) {
  struct Row {
    const char* text;
    int32_t n;
    const char* want;
  };
  const Row rows[] = {
      {"a\r\nb\r\nc", 2, "a\r\nc"},
      {"a\r\nb\r\nc", 1, "b\r\nc"},
      {"a\r\nb\r\nc", 3, "a\r\nb"},
      {"a\r\nb", 3, "a\r\nb"},
      {"a\r\nb", 0, "a\r\nb"},
      {"a\r\nb", -1, "a\r\nb"},
      {"abc", 1, ""},
      {"abc", 2, "abc"},
      {"a\r\nb\r\n", 3, "a\r\nb"},  // nothing removed, only the final CRLF goes
      {"a\r\nb\r\n", 2, "a"},
      {"a\r\n\r\nb", 2, "a\r\nb"},
      {"\r\na", 1, "a"},
      {"a\r\n\r\n", 2, "a"},
      {"a\r\n\r\n", 3, "a\r\n"},
      {"", 1, ""},
      {"", 2, ""},
      {"a\nb", 1, ""},  // a lone LF is no separator
      {"a\nb", 2, "a\nb"},
      // CR LF after a lead byte: the bytes hold a CR LF, so none is appended,
      // though the character-stepped split sees none and keeps one line.
      {"1-< \xB0\r\n\xB0", 0, "1-< \xB0\r\n\xB0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(shown(r.text) + " line " + std::to_string(r.n));
    EXPECT_EQ(shown(delete_line(r.text, r.n).view()), shown(r.want));
  }
}

TEST(Lines, RepeatedLastLineDeletion) {
  // A description is cut by deleting its last line, one pass at a time.
  struct Row {
    const char* text;
    const char* after[4];
  };
  const Row rows[] = {
      {"A\r\nB\r\nC\r\nD\r\n", {"A\r\nB\r\nC\r\nD", "A\r\nB\r\nC", "A\r\nB", "A"}},
      {"A\r\nB\r\nC\r\nD", {"A\r\nB\r\nC", "A\r\nB", "A", ""}},
      {"A\r\n\r\nB", {"A\r\n", "A", "", ""}},
      {"A", {"", "", "", ""}},
  };
  for (const Row& r : rows) {
    GbkText t = r.text;
    for (int pass = 0; pass < 4; ++pass) {
      SCOPED_TRACE(shown(r.text) + " pass " + std::to_string(pass + 1));
      // Each pass deletes line count_lines(t). A\r\nB\r\nC\r\nD\r\n counts 5, so the first pass
      // removes the empty fifth line with the trailing CR LF. The second pass counts 4 and removes
      // D, and so on; deleting a text's only line leaves the empty text.
      t = delete_line(t, count_lines(t));
      EXPECT_EQ(shown(t.view()), shown(r.after[pass]));
    }
  }
}

}  // namespace
}  // namespace pianzhou
