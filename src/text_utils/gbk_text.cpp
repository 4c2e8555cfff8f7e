#include "text_utils/gbk_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pianzhou {
namespace {

constexpr size_t kNone = std::string_view::npos;

inline unsigned char byte_at(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]);
}

inline bool is_high(unsigned char c) { return c >= 0x80; }

inline unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

inline bool is_letter(unsigned char c) { return fold(c) >= 'a' && fold(c) <= 'z'; }

// Width of the character at i under character stepping: a high byte pairs
// with the next one, except as the text's last byte.
inline size_t char_width(std::string_view s, size_t i) {
  return (is_high(byte_at(s, i)) && i + 1 < s.size()) ? 2 : 1;
}

inline bool same_bytes(const char* a, const char* b, size_t n, bool ignore_case) {
  if (!ignore_case) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Clamps a 64-bit intermediate into the positions of a text.
inline size_t clamp_size(int64_t v, size_t hi) {
  if (v < 0) return 0;
  return static_cast<size_t>(std::min<int64_t>(v, static_cast<int64_t>(hi)));
}

// Length of the run of high bytes that ends just before position p, looking
// back no further than floor. Eight bytes at a time, because pages of mostly
// two-byte characters have long such runs.
size_t high_run_before(const unsigned char* d, size_t p, size_t floor) {
  size_t i = p;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  while (i - floor >= 8) {
    uint64_t w;
    std::memcpy(&w, d + i - 8, 8);
    if ((w & kHighBits) != kHighBits) break;
    i -= 8;
  }
  while (i > floor && is_high(d[i - 1])) --i;
  return p - i;
}

// Finds needle occurrences that begin at a character start of a stepping
// scan, moving forward. Candidates come from memchr on the needle's first
// byte; a candidate p is a character start iff the run of high bytes right
// before it (back to the last byte below 0x80, or to a position already known
// to be a character start) has even length: the byte after a byte below 0x80
// always begins a character. The known start only moves forward, so the
// whole scan looks at each byte a bounded number of times.
class ForwardScan {
 public:
  ForwardScan(std::string_view hay, std::string_view needle, bool ignore_case)
      : hay_(hay), needle_(needle) {
    const unsigned char first = needle.empty() ? 0 : byte_at(needle, 0);
    two_cases_ = ignore_case && is_letter(first);
    ignore_case_ = ignore_case;
    lower_ = static_cast<char>(two_cases_ ? fold(first) : first);
    upper_ = two_cases_ ? static_cast<char>(fold(first) - 0x20) : lower_;
  }

  // The first match at or after from, which must be a position the scan
  // visits (its start, or the first byte after an earlier match); later calls
  // must pass larger positions. kNone when there is none.
  size_t next(size_t from) {
    const size_t m = needle_.size();
    if (m == 0 || m > hay_.size()) return kNone;
    const size_t last = hay_.size() - m;
    known_start_ = std::max(known_start_, from);
    size_t pos = from;
    if (!ignore_case_) {
      // The hot path for exact markers: the needle's last byte rejects most
      // candidates before a full compare.
      const char* d = hay_.data();
      const char* nd = needle_.data();
      while (pos <= last) {
        const void* hit = std::memchr(d + pos, nd[0], last - pos + 1);
        if (hit == nullptr) return kNone;
        const size_t p = static_cast<size_t>(static_cast<const char*>(hit) - d);
        if (d[p + m - 1] == nd[m - 1] && std::memcmp(d + p + 1, nd + 1, m - 1) == 0 &&
            is_char_start(p)) {
          return p;
        }
        pos = p + 1;
      }
      return kNone;
    }
    while (pos <= last) {
      const size_t p = candidate(pos, last);
      if (p == kNone) return kNone;
      if (same_bytes(hay_.data() + p + 1, needle_.data() + 1, m - 1, ignore_case_) &&
          is_char_start(p)) {
        return p;
      }
      pos = p + 1;
    }
    return kNone;
  }

 private:
  size_t find_byte(char c, size_t pos, size_t last) const {
    const void* hit = std::memchr(hay_.data() + pos, c, last - pos + 1);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay_.data()) : kNone;
  }

  // Next position in pos..last holding the needle's first byte (either case
  // when case is ignored). Each case keeps its own look-ahead, so both memchr
  // runs stay linear.
  size_t candidate(size_t pos, size_t last) {
    if (!two_cases_) return find_byte(lower_, pos, last);
    if (!have_lower_ || (next_lower_ != kNone && next_lower_ < pos)) {
      next_lower_ = find_byte(lower_, pos, last);
      have_lower_ = true;
    }
    if (!have_upper_ || (next_upper_ != kNone && next_upper_ < pos)) {
      next_upper_ = find_byte(upper_, pos, last);
      have_upper_ = true;
    }
    return std::min(next_lower_, next_upper_);
  }

  bool is_char_start(size_t p) {
    const auto* d = reinterpret_cast<const unsigned char*>(hay_.data());
    const bool start = high_run_before(d, p, known_start_) % 2 == 0;
    // When p is not a start, it is the second byte of the character at
    // p - 1, so the next character begins at p + 1.
    known_start_ = start ? p : p + 1;
    return start;
  }

  std::string_view hay_;
  std::string_view needle_;
  bool ignore_case_ = false;
  bool two_cases_ = false;
  char lower_ = 0;
  char upper_ = 0;
  size_t known_start_ = 0;
  bool have_lower_ = false;
  bool have_upper_ = false;
  size_t next_lower_ = kNone;
  size_t next_upper_ = kNone;
};

