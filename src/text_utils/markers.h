// Cutting pages and header lines apart with fixed markers, cleaning the pieces
// with fixed replacements, and counting and deleting CRLF lines. All are pure
// functions over GbkText; a missing marker or separator gives "".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "text_utils/gbk_text.h"

namespace pianzhou {

// The text between the first left marker at or after start (default 1) and
// the next right marker after it, or "". In both markers "#引号" stands for a
// double quote. An empty right marker gives "".
GbkText text_between(const GbkText& text, const GbkText& left, const GbkText& right,
                     std::optional<int32_t> start = {}, bool ignore_case = false);
// Everything from position 1 up to the first separator at or after start, or "".
GbkText text_before_first(const GbkText& text, const GbkText& separator,
                          std::optional<int32_t> start = {}, bool ignore_case = false);
// Everything after the last separator (lying within the first start - 1 bytes
// when start is given), or "". An empty separator gives the whole text.
GbkText text_after_last(const GbkText& text, const GbkText& separator,
                        std::optional<int32_t> start = {}, bool ignore_case = false);

struct ReplacePair {
  GbkText find;
  GbkText replacement;
};

struct ReplaceOptions {
  std::optional<int32_t> count = std::nullopt;  // per pair; left out: every occurrence
  std::optional<int32_t> start = std::nullopt;  // left out or below 1: 1
  bool case_sensitive = false;                  // false: ASCII letters match in any case
};

// Applies up to five pairs in order, each to the result of the one before,
// so a later pair also sees what an earlier one inserted. A pair with an
// empty find text changes nothing; pairs past the fifth are ignored.
GbkText replace_many(const GbkText& text, std::initializer_list<ReplacePair> pairs,
                     const ReplaceOptions& options = {});

// The number of LF bytes plus one: "" gives 1, "a\r\n" gives 2.
int32_t count_lines(const GbkText& text);
// Removes line n of the CRLF lines and joins the rest with CRLF, none after
// the last. A text whose bytes hold no CR LF gets one appended first; the
// lines themselves are split with character stepping. The text is rebuilt
// even when n is out of range, so a single final CRLF is dropped.
GbkText delete_line(const GbkText& text, int32_t n);

}  // namespace pianzhou
