// Windows-shaped code-page calls over ICU. Converters are opened once per
// thread and reset before each use; ICU converters are not thread-safe, and
// opening one per call would cost more than most conversions here.
#include "platform/codepage/codepage.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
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

  // What a unit is, beside its bytes: kTwoBytes, kSurrogate, kMayCombine
  // (may combine with the character before it, as may_combine_backwards
  // says), kZero (U+0000 only). Looked up once instead of worked out.
  static constexpr uint32_t kTwoBytes = 1;
  static constexpr uint32_t kSurrogate = 2;
  static constexpr uint32_t kMayCombine = 4;
  static constexpr uint32_t kZero = 8;
  uint32_t kind(char16_t c) const { return entries_[c] >> 16; }

  // Writes the bytes of src's units up to the first whose kind has a bit of
  // stop (0: none stops), from out on; returns how many units it wrote and
  // moves out past their bytes. What it writes past that is not output.
  //
  // Runs of ASCII go eight units at a time, and the other units without a
  // branch of their own, so that a page that keeps changing between markup
  // and two-byte text does not pay for each change: each unit but the last
  // stores two bytes and moves on by its own length, so the second byte of
  // a one-byte character lands where the next character's bytes go.
  int32_t encode(const char16_t* src, int32_t units, uint32_t stop, char*& out) const {
    const uint32_t* entries = entries_.data();  // kept in a register across the writes
    char* o = out;
    int32_t i = 0;
    constexpr int32_t kBlock = 8;
    for (; i + kBlock < units; i += kBlock) {
      if (ascii_eight(src + i, stop, o)) {
        o += kBlock;
        continue;
      }
      uint32_t kinds = 0;
      for (int32_t k = 0; k < kBlock; ++k) kinds |= entries[src[i + k]];
      if (((kinds >> 16) & stop) != 0) break;  // the units one by one, below
      for (int32_t k = 0; k < kBlock; ++k) o = store(entries[src[i + k]], o);
    }
    for (; i < units; ++i) {
      const uint32_t entry = entries[src[i]];
      if (((entry >> 16) & stop) != 0) break;
      if (i + 1 < units) {
        o = store(entry, o);
      } else {
        *o++ = static_cast<char>(entry & 0xFF);
        if ((entry >> 16) & kTwoBytes) *o++ = static_cast<char>(entry >> 8 & 0xFF);
      }
    }
    out = o;
    return i;
  }

  // Whether eight units are all ASCII, which GBK keeps as they are, and,
  // when stop has kZero, none of them is U+0000; if so, and out is given,
  // their eight bytes are written there.
  static bool ascii_eight(const char16_t* src, uint32_t stop, char* out = nullptr) {
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i zero = _mm_setzero_si128();
    const __m128i outside = _mm_and_si128(units, _mm_set1_epi16(static_cast<int16_t>(0xFF80)));
    int refused = _mm_movemask_epi8(_mm_cmpeq_epi16(outside, zero)) ^ 0xFFFF;
    if ((stop & kZero) != 0) refused |= _mm_movemask_epi8(_mm_cmpeq_epi16(units, zero));
    if (refused != 0) return false;
    if (out != nullptr) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
    }
    return true;
#else
    for (int32_t k = 0; k < 8; ++k) {
      if (src[k] >= 0x80 || (src[k] == 0 && (stop & kZero) != 0)) return false;
    }
    if (out != nullptr) {
      for (int32_t k = 0; k < 8; ++k) out[k] = static_cast<char>(src[k]);
    }
    return true;
