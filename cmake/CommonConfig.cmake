# One interface target carries the language standard, warnings and sanitizer
# flags for every target of the project.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_library(pianzhou_common INTERFACE)
target_compile_options(pianzhou_common INTERFACE -Wall -Wextra -Wpedantic)
if(PIANZHOU_WERROR)
  target_compile_options(pianzhou_common INTERFACE -Werror)
endif()
# Qt must never guess an encoding: this program's texts are GBK bytes.
target_compile_definitions(pianzhou_common INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)

if(PIANZHOU_SANITIZE)
  target_compile_options(pianzhou_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(pianzhou_common INTERFACE -fsanitize=address,undefined)
endif()

# On Intel cores with the jump-condition-code erratum a loop whose branches
# cross a 32-byte boundary runs from a slower path: the page decoders' speed
# then swings by a fifth with where an unrelated change puts them. The
# assembler keeps branches inside those boundaries instead.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-Wa,-mbranches-within-32B-boundaries")
check_cxx_source_compiles("int main() { return 0; }" PIANZHOU_HAS_BRANCH_ALIGNMENT)
unset(CMAKE_REQUIRED_FLAGS)
if(PIANZHOU_HAS_BRANCH_ALIGNMENT)
  target_compile_options(pianzhou_common INTERFACE -Wa,-mbranches-within-32B-boundaries)
endif()
