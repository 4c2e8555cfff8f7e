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

// How many bytes of UTF-8 the streams on this thread have handed to ICU so
// far: a text's bytes from its first ill-formed or cut-off sequence on.
uint64_t utf8_bytes_handed_to_icu();

}  // namespace pianzhou::com::testing
