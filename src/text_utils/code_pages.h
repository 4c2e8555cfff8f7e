// Conversions between GBK texts, UTF-16LE buffers (what WinHTTP takes and
// gives) and other code pages, and the percent-encoding of a text for a URL
// query. Every function is pure: it keeps no state, changes no argument and
// never fails; invalid bytes become U+FFFD on the way to UTF-16 and "?" on the
// way back to GBK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "text_utils/gbk_text.h"

namespace pianzhou {

// The UTF-16LE form of text (read as GBK) followed by one zero unit, 2k + 2
// bytes for k units; 2k bytes with drop_terminator. "" gives the empty
// buffer, without a terminator.
ByteBuffer text_to_wide(const GbkText& text, bool drop_terminator = false);

// The whole UTF-16 units of wide (an odd last byte is ignored) in GBK, up to
// the first zero unit; wide need not be terminated. A base character followed
// by combining marks is composed first, where GBK has the composed form.
GbkText wide_to_text(const ByteBuffer& wide);

// The first data byte of buffer, or null when it is empty; valid while the
// buffer lives unchanged.
unsigned char* byte_data_pointer(ByteBuffer& buffer);
const unsigned char* byte_data_pointer(const ByteBuffer& buffer);

// Every byte of text (or of its UTF-8 form with utf8) as "%" and two
// upper-case hexadecimal digits; with keep_safe, "-", ".", digits and ASCII
// letters stay as they are. A space is "%20", never "+". "" gives "".
GbkText url_encode(const GbkText& text, bool keep_safe = false, bool utf8 = false);

// A text value whose bytes are the UTF-8 form of text (not GBK).
GbkText gbk_to_utf8(const GbkText& text);

// The terminated UTF-16LE form of text read in code_page (0 is the ANSI code
// page, GBK). "" gives the zero unit alone (two zero bytes).
ByteBuffer text_to_wide_cp(const GbkText& text, uint32_t code_page = platform::kCodePageUtf8);

// The UTF-16LE string wide, read up to its first zero unit (or to its end),
// as bytes in code_page (0 is the ANSI code page, GBK), without a
// terminator. The output is sized from the ANSI code page, twice over; when
// that is too small (as for UTF-8 of U+20AC, three bytes against GBK's one)
// it is sized again in code_page itself, so the result is never cut.
// The empty buffer gives "".
GbkText wide_to_text_cp(const ByteBuffer& wide, uint32_t code_page = platform::kCodePageAnsi);

// The first byte of text's storage, or null for "". Read-only: texts share
// their storage, so nothing may write through it (wide_to_text_cp builds its
// output in a buffer of its own instead).
const char* text_pointer(const GbkText& text);

// The same conversions in one call each, for code that holds UTF-16 as
// std::u16string (the strings of the COM stand-in over PCRE2 and ICU): GBK
// to UTF-16 without a terminator, and UTF-16 to GBK up to the first zero
// unit, composed as wide_to_text composes.
std::u16string text_to_u16(const GbkText& text);
GbkText u16_to_text(std::u16string_view wide);

}  // namespace pianzhou
