#include "web_access/header_names.h"

#include "text_utils/markers.h"

namespace pianzhou {

GbkText capitalize_first(const GbkText& text) {
  return text_concat(text_to_upper(text_left(text, 1)), text_mid(text, 2, text_length(text)));
}

GbkText normalize_header_names(const GbkText& headers) {
  std::string out;
  for (const GbkText& line : text_split(headers, "\r\n")) {
    const int32_t colon = text_find(line, ":");
    if (colon < 1) continue;
    const GbkText name = text_mid(line, 1, colon - 1);
    GbkText rebuilt;
    if (text_find(name, "-") < 1) {
      rebuilt = capitalize_first(name);
    } else {
      // The split drops a trailing empty piece, so "x-" rebuilds as "X"; the
      // rest of the line is then cut one byte earlier and brings the "-" back.
      TextList pieces = text_split(name, "-");
      for (GbkText& piece : pieces) piece = capitalize_first(piece);
      rebuilt = list_join(pieces, "-");
    }
    out += rebuilt.view();
    out += text_right(line, text_length(line) - text_length(rebuilt)).view();
    out += "\r\n";
  }
  const auto length = static_cast<int32_t>(out.size());
  return text_left(GbkText(std::move(out)), length - 2);
}

GbkText header_value(const GbkText& headers, const GbkText& name) {
  const int32_t n = text_length(name);
  for (const GbkText& line : text_split(headers, "\r\n")) {
    if (text_equal(text_left(line, n), name)) {
      return text_after_last(line, text_concat(name, ": "));
    }
  }
  return {};
}

}  // namespace pianzhou
