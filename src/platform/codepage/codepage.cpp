// Windows-shaped code-page calls over ICU. Converters are opened once per
// thread and reset before each use; ICU converters are not thread-safe, and
// opening one per call would cost more than most conversions here.
#include "platform/codepage/codepage.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pianzhou::platform {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Invalid source bytes become U+FFFD, one for each sequence ICU rejects, never
// a control character or an error.
void to_unicode_replacement(const void* /*context*/, UConverterToUnicodeArgs* args,
                            const char* /*bytes*/, int32_t /*length*/,
                            UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close and clone need nothing
  static const UChar kReplacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

// Characters the target lacks (and lone surrogates) become the bytes in
// context: "?" for GBK, the UTF-8 form of U+FFFD for UTF-8. No best fit.
void from_unicode_replacement(const void* context, UConverterFromUnicodeArgs* args,
                              const UChar* /*units*/, int32_t /*length*/, UChar32 /*code_point*/,
                              UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  const char* bytes = static_cast<const char*>(context);
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, bytes, static_cast<int32_t>(std::strlen(bytes)), 0, status);
}

const char kGbkReplacement[] = "?";
const char kUtf8Replacement[] = "\xEF\xBF\xBD";

ConverterPtr open_converter(const char* name, const char* replacement) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setFallback(converter.get(), false);
  ucnv_setToUCallBack(converter.get(), to_unicode_replacement, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), from_unicode_replacement, replacement, nullptr, nullptr,
                        &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// The thread's converter for a code page, reset; null for a code page that
// does not exist here.
UConverter* converter_for(uint32_t code_page) {
  thread_local ConverterPtr gbk = open_converter("windows-936", kGbkReplacement);
  thread_local ConverterPtr utf8 = open_converter("UTF-8", kUtf8Replacement);
  UConverter* converter = nullptr;
  switch (code_page) {
    case kCodePageAnsi:
    case kCodePageGbk:
      converter = gbk.get();
      break;
    case kCodePageUtf8:
      converter = utf8.get();
      break;
    default:
      return nullptr;
  }
  if (converter != nullptr) ucnv_reset(converter);
  return converter;
}

// Checks the output arguments shared by both calls.
bool output_arguments_valid(const void* dst, int32_t capacity) {
  if (capacity < 0) return false;
  return capacity == 0 || dst != nullptr;
}

// Whether c can combine with the character before it. Everything below U+0300
// and the CJK and Hangul syllable blocks are answered without ICU: pages are
// mostly made of them, and this runs over every unit of a page twice.
bool may_combine_backwards(const icu::Normalizer2* nfc, UChar32 c) {
  if (c < 0x300) return false;
  if (c >= 0x3400 && c <= 0x9FFF) return false;
  if (c >= 0xAC00 && c <= 0xD7A3) return false;
  return !nfc->hasBoundaryBefore(c);
}

// Composes each run of a character and the marks that combine with it (NFC
// over that run only). A character outside such a run keeps its code point:
// full NFC would also replace singletons such as the CJK compatibility
// ideographs, and GBK maps those to bytes of their own.
icu::UnicodeString compose_marks(const char16_t* src, int32_t units) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::UnicodeString input(false, src, units);  // read-only alias
  if (U_FAILURE(status)) return input;
  icu::UnicodeString out;
  int32_t copied = 0;  // input before this index is in out already
  int32_t start = 0;   // the character a following mark would combine with
  int32_t i = 0;
  while (i < units) {
    const int32_t here = i;
    UChar32 c;
    U16_NEXT(src, i, units, c);
    if (!may_combine_backwards(nfc, c) || here == 0) {
      start = here;
      continue;
    }
    int32_t end = i;
    while (end < units) {
      int32_t next = end;
      UChar32 mark;
      U16_NEXT(src, next, units, mark);
      if (!may_combine_backwards(nfc, mark)) break;
      end = next;
    }
    const icu::UnicodeString run(input, start, end - start);
    icu::UnicodeString composed;
    nfc->normalize(run, composed, status);
    if (U_SUCCESS(status)) {
      out.append(input, copied, start - copied);
      out.append(composed);
      copied = end;
    }
    status = U_ZERO_ERROR;
    i = end;
    start = end;
  }
  if (copied == 0) return input;
  out.append(input, copied, units - copied);
  return out;
}

