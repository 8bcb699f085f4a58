#include "foundation/MemoryReuse.h"

#include <cstdlib>  // which C library this is (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qm {

void KeepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // What the C library settles on by itself once blocks of 32 MB have been freed (it raises
    // the size it gives a block its own pages at to the largest block freed, up to 32 MB, and
    // keeps up to twice that free at the top of its heap): from the start, so that a plot's
    // picture and each curve's cover, a few megabytes each and made afresh with every new chart,
    // come from memory already in use. Until it settles, each of them costs a page fault per
    // page, and which ones it has settled for differs from one run to the next.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

} // namespace qm