// The last match of a stepping scan from position 1 that lies wholly within
// the first r bytes. Searches backwards from the end of the region; a
// candidate's character-start test walks back over the high-byte run before
// it, and the run found is remembered so that no byte is walked twice.
size_t find_last_in(std::string_view hay, std::string_view needle, size_t r, bool ignore_case) {
  const size_t m = needle.size();
  if (m == 0 || m > r) return kNone;
  const auto* d = reinterpret_cast<const unsigned char*>(hay.data());
  const unsigned char first = byte_at(needle, 0);
  const bool two_cases = ignore_case && is_letter(first);
  const char lower = static_cast<char>(two_cases ? fold(first) : first);
  const char upper = two_cases ? static_cast<char>(fold(first) - 0x20) : lower;

  auto find_byte_back = [&](char c, size_t pos) -> size_t {
    const void* hit = memrchr(hay.data(), c, pos + 1);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay.data()) : kNone;
  };
  bool have_lower = false;
  bool have_upper = false;
  size_t prev_lower = kNone;
  size_t prev_upper = kNone;
  auto candidate = [&](size_t pos) -> size_t {
    if (!two_cases) return find_byte_back(lower, pos);
    if (!have_lower || (prev_lower != kNone && prev_lower > pos)) {
      prev_lower = find_byte_back(lower, pos);
      have_lower = true;
    }
    if (!have_upper || (prev_upper != kNone && prev_upper > pos)) {
      prev_upper = find_byte_back(upper, pos);
      have_upper = true;
    }
    if (prev_lower == kNone) return prev_upper;
    if (prev_upper == kNone) return prev_lower;
    return std::max(prev_lower, prev_upper);
  };

  // Positions run_lo..run_hi: run_lo is a character start and every byte
  // from run_lo up to run_hi - 1 is high, so parity decides.
  bool have_run = false;
  size_t run_lo = 0;
  size_t run_hi = 0;
  auto is_char_start = [&](size_t p) {
    if (!have_run || p < run_lo) {
      run_lo = p - high_run_before(d, p, 0);
      run_hi = p;
      have_run = true;
    }
    return (p - run_lo) % 2 == 0;
  };

  size_t pos = r - m;
  while (true) {
    const size_t p = candidate(pos);
    if (p == kNone) return kNone;
    if (same_bytes(hay.data() + p + 1, needle.data() + 1, m - 1, ignore_case) && is_char_start(p)) {
      return p;
    }
    if (p == 0) return kNone;
    pos = p - 1;
  }
}

std::string_view zero_cut(std::string_view bytes) {
  const size_t z = bytes.find('\0');
  return z == kNone ? bytes : bytes.substr(0, z);
}

