#include "knotpeg/platform/large_memory.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "knotpeg/platform/system.hpp"

namespace knotpeg {

namespace {

using system_detail::allocate_aligned;
using system_detail::release_aligned;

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
    if (alignment == kHugePageSize) system_detail::advise_huge_pages(block, rounded);
    return block;
}

void release_large_block(void* block) noexcept {
    release_aligned(block);
}

void release_pages(void* begin, std::size_t bytes) noexcept {
    constexpr std::uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
    if (end > first) system_detail::release_pages(reinterpret_cast<void*>(first), end - first);
}

}  // namespace knotpeg
