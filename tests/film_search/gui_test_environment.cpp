// The process settings of a test that starts the browser engine.
#include <cstdlib>

// The engine is not built with the sanitizers: its allocations outlive the
// test process and it frees some with a size ASan cannot match, so leak and
// new/delete-size checks are off here; every other check stays on.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:new_delete_type_mismatch=0";
}

namespace {

// As root the engine starts only without its sandbox; there is no GPU here.
// A made-up camera and microphone stand in for the ones the machine may lack,
// so a page's request for them reaches the question of permission.
// Set before any test makes the application object.
const bool engine_flags_set = [] {
  setenv("QTWEBENGINE_CHROMIUM_FLAGS",
         "--no-sandbox --disable-gpu --use-fake-device-for-media-stream", 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

}  // namespace
