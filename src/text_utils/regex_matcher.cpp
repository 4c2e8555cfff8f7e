// RegexMatcher drives "VBScript.RegExp" by name. Every COM step may fail; a
// failed step leaves an empty reference or value and the next steps go on
// with it, so nothing here needs its own error path.
#include "text_utils/regex_matcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text_utils/code_pages.h"

namespace pianzhou {
namespace {

// "#引号" in GBK: stands for a double quote in patterns written by hand.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";  // #引号

int32_t to_int32(double value) {
  if (!std::isfinite(value)) return 0;
  value = std::trunc(value);
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// UTF-16 to GBK unit for unit, without composing, so that byte offsets
// computed over a prefix line up with the whole text.
GbkText plain_gbk(std::u16string_view units) {
  if (units.empty()) return {};
  const int32_t count = static_cast<int32_t>(units.size());
  const int32_t size =
      platform::wide_char_to_multi_byte(platform::kCodePageGbk, 0, units.data(), count, nullptr, 0);
  if (size <= 0) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  platform::wide_char_to_multi_byte(platform::kCodePageGbk, 0, units.data(), count, bytes.data(),
                                    size);
  return GbkText(std::string_view(bytes));
}

}  // namespace

void com_initialize() { com::co_initialize(); }
void com_uninitialize() { com::co_uninitialize(); }

RegexMatcher::RegexMatcher() { com_initialize(); }

RegexMatcher::~RegexMatcher() { destroy(); }

void RegexMatcher::destroy() {
  if (ended_) return;
  ended_ = true;
  regex_object_.reset();
  match_collection_.reset();
  last_subject_.clear();
  com_uninitialize();
}

std::unique_ptr<RegexMatcher> RegexMatcher::copy() const {
  // Made through the constructor, so the copy holds its own COM
  // initialisation and its end undoes only that one.
  auto twin = std::make_unique<RegexMatcher>();
  twin->regex_object_ = regex_object_;
  twin->match_collection_ = match_collection_;
  twin->last_subject_ = last_subject_;
  return twin;
}

bool RegexMatcher::execute(const GbkText& pattern, const GbkText& subject,
                           std::optional<bool> case_sensitive, std::optional<bool> multiline,
                           std::optional<bool> global, std::optional<bool> expand_quote_marker) {
  const bool ignore_case = !case_sensitive.value_or(false);
  regex_object_.reset();
  match_collection_.reset();
  regex_object_ = com::create_object(u"VBScript.RegExp");
  const GbkText pattern_text =
      expand_quote_marker.value_or(false)
          ? text_replace(pattern, GbkText(kQuoteMarker), GbkText("\""), 1, std::nullopt, true)
          : pattern;
  last_subject_ = text_to_u16(subject);
  if (regex_object_) {
    regex_object_->put(u"IgnoreCase", ignore_case);
    regex_object_->put(u"Multiline", multiline.value_or(true));
    regex_object_->put(u"Global", global.value_or(true));
    regex_object_->put(u"Pattern", text_to_u16(pattern_text));
    match_collection_ = com::variant_object(regex_object_->call(u"Execute", {last_subject_}));
  }
  return match_collection_ != nullptr;
}

void RegexMatcher::empty_method() {}

GbkText RegexMatcher::pattern() const {
  if (!regex_object_) return {};
  return u16_to_text(com::variant_text(regex_object_->get(u"Pattern")));
}

GbkText RegexMatcher::replace(const GbkText& replacement) const {
  if (!regex_object_) return {};
  return u16_to_text(com::variant_text(
      regex_object_->call(u"Replace", {last_subject_, text_to_u16(replacement)})));
}

int32_t RegexMatcher::match_count() const {
  if (!match_collection_) return 0;
  return to_int32(com::variant_number(match_collection_->get(u"Count")));
}

com::ObjectRef RegexMatcher::match_object(int32_t n) const {
  if (!match_collection_ || n < 1) return nullptr;
  return com::variant_object(match_collection_->get(u"Item", {n - 1}));
}

int32_t RegexMatcher::byte_offset(int32_t units) const {
  const int32_t count = std::min(std::max(units, 0), static_cast<int32_t>(last_subject_.size()));
  if (count == 0) return 0;
  return platform::wide_char_to_multi_byte(platform::kCodePageGbk, 0, last_subject_.data(), count,
                                           nullptr, 0);
}

// The match's position is exact: the GBK length of the subject before its
// "FirstIndex". Searching the text from "FirstIndex" read as a byte position
// could start inside a two-byte character and step over the match.
GbkText RegexMatcher::match_text(int32_t n, int32_t* position) const {
  const com::ObjectRef match = match_object(n);
  const GbkText text = match ? u16_to_text(com::variant_text(match->get(u"Value"))) : GbkText();
  if (position != nullptr) {
    *position = match ? byte_offset(to_int32(com::variant_number(match->get(u"FirstIndex")))) : -2;
  }
  return text;
}

// A group's own start is not reported by the object, so its text is searched
// for from the exact start of its match (ASCII case folded when the match
// ignored case); an empty group is placed at the match's start.
GbkText RegexMatcher::submatch_text(int32_t n, int32_t k, int32_t* position) const {
  const com::ObjectRef match = match_object(n);
  const com::ObjectRef groups =
      match ? com::variant_object(match->get(u"SubMatches")) : com::ObjectRef();
  std::optional<com::Variant> value;
  if (groups && k >= 1) value = groups->get(u"Item", {k - 1});
  const GbkText text = u16_to_text(com::variant_text(value));
  if (position != nullptr) {
    *position = -2;
    if (value.has_value()) {
      const int32_t start = byte_offset(to_int32(com::variant_number(match->get(u"FirstIndex"))));
      if (text.empty()) {
        *position = start;
      } else {
        std::optional<com::Variant> setting;
        if (regex_object_) setting = regex_object_->get(u"IgnoreCase");
        const bool* flag = setting ? std::get_if<bool>(&*setting) : nullptr;
        const bool ignore_case = flag != nullptr && *flag;
        const GbkText subject = plain_gbk(last_subject_);
        const int32_t found = text_find(subject, text, start + 1, ignore_case);
        *position = found < 1 ? -2 : found - 1;
      }
    }
  }
  return text;
}

int32_t RegexMatcher::submatch_count() const {
  const com::ObjectRef match = match_object(1);
  if (!match) return 0;
  const com::ObjectRef groups = com::variant_object(match->get(u"SubMatches"));
  if (!groups) return 0;
  return to_int32(com::variant_number(groups->get(u"Count")));
}

}  // namespace pianzhou
