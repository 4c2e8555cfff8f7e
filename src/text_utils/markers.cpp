#include "text_utils/markers.h"

#include <algorithm>
#include <string_view>

namespace pianzhou {
namespace {

// Markers are written in source as GBK literals, where a double quote is
// awkward; "#引号" stands for one.
GbkText unquote_marker(const GbkText& marker) {
  static const GbkText kQuoteWord("#\xD2\xFD\xBA\xC5");  // #引号
  static const GbkText kQuote("\"");
  return text_replace(marker, kQuoteWord, kQuote, {}, {}, true);
}

const GbkText& crlf() {
  static const GbkText kCrlf("\r\n");
  return kCrlf;
}

}  // namespace

GbkText text_between(const GbkText& text, const GbkText& left, const GbkText& right,
                     std::optional<int32_t> start, bool ignore_case) {
  const GbkText left_marker = unquote_marker(left);
  const GbkText right_marker = unquote_marker(right);
  const int32_t s = std::max(start.value_or(1), 1);
  const int32_t p = text_find(text, left_marker, s, ignore_case);
  if (p == -1) return {};
  const int32_t b = p + text_length(left_marker);
  const int32_t q = text_find(text, right_marker, b, ignore_case);
  if (q == -1) return {};
  return text_mid(text, b, q - b);
}

GbkText text_before_first(const GbkText& text, const GbkText& separator,
                          std::optional<int32_t> start, bool ignore_case) {
  const int32_t s = std::max(start.value_or(1), 1);
  const int32_t p = text_find(text, separator, s, ignore_case);
  if (p == -1) return {};
  return text_left(text, p - 1);
}

GbkText text_after_last(const GbkText& text, const GbkText& separator, std::optional<int32_t> start,
                        bool ignore_case) {
  const int32_t s = start ? *start : text_length(text) + 1;
  const int32_t p = text_find_last(text, separator, s, ignore_case);
  if (p == -1) return {};
  return text_right(text, text_length(text) - text_length(separator) - p + 1);
}

GbkText replace_many(const GbkText& text, std::initializer_list<ReplacePair> pairs,
                     const ReplaceOptions& options) {
  const std::optional<int32_t> start =
      (options.start && *options.start >= 1) ? options.start : std::optional<int32_t>(1);
  GbkText result = text;
  int used = 0;
  for (const ReplacePair& pair : pairs) {
    if (++used > 5) break;
    if (pair.find.empty()) continue;
    result = text_replace(result, pair.find, pair.replacement, start, options.count,
                          options.case_sensitive);
  }
  return result;
}

int32_t count_lines(const GbkText& text) {
  const std::string_view v = text.view();
  return static_cast<int32_t>(std::count(v.begin(), v.end(), '\n')) + 1;
}

GbkText delete_line(const GbkText& text, int32_t n) {
  // "Holds a CR LF" is a test on the bytes, not a character-stepped find: in
  // B0 0D 0A a stepped find sees B0 0D as one character and no CR LF, and
  // would append a second one.
  GbkText t = text;
  if (t.view().find("\r\n") == std::string_view::npos) t = text_concat(t, crlf());
  TextList lines = text_split(t, crlf());
  list_remove(lines, n);
  return list_join(lines, crlf());
}

}  // namespace pianzhou
