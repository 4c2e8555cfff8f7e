/*
 * Folds a request's sent cookie list into its response's received list: received items come first,
 * a sent item follows only under a name not yet present, then "=deleted" items drop and exact
 * repeats collapse. The other functions are the name lookup, splitting and first-appearance dedupe
 * it builds on.
 */
#include "web_access/cookies.h"

#include <string_view>

namespace pianzhou {

GbkText merge_cookies(GbkText& sent_cookies, GbkText& received_cookies) {
  sent_cookies = text_remove_spaces(sent_cookies);
  received_cookies = text_remove_spaces(received_cookies);

  TextList received = text_split(received_cookies, ";");
  for (const GbkText& item : text_split(sent_cookies, ";")) {
    // Sees the sent items appended so far: of one name only the first gets in.
    if (!cookie_list_has_name(received, cookie_name(item))) received.push_back(item);
  }

  TextList kept;
  for (const GbkText& item : received) {
    if (!text_equal(text_right(item, 8), "=deleted")) kept.push_back(item);
  }
  // Joining with "; " and splitting again on "; " lets dedupe_items compare whole items, so two
  // identical received items become one.
  sent_cookies = dedupe_items(list_join(kept, "; "), "; ", true);
  return sent_cookies;
}

GbkText cookie_name(const GbkText& item) {
  const int32_t p = text_find(item, "=");
  // text_find counts from 1 here: for "a=1" p is 2 and the name is the first byte, "a"; an item
  // starting with "=" has an empty name.
  return text_trim(p < 1 ? item : text_left(item, p - 1));
}

bool cookie_list_has_name(const TextList& list, const GbkText& name) {
  for (const GbkText& item : list) {
    if (text_equal(cookie_name(item), name)) return true;
  }
  return false;
}

GbkText dedupe_items(const GbkText& text, const GbkText& separator, bool by_separator) {
  TextList items;
  if (by_separator) {
    items = text_split(text, separator);
  } else {
    split_characters(text, items);
  }
  TextList seen;
  for (const GbkText& item : items) {
    if (find_item(seen, item) == -1) seen.push_back(item);
  }
  return list_join(seen, separator);
}

int32_t split_characters(const GbkText& text, TextList& characters) {
  characters.clear();
  const std::string_view bytes = text.view();
  const size_t n = bytes.size();
  size_t d = 0;
  while (d < n) {
    size_t width = 1;
    if (d + 1 < n) {
      const auto byte = static_cast<unsigned char>(bytes[d]);
      // The test sits under d + 1 < n, so a lead byte in last place stays one byte.
      if (byte > 0x80 || (byte == '\r' && bytes[d + 1] == '\n')) width = 2;
    }
    characters.emplace_back(bytes.substr(d, width));
    d += width;
  }
  return static_cast<int32_t>(characters.size());
}

int32_t find_item(const TextList& list, const GbkText& item) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (text_equal(list[i], item)) return static_cast<int32_t>(i) + 1;
  }
  return -1;
}

}  // namespace pianzhou
