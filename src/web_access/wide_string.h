// The UTF-16 form in which web_access hands texts to the WinHTTP stand-in.
// One conversion for every caller, so that what http_fetch sends and what
// url_origin reads are the same units.
#pragma once

#include <cstring>
#include <string>

#include "text_utils/code_pages.h"
#include "text_utils/gbk_text.h"

namespace pianzhou {

// The units of a text_to_wide buffer without its terminator. c_str() is
// always terminated, so "" reaches the platform as an empty string, never
// as a null pointer.
inline std::u16string wide_string(const GbkText& text) {
  const ByteBuffer wide = text_to_wide(text);
  std::u16string units(wide.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), wide.data(), units.size() * 2);
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  return units;
}

}  // namespace pianzhou
