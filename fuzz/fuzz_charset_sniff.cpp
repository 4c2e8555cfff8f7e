// The charset sniff of http_fetch, "<meta.+?charset=[^\w]?([-\w]+)" run by
// RegexMatcher over the first 1024 bytes of random pages, compared with a
// hand-written matcher of that one pattern (lazy ".+?" that stops at CR and
// LF, an optional non-word character, a greedy run of "-" and word
// characters). The charset name is only ever "-", "_", ASCII letters and
// digits; a match's position points at it; COM ends where it started.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "platform/com/com.h"
#include "support/reference_text.h"
#include "text_utils/code_pages.h"
#include "text_utils/regex_matcher.h"

using namespace pianzhou;
using namespace pianzhou::fuzz;
namespace ref = pianzhou::testing::ref;

namespace {

const GbkText kCharsetPattern("<meta.+?charset=[^\\w]?([-\\w]+)");

struct Found {
  size_t start = 0;
  size_t end = 0;
  size_t group_start = 0;
  size_t group_end = 0;
};

bool is_word(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}
bool is_name(char16_t c) { return is_word(c) || c == u'-'; }

char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool literal_at(std::u16string_view s, size_t i, std::u16string_view word, bool ignore_case) {
  if (i + word.size() > s.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    const char16_t a = ignore_case ? fold(s[i + k]) : s[i + k];
    if (a != word[k]) return false;
  }
  return true;
}

size_t name_run(std::u16string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && is_name(s[j])) ++j;
  return j - i;
}

// The pattern's match starting exactly at `start`, if there is one.
std::optional<Found> match_at(std::u16string_view s, size_t start, bool ignore_case) {
  if (!literal_at(s, start, u"<meta", ignore_case)) return std::nullopt;
  // ".+?": one or more characters other than CR and LF, as few as will do.
  for (size_t k = start + 6; k <= s.size(); ++k) {
    const char16_t taken = s[k - 1];
    if (taken == u'\r' || taken == u'\n') return std::nullopt;
    if (!literal_at(s, k, u"charset=", ignore_case)) continue;
    const size_t c = k + 8;
    // "[^\w]?" takes one non-word character when the rest can still match.
    if (c < s.size() && !is_word(s[c]) && name_run(s, c + 1) > 0) {
      return Found{start, c + 1 + name_run(s, c + 1), c + 1, c + 1 + name_run(s, c + 1)};
    }
    if (name_run(s, c) > 0) return Found{start, c + name_run(s, c), c, c + name_run(s, c)};
  }
  return std::nullopt;
}

std::vector<Found> all_matches(std::u16string_view s, bool ignore_case) {
  std::vector<Found> found;
  size_t i = 0;
  while (i < s.size()) {
    if (std::optional<Found> m = match_at(s, i, ignore_case)) {
      found.push_back(*m);
      i = m->end;
    } else {
      ++i;
    }
  }
  return found;
}

