// Request header blocks and cookie lists over random texts:
// normalize_header_names, header_value, merge_cookies and its helpers, each
// compared with a plain reference form of its rules, plus what the rules
// promise outright (names only ever gain upper case; a merged list holds no
// space, no deleted item and, for ASCII lists, no repeated item).
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "support/reference_text.h"
#include "web_access/cookies.h"
#include "web_access/header_names.h"

using namespace pianzhou;
using namespace pianzhou::fuzz;
namespace ref = pianzhou::testing::ref;

namespace {

// Upper-cases only the first byte and keeps the rest from 1-based position 2, so "content" gives
// "Content" and the length stays the same.
std::string capitalize(std::string_view t) {
  return ref::to_upper(ref::left(t, 1)) + ref::mid(t, 2, static_cast<int64_t>(t.size()));
}

// Rebuilds each CRLF line that has a colon; lines without one are dropped. The name is the bytes
// before the first colon (find is 1-based, so mid(line, 1, colon - 1)). A dashed name has each
// word capitalized, so "content-type: x" becomes "Content-Type: x". The rest of the line is joined
// back by the length of the rebuilt name.
std::string normalize(std::string_view headers) {
  std::string out;
  for (const std::string& line : ref::split(headers, "\r\n")) {
    const int32_t colon = ref::find(line, ":");
    if (colon == -1) continue;
    const std::string name = ref::mid(line, 1, colon - 1);
    std::string rebuilt;
    if (ref::find(name, "-") == -1) {
      rebuilt = capitalize(name);
    } else {
      ref::Texts words = ref::split(name, "-");
      for (std::string& word : words) word = capitalize(word);
      rebuilt = ref::join(words, "-");
    }
    out += rebuilt + ref::right(line, static_cast<int64_t>(line.size() - rebuilt.size()));
    out += "\r\n";
  }
  // Drops the CRLF that follows the last kept line.
  return ref::left(out, static_cast<int64_t>(out.size()) - 2);
}

// Takes the first line that merely starts with the name, so "Connection" also stops at
// "Connection-Extra: y". The value is what follows the last "name: " in that line; no such line
// gives "".
std::string value_of(std::string_view headers, std::string_view name) {
  for (const std::string& line : ref::split(headers, "\r\n")) {
    if (ref::left(line, static_cast<int64_t>(name.size())) == name) {
      return ref::after_last(line, std::string(name) + ": ");
    }
  }
  return "";
}

// With "=" at 1-based position p, the name is the first p - 1 bytes, trimmed: "a = 1" gives "a".
// An item without "=" is trimmed whole.
std::string name_of(std::string_view item) {
  const int32_t p = ref::find(item, "=");
  return ref::trim(p == -1 ? std::string(item) : ref::left(item, p - 1));
}

// A byte above 0x80 takes the next byte along, and CR takes a following LF, so "\xB0\xA1x\r\n"
// gives three members. A lone last byte stands by itself.
ref::Texts characters_of(std::string_view t) {
  ref::Texts out;
  for (size_t d = 0; d < t.size();) {
    size_t width = 1;
    if (d + 1 < t.size() &&
        (static_cast<unsigned char>(t[d]) > 0x80 || (t[d] == '\r' && t[d + 1] == '\n'))) {
      width = 2;
    }
    out.emplace_back(t.substr(d, width));
    d += width;
  }
  return out;
}

// Keeps each item's first occurrence, in order. Every kept item gains the separator, and the last
// one is cut back off.
std::string dedupe(std::string_view t, std::string_view separator, bool by_separator) {
  const ref::Texts items = by_separator ? ref::split(t, separator) : characters_of(t);
  ref::Texts seen;
  std::string out;
  for (const std::string& item : items) {
    if (std::find(seen.begin(), seen.end(), item) != seen.end()) continue;
    seen.push_back(item);
    out += item;
    out += separator;
  }
  return ref::left(out, static_cast<int64_t>(out.size() - separator.size()));
}

// Both lists lose their spaces, and those forms are written back, just as merge_cookies rewrites
// its arguments. A sent item whose name no received item has goes after the received ones, so on a
// shared name the received value wins: sent "a=1; b=2", received "b=3" gives "b=3; a=1".
std::string merge(std::string& sent, std::string& received) {
  sent = ref::remove_spaces(sent);
  received = ref::remove_spaces(received);
  const ref::Texts sent_items = ref::split(sent, ";");
  ref::Texts items = ref::split(received, ";");
  for (const std::string& item : sent_items) {
    const std::string name = name_of(item);
    const bool known = std::any_of(items.begin(), items.end(),
                                   [&](const std::string& r) { return name_of(r) == name; });
    if (!known) items.push_back(item);
  }
  std::string out;
  for (const std::string& item : items) {
    // Items ending in "=deleted" are left out before joining.
    if (ref::right(item, 8) != "=deleted") out += item + "; ";
  }
  out = ref::left(out, static_cast<int64_t>(out.size()) - 2);
  // The sent list ends up as the merged, deduplicated result.
  sent = dedupe(out, "; ", true);
  return sent;
}

bool ascii_only(std::string_view t) {
  return std::all_of(t.begin(), t.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  // The flag is read before the split, so it picks dedupe_items' mode from the input's leading
  // byte.
  const bool by_separator = in.flag();
  in.split_texts();
  const std::string a = in.text(0);
  const std::string b = in.text(1);
  const std::string c = in.text(2);

  // Header names.
  const GbkText normalized = normalize_header_names(a);
  check_text(normalized, "normalize_header_names");
  check_same(normalized.view(), normalize(a), "normalize_header_names");
  // Only upper-casing and dropped colon-less lines happen, so the block can never grow.
  FUZZ_CHECK(normalized.length() <= static_cast<int32_t>(a.size()),
             "normalize_header_names grew the block");
  check_same(normalize_header_names(normalized).view(), normalized.view(),
             "normalize_header_names is not stable");
  check_same(capitalize_first(b).view(), capitalize(b), "capitalize_first");

  // Header values, for a random name and for the name http_fetch asks for.
  for (const std::string& name : {b, std::string("Connection")}) {
    const GbkText value = header_value(a, name);
    check_text(value, "header_value");
    check_same(value.view(), value_of(a, name), "header_value");
  }

  // Cookies: both lists are read and written.
  GbkText sent(a);
  GbkText received(b);
  // The expected copies go through the same in-place rewriting as sent and received.
  std::string expected_sent = a;
  std::string expected_received = b;
  const GbkText merged = merge_cookies(sent, received);
  const std::string expected = merge(expected_sent, expected_received);
  check_text(merged, "merge_cookies");
  check_same(merged.view(), expected, "merge_cookies");
  check_same(sent.view(), expected_sent, "merge_cookies sent list");
  check_same(received.view(), expected_received, "merge_cookies received list");
  // The outright promises are checked only when both lists are pure ASCII.
  if (ascii_only(a) && ascii_only(b)) {
    const ref::Texts items = ref::split(merged.view(), "; ");
    for (size_t i = 0; i < items.size(); ++i) {
      FUZZ_CHECK(ref::right(items[i], 8) != "=deleted", "a deleted item survived");
      FUZZ_CHECK(items[i].find(' ') == std::string::npos, "an item holds a space");
      FUZZ_CHECK(std::count(items.begin(), items.end(), items[i]) == 1, "item \"%s\" repeated",
                 shown(items[i]).c_str());
    }
  }

  // The helpers.
  check_same(cookie_name(c).view(), name_of(c), "cookie_name");
  check_same(dedupe_items(a, c, by_separator).view(), dedupe(a, c, by_separator), "dedupe_items");
  // The list starts with a stale member, so a result that appends instead of replacing shows up as
  // a size mismatch.
  TextList characters = {GbkText("left over")};
  const int32_t character_count = split_characters(a, characters);
  const ref::Texts expected_characters = characters_of(a);
  FUZZ_CHECK(character_count == static_cast<int32_t>(expected_characters.size()) &&
                 characters.size() == expected_characters.size(),
             "split_characters(\"%s\") gives %d", shown(a).c_str(), character_count);
  for (size_t i = 0; i < characters.size(); ++i) {
    check_same(characters[i].view(), expected_characters[i], "split_characters member");
  }
  const TextList list = text_split(a, ";");
  const ref::Texts expected_list = ref::split(a, ";");
  const auto at = std::find(expected_list.begin(), expected_list.end(), c);
  // find_item is expected to give the 1-based index of the first exactly equal item, or -1.
  const int32_t expected_index =
      at == expected_list.end() ? -1 : static_cast<int32_t>(at - expected_list.begin()) + 1;
  FUZZ_CHECK(find_item(list, c) == expected_index, "find_item");
  const bool has_name = std::any_of(expected_list.begin(), expected_list.end(),
                                    [&](const std::string& item) { return name_of(item) == c; });
  // True when some item's trimmed name, as name_of derives it, equals c.
  FUZZ_CHECK(cookie_list_has_name(list, c) == has_name, "cookie_list_has_name");
  return 0;
}