inline bool space_at(std::string_view s, size_t i, size_t width) {
  const unsigned char c = byte_at(s, i);
  return (width == 1 && c == 0x20) || (width == 2 && c == 0xA1 && byte_at(s, i + 1) == 0xA1);
}

}  // namespace

// ---- GbkText ---------------------------------------------------------------

GbkText::GbkText(std::string_view bytes) {
  bytes = zero_cut(bytes);
  if (!bytes.empty()) data_ = std::make_shared<const std::string>(bytes);
}

GbkText::GbkText(const char* bytes)
    : GbkText(bytes ? std::string_view(bytes) : std::string_view()) {}

GbkText::GbkText(std::string&& bytes) {
  const size_t z = bytes.find('\0');
  if (z != kNone) bytes.resize(z);
  if (!bytes.empty()) data_ = std::make_shared<const std::string>(std::move(bytes));
}

// ---- Text operations -------------------------------------------------------

int32_t text_length(const GbkText& text) { return text.length(); }

GbkText text_left(const GbkText& text, int32_t n) {
  if (n <= 0) return {};
  if (n >= text.length()) return text;
  return GbkText(text.view().substr(0, static_cast<size_t>(n)));
}

GbkText text_right(const GbkText& text, int32_t n) {
  if (n <= 0) return {};
  if (n >= text.length()) return text;
  const std::string_view v = text.view();
  return GbkText(v.substr(v.size() - static_cast<size_t>(n)));
}

GbkText text_mid(const GbkText& text, int32_t start, int32_t n) {
  const int32_t len = text.length();
  if (start < 1 || start > len || n <= 0) return {};
  if (start == 1 && n >= len) return text;
  return GbkText(text.view().substr(static_cast<size_t>(start - 1), static_cast<size_t>(n)));
}

int32_t text_find(const GbkText& text, const GbkText& needle, std::optional<int32_t> start,
                  bool ignore_case) {
  const std::string_view hay = text.view();
  const int64_t s = std::max<int64_t>(start.value_or(1), 1);
  if (s > static_cast<int64_t>(hay.size())) return -1;
  if (needle.empty()) return 1;
  ForwardScan scan(hay, needle.view(), ignore_case);
  const size_t p = scan.next(static_cast<size_t>(s - 1));
  return p == kNone ? -1 : static_cast<int32_t>(p + 1);
}

int32_t text_find_last(const GbkText& text, const GbkText& needle, std::optional<int32_t> start,
                       bool ignore_case) {
  const std::string_view hay = text.view();
  const size_t r = start ? clamp_size(static_cast<int64_t>(*start) - 1, hay.size()) : hay.size();
  if (needle.empty()) return r > 0 ? 1 : -1;
  const size_t p = find_last_in(hay, needle.view(), r, ignore_case);
  return p == kNone ? -1 : static_cast<int32_t>(p + 1);
}

GbkText text_replace(const GbkText& text, const GbkText& old_text, const GbkText& new_text,
                     std::optional<int32_t> start, std::optional<int32_t> count,
                     bool case_sensitive) {
  const std::string_view hay = text.view();
  const std::string_view old_view = old_text.view();
  const int64_t s = std::max<int64_t>(start.value_or(1), 1);
  const int64_t limit = (count && *count >= 0) ? *count : -1;
  if (hay.empty() || old_view.empty() || s > static_cast<int64_t>(hay.size()) || limit == 0) {
    return text;
  }
  ForwardScan scan(hay, old_view, !case_sensitive);
  size_t from = static_cast<size_t>(s - 1);
  size_t p = scan.next(from);
  if (p == kNone) return text;

  std::string out;
  out.reserve(hay.size());
  out.append(hay.substr(0, from));
  int64_t done = 0;
  while (p != kNone) {
    out.append(hay.substr(from, p - from));
    out.append(new_text.view());
    from = p + old_view.size();
    if (++done == limit) break;
    p = scan.next(from);
  }
  out.append(hay.substr(from));
  return GbkText(std::move(out));
}