GbkText units_text(std::u16string_view s, size_t begin, size_t end) {
  return u16_to_text(s.substr(begin, end - begin));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const bool case_sensitive = in.flag();
  in.split_texts();
  const GbkText subject = text_left(in.text(0), 1024);
  const std::u16string units = text_to_u16(subject);
  const bool clean_gbk = u16_to_text(units) == subject;

  const int32_t depth = com::initialize_depth();
  {
    RegexMatcher matcher;
    FUZZ_CHECK(com::initialize_depth() == depth + 1, "the matcher did not initialise COM");
    FUZZ_CHECK(matcher.match_count() == 0 && matcher.submatch_text(1, 1).empty(),
               "reads before execute");

    // As http_fetch runs it: every option left out.
    FUZZ_CHECK(matcher.execute(kCharsetPattern, subject), "the charset pattern was rejected");
    const std::vector<Found> expected = all_matches(units, true);
    FUZZ_CHECK(matcher.match_count() == static_cast<int32_t>(expected.size()),
               "match_count %d, expected %zu over \"%s\"", matcher.match_count(), expected.size(),
               shown(subject.view()).c_str());
    const GbkText charset = matcher.submatch_text(1, 1);
    check_text(charset, "charset");
    FUZZ_CHECK(std::all_of(charset.view().begin(), charset.view().end(),
                           [](char c) { return is_name(static_cast<unsigned char>(c)); }),
               "charset \"%s\" holds other characters", shown(charset.view()).c_str());
    if (expected.empty()) {
      FUZZ_CHECK(charset.empty() && matcher.match_text(1).empty() && matcher.submatch_count() == 0,
                 "a match where there is none");
    } else {
      const Found& first = expected.front();
      check_same(charset.view(), units_text(units, first.group_start, first.group_end).view(),
                 "charset");
      FUZZ_CHECK(matcher.submatch_count() == 1, "submatch_count %d", matcher.submatch_count());
      for (size_t n = 0; n < expected.size() && n < 4; ++n) {
        const auto number = static_cast<int32_t>(n + 1);
        int32_t position = -7;
        const GbkText text = matcher.match_text(number, &position);
        check_same(text.view(), units_text(units, expected[n].start, expected[n].end).view(),
                   "match_text");
        if (clean_gbk) {
          FUZZ_CHECK(position >= 0 && text_mid(subject, position + 1, text.length()) == text,
                     "match %d at byte %d is not where it says", number, position);
        } else {
          FUZZ_CHECK(position >= -2, "match position %d", position);
        }
        int32_t group_position = -7;
        const GbkText group = matcher.submatch_text(number, 1, &group_position);
        check_same(group.view(),
                   units_text(units, expected[n].group_start, expected[n].group_end).view(),
                   "submatch_text");
        // A group's position is that of its text's first occurrence from its
        // match's start on (letter case ignored, as the match ignored it), or
        // -2 when the search's character stepping passes over it (a one-byte
        // 0xFF before it pairs with the group's first byte).
        if (clean_gbk) {
          const int32_t first = ref::find(subject.view(), group.view(), position + 1, true);
          FUZZ_CHECK(group_position == (first == -1 ? -2 : first - 1),
                     "group of match %d at byte %d, expected %d", number, group_position,
                     first - 1);
        }
      }
      FUZZ_CHECK(matcher.match_text(static_cast<int32_t>(expected.size()) + 1).empty() &&
                     matcher.submatch_text(1, 2).empty() && matcher.submatch_text(0, 1).empty(),
                 "a match or group out of range gave text");
    }
    check_same(matcher.pattern().view(), kCharsetPattern.view(), "pattern");
    check_text(matcher.replace("[$1]"), "replace");

    // A copy reads the same and ends on its own.
    {
      std::unique_ptr<RegexMatcher> twin = matcher.copy();
      FUZZ_CHECK(twin->match_count() == matcher.match_count(), "the copy reads differently");
      twin->destroy();
    }
    FUZZ_CHECK(com::initialize_depth() == depth + 1, "the copy unbalanced COM");

    // The same pattern with letter case respected.
    FUZZ_CHECK(matcher.execute(kCharsetPattern, subject, case_sensitive),
               "the charset pattern was rejected");
    const std::vector<Found> exact = all_matches(units, !case_sensitive);
    FUZZ_CHECK(matcher.match_count() == static_cast<int32_t>(exact.size()),
               "match_count %d with case_sensitive %d, expected %zu", matcher.match_count(),
               case_sensitive, exact.size());
    matcher.destroy();
    FUZZ_CHECK(com::initialize_depth() == depth, "destroy left COM initialised");
    FUZZ_CHECK(matcher.match_count() == 0, "reads after destroy");
  }
  FUZZ_CHECK(com::initialize_depth() == depth, "COM unbalanced after the matcher ended");
  return 0;
}
