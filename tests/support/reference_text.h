// Slow, plain reference forms of the text operations, written straight from
// their rules one position at a time, for the fuzz targets and the random
// tests to compare the real operations with. std::string in, std::string out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pianzhou::testing::ref {

using std::optional;
using Texts = std::vector<std::string>;

// "#引号", the marker that stands for a double quote.
inline const std::string kQuoteMarker = "#\xD2\xFD\xBA\xC5";  // #引号

// Reads byte i as unsigned, so tests against 0x80 and above hold whether plain char is signed or
// not. i must be below t.size().
inline unsigned char at(std::string_view t, size_t i) { return static_cast<unsigned char>(t[i]); }

// Character stepping: a high byte pairs with the next, except as the last byte.
inline size_t step(std::string_view t, size_t i) {
  // With "\xB0\x41" at index 0 this gives 2, so the 'A' is never a character start and a search
  // for "A" never matches it.
  return (at(t, i) >= 0x80 && i + 1 < t.size()) ? 2 : 1;
}

// Folds only ASCII A to Z, so ignoring case never changes a byte of a two-byte character.
inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

// Compares bytes at any offset. Callers pass only character starts. A needle that would run past
// the end gives false.
inline bool matches_at(std::string_view t, size_t i, std::string_view needle, bool ignore_case) {
  if (i + needle.size() > t.size()) return false;
  for (size_t k = 0; k < needle.size(); ++k) {
    const char a = ignore_case ? fold(t[i + k]) : t[i + k];
    const char b = ignore_case ? fold(needle[k]) : needle[k];
    if (a != b) return false;
  }
  return true;
}

// Counts bytes, not characters. left("abc", 5) is "abc".
inline std::string left(std::string_view t, int64_t n) {
  if (n <= 0) return "";
  return std::string(t.substr(0, static_cast<size_t>(std::min<int64_t>(n, t.size()))));
}
inline std::string right(std::string_view t, int64_t n) {
  if (n <= 0) return "";
  const size_t k = static_cast<size_t>(std::min<int64_t>(n, t.size()));
  return std::string(t.substr(t.size() - k));
}
// start is 1-based, and a start outside 1..size gives "". The length is clipped to what remains:
// mid("abcd", 3, 10) takes min(10, 2) bytes from index 2, which is "cd".
inline std::string mid(std::string_view t, int64_t start, int64_t n) {
  if (start < 1 || start > static_cast<int64_t>(t.size()) || n <= 0) return "";
  return std::string(t.substr(static_cast<size_t>(start - 1),
                              static_cast<size_t>(std::min<int64_t>(n, t.size() - (start - 1)))));
}

// Gives the 1-based byte position of the first match at a character start, or -1. A start below 1
// counts as 1. An empty needle gives 1 while start lies inside the text, and -1 on empty text.
inline int32_t find(std::string_view t, std::string_view needle, optional<int32_t> start = {},
                    bool ignore_case = false) {
  const int64_t s = std::max<int64_t>(start.value_or(1), 1);
  if (s > static_cast<int64_t>(t.size())) return -1;
  if (needle.empty()) return 1;
  for (size_t i = static_cast<size_t>(s - 1); i + needle.size() <= t.size(); i += step(t, i)) {
    if (matches_at(t, i, needle, ignore_case)) return static_cast<int32_t>(i + 1);
  }
  return -1;
}

inline int32_t find_last(std::string_view t, std::string_view needle, optional<int32_t> start = {},
                         bool ignore_case = false) {
  int64_t r = static_cast<int64_t>(t.size());
  // A match at index i counts only if it ends by r. For "abab", "ab" and start 4, r is 3, so index
  // 0 fits (2 <= 3), index 2 does not (4 > 3), and the result is 1.
  if (start) r = std::clamp<int64_t>(static_cast<int64_t>(*start) - 1, 0, r);
  if (needle.empty()) return r > 0 ? 1 : -1;
  int32_t last = -1;
  // Walks character starts from the left and keeps the last hit, so it skips positions inside
  // pairs just as find does.
  for (size_t i = 0; i < t.size(); i += step(t, i)) {
    if (static_cast<int64_t>(i + needle.size()) <= r && matches_at(t, i, needle, ignore_case)) {
      last = static_cast<int32_t>(i + 1);
    }
  }
  return last;
}

