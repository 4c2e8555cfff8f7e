// Internal to the COM stand-in: what the objects share and how com.cpp makes
// them. Nothing outside src/platform/com includes this.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/com/com.h"

namespace pianzhou::com::detail {

// Every object counts itself, so tests can see that callers release them.
class CountedObject : public Object {
 public:
  CountedObject();
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;
  ~CountedObject() override;
};

// ASCII case-insensitive, as automation names compare.
bool names_equal(std::u16string_view a, std::u16string_view b);

// Late-bound conversions of an argument: a boolean from a bool or a number,
// an integer from an integral number. nullopt when the value has no such form.
std::optional<bool> as_bool(const Variant& value);
std::optional<int64_t> as_integer(const Variant& value);
// A string argument; an empty variant counts as "".
std::optional<std::u16string> as_string(const Variant& value);

ObjectRef make_regexp();
ObjectRef make_stream();

}  // namespace pianzhou::com::detail