TextList text_split(const GbkText& text, const GbkText& separator, std::optional<int32_t> limit) {
  TextList list;
  const std::string_view hay = text.view();
  if (hay.empty() || (limit && *limit <= 0)) return list;
  if (separator.empty()) {
    list.push_back(text);
    return list;
  }
  const std::string_view sep = separator.view();
  ForwardScan scan(hay, sep, false);
  size_t piece = 0;
  for (size_t p = scan.next(piece); p != kNone; p = scan.next(piece)) {
    list.emplace_back(hay.substr(piece, p - piece));
    piece = p + sep.size();
    if (limit && list.size() == static_cast<size_t>(*limit)) return list;
  }
  if (piece < hay.size()) list.emplace_back(hay.substr(piece));
  return list;
}

GbkText text_trim(const GbkText& text) {
  const std::string_view v = text.view();
  size_t begin = 0;
  while (begin < v.size()) {
    const size_t w = char_width(v, begin);
    if (!space_at(v, begin, w)) break;
    begin += w;
  }
  // The trailing run of spaces must be found by stepping from the front: an
  // A1 A1 pair seen from the back may be the tail of another character.
  size_t run = kNone;
  for (size_t i = begin; i < v.size();) {
    const size_t w = char_width(v, i);
    if (space_at(v, i, w)) {
      if (run == kNone) run = i;
    } else {
      run = kNone;
    }
    i += w;
  }
  const size_t end = run == kNone ? v.size() : run;
  if (begin == 0 && end == v.size()) return text;
  return GbkText(v.substr(begin, end - begin));
}

GbkText text_remove_spaces(const GbkText& text) {
  const std::string_view v = text.view();
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size();) {
    const size_t w = char_width(v, i);
    if (!space_at(v, i, w)) out.append(v.substr(i, w));
    i += w;
  }
  if (out.size() == v.size()) return text;
  return GbkText(std::move(out));
}

GbkText text_to_upper(const GbkText& text) {
  const std::string_view v = text.view();
  std::string out(v);
  for (size_t i = 0; i < out.size();) {
    const size_t w = char_width(v, i);
    const unsigned char c = byte_at(v, i);
    if (w == 1 && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 0x20);
    i += w;
  }
  return GbkText(std::move(out));
}

int32_t text_to_int(const GbkText& text) {
  const std::string_view v = text.view();
  // Folds the full-width forms one character at a time; -1 for a character
  // that has no one-byte form (it ends the number like any non-digit).
  size_t i = 0;
  auto next_char = [&]() -> int {
    const size_t w = char_width(v, i);
    const unsigned char c = byte_at(v, i);
    i += w;
    if (w == 1) return c;
    const unsigned char c2 = byte_at(v, i - 1);
    if (c == 0xA1) {
      if (c2 == 0xA1) return ' ';
      if (c2 == 0xAB) return '~';
      if (c2 == 0xEE || c2 == 0xEF) return '*';
    }
    if (c == 0xA3 && c2 >= 0xA1 && c2 <= 0xFE) return c2 - 0x80;
    return -1;
  };

  int c = -1;
  while (i < v.size()) {
    c = next_char();
    if (!((c >= 0x09 && c <= 0x0D) || c == 0x20)) break;
    c = -1;
  }
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = i < v.size() ? next_char() : -1;
  }
  uint32_t value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10U + static_cast<uint32_t>(c - '0');
    c = i < v.size() ? next_char() : -1;
  }
  if (negative) value = 0U - value;
  return static_cast<int32_t>(value);
}

GbkText int_to_hex_text(int32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint32_t u = static_cast<uint32_t>(value);
  char buf[8];
  size_t n = 0;
  do {
    buf[n++] = kDigits[u & 0xF];
    u >>= 4;
  } while (u != 0);
  std::string out(buf, n);
  std::reverse(out.begin(), out.end());
  return GbkText(std::move(out));
}

int32_t text_char_code(const GbkText& text, std::optional<int32_t> position) {
  const int32_t p = position.value_or(1);
  if (p < 1 || p > text.length()) return 0;
  return static_cast<int32_t>(static_cast<signed char>(text.view()[static_cast<size_t>(p - 1)]));
}

