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
using Variant = std::variant<std::monostate, bool, int32_t, double, std::u16string, ByteArray, ObjectRef>;

// An object driven by names. Names compare without regard to ASCII case.
class Object {
 public:
  virtual ~Object() = default;
  // Writes a property; false when the object refuses the name or the value.
  virtual bool put(std::u16string_view name, const Variant& value) = 0;
  // Reads a property (with index arguments, as "Item" takes); nullopt on failure.
  virtual std::optional<Variant> get(std::u16string_view name, const std::vector<Variant>& args = {}) = 0;
  // Calls a method; nullopt on failure, std::monostate for a method with no result.
  virtual std::optional<Variant> call(std::u16string_view name, const std::vector<Variant>& args = {}) = 0;
};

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