// GBK output without a converter call for the common case. ICU's windows-936
// maps each BMP code point that is not a surrogate to one or two bytes on its
// own, whatever stands around it, so the whole mapping fits a table. The table
// is made once, by the same converter setup the calls use ("?" for what GBK
// lacks, no fallbacks), converting every such code point in one go and
// reading the output back by GBK's structure: 0x81..0xFE lead a two-byte
// character, every other byte stands alone. Should that reading ever not fit
// the output, the table stays unused and ICU converts everything.
class GbkEncodeTable {
 public:
  static const GbkEncodeTable& instance() {
    static const GbkEncodeTable table;
    return table;
  }

  bool usable() const { return usable_; }
  int32_t length(char16_t c) const { return codes_[c] > 0xFF ? 2 : 1; }

  // What a unit is to table_part, looked up once instead of worked out:
  // kTwoBytes, kSurrogate, kMayCombine (may combine with the character
  // before it, as may_combine_backwards says).
  static constexpr uint8_t kTwoBytes = 1;
  static constexpr uint8_t kSurrogate = 2;
  static constexpr uint8_t kMayCombine = 4;
  const uint8_t* kinds() const { return kinds_.data(); }

  // Writes the bytes of units, none of them a surrogate (the caller has
  // checked); returns the end of the output.
  char* encode(const char16_t* src, int32_t units, char* out) const {
    const uint16_t* codes = codes_.data();  // kept in a register across the writes
    int32_t i = 0;
    while (i < units) {
      if (i + 4 <= units && all_ascii(src + i)) {
        for (int32_t k = 0; k < 4; ++k) out[k] = static_cast<char>(src[i + k]);
        out += 4;
        i += 4;
        continue;
      }
      const uint16_t code = codes[src[i++]];
      if (code > 0xFF) {
        out[0] = static_cast<char>(code >> 8);
        out[1] = static_cast<char>(code & 0xFF);
        out += 2;
      } else {
        *out++ = static_cast<char>(code);
      }
    }
    return out;
  }

  // Whether the four units at src are all ASCII, which GBK keeps as they
  // are: markup is most of a page, and this spares it the table.
  static bool all_ascii(const char16_t* src) {
    uint64_t four;
    std::memcpy(&four, src, sizeof four);
    return (four & 0xFF80FF80FF80FF80) == 0;
  }

 private:
  // Built block by block, on the stack: a large passing allocation here
  // would move the allocator's thresholds for the whole process.
  GbkEncodeTable() {
    ConverterPtr converter = open_converter("windows-936", kGbkReplacement);
    if (!converter) return;
    constexpr uint32_t kBlock = 1024;
    for (uint32_t first = 0; first < 0x10000; first += kBlock) {
      char16_t units[kBlock];
      int32_t count = 0;
      for (uint32_t c = first; c < first + kBlock; ++c) {
        if (!U16_IS_SURROGATE(c)) units[count++] = static_cast<char16_t>(c);
      }
      if (count == 0) continue;
      char bytes[2 * kBlock];
      UErrorCode status = U_ZERO_ERROR;
      const int32_t size = ucnv_fromUChars(
          converter.get(), bytes, static_cast<int32_t>(sizeof bytes), units, count, &status);
      if (U_FAILURE(status) || !read_block(units, count, bytes, size)) return;
    }
    finish();
  }