GbkText char_from_code(int32_t code) {
  const char c = static_cast<char>(static_cast<uint32_t>(code) & 0xFFU);
  if (c == '\0') return {};
  return GbkText(std::string(1, c));
}

GbkText blank_text(int32_t n) {
  if (n <= 0) return {};
  return GbkText(std::string(static_cast<size_t>(n), ' '));
}

int32_t text_compare(const GbkText& a, const GbkText& b, bool case_sensitive) {
  const std::string_view x = a.view();
  const std::string_view y = b.view();
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char cx = byte_at(x, i);
    unsigned char cy = byte_at(y, i);
    if (!case_sensitive) {
      cx = fold(cx);
      cy = fold(cy);
    }
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

bool text_equal(const GbkText& a, const GbkText& b) { return a.view() == b.view(); }

GbkText text_concat(std::initializer_list<GbkText> parts) {
  size_t total = 0;
  for (const GbkText& p : parts) total += p.view().size();
  std::string out;
  out.reserve(total);
  for (const GbkText& p : parts) out.append(p.view());
  return GbkText(std::move(out));
}

ByteBuffer text_to_bytes(const GbkText& text) { return ByteBuffer(text.str()); }

GbkText bytes_to_text(const ByteBuffer& bytes) { return GbkText(bytes.view()); }

// ---- ByteBuffer operations -------------------------------------------------

int32_t bytes_length(const ByteBuffer& buffer) { return buffer.length(); }

ByteBuffer bytes_left(const ByteBuffer& buffer, int32_t n) {
  const size_t k = clamp_size(n, buffer.size());
  return ByteBuffer(std::string(buffer.view().substr(0, k)));
}

ByteBuffer bytes_mid(const ByteBuffer& buffer, int32_t start, int32_t n) {
  const size_t from = clamp_size(static_cast<int64_t>(start) - 1, buffer.size());
  const size_t k = clamp_size(n, buffer.size() - from);
  return ByteBuffer(std::string(buffer.view().substr(from, k)));
}

ByteBuffer blank_bytes(int32_t n) {
  if (n <= 0) return {};
  return ByteBuffer(std::string(static_cast<size_t>(n), '\0'));
}

ByteBuffer bytes_from_memory(const void* memory, int32_t n) {
  if (memory == nullptr || n <= 0) return {};
  return ByteBuffer(memory, static_cast<size_t>(n));
}

ByteBuffer bytes_concat(std::initializer_list<ByteBuffer> parts) {
  std::string out;
  for (const ByteBuffer& p : parts) out.append(p.view());
  return ByteBuffer(std::move(out));
}

bool bytes_equal(const ByteBuffer& a, const ByteBuffer& b) { return a == b; }

// ---- TextList operations ---------------------------------------------------

int32_t list_count(const TextList& list) { return static_cast<int32_t>(list.size()); }

GbkText list_item(const TextList& list, int32_t i) {
  if (i < 1 || static_cast<size_t>(i) > list.size()) return {};
  return list[static_cast<size_t>(i - 1)];
}

void list_append(TextList& list, const GbkText& text) { list.push_back(text); }

void list_remove(TextList& list, int32_t i) {
  if (i < 1 || static_cast<size_t>(i) > list.size()) return;
  list.erase(list.begin() + (i - 1));
}

GbkText list_join(const TextList& list, const GbkText& separator) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.append(separator.view());
    out.append(list[i].view());
  }
  return GbkText(std::move(out));
}

GbkText cut_to_characters(const GbkText& text, int32_t max_characters) {
  const std::string_view bytes = text.view();
  size_t end = 0;
  for (int32_t n = 0; n < max_characters && end < bytes.size(); ++n) {
    end += char_width(bytes, end);
  }
  return end == bytes.size() ? text : GbkText(bytes.substr(0, end));
}

GbkText cut_to_bytes(const GbkText& text, size_t max_bytes) {
  const std::string_view bytes = text.view();
  if (bytes.size() <= max_bytes) return text;
  size_t end = 0;
  while (end < bytes.size()) {
    const size_t next = end + char_width(bytes, end);
    if (next > max_bytes) break;
    end = next;
  }
  return GbkText(bytes.substr(0, end));
}

}  // namespace pianzhou
