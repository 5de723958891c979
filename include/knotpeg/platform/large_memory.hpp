// Memory for arrays of hundreds of MB, and for the blocks of a megabyte or more that are filled
// at once (the read blocks, the table of points, the buffers of a time series written by place).
// On this program's inputs the first touch of fresh memory can cost more than reading the file,
// so large blocks ask the system for huge pages.
#pragma once

#include <algorithm>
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

// Gives the whole pages within [begin, begin + bytes) back to the system where it can take them:
// their contents are lost, the memory stays valid. Does nothing elsewhere.
void release_pages(void* begin, std::size_t bytes) noexcept;

// Appends `from` to `to` a piece at a time, each piece's pages given back once copied, and leaves
// `from` empty: joining two parts of a large list takes little more memory than the list.
template <typename T>
void move_to_end(LargeVector<T>& to, LargeVector<T>& from) {
    constexpr std::size_t kPiece = (std::size_t{4} << 20) / sizeof(T);
    for (std::size_t at = 0; at < from.size(); at += kPiece) {
        const std::size_t count = std::min(kPiece, from.size() - at);
        const auto first = from.begin() + static_cast<std::ptrdiff_t>(at);
        to.insert(to.end(), first, first + static_cast<std::ptrdiff_t>(count));
        release_pages(from.data() + at, count * sizeof(T));
    }
    LargeVector<T>().swap(from);
}

}  // namespace knotpeg
