// How the process's allocator treats freed memory.
#pragma once

namespace pianzhou::platform {

// Every fetch makes and frees a few buffers the size of a whole page (the
// body, its UTF-16 form, the converted text). By default glibc serves blocks
// of that size with their own mappings and returns freed memory to the kernel
// at once, so the next fetch pays a page fault for every 4 KiB again. This
// keeps blocks up to 8 MiB on the heap and lets up to 32 MiB of freed memory
// wait for reuse. Call once, at the start of the program.
void keep_freed_memory_for_reuse();

}  // namespace pianzhou::platform
