// The per-thread initialisation count, creation by ProgID and the late-bound
// readers of results.
#include "platform/com/com.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "platform/ascii/ascii.h"
#include "platform/com/com_objects.h"
#include "platform/com/com_testing.h"

namespace pianzhou::com {
namespace {

// Counts per thread, so an initialisation on one thread never lets another thread create objects;
// create_object checks it before anything else.
thread_local int32_t t_depth = 0;
// Raised by each CountedObject constructor and lowered by its destructor; atomic because objects
// may be made and released on different threads.
std::atomic<int32_t> g_live_objects{0};

// Guards the refused set, which refuse_creation writes and refused reads from any thread.
std::mutex g_refused_mutex;
// Refused ProgIDs, ASCII lower-cased.
std::set<std::u16string>& refused_ids() {
  // A function-local static, so the set is built on first use.
  static std::set<std::u16string> ids;
  return ids;
}

// The name is lowered before the lookup, so "ADODB.STREAM" finds an entry stored from
// "Adodb.Stream".
bool refused(std::u16string_view prog_id) {
  std::lock_guard<std::mutex> lock(g_refused_mutex);
  return refused_ids().count(ascii::lowered(prog_id)) != 0;
}

}  // namespace

void co_initialize() { ++t_depth; }

// An unmatched call leaves the count at 0 rather than going negative, so one
// stray call cannot hide a missing co_initialize elsewhere on the thread.
void co_uninitialize() {
  if (t_depth > 0) --t_depth;
}

int32_t initialize_depth() { return t_depth; }

ObjectRef create_object(std::u16string_view prog_id) {
  // An uninitialised thread and a refused name both give the same empty reference as an unknown
  // name.
  if (t_depth <= 0 || refused(prog_id)) return nullptr;
  if (detail::names_equal(prog_id, u"VBScript.RegExp")) return detail::make_regexp();
  if (detail::names_equal(prog_id, u"Adodb.Stream")) return detail::make_stream();
  return nullptr;
}

std::u16string variant_text(const std::optional<Variant>& value) {
  if (!value) return {};
  // Only the string alternative yields text; a number such as 42 gives "" rather than "42".
  if (const auto* text = std::get_if<std::u16string>(&*value)) return *text;
  return {};
}

double variant_number(const std::optional<Variant>& value) {
  if (!value) return 0;
  if (const auto* number = std::get_if<int32_t>(&*value)) return *number;
  // An infinite or NaN double reads as 0, as does a bool or a string; an int32 of -5 gives -5.0.
  if (const auto* real = std::get_if<double>(&*value)) return std::isfinite(*real) ? *real : 0;
  return 0;
}

ObjectRef variant_object(const std::optional<Variant>& value) {
  if (!value) return nullptr;
  if (const auto* object = std::get_if<ObjectRef>(&*value)) return *object;
  return nullptr;
}

namespace detail {

CountedObject::CountedObject() { ++g_live_objects; }
CountedObject::~CountedObject() { --g_live_objects; }

bool names_equal(std::u16string_view a, std::u16string_view b) {
  return ascii::equal_ignoring_case(a, b);
}

std::optional<bool> as_bool(const Variant& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* number = std::get_if<int32_t>(&value)) return *number != 0;
  // Any nonzero number is true, so 0.5 gives true.
  if (const auto* real = std::get_if<double>(&value)) return *real != 0;
  return std::nullopt;
}

std::optional<int64_t> as_integer(const Variant& value) {
  if (const auto* number = std::get_if<int32_t>(&value)) return *number;
  if (const auto* real = std::get_if<double>(&value)) {
    // Only whole doubles within 9e15 either way convert, a range a double holds exactly; 3.0 gives
    // 3, while 3.5 or 1e16 give nullopt.
    if (!std::isfinite(*real) || std::trunc(*real) != *real || std::fabs(*real) > 9.0e15) {
      return std::nullopt;
    }
    return static_cast<int64_t>(*real);
  }
  return std::nullopt;
}

std::optional<std::u16string> as_string(const Variant& value) {
  if (std::holds_alternative<std::monostate>(value)) return std::u16string();
  if (const auto* text = std::get_if<std::u16string>(&value)) return *text;
  // Any other alternative, a number included, gives nullopt, so no number becomes text here.
  return std::nullopt;
}

}  // namespace detail

namespace testing {

void refuse_creation(std::u16string_view prog_id, bool refuse) {
  std::lock_guard<std::mutex> lock(g_refused_mutex);
  // A set keeps one entry per lowered name: inserting it twice is harmless, and erasing an absent
  // one does nothing.
  if (refuse) {
    refused_ids().insert(ascii::lowered(prog_id));
  } else {
    refused_ids().erase(ascii::lowered(prog_id));
  }
}

// A snapshot only; other threads may change the count right after the load.
int32_t live_objects() { return g_live_objects.load(); }

}  // namespace testing
}  // namespace pianzhou::com
