#include "platform/allocator_tuning.h"

#include <malloc.h>

namespace orva {
namespace {

// Blocks up to this size come from the heap; larger ones (a body near the 64 MiB frame limit)
// still get their own mapping, given back as soon as they are freed.
constexpr int kMmapThreshold = 4 * 1024 * 1024;
// Free memory at the top of a heap is given back only beyond this much: room for the frames a
// stream keeps in flight and a few received bodies, at the price of holding up to this much per
// heap after a burst.
constexpr int kTrimThreshold = 32 * 1024 * 1024;

}  // namespace

// Every message a connection receives gets a fresh buffer for its body, and every frame it sends
// is built in one. With glibc's defaults a freed megabyte-sized buffer goes back to the kernel
// (unmapped, or trimmed off the top of the heap once the free space there passes a threshold that
// glibc keeps adjusting), and the next message faults each of its pages in again: zeroing those
// pages costs more than encrypting them, and held loopback TLS to about 70% of what OpenSSL
// manages on its own. Setting both thresholds also turns glibc's own adjusting of them off.
void tuneAllocatorForLargeBuffers() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace orva
