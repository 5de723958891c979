#include "knotpeg/large_memory.hpp"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace knotpeg {

namespace {

#if defined(__GLIBC__)
// The C library keeps large freed blocks for reuse once it has seen a few; a run frees its large
// arrays (those outgrown while reading, the index's scratch space) for good, and their memory
// should go back at once, so that the peak stays the size of what is in use.
[[maybe_unused]] const bool kLargeBlocksReturned = mallopt(M_MMAP_THRESHOLD, kHugePageSize) == 1;
#endif

}  // namespace

void* allocate_large_block(std::size_t bytes) {
    if (bytes < kHugePageSize) {
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    const std::size_t rounded = (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
    if (rounded < bytes) throw std::bad_alloc();
    void* block = std::aligned_alloc(kHugePageSize, rounded);
    if (block == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    madvise(block, rounded, MADV_HUGEPAGE);  // advice only: without huge pages nothing changes
#endif
    return block;
}

void release_large_block(void* block) noexcept {
    std::free(block);
}

}  // namespace knotpeg
