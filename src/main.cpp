#include "film_search/program.h"
#include "platform/ui/ui.h"

int main() {
  // The framework ends the process: its exit routines run first.
  pianzhou::ui::end_program(pianzhou::program_entry());
}