#endif
  }

 private:
  // Both bytes of an entry's slot, moving on by its length.
  static char* store(uint32_t entry, char* out) {
    out[0] = static_cast<char>(entry & 0xFF);
    out[1] = static_cast<char>(entry >> 8 & 0xFF);
    return out + 1 + ((entry >> 16) & kTwoBytes);
  }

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
        entries_[units[i]] = lead;
        at += 1;
        continue;
      }
      if (at + 1 >= size) return false;
      const auto trail = static_cast<unsigned char>(bytes[at + 1]);
      if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
      entries_[units[i]] = kTwoBytes << 16 | uint32_t{trail} << 8 | lead;
      at += 2;
    }
    return at == size;
  }

  void finish() {
    for (char16_t c = 0; c < 0x80; ++c) {
      if (entries_[c] != c) return;  // encode copies ASCII without the table
    }
    UErrorCode nfc_status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(nfc_status);
    if (U_FAILURE(nfc_status)) return;
    for (uint32_t c = 0; c < 0x10000; ++c) {
      uint32_t kind = 0;
      if (U16_IS_SURROGATE(c)) {
        kind = kSurrogate;
      } else if (c == 0) {
        kind = kZero;
      } else if (may_combine_backwards(nfc, static_cast<UChar32>(c))) {
        kind = kMayCombine;
      }
      entries_[c] |= kind << 16;
    }
    usable_ = true;
  }

  // Per BMP unit: its GBK bytes in the order they are written (the first in
  // the low byte) and above them its kind.
  std::array<uint32_t, 0x10000> entries_{};
  bool usable_ = false;
};

// The stop of GbkEncodeTable::encode for a conversion: every surrogate, and
// every possibly combining mark when composing.
uint32_t table_stop(const icu::Normalizer2* nfc) {
  return GbkEncodeTable::kSurrogate | (nfc != nullptr ? GbkEncodeTable::kMayCombine : 0);
}

// The units at the start of src that the table converts on its own, and
// their GBK size. The part ends before the first unit whose kind has a bit of
// stop and, when composing, before the character that the first surrogate or
// possibly combining mark would combine with, so that compose_marks sees that
// character; up to there composing changes nothing, because no unit before
// the mark can combine. A mark outside the BMP combines as well as one inside
// it.
struct TablePart {
  int32_t units = 0;
  int32_t bytes = 0;
};

