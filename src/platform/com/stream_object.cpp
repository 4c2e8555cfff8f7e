// "Adodb.Stream" as far as turning bytes into text goes: bytes are written in
// binary mode, then read back as text in a charset named by a label, resolved
// the way a browser resolves a page's charset label.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii/ascii.h"
#include "platform/com/com_objects.h"
#include "platform/com/com_testing.h"

namespace pianzhou::com::detail {
namespace {

thread_local uint64_t t_utf8_bytes_handed_to_icu = 0;

enum class Decoder {
  kIcu,          // an ICU converter
  kUtf8,         // UTF-8: well-formed runs here, the rest through ICU
  kUserDefined,  // x-user-defined: high bytes to U+F780..U+F7FF
};

struct Charset {
  Decoder decoder = Decoder::kIcu;
  const char* icu_name = nullptr;
  std::string_view byte_order_mark;  // dropped when the bytes start with it
};

struct LabelGroup {
  const char* icu_name;  // null for the two decoders written here
  Decoder decoder;
  std::string_view byte_order_mark;
  std::initializer_list<const char*> labels;
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// The WHATWG encoding labels. ISO-8859-16 is left out: this ICU has no
// converter for it, so its label stays unknown rather than guessed.
const LabelGroup kLabelGroups[] = {
    {"UTF-8",
     Decoder::kUtf8,
     kUtf8Bom,
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", Decoder::kIcu, {}, {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2",
     Decoder::kIcu,
     {},
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
      "iso_8859-2:1987", "l2", "latin2"}},
    {"ISO-8859-3",
     Decoder::kIcu,
     {},
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
      "iso_8859-3:1988", "l3", "latin3"}},
    {"ISO-8859-4",
     Decoder::kIcu,
     {},
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
      "iso_8859-4:1988", "l4", "latin4"}},
    {"ISO-8859-5",
     Decoder::kIcu,
     {},
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
      "iso_8859-5", "iso_8859-5:1988"}},
    {"ISO-8859-6",
     Decoder::kIcu,
     {},
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
      "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
      "iso_8859-6", "iso_8859-6:1987"}},
    {"ISO-8859-7",
     Decoder::kIcu,
     {},
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
      "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8",
     Decoder::kIcu,
     {},
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
      "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual", "csiso88598i",
      "iso-8859-8-i", "logical"}},
    {"ISO-8859-10",
     Decoder::kIcu,
     {},
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", Decoder::kIcu, {}, {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", Decoder::kIcu, {}, {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15",
     Decoder::kIcu,
     {},
     {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"KOI8-R", Decoder::kIcu, {}, {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", Decoder::kIcu, {}, {"koi8-ru", "koi8-u"}},
    {"macintosh", Decoder::kIcu, {}, {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874",
     Decoder::kIcu,
     {},
     {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", Decoder::kIcu, {}, {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", Decoder::kIcu, {}, {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252",
     Decoder::kIcu,
     {},
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
      "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
      "us-ascii", "windows-1252", "x-cp1252"}},
    {"windows-1253", Decoder::kIcu, {}, {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254",
     Decoder::kIcu,
     {},
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
      "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", Decoder::kIcu, {}, {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", Decoder::kIcu, {}, {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", Decoder::kIcu, {}, {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", Decoder::kIcu, {}, {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", Decoder::kIcu, {}, {"x-mac-cyrillic", "x-mac-ukrainian"}},
    // GBK exactly as Windows maps code page 936, 0x80 = U+20AC included.
    {"windows-936",
     Decoder::kIcu,
     {},
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
      "iso-ir-58", "x-gbk"}},
    {"GB18030", Decoder::kIcu, {}, {"gb18030"}},
    {"Big5-HKSCS", Decoder::kIcu, {}, {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", Decoder::kIcu, {}, {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", Decoder::kIcu, {}, {"csiso2022jp", "iso-2022-jp"}},
    {"windows-31j",
     Decoder::kIcu,
     {},
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
      "x-sjis"}},
    {"windows-949",
     Decoder::kIcu,
     {},
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
      "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
    // Browsers refuse these four (their "replacement" decoder gives one
    // U+FFFD for the whole page); the stream reads them, and ICU has them.
    {"HZ", Decoder::kIcu, {}, {"hz-gb-2312"}},
    {"ISO_2022,locale=ko,version=0", Decoder::kIcu, {}, {"csiso2022kr", "iso-2022-kr"}},
    {"ISO_2022,locale=zh,version=0", Decoder::kIcu, {}, {"iso-2022-cn"}},
    {"ISO_2022,locale=zh,version=1", Decoder::kIcu, {}, {"iso-2022-cn-ext"}},
    {"UTF-16BE", Decoder::kIcu, kUtf16BeBom, {"unicodefffe", "utf-16be"}},
    {"UTF-16LE",
     Decoder::kIcu,
     kUtf16LeBom,
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {nullptr, Decoder::kUserDefined, {}, {"x-user-defined"}},
};

// A label with ASCII blanks around it dropped and ASCII letters lowered, or
// nullopt when it holds anything outside ASCII (no label does).
std::optional<std::string> normalized_label(std::u16string_view label) {
  auto blank = [](char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ';
  };
  while (!label.empty() && blank(label.front())) label.remove_prefix(1);
  while (!label.empty() && blank(label.back())) label.remove_suffix(1);
  std::string out;
  for (char16_t c : label) {
    if (c >= 0x80) return std::nullopt;
    out.push_back(static_cast<char>(ascii::to_lower(c)));
  }
  return out;
}

std::optional<Charset> resolve_charset(std::u16string_view label) {
  const std::optional<std::string> key = normalized_label(label);
  if (!key) return std::nullopt;
  for (const LabelGroup& group : kLabelGroups) {
    for (const char* known : group.labels) {
      if (*key == known) return Charset{group.decoder, group.icu_name, group.byte_order_mark};
    }
  }
  return std::nullopt;
}

void to_unicode_replacement(const void* /*context*/, UConverterToUnicodeArgs* args,
                            const char* /*bytes*/, int32_t /*length*/,
                            UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kReplacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// The thread's converter for an ICU name, set up for U+FFFD replacement and
// opened on first use; null when ICU has none. Streams come and go with every
// page, so opening a converter for each read would cost more than many
// conversions. ICU converters are not thread-safe, hence one set per thread.
UConverter* converter_for(const char* icu_name) {
  thread_local std::vector<std::pair<const char*, ConverterPtr>> opened;
  for (const auto& [name, converter] : opened) {
    if (std::strcmp(name, icu_name) == 0) return converter.get();
  }
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(icu_name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(converter.get(), to_unicode_replacement, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  opened.emplace_back(icu_name, std::move(converter));
  return opened.back().second.get();
}

// bytes decoded by ICU's converter of that name, appended to out.
bool append_icu_decoded(const char* icu_name, std::string_view bytes, std::u16string& out) {
  if (bytes.empty()) return true;
  UConverter* converter = converter_for(icu_name);
  if (converter == nullptr) return false;
  const size_t start = out.size();
  UErrorCode status = U_ZERO_ERROR;
  // One unit a byte is enough for almost every page; the retry covers the rest.
  out.resize(start + bytes.size() + 1);
  int32_t length =
      ucnv_toUChars(converter, out.data() + start, static_cast<int32_t>(out.size() - start),
                    bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(start + static_cast<size_t>(length) + 1);
    length = ucnv_toUChars(converter, out.data() + start, static_cast<int32_t>(out.size() - start),
                           bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status)) return false;
  out.resize(start + static_cast<size_t>(length));
  return true;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Widens the sixteen bytes at from onto sixteen units at to, and tells how
// many of them come before the first that is not ASCII (16 when none is).
size_t widen_ascii_sixteen(const unsigned char* from, char16_t* to) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
  const auto high = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
  return high == 0 ? 16 : static_cast<size_t>(std::countr_zero(high));
#else
  size_t ascii = 16;
  for (size_t k = 0; k < 16; ++k) {
    to[k] = from[k];
    if (from[k] >= 0x80 && ascii == 16) ascii = k;
  }
  return ascii;
#endif
}

// The character that starts at in[i], a byte of 0x80 or above, decoded onto
// o when it is well-formed and whole; the bytes it took, or 0 when it is not.
size_t decode_one(const unsigned char* in, size_t n, size_t i, char16_t*& o) {
  const unsigned char b = in[i];
  if (b >= 0xC2 && b <= 0xDF) {
    if (i + 1 >= n || !is_continuation(in[i + 1])) return 0;
    *o++ = static_cast<char16_t>((b & 0x1F) << 6 | (in[i + 1] & 0x3F));
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF) {
    if (i + 2 >= n) return 0;
    const unsigned char b1 = in[i + 1];
    const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    const unsigned char high = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (b1 < low || b1 > high || !is_continuation(in[i + 2])) return 0;
    *o++ = static_cast<char16_t>((b & 0x0F) << 12 | (b1 & 0x3F) << 6 | (in[i + 2] & 0x3F));
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (i + 3 >= n) return 0;
    const unsigned char b1 = in[i + 1];
    const unsigned char low = b == 0xF0 ? 0x90 : 0x80;   // no overlong forms
    const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    if (b1 < low || b1 > high || !is_continuation(in[i + 2]) || !is_continuation(in[i + 3])) {
      return 0;
    }
    const uint32_t c = static_cast<uint32_t>(b & 0x07) << 18 | (b1 & 0x3Fu) << 12 |
                       (in[i + 2] & 0x3Fu) << 6 | (in[i + 3] & 0x3Fu);
    *o++ = static_cast<char16_t>(0xD7C0 + (c >> 10));
    *o++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    return 4;
  }
  return 0;
}

// Four bytes, the first in the low byte.
uint32_t four_bytes(const unsigned char* from) {
  uint32_t four = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&four, from, sizeof four);
  } else {
    four = from[0] | from[1] << 8 | from[2] << 16 | static_cast<uint32_t>(from[3]) << 24;
  }
  return four;
}

// The character of three bytes, the first in the low byte: the code point
// when they are a lead byte E0..EF and two continuation bytes that make
// neither an overlong form nor a surrogate, else 0.
uint32_t three_byte_character(uint32_t three) {
  const uint32_t c = (three & 0x0F) << 12 | (three & 0x3F00) >> 2 | (three >> 16 & 0x3F);
  const bool well_formed = (three & 0xC0C0F0) == 0x8080E0 && c >= 0x800 && c - 0xD800 >= 0x800;
  return well_formed ? c : 0;
}

// Decodes the run of characters other than ASCII (two-byte text) that
// starts at in[i] onto o, while two more units fit before limit; returns
// where it ends: at an ASCII byte, at the end of the bytes, at a sequence
// that is ill-formed or cut off, or where the room ran out.
size_t decode_run(const unsigned char* in, size_t n, size_t i, char16_t*& o,
                  const char16_t* limit) {
  char16_t* out = o;  // a local, which the compiler keeps in a register
  while (i < n && in[i] >= 0x80 && out + 2 <= limit) {
    // Three-byte characters, most of CJK text, four bytes read and checked
    // at once, for as long as they come.
    while (i + 4 <= n && out < limit) {
      const uint32_t c = three_byte_character(four_bytes(in + i) & 0xFFFFFF);
      if (c == 0) break;
      *out++ = static_cast<char16_t>(c);
      i += 3;
    }
    if (i >= n || in[i] < 0x80 || out + 2 > limit) break;
    const size_t taken = decode_one(in, n, i, out);
    if (taken == 0) break;
    i += taken;
  }
  o = out;
  return i;
}

// UTF-8 decoded the way ICU decodes it, without ICU for the well-formed part:
// decoded here up to the first sequence that is ill-formed or cut off at the
// end, and ICU takes the bytes from there (that position ends a whole
// character, so ICU starts there as it would have gone on, with nothing
// pending). The text holds one unit a byte at most, ICU's replacements
// included; it is decoded piece by piece into a buffer on the stack and
// appended from there, so it needs neither a pass to size it nor zeros
// written ahead of the units.
std::optional<std::u16string> decode_utf8(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::u16string out;
  out.reserve(n + 1);  // the + 1 for append_icu_decoded's sizing
  constexpr size_t kBlock = 16;
  constexpr size_t kPiece = 4096;
  char16_t piece[kPiece];
  size_t i = 0;
  bool stuck = false;  // at a sequence that is ill-formed or cut off
  while (i < n && !stuck) {
    char16_t* o = piece;
    while (i < n && o + kBlock <= piece + kPiece) {
      if (i + kBlock <= n) {
        // ASCII, markup mostly, sixteen bytes at a time: all of them are
        // widened, and o moves past those before the first other byte.
        // What was widened past that is written over by what follows.
        const size_t ascii = widen_ascii_sixteen(in + i, o);
        i += ascii;
        o += ascii;
        if (ascii == kBlock) continue;
      } else if (in[i] < 0x80) {
        *o++ = in[i++];
        continue;
      }
      const size_t end = decode_run(in, n, i, o, piece + kPiece);
      if (end == i) {
        // Nothing decoded: the piece has no room left for the character,
        // which then starts the next piece, or the bytes there are not one.
        stuck = o + 2 <= piece + kPiece;
        break;
      }
      i = end;
    }
    out.append(piece, static_cast<size_t>(o - piece));
  }
  if (i < n) {
    t_utf8_bytes_handed_to_icu += n - i;
    if (!append_icu_decoded("UTF-8", bytes.substr(i), out)) return std::nullopt;
  }
  return out;
}

std::optional<std::u16string> decode(const Charset& charset, std::string_view bytes) {
  if (!charset.byte_order_mark.empty() &&
      bytes.substr(0, charset.byte_order_mark.size()) == charset.byte_order_mark) {
    bytes.remove_prefix(charset.byte_order_mark.size());
  }
  switch (charset.decoder) {
    case Decoder::kUserDefined: {
      std::u16string out;
      out.reserve(bytes.size());
      for (unsigned char b : bytes) {
        out.push_back(b < 0x80 ? static_cast<char16_t>(b)
                               : static_cast<char16_t>(0xF780 + b - 0x80));
      }
      return out;
    }
    case Decoder::kUtf8:
      return decode_utf8(bytes);
    case Decoder::kIcu:
      break;
  }
  std::u16string out;
  if (!append_icu_decoded(charset.icu_name, bytes, out)) return std::nullopt;
  return out;
}

constexpr int32_t kTypeBinary = 1;
constexpr int32_t kTypeText = 2;
constexpr int32_t kReadAll = -1;

class StreamObject : public CountedObject {
 public:
  bool put(std::u16string_view name, const Variant& value) override {
    if (names_equal(name, u"Type")) {
      const std::optional<int64_t> type = as_integer(value);
      if (!type || (*type != kTypeBinary && *type != kTypeText)) return false;
      if (open_ && position_ != 0) return false;  // ADO allows it only at the start
      type_ = static_cast<int32_t>(*type);
      return true;
    }
    if (names_equal(name, u"Mode")) {
      const std::optional<int64_t> mode = as_integer(value);
      if (!mode || *mode < 0 || *mode > 0x7FFFFFFF || open_) return false;
      mode_ = static_cast<int32_t>(*mode);
      return true;
    }
    if (names_equal(name, u"Position")) {
      const std::optional<int64_t> position = as_integer(value);
      if (!open_ || !position || *position < 0 || *position > static_cast<int64_t>(bytes_.size())) {
        return false;
      }
      position_ = static_cast<size_t>(*position);
      return true;
    }
    if (names_equal(name, u"Charset")) {
      const std::optional<std::u16string> label = as_string(value);
      if (!label || (open_ && position_ != 0)) return false;
      charset_label_ = *label;
      charset_ = resolve_charset(*label);
      return charset_.has_value();
    }
    return false;
  }

  std::optional<Variant> get(std::u16string_view name, const std::vector<Variant>& args) override {
    if (!args.empty()) return std::nullopt;
    if (names_equal(name, u"Type")) return Variant(type_);
    if (names_equal(name, u"Mode")) return Variant(mode_);
    if (names_equal(name, u"Charset")) return Variant(charset_label_);
    if (names_equal(name, u"State")) return Variant(open_ ? 1 : 0);
    if (!open_) return std::nullopt;
    if (names_equal(name, u"Position")) return Variant(static_cast<int32_t>(position_));
    if (names_equal(name, u"Size")) return Variant(static_cast<int32_t>(bytes_.size()));
    return std::nullopt;
  }

  std::optional<Variant> call(std::u16string_view name, const std::vector<Variant>& args) override {
    return run(name, args, nullptr);
  }

  // A Write into an empty stream keeps the bytes it is given: a page's bytes
  // go in whole, once, and a copy of them would be a second page in memory.
  std::optional<Variant> call_handing_over(std::u16string_view name,
                                           std::vector<Variant>&& args) override {
    return run(name, args, &args);
  }

 private:
  // A call; `owned` is args itself when the caller hands them over, so that
  // Write may keep its bytes, and null otherwise.
  std::optional<Variant> run(std::u16string_view name, const std::vector<Variant>& args,
                             std::vector<Variant>* owned) {
    if (names_equal(name, u"Open")) {
      if (open_) return std::nullopt;
      open_ = true;
      bytes_.clear();
      position_ = 0;
      return Variant();
    }
    if (names_equal(name, u"Close")) {
      if (!open_) return std::nullopt;
      open_ = false;
      ByteArray().swap(bytes_);  // the memory too: a page's bytes are large
      position_ = 0;
      return Variant();
    }
    if (!open_) return std::nullopt;
    if (names_equal(name, u"Write") && args.size() == 1 && type_ == kTypeBinary) {
      const auto* data = std::get_if<ByteArray>(&args[0]);
      if (data == nullptr) return std::nullopt;
      // Overwrites from Position on and grows the stream where it runs past.
      // The first write to an empty stream, the usual one, takes the bytes
      // whole: moved when they are handed over, else copied.
      const size_t size = data->size();
      if (bytes_.empty() && owned != nullptr) {
        bytes_ = std::move(std::get<ByteArray>((*owned)[0]));
      } else if (bytes_.empty()) {
        bytes_ = *data;
      } else {
        if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
        std::copy(data->begin(), data->end(), bytes_.begin() + static_cast<ptrdiff_t>(position_));
      }
      position_ += size;
      return Variant();
    }
    if (names_equal(name, u"Read") && args.size() <= 1 && type_ == kTypeBinary) {
      size_t count = bytes_.size() - position_;
      if (!args.empty()) {
        const std::optional<int64_t> wanted = as_integer(args[0]);
        if (!wanted || (*wanted < 0 && *wanted != kReadAll)) return std::nullopt;
        if (*wanted >= 0) count = std::min(count, static_cast<size_t>(*wanted));
      }
      ByteArray out(bytes_.begin() + static_cast<ptrdiff_t>(position_),
                    bytes_.begin() + static_cast<ptrdiff_t>(position_ + count));
      position_ += count;
      return Variant(std::move(out));
    }
    if (names_equal(name, u"ReadText") && args.size() <= 1 && type_ == kTypeText) {
      if (!args.empty() && as_integer(args[0]) != std::optional<int64_t>(kReadAll)) {
        return std::nullopt;  // reading a number of characters is not offered
      }
      if (!charset_) return std::nullopt;
      const std::string_view rest(reinterpret_cast<const char*>(bytes_.data()) + position_,
                                  bytes_.size() - position_);
      std::optional<std::u16string> text = decode(*charset_, rest);
      if (!text) return std::nullopt;
      position_ = bytes_.size();
      return Variant(std::move(*text));
    }
    return std::nullopt;
  }

  int32_t type_ = kTypeText;
  int32_t mode_ = 0;
  bool open_ = false;
  ByteArray bytes_;
  size_t position_ = 0;
  std::u16string charset_label_ = u"Unicode";
  std::optional<Charset> charset_ = resolve_charset(u"unicode");
};

}  // namespace

ObjectRef make_stream() { return std::make_shared<StreamObject>(); }

}  // namespace pianzhou::com::detail

namespace pianzhou::com::testing {

uint64_t utf8_bytes_handed_to_icu() { return detail::t_utf8_bytes_handed_to_icu; }

}  // namespace pianzhou::com::testing
