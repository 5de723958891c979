#include "knotpeg/platform/large_memory.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// Blocks aligned to `alignment`, each released with release_aligned. Windows's C runtime has no
// aligned_alloc, and its aligned blocks must not go to free.
void* allocate_aligned(std::size_t alignment, std::size_t bytes) {
#if defined(_WIN32)
    return _aligned_malloc(bytes, alignment);
#else
    return std::aligned_alloc(alignment, bytes);
#endif
}

void release_aligned(void* block) noexcept {
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

}  // namespace

void* allocate_large_block(std::size_t bytes) {
    // Small blocks need only the alignment of any scalar; blocks of a megabyte and more start on
    // a huge page and fill whole ones. A fresh 4 KB page can cost 10 us to fault in: a read
    // block of 1 MB costs 256 of them, a huge page one.
    const std::size_t alignment =
        bytes < kHugePageSize / 2 ? alignof(std::max_align_t) : kHugePageSize;
    const std::size_t rounded =
        (std::max<std::size_t>(bytes, 1) + alignment - 1) / alignment * alignment;
    if (rounded < bytes) throw std::bad_alloc();
    void* block = allocate_aligned(alignment, rounded);
    if (block == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    if (alignment == kHugePageSize) madvise(block, rounded, MADV_HUGEPAGE);  // advice only
#endif
    return block;
}

void release_large_block(void* block) noexcept {
    release_aligned(block);
}

void release_pages(void* begin, std::size_t bytes) noexcept {
#if defined(MADV_DONTNEED)
    constexpr std::uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
    if (end > first) {
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);  // advice only
    }
#else
    (void)begin;
    (void)bytes;
#endif
}

}  // namespace knotpeg