  // Reads one block's output back, character by character.
  bool read_block(const char16_t* units, int32_t count, const char* bytes, int32_t size) {
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (at >= size) return false;
      const auto lead = static_cast<unsigned char>(bytes[at]);
      if (lead < 0x81 || lead > 0xFE) {
        codes_[units[i]] = lead;
        at += 1;
        continue;
      }
      if (at + 1 >= size) return false;
      const auto trail = static_cast<unsigned char>(bytes[at + 1]);
      if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
      codes_[units[i]] = static_cast<uint16_t>(lead << 8 | trail);
      at += 2;
    }
    return at == size;
  }

  void finish() {
    for (char16_t c = 0; c < 0x80; ++c) {
      if (codes_[c] != c) return;  // encode copies ASCII without the table
    }
    UErrorCode nfc_status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(nfc_status);
    if (U_FAILURE(nfc_status)) return;
    for (uint32_t c = 0; c < 0x10000; ++c) {
      uint8_t kind = codes_[c] > 0xFF ? kTwoBytes : 0;
      if (U16_IS_SURROGATE(c)) {
        kind = kSurrogate;
      } else if (may_combine_backwards(nfc, static_cast<UChar32>(c))) {
        kind |= kMayCombine;
      }
      kinds_[c] = kind;
    }
    usable_ = true;
  }

  std::array<uint16_t, 0x10000> codes_{};  // one or two bytes, the lead byte high
  std::array<uint8_t, 0x10000> kinds_{};
  bool usable_ = false;
};

// The units at the start of src that the table converts on its own, and
// their GBK size. The part ends before the first surrogate and, when
// composing, before the character that the first possibly combining mark
// would combine with, so that compose_marks sees that character; up to there
// composing changes nothing, because no unit before the mark can combine.
struct TablePart {
  int32_t units = 0;
  int32_t bytes = 0;
};

TablePart table_part(const GbkEncodeTable& table, const char16_t* src, int32_t units,
                     const icu::Normalizer2* nfc) {
  const uint8_t* kinds = table.kinds();
  const uint8_t stop =
      GbkEncodeTable::kSurrogate | (nfc != nullptr ? GbkEncodeTable::kMayCombine : 0);
  int32_t i = 0;
  int32_t two_byte = 0;  // characters that take two bytes; the rest take one
  while (i < units) {
    if (i + 4 <= units && GbkEncodeTable::all_ascii(src + i)) {
      i += 4;  // one byte each, never a mark
      continue;
    }
    const uint8_t kind = kinds[src[i]];
    if ((kind & stop) != 0) break;
    two_byte += kind & GbkEncodeTable::kTwoBytes;
    ++i;
  }
  if (i < units && nfc != nullptr && i > 0) {
    --i;  // the character before the mark goes with it
    two_byte -= kinds[src[i]] & GbkEncodeTable::kTwoBytes;
  }
  return TablePart{i, i + two_byte};
}

// The NFC instance when flags ask for the composite check, else null. Without
// the instance (ICU data missing) nothing is composed, as compose_marks does.
const icu::Normalizer2* composer_for(uint32_t flags) {
  if ((flags & kWcCompositeCheck) == 0) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? nfc : nullptr;
}

// UTF-16 to code_page through converter, which is reset: the table takes the
// GBK part it covers, ICU the rest, composed first when nfc is given. With
// dst null, the size the conversion needs; otherwise the bytes written, or -1
// when they do not fit capacity or ICU fails.
int32_t from_wide(UConverter* converter, bool gbk, const icu::Normalizer2* nfc, const char16_t* src,
                  int32_t units, char* dst, int32_t capacity) {
  TablePart part;
  const GbkEncodeTable* table = gbk ? &GbkEncodeTable::instance() : nullptr;
  if (table != nullptr && table->usable()) part = table_part(*table, src, units, nfc);
  if (dst != nullptr) {
    if (part.bytes > capacity) return -1;
    if (part.units > 0) table->encode(src, part.units, dst);
  }
  if (part.units == units) return part.bytes;

  const char16_t* rest = src + part.units;
  int32_t rest_units = units - part.units;
  icu::UnicodeString composed;
  if (nfc != nullptr) {
    composed = compose_marks(rest, rest_units);
    rest = composed.getBuffer();
    rest_units = composed.length();
  }
  UErrorCode status = U_ZERO_ERROR;
  const int32_t size =
      ucnv_fromUChars(converter, dst != nullptr ? dst + part.bytes : nullptr,
                      dst != nullptr ? capacity - part.bytes : 0, rest, rest_units, &status);
  if (U_FAILURE(status) && (dst != nullptr || status != U_BUFFER_OVERFLOW_ERROR)) return -1;
  return part.bytes + size;
}

}  // namespace

