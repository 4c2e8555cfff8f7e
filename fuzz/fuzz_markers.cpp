// The marker, replace and line operations over random texts, markers,
// starts and counts, compared with their plain reference forms; and the line
// rules: count_lines is the LF count plus one, and delete_line never adds a
// byte of its own beyond the CRLFs that join lines.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/reference_text.h"
#include "text_utils/markers.h"

using namespace pianzhou;
using namespace pianzhou::fuzz;
namespace ref = pianzhou::testing::ref;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const std::optional<int32_t> start = in.maybe_number();
  const std::optional<int32_t> count = in.maybe_number();
  const int32_t n = in.number();
  const bool ignore_case = in.flag();
  const bool case_sensitive = in.flag();
  const uint8_t pair_count = in.byte() % 7;
  in.split_texts();
  const std::string t = in.text(0);
  const std::string left = in.text(1);
  const std::string right = in.text(2);
  const GbkText text(t);

  const GbkText between = text_between(text, left, right, start, ignore_case);
  check_text(between, "text_between");
  check_same(between.view(), ref::between(t, left, right, start, ignore_case), "text_between");
  FUZZ_CHECK(between.length() <= text.length(), "text_between longer than its text");
  check_same(text_between(text, left, right).view(), ref::between(t, left, right),
             "text_between defaults");

  check_same(text_before_first(text, left, start, ignore_case).view(),
             ref::before_first(t, left, start, ignore_case), "text_before_first");
  check_same(text_after_last(text, left, start, ignore_case).view(),
             ref::after_last(t, left, start, ignore_case), "text_after_last");
  check_same(text_after_last(text, right).view(), ref::after_last(t, right),
             "text_after_last defaults");

  // Up to six pairs from the texts after the first (the sixth is ignored).
  std::vector<ReplacePair> pairs;
  std::vector<ref::Pair> ref_pairs;
  for (size_t k = 0; k < pair_count; ++k) {
    pairs.push_back({in.text(1 + 2 * k), in.text(2 + 2 * k)});
    ref_pairs.push_back({in.text(1 + 2 * k), in.text(2 + 2 * k)});
  }
  // Each pair can multiply the text's length by its replacement's: a bound
  // keeps one input from growing a page of gigabytes. The system's pairs are
  // fixed and short, so that growth is the input's, not a fault.
  double bound = static_cast<double>(t.size());
  for (const ref::Pair& pair : ref_pairs) {
    bound *= std::max<double>(1.0, static_cast<double>(pair.replacement.size()));
  }
  if (bound > (1 << 20)) {
    for (size_t k = 0; k < pairs.size(); ++k) {
      ref_pairs[k].replacement = ref_pairs[k].replacement.substr(0, 1);
      pairs[k].replacement = ref_pairs[k].replacement;
    }
  }
  ReplaceOptions options;
  options.count = count;
  options.start = start;
  options.case_sensitive = case_sensitive;
  GbkText many;
  switch (pairs.size()) {
    case 0:
      many = replace_many(text, {}, options);
      break;
    case 1:
      many = replace_many(text, {pairs[0]}, options);
      break;
    case 2:
      many = replace_many(text, {pairs[0], pairs[1]}, options);
      break;
    case 3:
      many = replace_many(text, {pairs[0], pairs[1], pairs[2]}, options);
      break;
    case 4:
      many = replace_many(text, {pairs[0], pairs[1], pairs[2], pairs[3]}, options);
      break;
    case 5:
      many = replace_many(text, {pairs[0], pairs[1], pairs[2], pairs[3], pairs[4]}, options);
      break;
    default:
      many =
          replace_many(text, {pairs[0], pairs[1], pairs[2], pairs[3], pairs[4], pairs[5]}, options);
      break;
  }
  check_text(many, "replace_many");
  check_same(many.view(), ref::replace_many(t, ref_pairs, count, start, case_sensitive),
             "replace_many");

  // Lines.
  const int32_t lines = count_lines(text);
  FUZZ_CHECK(lines == ref::count_lines(t), "count_lines(\"%s\") = %d", shown(t).c_str(), lines);
  for (const int32_t line : {n, lines}) {
    const GbkText deleted = delete_line(text, line);
    check_text(deleted, "delete_line");
    check_same(deleted.view(), ref::delete_line(t, line), "delete_line");
    // At most the CRLF it appends, which survives when the text ends with a
    // lone lead byte (the lead byte pairs with the CR, so no line ends there).
    FUZZ_CHECK(deleted.length() <= text.length() + 2, "delete_line grew the text");
  }
  // The film description's four passes, each removing the last line.
  GbkText passes = text;
  for (int i = 0; i < 4; ++i) {
    const GbkText before = passes;
    passes = delete_line(passes, count_lines(passes));
    FUZZ_CHECK(passes.length() <= before.length() + 2, "a pass grew the text");
  }
  return 0;
}
