// Cookie lists as http_fetch carries them between requests: items separated by
// ";", each normally name=value. merge_cookies folds what a request sent into
// what its response set; the rest are its helpers. None can fail.
#pragma once

#include <cstdint>

#include "text_utils/gbk_text.h"

namespace pianzhou {

// Removes every space (0x20 and A1 A1) from both lists and writes them back at
// once, then: a received name replaces every sent cookie of that name, of
// several sent cookies with one name only the first is kept, an item ending in
// "=deleted" (exact bytes) is dropped from either side, and exact repeats
// collapse. The result joins items with "; "; it is also stored in
// `sent_cookies`. `received_cookies` keeps its input without spaces.
GbkText merge_cookies(GbkText& sent_cookies, GbkText& received_cookies);

// The bytes before the first "=", or the whole item without one, trimmed.
GbkText cookie_name(const GbkText& item);

// Whether some item of `list` has the name `name` (byte for byte).
bool cookie_list_has_name(const TextList& list, const GbkText& name);

// The distinct items in order of first appearance, joined by `separator`. With
// `by_separator` the items are the pieces between separators (an empty piece
// is an item like any other); without it they are the characters of `text`.
GbkText dedupe_items(const GbkText& text, const GbkText& separator, bool by_separator);

// Replaces the contents of `characters` by the characters of `text` and returns
// their number: a byte 0x81..0xFF starts a two-byte character, CR LF is one
// character, 0x80 and a lead byte that stands last are one byte each.
int32_t split_characters(const GbkText& text, TextList& characters);

// The 1-based index of the first member equal to `item`, or -1.
int32_t find_item(const TextList& list, const GbkText& item);

}  // namespace pianzhou