int32_t multi_byte_to_wide_char(uint32_t code_page, uint32_t flags, const char* src,
                                int32_t src_len, char16_t* dst, int32_t dst_units) {
  if (flags != 0 || src == nullptr || src_len == 0 || src_len < -1) return 0;
  if (!output_arguments_valid(dst, dst_units)) return 0;
  UConverter* converter = converter_for(code_page);
  if (converter == nullptr) return 0;
  // With -1 the terminator is converted like any other byte, so it is both
  // counted and written.
  const int32_t length = src_len == -1 ? static_cast<int32_t>(std::strlen(src)) + 1 : src_len;

  // One pass either way: the size query converts without output, the
  // conversion straight into dst and fails when dst turns out too small.
  UErrorCode status = U_ZERO_ERROR;
  const int32_t size = ucnv_toUChars(converter, dst, dst_units, src, length, &status);
  if (dst == nullptr) return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status) ? size : 0;
  return U_SUCCESS(status) ? size : 0;
}

int32_t wide_char_to_multi_byte(uint32_t code_page, uint32_t flags, const char16_t* src,
                                int32_t src_units, char* dst, int32_t dst_bytes) {
  if ((flags & ~kWcCompositeCheck) != 0 || src == nullptr || src_units == 0 || src_units < -1) {
    return 0;
  }
  if (!output_arguments_valid(dst, dst_bytes)) return 0;
  UConverter* converter = converter_for(code_page);
  if (converter == nullptr) return 0;
  int32_t units = src_units;
  if (units == -1) {
    units = 0;
    while (src[units] != 0) ++units;
    ++units;  // the terminator is converted, counted and written
  }
  const bool gbk = code_page == kCodePageAnsi || code_page == kCodePageGbk;
  const int32_t size = from_wide(converter, gbk, composer_for(flags), src, units, dst,
                                 dst == nullptr ? 0 : dst_bytes);
  return size < 0 ? 0 : size;
}

std::string wide_to_bytes(uint32_t code_page, uint32_t flags, std::u16string_view src) {
  constexpr size_t kLongest = std::numeric_limits<int32_t>::max() / 4;
  if ((flags & ~kWcCompositeCheck) != 0 || src.empty() || src.size() > kLongest) return {};
  UConverter* converter = converter_for(code_page);
  if (converter == nullptr) return {};
  const bool gbk = code_page == kCodePageAnsi || code_page == kCodePageGbk;
  const icu::Normalizer2* nfc = composer_for(flags);
  const auto units = static_cast<int32_t>(src.size());
  std::string out;
  const GbkEncodeTable& table = GbkEncodeTable::instance();
  if (gbk && table.usable()) {
    const TablePart part = table_part(table, src.data(), units, nfc);
    if (part.units == units) {
      // The usual page: sized exactly, converted once, no other buffer.
      out.resize(static_cast<size_t>(part.bytes));
      table.encode(src.data(), units, out.data());
      return out;
    }
  }
  // Two bytes a unit hold any GBK output (a surrogate pair gives one "?"),
  // three any UTF-8 output, unless composing lengthened the text (a few
  // marks decompose in NFC): then the conversion is sized and done again.
  out.resize(src.size() * (gbk ? 2 : 3));
  int32_t size = from_wide(converter, gbk, nfc, src.data(), units, out.data(),
                           static_cast<int32_t>(out.size()));
  if (size < 0) {
    size = from_wide(converter, gbk, nfc, src.data(), units, nullptr, 0);
    if (size <= 0) return {};
    out.resize(static_cast<size_t>(size));
    size = from_wide(converter, gbk, nfc, src.data(), units, out.data(), size);
    if (size < 0) return {};
  }
  out.resize(static_cast<size_t>(size));
  return out;
}

}  // namespace pianzhou::platform
