/*
 * Two passes go through each_byte: the first adds up the output size, three bytes per encoded byte
 * and one per other byte, and the second writes "%XX" or the byte itself into a buffer of that
 * size.
 */
#include "text_utils/percent_encoding.h"

#include <string>

#include "text_utils/code_page_936.h"

namespace pianzhou {
namespace {

// Calls emit(byte, encode) for every byte of bytes, first to last.
template <typename Emit>
void each_byte(std::string_view bytes, const ByteSet& encoded, GbkSecondBytes second_bytes,
               Emit emit) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    emit(byte, encoded.contains(byte));
    // The second byte of a two-byte character is emitted unencoded, and i is advanced past it so
    // the loop never looks it up.
    if (second_bytes == GbkSecondBytes::kKept && code_page_936_char_length(bytes, i) == 2) {
      emit(static_cast<unsigned char>(bytes[++i]), false);
    }
  }
}

}  // namespace

GbkText percent_encode(const GbkText& text, const ByteSet& encoded, GbkSecondBytes second_bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string_view bytes = text.view();
  size_t size = 0;
  each_byte(bytes, encoded, second_bytes,
            [&size](unsigned char, bool encode) { size += encode ? 3 : 1; });
  // An unchanged size means no byte is encoded, so the shared buffer is returned without copying.
  if (size == bytes.size()) return text;
  std::string out;
  out.reserve(size);
  each_byte(bytes, encoded, second_bytes, [&out](unsigned char byte, bool encode) {
    if (encode) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += static_cast<char>(byte);
    }
  });
  return GbkText(std::move(out));
}

}  // namespace pianzhou
