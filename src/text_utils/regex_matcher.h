// One regular expression run over one GBK text through the "VBScript.RegExp"
// automation object, with its matches and groups read back afterwards.
// http_fetch uses it to find the charset a page declares.
//
// Texts cross to the object as UTF-16 (from GBK) and come back as GBK, so the
// object works on characters: a two-byte GBK character is one character to
// it. Matches and groups are numbered from 1. Nothing here fails loudly: a
// step that cannot run gives "", 0 or false.
//
// COM: every matcher, also one made by copy(), initialises COM once on the
// thread that makes it and uninitialises it once when it ends, so the pairs
// stay balanced however many matchers live. A matcher is used and ended on
// the thread that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/com.h"
#include "text_utils/gbk_text.h"

namespace pianzhou {

// CoInitialize and CoUninitialize on the calling thread.
void com_initialize();
void com_uninitialize();

class RegexMatcher {
 public:
  // Starts with no regex object and no matches; initialises COM.
  RegexMatcher();
  // Ends the matcher as destroy() does, unless destroy() already ran.
  ~RegexMatcher();
  RegexMatcher(const RegexMatcher&) = delete;
  RegexMatcher& operator=(const RegexMatcher&) = delete;

  // Releases both objects, clears the subject and uninitialises COM, once;
  // after it every read gives "" or 0. The owner frees the matcher next.
  void destroy();
  // A matcher sharing this one's regex object and matches, with a copy of its
  // subject. It initialises COM once itself, on the calling thread, so that
  // its own end stays balanced.
  std::unique_ptr<RegexMatcher> copy() const;

  // Makes a new regex object with the settings, writes the pattern (with
  // every "#引号" turned into a double quote when expand_quote_marker is
  // true) and runs it over subject. Left out: case_sensitive false (case is
  // ignored), multiline true, global true, expand_quote_marker false. True
  // when the object gave back a match collection, also an empty one; false
  // when it could not be made or rejected the pattern. Nothing of an earlier
  // execute is kept.
  bool execute(const GbkText& pattern, const GbkText& subject,
               std::optional<bool> case_sensitive = {}, std::optional<bool> multiline = {},
               std::optional<bool> global = {}, std::optional<bool> expand_quote_marker = {});
  // Does nothing.
  void empty_method();
  // The pattern the last execute wrote, or "" before any.
  GbkText pattern() const;
  // The last subject with the last pattern's matches replaced ($1..$99, $&,
  // $`, $', $$ expand); "" when that cannot run.
  GbkText replace(const GbkText& replacement) const;
  // The number of matches of the last execute; 0 without one.
  int32_t match_count() const;
  // Match n, or "" when there is none. With position, also its 0-based byte
  // offset in the subject (as GBK), or -2 when it cannot be found; without
  // it nothing is written.
  GbkText match_text(int32_t n, int32_t* position = nullptr) const;
  // Group k of match n, "" when there is no such match or group or the group
  // took no part. position: the group text's 0-based byte offset, searched
  // from the start of match n (ASCII case ignored when the match ignored
  // case), or -2 when not found.
  GbkText submatch_text(int32_t n, int32_t k, int32_t* position = nullptr) const;
  // The number of groups of the first match; 0 when there is no first match.
  int32_t submatch_count() const;

 private:
  com::ObjectRef match_object(int32_t n) const;
  // The GBK byte length of the subject's first `units` UTF-16 units.
  int32_t byte_offset(int32_t units) const;

  com::ObjectRef regex_object_;
  com::ObjectRef match_collection_;
  std::u16string last_subject_;
  bool ended_ = false;
};

}  // namespace pianzhou