// Matching ignores ASCII case unless case_sensitive is set. Bytes before start are copied as they
// are. Scanning resumes after each match, so replace("aaa", "aa", "b") gives "ba". A count of zero
// returns t unchanged, and an absent or negative count means no limit.
inline std::string replace(std::string_view t, std::string_view old_text,
                           std::string_view new_text = {}, optional<int32_t> start = {},
                           optional<int32_t> count = {}, bool case_sensitive = false) {
  const int64_t s = std::max<int64_t>(start.value_or(1), 1);
  const int64_t limit = (count && *count >= 0) ? *count : -1;
  if (t.empty() || old_text.empty() || s > static_cast<int64_t>(t.size()) || limit == 0) {
    return std::string(t);
  }
  std::string out(t.substr(0, static_cast<size_t>(s - 1)));
  size_t i = static_cast<size_t>(s - 1);
  int64_t done = 0;
  while (i + old_text.size() <= t.size()) {
    if (matches_at(t, i, old_text, !case_sensitive)) {
      out += new_text;
      i += old_text.size();
      if (++done == limit) break;
    } else {
      const size_t w = step(t, i);
      out += t.substr(i, w);
      i += w;
    }
  }
  out += t.substr(std::min(i, t.size()));
  return out;
}

inline Texts split(std::string_view t, std::string_view separator = ",",
                   optional<int32_t> limit = {}) {
  // A negative limit becomes 0, which gives no pieces at all.
  const int64_t cap = limit ? std::max<int32_t>(*limit, 0) : -1;
  Texts out;
  // A limit stops after that many pieces and drops the rest, so split("a,b,c", ",", 1) is {"a"}.
  // Matching is case-exact. A trailing separator adds no empty piece: "a," gives {"a"}, while ",a"
  // gives {"", "a"}.
  if (t.empty() || cap == 0) return out;
  if (separator.empty()) return {std::string(t)};
  size_t piece = 0;
  size_t i = 0;
  while (i + separator.size() <= t.size()) {
    if (matches_at(t, i, separator, false)) {
      out.emplace_back(t.substr(piece, i - piece));
      i += separator.size();
      piece = i;
      if (static_cast<int64_t>(out.size()) == cap) return out;
    } else {
      i += step(t, i);
    }
  }
  if (piece < t.size()) out.emplace_back(t.substr(piece));
  return out;
}

// A space is a one-byte ' ' or the pair A1 A1 at a character start. Tabs do not count.
inline bool space_at(std::string_view t, size_t i) {
  const size_t w = step(t, i);
  return (w == 1 && t[i] == ' ') || (w == 2 && at(t, i) == 0xA1 && at(t, i + 1) == 0xA1);
}

// Skips leading spaces, then remembers where the current run of spaces began and resets it at each
// non-space. Only a run that reaches the end is cut.
inline std::string trim(std::string_view t) {
  size_t begin = 0;
  while (begin < t.size() && space_at(t, begin)) begin += step(t, begin);
  size_t end = t.size();
  optional<size_t> run;
  for (size_t i = begin; i < t.size(); i += step(t, i)) {
    if (space_at(t, i)) {
      if (!run) run = i;
    } else {
      run.reset();
    }
  }
  if (run) end = *run;
  return std::string(t.substr(begin, end - begin));
}

inline std::string remove_spaces(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); i += step(t, i)) {
    if (!space_at(t, i)) out += t.substr(i, step(t, i));
  }
  return out;
}

// Only single-byte a to z change. In "\xB0a" the 'a' is the second byte of a pair and stays
// lowercase.
inline std::string to_upper(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); i += step(t, i)) {
    if (step(t, i) == 1 && t[i] >= 'a' && t[i] <= 'z') {
      out.push_back(static_cast<char>(t[i] - 0x20));
    } else {
      out += t.substr(i, step(t, i));
    }
  }
  return out;
}

