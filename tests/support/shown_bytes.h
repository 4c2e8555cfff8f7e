// Bytes as a test failure message shows them: printable ASCII as it is, CR,
// LF and every byte outside ASCII as a \xNN escape, so GBK texts stay legible.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace pianzhou::testing {

inline std::string shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace pianzhou::testing
