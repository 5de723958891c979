#include "knotpeg/large_memory.hpp"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace knotpeg {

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
