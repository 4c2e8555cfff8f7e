// The program as src/main.cpp starts it, pointed at a sample site first: the
// product has its hosts built in, and the smoke test's site listens on ports
// the system picks. Its start page comes from the search host over http, as
// under `make run`. Arguments: search host, main host, the site's CA file.
#include <cstdio>

#include "film_search/film_search_testing.h"
#include "film_search/program.h"
#include "platform/ui/ui.h"
#include "platform/winhttp/winhttp_testing.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SEARCH_HOST MAIN_HOST CA_FILE\n", argv[0]);
    return 2;
  }
  pianzhou::testing::set_site_hosts(argv[1], argv[2]);
  pianzhou::testing::set_start_page(argv[1]);
  if (!pianzhou::winhttp::trust_extra_ca_file(argv[3])) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 2;
  }
  pianzhou::ui::end_program(pianzhou::program_entry());
}