// First folds some pairs to ASCII: A1 A1 to ' ', A1 AB to '~', A1 EE or A1 EF to '*', and A3
// followed by A1..FE to that second byte minus 0x80 (A3 B1 becomes 0x31, '1'). It then skips bytes
// 0x09 to 0x0D and spaces, reads one sign and digits, and stops at the first non-digit. No digits
// gives 0.
inline int32_t to_int(std::string_view t) {
  std::string folded;
  for (size_t i = 0; i < t.size(); i += step(t, i)) {
    if (step(t, i) == 2) {
      const unsigned char a = at(t, i);
      const unsigned char b = at(t, i + 1);
      if (a == 0xA1 && b == 0xA1) {
        folded += ' ';
      } else if (a == 0xA1 && b == 0xAB) {
        folded += '~';
      } else if (a == 0xA1 && (b == 0xEE || b == 0xEF)) {
        folded += '*';
      } else if (a == 0xA3 && b >= 0xA1 && b <= 0xFE) {
        folded += static_cast<char>(b - 0x80);
      } else {
        folded += t.substr(i, 2);
      }
    } else {
      folded += t[i];
    }
  }
  size_t i = 0;
  while (i < folded.size() && ((folded[i] >= 0x09 && folded[i] <= 0x0D) || folded[i] == ' ')) ++i;
  bool negative = false;
  if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) negative = folded[i++] == '-';
  // Unsigned arithmetic wraps modulo 2^32, and the cast gives the two's-complement value: "-1"
  // becomes 0xFFFFFFFF, then -1.
  uint32_t value = 0;
  while (i < folded.size() && folded[i] >= '0' && folded[i] <= '9') {
    value = value * 10u + static_cast<uint32_t>(folded[i++] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// Prints the bit pattern in uppercase hex without leading zeros: -1 gives "FFFFFFFF". Sixteen
// bytes hold the eight digits and the terminator.
inline std::string hex(int32_t value) {
  char out[16];
  std::snprintf(out, sizeof out, "%X", static_cast<uint32_t>(value));
  return out;
}

// ---- Marker, replace and line operations -----------------------------------

inline std::string expand_quotes(std::string_view marker) {
  return replace(marker, kQuoteMarker, "\"", {}, {}, true);
}

// The first n characters, and the longest start of at most n bytes that ends
// between two characters.
inline std::string cut_characters(std::string_view t, int64_t n) {
  // An n of zero or below gives "".
  size_t end = 0;
  for (int64_t k = 0; k < n && end < t.size(); ++k) end += step(t, end);
  return std::string(t.substr(0, end));
}
// Stops before a pair that would cross n. For "a\xB0\xA1" with n = 2, the pair would end at byte
// 3, so the result is "a".
inline std::string cut_bytes(std::string_view t, size_t n) {
  size_t end = 0;
  while (end < t.size() && end + step(t, end) <= n) end += step(t, end);
  return std::string(t.substr(0, end));
}

// For "x[ab]" with "[" and "]": p = 2, b = 3, q = 5, and mid(t, 3, 2) gives "ab".
inline std::string between(std::string_view t, std::string_view left_marker,
                           std::string_view right_marker, optional<int32_t> start = {},
                           bool ignore_case = false) {
  const std::string l = expand_quotes(left_marker);
  const std::string r = expand_quotes(right_marker);
  const int32_t s = std::max<int32_t>(start.value_or(1), 1);
  const int32_t p = find(t, l, s, ignore_case);
  if (p == -1) return "";
  const int64_t b = int64_t{p} + static_cast<int64_t>(l.size());
  // Keeps the 1-based position inside int32_t before it goes back to find.
  if (b > INT32_MAX) return "";
  const int32_t q = find(t, r, static_cast<int32_t>(b), ignore_case);
  if (q == -1) return "";
  return mid(t, b, q - b);
}

// A start of 0 or below counts as 1. The result still begins at byte 1, even when start skipped
// part of the text.
inline std::string before_first(std::string_view t, std::string_view separator,
                                optional<int32_t> start = {}, bool ignore_case = false) {
  const int32_t s = (start && *start > 0) ? *start : 1;
  const int32_t p = find(t, separator, s, ignore_case);
  if (p == -1) return "";
  return left(t, p - 1);
}

inline std::string after_last(std::string_view t, std::string_view separator,
                              optional<int32_t> start = {}, bool ignore_case = false) {
  // Without start, size + 1 makes find_last cover the whole text. For "a/b/c" and "/", p is 4, and
  // right takes 5 - 1 - 4 + 1 = 1 byte, giving "c".
  const int64_t s = start ? *start : static_cast<int64_t>(t.size()) + 1;
  const int32_t p =
      find_last(t, separator, static_cast<int32_t>(std::min<int64_t>(s, INT32_MAX)), ignore_case);
  if (p == -1) return "";
  return right(t, static_cast<int64_t>(t.size()) - static_cast<int64_t>(separator.size()) - p + 1);
}

struct Pair {
  std::string find;
  std::string replacement;
};

inline std::string replace_many(std::string_view t, const std::vector<Pair>& pairs,
                                optional<int32_t> count = {}, optional<int32_t> start = {},
                                bool case_sensitive = false) {
  const int32_t s = std::max<int32_t>(start.value_or(1), 1);
  std::string out(t);
  // Only the first five pairs are used, and an empty find still counts toward the five. Each pair
  // works on the previous result, so it can match text an earlier pair inserted. count and start
  // apply to each pair separately.
  for (size_t k = 0; k < pairs.size() && k < 5; ++k) {
    if (pairs[k].find.empty()) continue;
    out = replace(out, pairs[k].find, pairs[k].replacement, s, count, case_sensitive);
  }
  return out;
}

inline int32_t count_lines(std::string_view t) {
  // Counts '\n' bytes plus one, so "" is one line and "a\n" is two.
  return static_cast<int32_t>(std::count(t.begin(), t.end(), '\n')) + 1;
}

inline std::string join(const Texts& lines, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

// Because split drops a trailing empty piece, "a\r\nb" with n = 1 gives "b", "x" with n = 1 gives
// "", and "a\r\n" with an n out of range comes back as "a".
inline std::string delete_line(std::string_view text, int32_t n) {
  std::string t(text);
  if (t.find("\r\n") == std::string::npos) t += "\r\n";  // a test on the bytes
  Texts lines = split(t, "\r\n");
  if (n >= 1 && n <= static_cast<int32_t>(lines.size())) lines.erase(lines.begin() + (n - 1));
  return join(lines, "\r\n");
}

}  // namespace pianzhou::testing::ref
