// The primitive text, buffer and list operations over random texts, needles,
// starts and counts, each compared with its plain reference form and with
// the rules every text keeps (no zero byte; a find gives -1 or a position
// inside the text; a cut never reaches past the text).
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "support/reference_text.h"
#include "text_utils/gbk_text.h"

using namespace pianzhou;
using namespace pianzhou::fuzz;
namespace ref = pianzhou::testing::ref;

namespace {

// Runs text_find and text_find_last once for one start and one case choice. Each is compared with
// its reference form, and the result must then fall inside the text: positions are 1-based, and -1
// means nothing was found.
void check_find(const std::string& t, const std::string& needle, std::optional<int32_t> start,
                bool ignore_case) {
  const int32_t got = text_find(t, needle, start, ignore_case);
  const int32_t expected = ref::find(t, needle, start, ignore_case);
  FUZZ_CHECK(got == expected, "text_find(\"%s\", \"%s\", %d, %d) = %d, expected %d",
             shown(t).c_str(), shown(needle).c_str(), start.value_or(-999), ignore_case, got,
             expected);
  // A hit must lie wholly inside the text. For a text of 5 bytes and a needle of 2, any result
  // from 1 to 4 passes, since 4 + 2 - 1 = 5 <= 5, while 5 fails.
  FUZZ_CHECK(got == -1 || (got >= 1 && got + text_length(needle) - 1 <= text_length(t)) ||
                 (needle.empty() && got == 1),
             "text_find result %d outside the text", got);

  const int32_t last = text_find_last(t, needle, start, ignore_case);
  const int32_t expected_last = ref::find_last(t, needle, start, ignore_case);
  FUZZ_CHECK(last == expected_last, "text_find_last(\"%s\", \"%s\", %d, %d) = %d, expected %d",
             shown(t).c_str(), shown(needle).c_str(), start.value_or(-999), ignore_case, last,
             expected_last);
  // The last hit is only bounded by the text's length here, not by the needle's end.
  FUZZ_CHECK(last == -1 || (last >= 1 && last <= text_length(t)), "text_find_last result %d", last);
}

}  // namespace

