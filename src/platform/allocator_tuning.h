#pragma once

namespace orva {

// Keeps the C library's allocator from handing large freed buffers back to the kernel, so that
// a stream of large messages reuses the same memory instead of faulting it in anew each time.
// Called first thing in main(), before any other thread exists.
void tuneAllocatorForLargeBuffers();

}  // namespace orva
