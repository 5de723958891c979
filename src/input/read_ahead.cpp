#include "knotpeg/input/read_ahead.hpp"

#include <algorithm>
#include <cstring>

#include "knotpeg/input/text_input.hpp"

namespace knotpeg {

namespace {

// Four blocks of a text input's raw block: the thread stays a few reads ahead, and a pipe of a
// megabyte is emptied by each read.
constexpr std::size_t kBlocks = 4;

}  // namespace

ReadAhead::ReadAhead(std::FILE* source, std::FILE* copy)
    : source_(source), copy_(copy), queue_(kBlocks) {
    for (Block& block : queue_.blocks())
        block.bytes.resize(kDefaultBlockSize);
}

void ReadAhead::stop() {
    queue_.stop();
}

void ReadAhead::fill() {
    while (Block* const block = queue_.take_free()) {
        block->size = std::fread(block->bytes.data(), 1, block->bytes.size(), source_);
        block->last = block->size < block->bytes.size();
        block->failed = block->last && std::ferror(source_) != 0;
        block->copy_failed = block->size > 0 &&
                             std::fwrite(block->bytes.data(), 1, block->size, copy_) != block->size;
        queue_.hand_filled(block);
        if (block->last) return;
    }
}

std::size_t ReadAhead::read(char* destination, std::size_t size) {
    std::size_t count = 0;
    while (count < size && !ended_) {
        if (current_ == nullptr) {
            // The filling ends with the source's last block, which ends the reading too.
            current_ = queue_.take_filled();
            taken_ = 0;
            copy_failed_ = copy_failed_ || current_->copy_failed;
        }
        const std::size_t part = std::min(size - count, current_->size - taken_);
        std::memcpy(destination + count, current_->bytes.data() + taken_, part);
        taken_ += part;
        count += part;
        if (taken_ < current_->size) continue;
        if (current_->last) {
            ended_ = true;
            read_failed_ = current_->failed;
        }
        queue_.give_back(current_);
        current_ = nullptr;
    }
    return count;
}

}  // namespace knotpeg
