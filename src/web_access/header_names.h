// Request header blocks as http_fetch assembles them: canonical capitalisation
// of header names, and the value of one named line. Pure functions over GBK
// text; none can fail and none changes its arguments.
#pragma once

#include "text_utils/gbk_text.h"

namespace pianzhou {

// `text` with its first byte upper-cased when that byte is a..z; any other
// first byte (a digit, "-", a GBK lead byte) leaves it unchanged; "" gives "".
GbkText capitalize_first(const GbkText& text);

// Lines separated by "\r\n". A line without ":" (an empty one too) is dropped;
// every other line keeps its bytes, except that in its name (the bytes before
// the first ":") the first byte and each byte right after a "-" are upper-cased
// when they are a..z. Lines are joined by "\r\n", none after the last; "" when
// no line holds a ":".
GbkText normalize_header_names(const GbkText& headers);

// The first line that begins with `name` (a byte prefix, case-sensitive)
// decides: the text after the last `name` + ": " in that line, or "" when it
// holds none. "" when no line begins with `name`. The value is not trimmed.
GbkText header_value(const GbkText& headers, const GbkText& name);

}  // namespace pianzhou