// Every check reports through FUZZ_CHECK or the check helpers, so the function itself returns 0
// for any input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const std::optional<int32_t> start = in.maybe_number();
  const std::optional<int32_t> count = in.maybe_number();
  const int32_t n = in.number();
  const int32_t m = in.number();
  const bool ignore_case = in.flag();
  const bool case_sensitive = in.flag();
  in.split_texts();
  const std::string t = in.text(0);
  const std::string needle = in.text(1);
  const std::string replacement = in.text(2);
  const GbkText text(t);
  check_text(text, "text");

  // Cuts.
  check_same(text_left(text, n).view(), ref::left(t, n), "text_left");
  check_same(text_right(text, n).view(), ref::right(t, n), "text_right");
  check_same(text_mid(text, n, m).view(), ref::mid(t, n, m), "text_mid");

  // Finds, with and without a start, in both cases.
  check_find(t, needle, start, ignore_case);
  // The call without a start uses a fixed case-sensitive match, so the default start is covered
  // whichever flag was drawn. The next call reruns the drawn start with the flag flipped, so both
  // cases meet that start.
  check_find(t, needle, std::nullopt, false);
  check_find(t, needle, start, !ignore_case);

  // Replace.
  const GbkText replaced = text_replace(text, needle, replacement, start, count, case_sensitive);
  check_text(replaced, "text_replace");
  check_same(replaced.view(), ref::replace(t, needle, replacement, start, count, case_sensitive),
             "text_replace");
  // The two-argument form is compared with the two-argument reference, so the defaults for start,
  // count and case are covered too.
  check_same(text_replace(text, needle).view(), ref::replace(t, needle), "text_replace defaults");

  // Split, with the default separator and with the needle.
  const std::optional<int32_t> limit = count;
  // The needle may be empty or may equal ",", and both separators go through the same member,
  // count and index checks.
  for (const std::string& separator : {std::string(","), needle}) {
    const TextList members = text_split(text, separator, limit);
    const ref::Texts expected = ref::split(t, separator, limit);
    FUZZ_CHECK(members.size() == expected.size(), "text_split(\"%s\", \"%s\") gives %zu, not %zu",
               shown(t).c_str(), shown(separator).c_str(), members.size(), expected.size());
    FUZZ_CHECK(list_count(members) == static_cast<int32_t>(members.size()), "list_count");
    for (size_t i = 0; i < members.size(); ++i) {
      check_text(members[i], "text_split member");
      check_same(members[i].view(), expected[i], "text_split member");
      check_same(list_item(members, static_cast<int32_t>(i + 1)).view(), expected[i], "list_item");
    }
    // list_item counts from 1, so index 0 and one past list_count lie outside the list and must
    // both give "".
    check_same(list_item(members, 0).view(), "", "list_item 0");
    check_same(list_item(members, list_count(members) + 1).view(), "", "list_item past the end");

    // Removing member n leaves the others in order.
    TextList after = members;
    list_remove(after, n);
    ref::Texts expected_after = expected;
    // The expected list mirrors a 1-based removal. For members [a, b, c], n = 2 leaves [a, c],
    // while n = 0 or n = 4 removes nothing.
    if (n >= 1 && n <= static_cast<int32_t>(expected_after.size())) {
      expected_after.erase(expected_after.begin() + (n - 1));
    }
    FUZZ_CHECK(after.size() == expected_after.size(), "list_remove(%d)", n);
    for (size_t i = 0; i < after.size(); ++i)
      check_same(after[i].view(), expected_after[i], "list_remove");
  }

  // Spaces, case and numbers.
  check_same(text_trim(text).view(), ref::trim(t), "text_trim");
  check_same(text_remove_spaces(text).view(), ref::remove_spaces(t), "text_remove_spaces");
  check_same(text_to_upper(text).view(), ref::to_upper(t), "text_to_upper");
  FUZZ_CHECK(text_to_int(text) == ref::to_int(t), "text_to_int(\"%s\") = %d, expected %d",
             shown(t).c_str(), text_to_int(text), ref::to_int(t));
  check_same(int_to_hex_text(n).view(), ref::hex(n), "int_to_hex_text");
  const int32_t code = text_char_code(text, start);
  const int32_t position = start.value_or(1);
  // The expected code is the byte at the 1-based position read as a signed char, so byte 0xB0
  // gives -80. A missing start reads position 1, and a position outside the text gives 0.
  const int32_t expected_code = (position >= 1 && position <= text_length(text))
                                    ? static_cast<int8_t>(t[static_cast<size_t>(position - 1)])
                                    : 0;
  FUZZ_CHECK(code == expected_code, "text_char_code(\"%s\", %d) = %d, expected %d",
             shown(t).c_str(), position, code, expected_code);
  const GbkText one = char_from_code(n);
  check_text(one, "char_from_code");
  // Only the low byte of n counts: n = 0x141 gives "A" (0x41). A low byte of 0 gives "", since a
  // text holds no zero byte.
  check_same(one.view(), (n & 0xFF) ? std::string(1, static_cast<char>(n & 0xFF)) : "",
             "char_from_code");
  // The remainder keeps the sign of m, so m = -5000 gives -904, and the expected length clamps
  // that to 0.
  const GbkText blanks = blank_text(m % 4096);
  check_same(blanks.view(), std::string(static_cast<size_t>(std::max(m % 4096, 0)), ' '),
             "blank_text");

  // Comparison and equality.
  const int32_t exact = text_compare(text, needle, true);
  const int expected_exact = t.compare(needle);  // char_traits<char> compares unsigned bytes
  // Only the signs of the two results are compared, never their size.
  FUZZ_CHECK((exact < 0) == (expected_exact < 0) && (exact == 0) == (expected_exact == 0),
             "text_compare(\"%s\", \"%s\", true) = %d", shown(t).c_str(), shown(needle).c_str(),
             exact);
  // Folded equality is expected when the byte lengths match and the reference matcher accepts the
  // needle at offset 0.
  const bool folded_equal = t.size() == needle.size() && ref::matches_at(t, 0, needle, true);
  FUZZ_CHECK((text_compare(text, needle, false) == 0) == folded_equal,
             "text_compare(\"%s\", \"%s\", false)", shown(t).c_str(), shown(needle).c_str());
  FUZZ_CHECK(text_equal(text, needle) == (t == needle), "text_equal");
  check_same(text_concat(text, needle, replacement).view(), t + needle + replacement,
             "text_concat");

  // Bytes, zero bytes included: a text made of them ends before the first.
  const std::string& raw = in.raw();
  const ByteBuffer bytes(raw);
  const GbkText from_bytes = bytes_to_text(bytes);
  check_text(from_bytes, "bytes_to_text");
  // find gives npos when raw holds no zero byte, and substr(0, npos) then keeps all of raw.
  check_same(from_bytes.view(), raw.substr(0, raw.find('\0')), "bytes_to_text");
  // Built straight from bytes that may hold zeros, the text must still keep the rules every text
  // keeps.
  check_text(GbkText(std::string_view(raw)), "GbkText of raw bytes");
  check_same(text_to_bytes(text).view(), t, "text_to_bytes");
  FUZZ_CHECK(bytes_length(bytes) == static_cast<int32_t>(raw.size()), "bytes_length");
  // bytes_left clamps its count to the buffer: n = -3 gives "", and n = 99 on 10 bytes gives all
  // 10.
  const int64_t keep = std::clamp<int64_t>(n, 0, static_cast<int64_t>(raw.size()));
  check_same(bytes_left(bytes, n).view(), raw.substr(0, static_cast<size_t>(keep)), "bytes_left");
  // The start is 1-based and is computed in 64 bits, so n - 1 cannot overflow at the smallest
  // int32. For 10 bytes, n = 4 and m = 100, first is 3 and taken is min(100, 7) = 7, which gives
  // bytes 4 to 10.
  const int64_t first = std::clamp<int64_t>(int64_t{n} - 1, 0, static_cast<int64_t>(raw.size()));
  const int64_t taken = std::min<int64_t>(std::max<int32_t>(m, 0), raw.size() - first);
  check_same(bytes_mid(bytes, n, m).view(),
             raw.substr(static_cast<size_t>(first), static_cast<size_t>(taken)), "bytes_mid");
  check_same(blank_bytes(m % 4096).view(),
             std::string(static_cast<size_t>(std::max(m % 4096, 0)), '\0'), "blank_bytes");
  check_same(bytes_concat(bytes, text_to_bytes(text)).view(), raw + t, "bytes_concat");
  FUZZ_CHECK(bytes_equal(bytes, ByteBuffer(raw)), "bytes_equal");
  // The buffer is built from a pointer and a length, so it must equal raw whole, zero bytes
  // included.
  check_same(bytes_from_memory(raw.data(), static_cast<int32_t>(raw.size())).view(), raw,
             "bytes_from_memory");
  return 0;
}
