// "VBScript.RegExp" over PCRE2's 16-bit library, set up to behave like an
// ECMAScript expression: "$" only at the very end unless Multiline, ASCII
// "\w", "\d" and "\s", Unicode case folding, "\uHHHH" escapes, "[^]" for any
// character. Subjects are UTF-16 as they come: lone surrogates are allowed
// and simply never match a character class, never an error.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com_objects.h"

namespace pianzhou::com::detail {
namespace {

// Backtracking budget for one search (per start position, as PCRE2 counts):
// far above what a real page needs, far below a visible stall. A subject
// that exhausts it ends the search as if nothing more matched.
constexpr uint32_t kMatchLimit = 1'000'000;
// Memory for backtracking: the interpreter's heap, or as much machine stack
// when the pattern runs as machine code.
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
constexpr size_t kJitStackStartBytes = 32 * 1024;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

PCRE2_SPTR16 units(std::u16string_view text) { return reinterpret_cast<PCRE2_SPTR16>(text.data()); }

using SharedCode = std::shared_ptr<pcre2_code>;

// The pattern compiled with options, or null when PCRE2 rejects it.
SharedCode compile(std::u16string_view pattern, uint32_t options) {
  std::unique_ptr<pcre2_compile_context, CompileContextFree> context(
      pcre2_compile_context_create(nullptr));
  if (!context) return nullptr;
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(units(pattern), pattern.size(), options, &error, &error_offset, context.get());
  if (code == nullptr) return nullptr;
  // Machine code where PCRE2 can make it (a kept pattern pays for it once);
  // where it cannot, matching interprets the pattern.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return SharedCode(code, CodeFree());
}

// Compiled patterns kept across objects: every fetch makes a new regex object
// for the same charset pattern, and compiling it costs more than matching it
// against a page's head. Matching only reads the code, so one compiled
// pattern serves every thread at once. The most recently used come first;
// past kCachedPatterns the oldest is dropped (objects using it keep their
// reference). Rejected patterns are not kept: they are rare and fail fast.
class CompiledPatterns {
 public:
  static SharedCode get(std::u16string_view pattern, uint32_t options) {
    static CompiledPatterns cache;
    return cache.find_or_compile(pattern, options);
  }

 private:
  static constexpr size_t kCachedPatterns = 32;
  // Longer patterns are compiled each time rather than held.
  static constexpr size_t kLongestCachedPattern = 4096;

  struct Entry {
    std::u16string pattern;
    uint32_t options;
    SharedCode code;
  };

  SharedCode find_or_compile(std::u16string_view pattern, uint32_t options) {
    if (pattern.size() > kLongestCachedPattern) return compile(pattern, options);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto hit = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.options == options && e.pattern == pattern;
      });
      if (hit != entries_.end()) {
        std::rotate(entries_.begin(), hit, hit + 1);
        return entries_.front().code;
      }
    }
    // Compiled outside the lock; two threads missing at once both compile,
    // and the second one's entry is simply a duplicate until it ages out.
    SharedCode code = compile(pattern, options);
    if (code == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() == kCachedPatterns) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{std::u16string(pattern), options, code});
    return code;
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;  // most recently used first
};

struct FoundMatch {
  size_t start = 0;
  size_t end = 0;
  // Group 1.. as [start, end), or nullopt for a group that took no part.
  std::vector<std::optional<std::pair<size_t, size_t>>> groups;
};

// A collection of values, read by "Count" and "Item"(0-based index).
class Collection : public CountedObject {
 public:
  explicit Collection(std::vector<Variant> items) : items_(std::move(items)) {}
  bool put(std::u16string_view, const Variant&) override { return false; }
  std::optional<Variant> get(std::u16string_view name, const std::vector<Variant>& args) override {
    if (names_equal(name, u"Count") && args.empty()) {
      return Variant(static_cast<int32_t>(items_.size()));
    }
    if (names_equal(name, u"Item") && args.size() == 1) {
      const std::optional<int64_t> index = as_integer(args[0]);
      if (!index || *index < 0 || *index >= static_cast<int64_t>(items_.size())) {
        return std::nullopt;
      }
      return items_[static_cast<size_t>(*index)];
    }
    return std::nullopt;
  }
  std::optional<Variant> call(std::u16string_view name, const std::vector<Variant>& args) override {
    return get(name, args);  // "Item" is the default member, callable either way
  }

 private:
  std::vector<Variant> items_;
};

