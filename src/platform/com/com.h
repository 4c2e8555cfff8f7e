// A small stand-in for the COM pieces pianzhou relies on: a per-thread
// initialisation count, and automation objects created by name and driven by
// property and method names. Two objects exist: "VBScript.RegExp" (regular
// expressions, over PCRE2's 16-bit library) and "Adodb.Stream" (bytes to
// text in a named charset, over ICU). Nothing here throws: a failed step gives
// an empty result, as late-bound automation calls do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pianzhou::com {

// Per-thread initialisation count. Calls nest; each co_initialize must be
// matched by one co_uninitialize on the same thread.
void co_initialize();
void co_uninitialize();
// How many co_initialize calls on this thread are not yet undone.
int32_t initialize_depth();

class Object;
using ObjectRef = std::shared_ptr<Object>;
using ByteArray = std::vector<uint8_t>;

// An automation value. Strings are UTF-16, as BSTRs are.
using Variant =
    std::variant<std::monostate, bool, int32_t, double, std::u16string, ByteArray, ObjectRef>;

// An object driven by names. Names compare without regard to ASCII case.
class Object {
 public:
  virtual ~Object() = default;
  // Writes a property; false when the object refuses the name or the value.
  virtual bool put(std::u16string_view name, const Variant& value) = 0;
  // Reads a property (with index arguments, as "Item" takes); nullopt on failure.
  virtual std::optional<Variant> get(std::u16string_view name,
                                     const std::vector<Variant>& args = {}) = 0;
  // Calls a method; nullopt on failure, std::monostate for a method with no result.
  virtual std::optional<Variant> call(std::u16string_view name,
                                      const std::vector<Variant>& args = {}) = 0;
  // The same call by a caller that has no further use for its arguments: an
  // object may keep them instead of copying them (the stream keeps the bytes
  // that a Write into it while it is empty gives). The result is call's.
  virtual std::optional<Variant> call_handing_over(std::u16string_view name,
                                                   std::vector<Variant>&& args) {
    return call(name, args);
  }
};

// "VBScript.RegExp" (ECMAScript-like: "$" matches only at the very end, or at
// line ends with Multiline; "\w", "\d" and "\s" are ASCII; letter case folds
// over all of Unicode with IgnoreCase; "." stops at CR and LF):
//   properties "IgnoreCase", "Multiline", "Global" (bool, default false) and
//   "Pattern" (string, default "");
//   "Execute"(subject) gives a match collection, also an empty one, or
//   nullopt when the pattern is rejected. A subject that would make the
//   engine backtrack without end stops at a fixed step budget (per start
//   position, as PCRE2 counts it, so the whole search is bounded by the
//   budget times the subject's length): the matches found before it stand,
//   no more are reported.
//   Match collection: "Count", "Item"(i, 0-based) gives a match object.
//   Match: "Value", "FirstIndex" (0-based, UTF-16 units), "Length",
//   "SubMatches": "Count" and "Item"(k, 0-based), the group's text, "" for a
//   group that took no part.
//   "Replace"(subject, replacement): $1..$99, $&, $`, $' and $$ are expanded.
//   "Test"(subject): whether there is a match.
//
// "Adodb.Stream": properties "Type" (1 bytes, 2 text; changes only at
// Position 0), "Mode", "Position", "Charset" (default "Unicode", that is
// UTF-16LE; changes only at Position 0), "Size" and "State" (read only);
// methods "Open", "Write"(ByteArray; open and Type 1; overwrites from Position
// on), "Read"(optional count; open and Type 1), "ReadText" (no argument or
// -1; open and Type 2: the bytes from Position on, decoded in Charset; a
// leading byte-order mark of that charset is dropped; invalid bytes become
// U+FFFD) and "Close". "Mode" is stored and may change only while closed.
//   Charset labels are resolved as a browser resolves them (the WHATWG
//   encoding labels, ASCII case ignored, surrounding blanks dropped): "gbk",
//   "gb2312", "GB2312", "x-gbk", "chinese", "csgb2312", "iso-ir-58" ... all are
//   GBK as Windows maps it; "gb18030", "utf-8", "utf8", "big5", "shift_jis",
//   "euc-kr", "iso-8859-x", "windows-125x", "utf-16le", "utf-16be" and the
//   rest of that table likewise. The four that browsers refuse to decode
//   ("hz-gb-2312", "iso-2022-kr", "iso-2022-cn", "iso-2022-cn-ext") are read
//   in their own charsets; the label "replacement" itself is unknown here.
//   A label nothing knows: the "Charset" write is refused (put returns
//   false) and every "ReadText" then fails (nullopt) until a known label is
//   written, so a caller keeps its bytes unconverted instead of reading them
//   in a guessed charset.

// Creates an object by its ProgID ("VBScript.RegExp", "Adodb.Stream", in any
// ASCII case). Empty when the name is unknown, when creation is refused, or
// when COM is not initialised on the calling thread.
ObjectRef create_object(std::u16string_view prog_id);

// Reading results the way late-bound callers do: a failed or mistyped value
// gives "", 0 or an empty reference.
std::u16string variant_text(const std::optional<Variant>& value);
double variant_number(const std::optional<Variant>& value);
ObjectRef variant_object(const std::optional<Variant>& value);

}  // namespace pianzhou::com
