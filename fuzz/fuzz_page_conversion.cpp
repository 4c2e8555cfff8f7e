// The two steps that turn a fetched UTF-8 page into GBK text, against ICU's
// converters used plainly. The stream object's ReadText in "utf-8" must give
// what ICU's UTF-8 converter gives (after a leading byte-order mark, which
// the stream drops); u16_to_text, and wide_to_bytes with and without the
// composite check, must give what ICU's windows-936 gives ("?" for what GBK
// lacks and for lone surrogates, no fallbacks) after each run of a character
// and the marks that combine with it is composed by NFC; and so must the two
// steps one after the other.
//
// The input is either taken as it is (its bytes as UTF-8, and as UTF-16LE
// units) or, when the first choice says so, read as a list of pieces that
// make both forms: runs of ASCII, CJK, combining marks, characters GBK
// lacks, characters outside the BMP, encoded and lone surrogates, ill-formed
// and cut-off UTF-8, zero units. Pieces make the long mixed runs that the
// fast paths take in blocks, which random bytes seldom give.
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "text_utils/code_pages.h"

using namespace pianzhou;
using namespace pianzhou::fuzz;

namespace {

// ---- The plain ICU forms -----------------------------------------------------

void write_question_mark(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                         UChar32, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

UConverter* open_or_die(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &status);
  FUZZ_CHECK(U_SUCCESS(status), "ICU has no %s converter", name);
  return converter;
}

// ICU's UTF-8 converter as it comes: one U+FFFD for each sequence it rejects.
std::u16string icu_utf8_to_utf16(std::string_view bytes) {
  static UConverter* const utf8 = open_or_die("UTF-8");
  ucnv_reset(utf8);
  std::u16string out(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(utf8, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  FUZZ_CHECK(U_SUCCESS(status), "ICU UTF-8: %s", u_errorName(status));
  out.resize(static_cast<size_t>(n));
  return out;
}

// NFC over each run of a character and the characters after it that may
// combine with what comes before them; a character with no such run after it
// is left as it is (so GBK's compatibility ideographs keep their code points).
std::u16string compose_runs(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  FUZZ_CHECK(U_SUCCESS(status), "no NFC data");
  const auto n = static_cast<int32_t>(text.size());
  std::u16string out;
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U16_NEXT(text.data(), i, n, c);
    int32_t characters = 1;
    while (i < n) {
      int32_t next = i;
      U16_NEXT(text.data(), next, n, c);
      if (nfc->hasBoundaryBefore(c)) break;
      i = next;
      ++characters;
    }
    const std::u16string_view run =
        text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start));
    if (characters == 1) {
      out.append(run);
      continue;
    }
    icu::UnicodeString composed;
    nfc->normalize(icu::UnicodeString(false, run.data(), static_cast<int32_t>(run.size())),
                   composed, status);
    FUZZ_CHECK(U_SUCCESS(status), "NFC failed");
    out.append(composed.getBuffer(), static_cast<size_t>(composed.length()));
  }
  return out;
}