class MatchObject : public CountedObject {
 public:
  MatchObject(std::u16string value, int32_t first_index, ObjectRef submatches)
      : value_(std::move(value)), first_index_(first_index), submatches_(std::move(submatches)) {}
  bool put(std::u16string_view, const Variant&) override { return false; }
  std::optional<Variant> get(std::u16string_view name, const std::vector<Variant>& args) override {
    if (!args.empty()) return std::nullopt;
    if (names_equal(name, u"Value")) return Variant(value_);
    if (names_equal(name, u"FirstIndex")) return Variant(first_index_);
    if (names_equal(name, u"Length")) return Variant(static_cast<int32_t>(value_.size()));
    if (names_equal(name, u"SubMatches")) return Variant(submatches_);
    return std::nullopt;
  }
  std::optional<Variant> call(std::u16string_view name, const std::vector<Variant>& args) override {
    return get(name, args);
  }

 private:
  std::u16string value_;
  int32_t first_index_;
  ObjectRef submatches_;
};

class RegExpObject : public CountedObject {
 public:
  bool put(std::u16string_view name, const Variant& value) override {
    if (names_equal(name, u"Pattern")) {
      const std::optional<std::u16string> text = as_string(value);
      if (!text) return false;
      pattern_ = *text;
      code_.reset();
      compiled_ = false;
      return true;
    }
    bool* flag = flag_named(name);
    if (flag == nullptr) return false;
    const std::optional<bool> on = as_bool(value);
    if (!on) return false;
    if (*flag != *on && flag != &global_) {
      code_.reset();  // IgnoreCase and Multiline are compile options
      compiled_ = false;
    }
    *flag = *on;
    return true;
  }

  std::optional<Variant> get(std::u16string_view name, const std::vector<Variant>& args) override {
    if (!args.empty()) return std::nullopt;
    if (names_equal(name, u"Pattern")) return Variant(pattern_);
    if (bool* flag = flag_named(name)) return Variant(*flag);
    return std::nullopt;
  }

  std::optional<Variant> call(std::u16string_view name, const std::vector<Variant>& args) override {
    if (names_equal(name, u"Execute") && args.size() == 1) {
      const std::optional<std::u16string> subject = as_string(args[0]);
      if (!subject) return std::nullopt;
      std::optional<std::vector<FoundMatch>> found = find(*subject, global_);
      if (!found) return std::nullopt;
      return Variant(collection_of(*subject, *found));
    }
    if (names_equal(name, u"Replace") && args.size() == 2) {
      const std::optional<std::u16string> subject = as_string(args[0]);
      const std::optional<std::u16string> replacement = as_string(args[1]);
      if (!subject || !replacement) return std::nullopt;
      std::optional<std::vector<FoundMatch>> found = find(*subject, global_);
      if (!found) return std::nullopt;
      return Variant(replace(*subject, *found, *replacement));
    }
    if (names_equal(name, u"Test") && args.size() == 1) {
      const std::optional<std::u16string> subject = as_string(args[0]);
      if (!subject) return std::nullopt;
      std::optional<std::vector<FoundMatch>> found = find(*subject, false);
      if (!found) return std::nullopt;
      return Variant(!found->empty());
    }
    return std::nullopt;
  }

 private:
  bool* flag_named(std::u16string_view name) {
    if (names_equal(name, u"IgnoreCase")) return &ignore_case_;
    if (names_equal(name, u"Multiline")) return &multiline_;
    if (names_equal(name, u"Global")) return &global_;
    return nullptr;
  }

  // The compiled pattern, or null when PCRE2 rejects it.
  const pcre2_code* code() {
    if (compiled_) return code_.get();
    compiled_ = true;
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX |
                       PCRE2_ALLOW_EMPTY_CLASS | PCRE2_NEVER_BACKSLASH_C;
    options |= multiline_ ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
    if (ignore_case_) options |= PCRE2_CASELESS;
    code_ = CompiledPatterns::get(pattern_, options);
    return code_.get();
  }

