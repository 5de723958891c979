// Memory for arrays of hundreds of MB. On this program's inputs the first touch of fresh memory
// can cost more than reading the file, so large blocks ask the system for huge pages.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace knotpeg {

inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// At least `bytes` bytes, aligned to a huge page when large; release with release_large_block.
void* allocate_large_block(std::size_t bytes);
void release_large_block(void* block) noexcept;

template <typename T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <typename U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_large_block(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t) noexcept { release_large_block(block); }
    template <typename U>
    bool operator==(const LargeBlockAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;

}  // namespace knotpeg
