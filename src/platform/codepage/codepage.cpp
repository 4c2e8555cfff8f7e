// Windows-shaped code-page calls over ICU. Converters are opened once per
// thread and reset before each use; ICU converters are not thread-safe, and
// opening one per call would cost more than most conversions here.
#include "platform/codepage/codepage.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstring>
#include <memory>
#include <string>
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

  icu::UnicodeString composed;
  const UChar* source = src;
  if ((flags & kWcCompositeCheck) != 0) {
    composed = compose_marks(src, units);
    source = composed.getBuffer();
    units = composed.length();
  }

  UErrorCode status = U_ZERO_ERROR;
  const int32_t size = ucnv_fromUChars(converter, dst, dst_bytes, source, units, &status);
  if (dst == nullptr) return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status) ? size : 0;
  return U_SUCCESS(status) ? size : 0;
}

}  // namespace pianzhou::platform