  // Every match left to right (or the first only), or nullopt when the
  // pattern is rejected. After an empty match the search moves on by one
  // character, as ECMAScript's global matching does.
  std::optional<std::vector<FoundMatch>> find(std::u16string_view subject, bool all) {
    const pcre2_code* compiled = code();
    if (compiled == nullptr) return std::nullopt;
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(compiled, nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextFree> context(
        pcre2_match_context_create(nullptr));
    if (!data || !context) return std::nullopt;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_heap_limit(context.get(), kHeapLimitKiB);
    uint32_t group_count = 0;
    pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &group_count);

    std::vector<FoundMatch> found;
    std::unique_ptr<pcre2_jit_stack, JitStackFree> large_stack;
    size_t offset = 0;
    while (offset <= subject.size()) {
      const int rc = pcre2_match(compiled, units(subject), subject.size(), offset, 0, data.get(),
                                 context.get());
      if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !large_stack) {
        // Machine code backtracks on a stack of its own, by default one of
        // 32 KiB, which a group repeated over a long subject outgrows. The
        // search goes on from the same offset on one as large as the heap
        // budget, made for this search only: its pages are taken as they
        // are used, and given back when the search ends.
        large_stack.reset(
            pcre2_jit_stack_create(kJitStackStartBytes, kHeapLimitKiB * 1024, nullptr));
        if (large_stack) {
          pcre2_jit_stack_assign(context.get(), nullptr, large_stack.get());
          continue;
        }
      }
      if (rc <= 0) break;  // no match, the budget spent, or any other error
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
      FoundMatch match;
      match.start = ovector[0];
      match.end = ovector[1];
      if (match.end < match.start || match.start < offset) break;  // \K oddities
      for (uint32_t g = 1; g <= group_count; ++g) {
        if (g < static_cast<uint32_t>(rc) && ovector[2 * g] != PCRE2_UNSET &&
            ovector[2 * g] <= ovector[2 * g + 1]) {
          match.groups.emplace_back(std::make_pair(ovector[2 * g], ovector[2 * g + 1]));
        } else {
          match.groups.emplace_back(std::nullopt);
        }
      }
      found.push_back(std::move(match));
      if (!all) break;
      const FoundMatch& last = found.back();
      if (last.end > last.start) {
        offset = last.end;
      } else {
        offset = last.end + 1;
        // Never restart between the halves of a surrogate pair.
        if (offset < subject.size() && is_high(subject[offset - 1]) && is_low(subject[offset])) {
          ++offset;
        }
      }
    }
    return found;
  }

  static bool is_high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
  static bool is_low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

  static ObjectRef collection_of(std::u16string_view subject,
                                 const std::vector<FoundMatch>& found) {
    std::vector<Variant> matches;
    matches.reserve(found.size());
    for (const FoundMatch& match : found) {
      std::vector<Variant> groups;
      for (const auto& group : match.groups) {
        groups.emplace_back(
            group ? std::u16string(subject.substr(group->first, group->second - group->first))
                  : std::u16string());
      }
      matches.emplace_back(ObjectRef(std::make_shared<MatchObject>(
          std::u16string(subject.substr(match.start, match.end - match.start)),
          static_cast<int32_t>(match.start), std::make_shared<Collection>(std::move(groups)))));
    }
    return std::make_shared<Collection>(std::move(matches));
  }

  // ECMAScript replacement syntax: $$, $&, $`, $', $n and $nn (the longest
  // group number that exists); anything else after "$" stays as written.
  static std::u16string replace(std::u16string_view subject, const std::vector<FoundMatch>& found,
                                std::u16string_view replacement) {
    std::u16string out;
    size_t copied = 0;
    for (const FoundMatch& match : found) {
      out.append(subject.substr(copied, match.start - copied));
      const size_t groups = match.groups.size();
      for (size_t i = 0; i < replacement.size(); ++i) {
        const char16_t c = replacement[i];
        if (c != u'$' || i + 1 >= replacement.size()) {
          out.push_back(c);
          continue;
        }
        const char16_t next = replacement[i + 1];
        if (next == u'$') {
          out.push_back(u'$');
          ++i;
        } else if (next == u'&') {
          out.append(subject.substr(match.start, match.end - match.start));
          ++i;
        } else if (next == u'`') {
          out.append(subject.substr(0, match.start));
          ++i;
        } else if (next == u'\'') {
          out.append(subject.substr(match.end));
          ++i;
        } else if (next >= u'0' && next <= u'9') {
          size_t number = static_cast<size_t>(next - u'0');
          size_t used = 1;
          if (i + 2 < replacement.size() && replacement[i + 2] >= u'0' &&
              replacement[i + 2] <= u'9') {
            const size_t two = number * 10 + static_cast<size_t>(replacement[i + 2] - u'0');
            if (two >= 1 && two <= groups) {
              number = two;
              used = 2;
            }
          }
          if (number >= 1 && number <= groups) {
            const auto& group = match.groups[number - 1];
            if (group) out.append(subject.substr(group->first, group->second - group->first));
            i += used;
          } else {
            out.push_back(c);
          }
        } else {
          out.push_back(c);
        }
      }
      copied = match.end;
    }
    out.append(subject.substr(copied));
    return out;
  }

  bool ignore_case_ = false;
  bool multiline_ = false;
  bool global_ = false;
  std::u16string pattern_;
  SharedCode code_;
  bool compiled_ = false;
};

}  // namespace

ObjectRef make_regexp() { return std::make_shared<RegExpObject>(); }

}  // namespace pianzhou::com::detail