// ICU's windows-936, no fallbacks, "?" for what it cannot map.
std::string icu_utf16_to_gbk(std::u16string_view units) {
  static UConverter* const gbk = [] {
    UConverter* converter = open_or_die("windows-936");
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFallback(converter, false);
    ucnv_setFromUCallBack(converter, write_question_mark, nullptr, nullptr, nullptr, &status);
    return converter;
  }();
  ucnv_reset(gbk);
  std::string out(units.size() * 2 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(gbk, out.data(), static_cast<int32_t>(out.size()), units.data(),
                                    static_cast<int32_t>(units.size()), &status);
  FUZZ_CHECK(U_SUCCESS(status), "ICU windows-936: %s", u_errorName(status));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string reference_gbk(std::u16string_view units, bool compose) {
  return icu_utf16_to_gbk(compose ? compose_runs(units) : std::u16string(units));
}

// ---- The steps under test ----------------------------------------------------

std::optional<std::u16string> stream_read_utf8(std::string_view bytes) {
  com::ObjectRef stream = com::create_object(u"Adodb.Stream");
  FUZZ_CHECK(stream != nullptr, "no stream object");
  stream->put(u"Type", int32_t{1});
  stream->call(u"Open");
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  stream->call(u"Write", {com::ByteArray(data, data + bytes.size())});
  stream->put(u"Position", int32_t{0});
  stream->put(u"Type", int32_t{2});
  FUZZ_CHECK(stream->put(u"Charset", std::u16string(u"utf-8")), "utf-8 refused");
  const std::optional<com::Variant> text = stream->call(u"ReadText");
  stream->call(u"Close");
  if (!text || !std::holds_alternative<std::u16string>(*text)) return std::nullopt;
  return std::get<std::u16string>(*text);
}

std::string shown_units(std::u16string_view units) {
  std::string out;
  char hex[8];
  for (const char16_t u : units) {
    std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(u));
    out += hex;
  }
  return out;
}

// ---- Inputs made of pieces ---------------------------------------------------

void append_utf8(std::string& out, UChar32 c) {
  char bytes[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(bytes, n, 4, c, error);
  out.append(bytes, static_cast<size_t>(n));
}

void append_both(std::string& utf8, std::u16string& wide, UChar32 c) {
  append_utf8(utf8, c);
  if (c <= 0xFFFF) {
    wide.push_back(static_cast<char16_t>(c));
  } else {
    wide.push_back(U16_LEAD(c));
    wide.push_back(U16_TRAIL(c));
  }
}

// Characters that combine with the one before them, inside and outside the
// BMP, and bases they compose with.
constexpr UChar32 kMarks[] = {0x0300, 0x0301, 0x0308,  0x0304,  0x0327,  0x0344,
                              0x0345, 0x0591, 0x093C,  0x0CD5,  0x3099,  0x309A,
                              0x1161, 0x11A8, 0x1D165, 0x110BA, 0x1133E, 0x0F73};
constexpr UChar32 kBases[] = {'a',    'e',     'o',     'u',    'A',    'n',
                              0x00E9, 0x00FC,  0x3046,  0x304B, 0x1100, 0xAC00,
                              0x0915, 0x11347, 0x1D158, 0x0CBF, 0x05D0, 0xF92C};
// Characters GBK lacks or maps oddly: one-byte non-ASCII, compatibility
// ideographs, default-ignorables, private use, Thai, Arabic, the BOM.
constexpr UChar32 kOdd[] = {0x20AC, 0xF8F5, 0xF92C, 0xFA0C, 0x200B, 0x00AD, 0xFEFF, 0xE000,
                            0x0E01, 0x0627, 0x00C0, 0x00F1, 0x2160, 0xFFFD, 0xFFFF, 0x0080};

void append_piece(FuzzInput& in, std::string& utf8, std::u16string& wide) {
  const uint8_t kind = in.byte() % 12;
  const uint8_t size = in.byte();
  switch (kind) {
    case 0:    // a run of ASCII, long enough for the block paths
    case 1: {  // ASCII again: markup is most of a page
      const size_t n = size % 48 + 1;
      for (size_t k = 0; k < n; ++k) append_both(utf8, wide, 0x20 + (in.byte() % 0x5F));
      break;
    }
    case 2: {  // a run of CJK, three bytes each in UTF-8
      const size_t n = size % 24 + 1;
      for (size_t k = 0; k < n; ++k) append_both(utf8, wide, 0x4E00 + in.byte() * 0x50 % 0x5200);
      break;
    }
    case 3:  // a base and one to three marks
      append_both(utf8, wide, kBases[size % std::size(kBases)]);
      for (size_t k = 0; k <= size / 64u % 3; ++k) {
        append_both(utf8, wide, kMarks[in.byte() % std::size(kMarks)]);
      }
      break;
    case 4:  // a mark alone
      append_both(utf8, wide, kMarks[size % std::size(kMarks)]);
      break;
    case 5:  // odd characters
      append_both(utf8, wide, kOdd[size % std::size(kOdd)]);
      break;
    case 6:  // outside the BMP: four bytes, a surrogate pair
      append_both(utf8, wide, 0x10000 + (size << 12 | in.byte() << 4) % 0x100000);
      break;
    case 7: {  // a surrogate: encoded in UTF-8 (ill-formed), lone in UTF-16
      const auto s = static_cast<char16_t>(0xD800 + (size << 3 | in.byte() % 8) % 0x800);
      utf8 += static_cast<char>(0xED);
      utf8 += static_cast<char>(0x80 | (s >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (s & 0x3F));
      wide.push_back(s);
      break;
    }
    case 8: {  // ill-formed or cut-off UTF-8; UTF-16 takes any unit
      static const char* const kBad[] = {
          "\x80",         "\xBF",     "\xC0\x80",         "\xC1\xBF",         "\xC2",
          "\xE0\x80\x80", "\xE4\xB8", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80",
          "\xFF",         "\xFE",     "\xF0\x9F\x98",     "\xED\xA0",         "\xE4\x41"};
      if (size % 2 == 0) {
        utf8 += kBad[size / 2 % std::size(kBad)];
      } else {
        // Any lead byte with one to three bytes after it, mostly
        // continuation bytes: the edges of overlong forms, surrogates and
        // the end of Unicode lie in the second byte.
        utf8 += static_cast<char>(0xC0 + size / 2 % 0x40);
        for (size_t k = in.byte() % 3 + 1; k > 0; --k) {
          const uint8_t b = in.byte();
          utf8 += static_cast<char>(b < 0x40 ? b : 0x80 | (b & 0x3F));
        }
      }
      wide.push_back(static_cast<char16_t>(size << 8 | in.byte()));
      break;
    }
    case 9:  // U+0000, which ends the text on the way to GBK
      append_both(utf8, wide, 0);
      break;
    case 10: {  // any BMP code point but a surrogate
      const UChar32 c = size << 8 | in.byte();
      append_both(utf8, wide, U16_IS_SURROGATE(c) ? 0xFFFD : c);
      break;
    }
    default:  // Hangul: syllables and the jamo that compose them
      append_both(utf8, wide, size % 2 ? 0xAC00 + size * 97 % 11172 : 0x1100 + size % 19);
      break;
  }
}

// ---- The checks ----------------------------------------------------------------

void check_stream(std::string_view utf8) {
  std::string_view without_bom = utf8;
  if (without_bom.substr(0, 3) == "\xEF\xBB\xBF") without_bom.remove_prefix(3);
  const std::optional<std::u16string> read = stream_read_utf8(utf8);
  FUZZ_CHECK(read.has_value(), "ReadText failed on \"%s\"", shown(utf8).c_str());
  const std::u16string expected = icu_utf8_to_utf16(without_bom);
  FUZZ_CHECK(*read == expected, "ReadText of \"%s\":\n  got      %s\n  expected %s",
             shown(utf8).c_str(), shown_units(*read).c_str(), shown_units(expected).c_str());
  // The two steps one after the other, as a fetch takes them.
  const std::u16string_view before_zero =
      std::u16string_view(expected).substr(0, expected.find(u'\0'));
  check_same(u16_to_text(*read).view(), reference_gbk(before_zero, true), "page to GBK");
}

void check_wide(std::u16string_view wide) {
  const std::u16string_view before_zero = wide.substr(0, wide.find(u'\0'));
  const std::string expected = reference_gbk(before_zero, true);
  FUZZ_CHECK(u16_to_text(wide).view() == expected,
             "u16_to_text of %s:\n  got \"%s\"\n  expected \"%s\"", shown_units(wide).c_str(),
             shown(u16_to_text(wide).view()).c_str(), shown(expected).c_str());
  // The whole units, zero units included, with and without composing.
  for (const uint32_t flags : {uint32_t{0}, platform::kWcCompositeCheck}) {
    const std::string got = platform::wide_to_bytes(platform::kCodePageGbk, flags, wide);
    const std::string plain = reference_gbk(wide, flags != 0);
    FUZZ_CHECK(got == plain, "wide_to_bytes(%u) of %s:\n  got \"%s\"\n  expected \"%s\"", flags,
               shown_units(wide).c_str(), shown(got).c_str(), shown(plain).c_str());
    check_same(platform::wide_to_bytes_before_zero(platform::kCodePageGbk, flags, wide),
               reference_gbk(before_zero, flags != 0), "wide_to_bytes_before_zero");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  com::co_initialize();
  FuzzInput in(data, size);
  std::string utf8;
  std::u16string wide;
  if (in.flag()) {
    // Pieces, as many as the input holds, each taking its bytes from the end.
    for (size_t pieces = in.byte() % 64 + 1; pieces > 0; --pieces) append_piece(in, utf8, wide);
  } else {
    in.split_texts();
    utf8 = in.raw();
    wide.assign(utf8.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<char16_t>(static_cast<uint8_t>(utf8[2 * i]) |
                                      static_cast<uint8_t>(utf8[2 * i + 1]) << 8);
    }
  }
  check_stream(utf8);
  check_wide(wide);
  com::co_uninitialize();
  return 0;
}
