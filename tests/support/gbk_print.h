// Lets GoogleTest print a GbkText in failure messages as its bytes, GBK bytes
// as escapes, instead of as an opaque object.
#pragma once

#include <ostream>

#include "support/shown_bytes.h"
#include "text_utils/gbk_text.h"

namespace pianzhou {

inline void PrintTo(const GbkText& text, std::ostream* out) {
  *out << '"' << testing::shown(text.view()) << '"';
}

}  // namespace pianzhou
