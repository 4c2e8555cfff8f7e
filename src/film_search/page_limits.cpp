/*
 * Cuts a text to a number of characters or to a byte budget without splitting a two-byte
 * character. A byte of 0x80 or above with a byte after it starts a two-byte character; any other
 * byte is one. Both cuts step by that width from the start.
 */
#include "film_search/page_limits.h"

#include <string_view>

namespace pianzhou {
namespace {

size_t character_width(std::string_view text, size_t at) {
  return static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
}

}  // namespace

GbkText cut_to_characters(const GbkText& text, int32_t max_characters) {
  const std::string_view bytes = text.view();
  size_t end = 0;
  for (int32_t n = 0; n < max_characters && end < bytes.size(); ++n) {
    end += character_width(bytes, end);
  }
  return end == bytes.size() ? text : GbkText(bytes.substr(0, end));
}

GbkText cut_to_bytes(const GbkText& text, size_t max_bytes) {
  const std::string_view bytes = text.view();
  if (bytes.size() <= max_bytes) return text;
  size_t end = 0;
  while (end < bytes.size()) {
    const size_t next = end + character_width(bytes, end);
    // For a budget of 5 over "ab" plus two two-byte characters, end moves 1, 2, 4. The next step
    // would reach 6, so the cut stops at 4 and drops no half character.
    if (next > max_bytes) break;
    end = next;
  }
  return GbkText(bytes.substr(0, end));
}

}  // namespace pianzhou
