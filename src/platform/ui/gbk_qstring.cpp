/*
 * Converts between GBK bytes and QString through one ICU "windows-936" converter per thread. Both
 * directions follow the same steps: fetch the thread's converter, reset it, size the output to an
 * upper bound, convert in one call, then shrink to the count written. Empty input, a converter
 * that failed to open, or a conversion error all give an empty result.
 */
#include "platform/ui/gbk_qstring.h"

#include <unicode/ucnv.h>

#include <memory>
#include <string>

namespace pianzhou::ui {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// One converter per thread: an ICU converter keeps state and is not shared.
UConverter* gbk_converter() {
  // Opened on the thread's first call and closed by ConverterCloser when the thread ends; if
  // opening fails the pointer stays null for that thread.
  thread_local std::unique_ptr<UConverter, ConverterCloser> converter = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> opened(ucnv_open("windows-936", &status));
    if (opened && U_SUCCESS(status)) {
      UErrorCode subst_status = U_ZERO_ERROR;
      // The substitution call has its own status, so if it fails the converter stays usable with
      // ICU's default substitute.
      ucnv_setSubstChars(opened.get(), "?", 1, &subst_status);
    }
    return opened;
  }();
  return converter.get();
}

}  // namespace

QString to_qstring(std::string_view gbk) {
  UConverter* converter = gbk_converter();
  if (gbk.empty() || converter == nullptr) return {};
  // GBK never needs more UTF-16 units than bytes.
  QString out(static_cast<qsizetype>(gbk.size()), Qt::Uninitialized);
  UErrorCode status = U_ZERO_ERROR;
  // Clears state left by an earlier call, such as a dangling lead byte from incomplete input, so
  // it cannot join this text.
  ucnv_resetToUnicode(converter);
  int32_t n = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()),
                            static_cast<int32_t>(out.size()), gbk.data(),
                            static_cast<int32_t>(gbk.size()), &status);
  // The buffer is exactly the bound, so a full buffer has no room for a terminator, which ICU
  // reports only as a warning: "ab" fills its 2 units.
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
  out.truncate(n);
  return out;
}

GbkText to_gbk(const QString& text) {
  UConverter* converter = gbk_converter();
  if (text.isEmpty() || converter == nullptr) return {};
  // At most two bytes for each UTF-16 unit.
  std::string out(static_cast<size_t>(text.size()) * 2, '\0');
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(converter);
  int32_t n = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
  // n counts bytes written: "中a" gives 3 of the 4 reserved.
  out.resize(static_cast<size_t>(n));
  return GbkText(std::move(out));
}

}  // namespace pianzhou::ui
