#include "film_search/program.h"
#include "platform/memory/allocator.h"
#include "platform/ui/ui.h"

int main() {
  pianzhou::platform::keep_freed_memory_for_reuse();
  // The framework ends the process: its exit routines run first.
  pianzhou::ui::end_program(pianzhou::program_entry());
}
