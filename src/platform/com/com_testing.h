// Test-only controls of the COM stand-in. Product code never includes this.
#pragma once

#include <cstdint>
#include <string_view>

namespace pianzhou::com::testing {

// While refused, create_object for prog_id (any ASCII case) gives an empty
// reference on every thread, as a machine without that object would.
void refuse_creation(std::u16string_view prog_id, bool refuse);

// How many objects of any kind are alive right now, on all threads; lets a
// test see that a caller released what it created.
int32_t live_objects();

}  // namespace pianzhou::com::testing
