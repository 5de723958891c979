// Reading the bytes of a text input's source.
#include "knotpeg/input/byte_source.hpp"

#include <algorithm>
#include <cstring>

#include "knotpeg/input/read_ahead.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

// Takes up to `size` bytes from the source that `kind_` selects and advances `taken_` by the count
// delivered, so a later call by position or from memory goes on where this one ended. `failed` is
// left as the caller set it for no source and for memory.
std::size_t ByteSource::read(char* destination, std::size_t size, bool& failed) {
    std::size_t count = 0;
    switch (kind_) {
        case Kind::kNone:
            break;
        case Kind::kStream:
            if (ahead_ != nullptr) {
                count = ahead_->read(destination, size);
                failed = ahead_->read_failed();
            } else {
                count = std::fread(destination, 1, size, file_);
                failed = std::ferror(file_) != 0;
            }
            break;
        case Kind::kByPosition:
            count = read_at(file_, start_ + taken_, destination, size, failed);
            failed = failed || std::ferror(file_) != 0;
            break;
        case Kind::kMemory: {
            // Clamped, so a `taken_` beyond the end leaves 0, not a wrapped difference; 10 bytes
            // with 8 taken leave 2.
            const std::uint64_t left =
                memory_.size() - std::min<std::uint64_t>(taken_, memory_.size());
            count = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
            if (count > 0) std::memcpy(destination, memory_.data() + taken_, count);
            break;
        }
    }
    taken_ += count;
    return count;
}

}  // namespace knotpeg
