// Random inputs through every text operation. The scanning operations are
// checked against the plain byte-by-byte stepping scans of
// support/reference_text.h; the rest must keep their invariants and never crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/reference_text.h"
#include "text_utils/gbk_text.h"
#include "text_utils/markers.h"

namespace pianzhou {
namespace {

using std::optional;
namespace ref = pianzhou::testing::ref;

// ---- Generators ------------------------------------------------------------

class Gen {
 public:
  // A seeded mt19937, so every run draws the same inputs and a failure can be replayed.
  explicit Gen(uint32_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // GBK-ish text over a small alphabet, so needles hit often and high-byte
  // runs of every parity appear; sometimes long, mostly two-byte stretches.
  std::string gbkish(int max_len) {
    // 0xA1 and 0xB0 appear twice so that they are drawn more often; CR, LF and < supply line and
    // marker bytes.
    static constexpr unsigned char kBytes[] = {'a',  'A',  'b',  'B',  ',',  ' ',  '\r', '\n', '<',
                                               0xA1, 0xA1, 0xB0, 0xB0, 0xC1, 0xE1, 0xFF, 0x80};
    std::string s;
    const int len = pick(0, max_len);
    // One text in four is mostly high. In such a text, nine steps in ten add a pair, 0xB0 or 0xB1
    // followed by 0xA1 or 0xB0, so the text may end one byte past len.
    const bool mostly_high = pick(0, 3) == 0;
    while (static_cast<int>(s.size()) < len) {
      if (mostly_high && pick(0, 9) != 0) {
        s += static_cast<char>(0xB0 + pick(0, 1));
        s += static_cast<char>(pick(0, 1) ? 0xA1 : 0xB0);
      } else {
        s += static_cast<char>(kBytes[pick(0, sizeof kBytes - 1)]);
      }
    }
    return s;
  }

  // Any bytes, zero included.
  std::string raw(int max_len) {
    std::string s(static_cast<size_t>(pick(0, max_len)), '\0');
    for (char& c : s) c = static_cast<char>(pick(0, 255));
    return s;
  }

  // A needle: usually a piece of the text itself, otherwise short and random.
  std::string needle(std::string_view text) {
    // Two times in three the needle is up to four bytes cut from the text, clipped by substr at
    // its end, so it is often found.
    if (!text.empty() && pick(0, 2) != 0) {
      const size_t at = static_cast<size_t>(pick(0, static_cast<int>(text.size()) - 1));
      const size_t n = static_cast<size_t>(pick(1, 4));
      return std::string(text.substr(at, n));
    }
    return gbkish(3);
  }

  optional<int32_t> position(size_t len) {
    // One time in three there is no position; otherwise the value runs from -2 to three past the
    // length, to reach both out-of-range sides.
    if (pick(0, 2) == 0) return std::nullopt;
    return pick(-2, static_cast<int>(len) + 3);
  }

 private:
  std::mt19937 rng_;
};

std::string members(const TextList& list) {
  // Brackets around each member keep empty members and member boundaries visible in the compared
  // string.
  std::string out;
  for (const GbkText& m : list) out += "[" + m.str() + "]";
  return out;
}

std::string members(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& m : list) out += "[" + m + "]";
  return out;
}

std::string hex(std::string_view s) {
  std::string out;
  // Four bytes hold two hex digits, a space and the terminating zero.
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// ---- Tests -----------------------------------------------------------------

TEST(TextRandom, ScansAgreeWithSteppingReference) {
  // 4000 rounds. ASSERT stops at the first disagreement, and the trace shows the text, needle,
  // start and flag.
  Gen gen(20261214);
  for (int round = 0; round < 4000; ++round) {
    // Every tenth text is long enough for the word-at-a-time walk back.
    const GbkText text = gen.gbkish(round % 10 == 0 ? 600 : 40);
    const GbkText needle = gen.needle(text.view());
    const std::string_view t = text.view();
    const std::string_view n = needle.view();
    const optional<int32_t> start = gen.position(t.size());
    const bool flag = gen.pick(0, 1) == 1;
    SCOPED_TRACE("text " + hex(t) + "| needle " + hex(n) + "| start " +
                 (start ? std::to_string(*start) : "none") + " flag " + std::to_string(flag));

    ASSERT_EQ(text_find(text, needle, start, flag), ref::find(t, n, start, flag));
    ASSERT_EQ(text_find_last(text, needle, start, flag), ref::find_last(t, n, start, flag));

    const GbkText replacement = gen.gbkish(3);
    // Half the time there is no count; otherwise the count runs from -1 to 3.
    const optional<int32_t> count =
        gen.pick(0, 1) ? std::nullopt : optional<int32_t>(gen.pick(-1, 3));
    ASSERT_EQ(hex(text_replace(text, needle, replacement, start, count, flag).view()),
              hex(ref::replace(t, n, replacement.view(), start, count, flag)));

    const optional<int32_t> limit =
        gen.pick(0, 1) ? std::nullopt : optional<int32_t>(gen.pick(-1, 4));
    ASSERT_EQ(members(text_split(text, needle, limit)), members(ref::split(t, n, limit)));
  }
}

void expect_clean(const GbkText& t) {
  // No result may hold a zero byte.
  EXPECT_EQ(t.view().find('\0'), std::string_view::npos) << hex(t.view());
}

void expect_position(int32_t p, const GbkText& text) {
  // A found position is 1-based and at most the text's length; -1 means not found.
  EXPECT_TRUE(p == -1 || (p >= 1 && p <= text_length(text))) << p;
}

TEST(TextRandom, EveryOperationKeepsItsInvariants) {
  Gen gen(7);
  for (int round = 0; round < 3000; ++round) {
    const std::string raw = gen.pick(0, 1) ? gen.raw(64) : gen.gbkish(64);
    const GbkText text(raw);
    const GbkText other(gen.pick(0, 1) ? gen.raw(4) : gen.needle(text.view()));
    const GbkText third(gen.raw(4));
    const int32_t a = gen.pick(-3, 70);
    const int32_t b = gen.pick(-3, 70);
    const bool flag = gen.pick(0, 1) == 1;
    SCOPED_TRACE("raw " + hex(raw) + "| other " + hex(other.view()));

    // A text made from raw bytes ends before the first zero byte.
    EXPECT_EQ(text.str(), raw.substr(0, raw.find('\0')));
    expect_clean(text);
    expect_clean(other);

    expect_position(text_find(text, other, a, flag), text);
    expect_position(text_find_last(text, other, a, flag), text);
    for (const GbkText& t :
         {text_left(text, a), text_right(text, a), text_mid(text, a, b),
          text_replace(text, other, third, a, b, flag), text_trim(text), text_remove_spaces(text),
          text_to_upper(text), int_to_hex_text(a * 104729), char_from_code(a * 7), blank_text(b),
          text_concat(text, other, third), bytes_to_text(ByteBuffer(raw)),
          text_between(text, other, third, a, flag), text_before_first(text, other, a, flag),
          text_after_last(text, other, a, flag),
          replace_many(text, {{other, third}, {third, other}}, {.count = b, .start = a}),
          delete_line(text, a)}) {
      // Results are checked even when a and b are negative or past the text.
      expect_clean(t);
    }
    for (const GbkText& m : text_split(text, other, b)) expect_clean(m);
    EXPECT_LE(text_length(text_left(text, a)), std::max(a, 0));
    EXPECT_LE(text_length(text_mid(text, a, b)), std::max(b, 0));
    EXPECT_LE(text_length(text_trim(text)), text_length(text));
    EXPECT_EQ(text_length(text_to_upper(text)), text_length(text));
    // The expected count is taken over the first text_length(text) bytes of raw, the part the text
    // kept before any zero byte.
    EXPECT_EQ(count_lines(text),
              std::count(raw.begin(), raw.begin() + text_length(text), '\n') + 1);
    EXPECT_LE(count_lines(delete_line(text, a)), count_lines(text) + 1);
    const int32_t code = text_char_code(text, a);
    // For any text and position, text_char_code stays within a signed byte's range.
    EXPECT_TRUE(code >= -128 && code <= 127);
    // Only called: any input must simply return.
    text_to_int(text);
    EXPECT_EQ(text_compare(text, text, flag), 0);
    // text_compare with true gives 0 exactly when text_equal holds.
    EXPECT_EQ(text_compare(text, other, true) == 0, text_equal(text, other));

    const ByteBuffer buf(raw);
    EXPECT_LE(bytes_length(bytes_left(buf, a)), bytes_length(buf));
    EXPECT_LE(bytes_length(bytes_mid(buf, a, b)), std::max(b, 0));
    // Converting the text to bytes gives the same bytes as a buffer built from its str().
    EXPECT_TRUE(bytes_equal(text_to_bytes(text), ByteBuffer(text.str())));
  }
}

}  // namespace
}  // namespace pianzhou
