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
    : source_(source), copy_(copy), blocks_(kBlocks) {
    for (Block& block : blocks_) {
        block.bytes.resize(kDefaultBlockSize);
        free_.push_back(&block);
    }
}

void ReadAhead::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

void ReadAhead::fill() {
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
            if (stopping_) return;
            block = free_.front();
            free_.pop_front();
        }
        block->size = std::fread(block->bytes.data(), 1, block->bytes.size(), source_);
        block->last = block->size < block->bytes.size();
        block->failed = block->last && std::ferror(source_) != 0;
        block->copy_failed = block->size > 0 &&
                             std::fwrite(block->bytes.data(), 1, block->size, copy_) != block->size;
        {
            const std::lock_guard lock(mutex_);
            filled_.push_back(block);
        }
        changed_.notify_all();
        if (block->last) return;
    }
}

std::size_t ReadAhead::read(char* destination, std::size_t size) {
    std::size_t count = 0;
    while (count < size && !ended_) {
        if (current_ == nullptr) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !filled_.empty(); });
            current_ = filled_.front();
            filled_.pop_front();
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
        {
            const std::lock_guard lock(mutex_);
            free_.push_back(current_);
        }
        changed_.notify_all();
        current_ = nullptr;
    }
    return count;
}

}  // namespace knotpeg