TablePart table_part(const GbkEncodeTable& table, const char16_t* src, int32_t units,
                     const icu::Normalizer2* nfc, uint32_t stop) {
  int32_t i = 0;
  int32_t two_byte = 0;  // characters that take two bytes; the rest take one
  while (i < units) {
    if (i + 8 <= units && GbkEncodeTable::ascii_eight(src + i, stop)) {
      i += 8;
      continue;
    }
    const uint32_t kind = table.kind(src[i]);
    if ((kind & stop) != 0) break;
    two_byte += static_cast<int32_t>(kind & GbkEncodeTable::kTwoBytes);
    ++i;
  }
  const uint32_t joins = GbkEncodeTable::kSurrogate | GbkEncodeTable::kMayCombine;
  if (i < units && nfc != nullptr && i > 0 && (table.kind(src[i]) & joins) != 0) {
    --i;
    two_byte -= static_cast<int32_t>(table.kind(src[i]) & GbkEncodeTable::kTwoBytes);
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
  if (table != nullptr && table->usable()) {
    part = table_part(*table, src, units, nfc, table_stop(nfc));
  }
  if (dst != nullptr) {
    if (part.bytes > capacity) return -1;
    char* out = dst;
    if (part.units > 0) table->encode(src, part.units, 0, out);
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

bool is_gbk(uint32_t code_page) { return code_page == kCodePageAnsi || code_page == kCodePageGbk; }

// The longest source wide_to_bytes takes: three bytes a unit must fit int32_t.
constexpr size_t kLongestWide = std::numeric_limits<int32_t>::max() / 4;

// How many units of src are not ASCII.
size_t count_outside_ascii(std::u16string_view src) {
  size_t count = 0;
  size_t at = 0;
#if defined(__SSE2__)
  // Sixteen units a round, in 16-bit counts that are added up before
  // they can overflow.
  const __m128i outside = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  while (src.size() - at >= 16) {
    const size_t start = at;
    __m128i ascii = zero;  // per lane: the ASCII units seen
    for (int round = 0; round < 0x7FFF && src.size() - at >= 16; ++round, at += 16) {
      const auto* from = reinterpret_cast<const __m128i*>(src.data() + at);
      const __m128i low = _mm_and_si128(_mm_loadu_si128(from), outside);
      const __m128i high = _mm_and_si128(_mm_loadu_si128(from + 1), outside);
      ascii = _mm_sub_epi16(ascii, _mm_cmpeq_epi16(low, zero));
      ascii = _mm_sub_epi16(ascii, _mm_cmpeq_epi16(high, zero));
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), ascii);
    size_t ascii_units = 0;
    for (const uint16_t lane : lanes) ascii_units += lane;
    count += at - start - ascii_units;
  }
#endif
  for (; at < src.size(); ++at) count += src[at] >= 0x80 ? 1 : 0;
  return count;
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

  // ASCII stands for itself in both code pages and leaves a converter as it
  // found it, so the run of it at the start (all of a URL or a header line,
  // the head of a page) is widened here, and ICU takes the rest.
  int32_t ascii = 0;
  while (ascii < length && static_cast<unsigned char>(src[ascii]) < 0x80) ++ascii;
  if (dst != nullptr) {
    if (ascii > dst_units) return 0;
    for (int32_t i = 0; i < ascii; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  }
  if (ascii == length) return length;

  // One pass either way: the size query converts without output, the
  // conversion straight into dst and fails when dst turns out too small.
  UErrorCode status = U_ZERO_ERROR;
  const int32_t rest =
      ucnv_toUChars(converter, dst != nullptr ? dst + ascii : nullptr,
                    dst != nullptr ? dst_units - ascii : 0, src + ascii, length - ascii, &status);
  if (dst == nullptr) {
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status) ? ascii + rest : 0;
  }
  return U_SUCCESS(status) ? ascii + rest : 0;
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
  const bool gbk = is_gbk(code_page);
  const int32_t size = from_wide(converter, gbk, composer_for(flags), src, units, dst,
                                 dst == nullptr ? 0 : dst_bytes);
  return size < 0 ? 0 : size;
}

std::string wide_to_bytes(uint32_t code_page, uint32_t flags, std::u16string_view src) {
  if ((flags & ~kWcCompositeCheck) != 0 || src.empty() || src.size() > kLongestWide) return {};
  UConverter* converter = converter_for(code_page);
  if (converter == nullptr) return {};
  const bool gbk = is_gbk(code_page);
  const icu::Normalizer2* nfc = composer_for(flags);
  const auto units = static_cast<int32_t>(src.size());
  const GbkEncodeTable& table = GbkEncodeTable::instance();
  if (gbk && table.usable()) {
    const TablePart part = table_part(table, src.data(), units, nfc, table_stop(nfc));
    if (part.units == units) {
      // Sized exactly, converted once, no other buffer.
      std::string out(static_cast<size_t>(part.bytes), '\0');
      char* end = out.data();
      table.encode(src.data(), units, 0, end);
      return out;
    }
  }
  // Two bytes a unit hold any GBK output (a surrogate pair gives one "?"),
  // three any UTF-8 output, unless composing lengthened the text (a few
  // marks decompose in NFC): then the conversion is sized and done again.
  std::string out(src.size() * (gbk ? 2 : 3), '\0');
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

std::string wide_to_bytes_before_zero(uint32_t code_page, uint32_t flags, std::u16string_view src) {
  const GbkEncodeTable& table = GbkEncodeTable::instance();
  if (is_gbk(code_page) && table.usable() && (flags & ~kWcCompositeCheck) == 0 &&
      src.size() <= kLongestWide) {
    // The usual page in one pass over it, which also finds the zero unit.
    // Sized for two bytes for each unit outside ASCII and then cut to what
    // the table wrote: a quick count, where sizing exactly would take a
    // second pass through the table.
    std::string out(src.size() + count_outside_ascii(src), '\0');
    char* end = out.data();
    const auto units = static_cast<int32_t>(src.size());
    const uint32_t stop = table_stop(composer_for(flags)) | GbkEncodeTable::kZero;
    const int32_t done = table.encode(src.data(), units, stop, end);
    if (done == units || src[static_cast<size_t>(done)] == u'\0') {
      out.resize(static_cast<size_t>(end - out.data()));
      // Characters GBK lacks take one byte ("?") where two were set aside:
      // a text made mostly of them is copied into a buffer of its size
      // rather than kept in one up to twice as large.
      if (out.capacity() - out.size() > out.size() / 8) out.shrink_to_fit();
      return out;
    }
  }
  return wide_to_bytes(code_page, flags, src.substr(0, src.find(u'\0')));
}

}  // namespace pianzhou::platform
