// Blocks handed from one thread to another and back, such as read blocks filled ahead of their
// reader or full blocks of an output written beside the pass. A fixed set of blocks, each free
// (the producer's to fill) or filled (waiting for the consumer): the queue is bounded by their
// number, and neither side allocates once it is made. Includes nothing of the program.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace knotpeg {

template <typename Block>
class BlockQueue {
  public:
    explicit BlockQueue(std::size_t blocks) : blocks_(blocks), free_(blocks), filled_(blocks) {
        for (Block& block : blocks_)
            free_.push(&block);
    }
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    std::vector<Block>& blocks() { return blocks_; }

    // The producer's side: waits for a free block; none once stopped.
    Block* take_free() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
        return stopped_ ? nullptr : free_.pop();
    }
    void hand_filled(Block* block) {
        change([&] { filled_.push(block); });
    }
    // No more filled blocks come: take_filled returns none once the rest are taken.
    void close() noexcept {
        change([&] { closed_ = true; });
    }

    // The consumer's side: waits for the next filled block, in the order they were handed over;
    // none once the queue is closed and empty.
    Block* take_filled() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !filled_.empty(); });
        return filled_.empty() ? nullptr : filled_.pop();
    }
    void give_back(Block* block) {
        change([&] { free_.push(block); });
    }
    // The producer takes no more free blocks: take_free returns none from now on.
    void stop() noexcept {
        change([&] { stopped_ = true; });
    }

  private:
    // Changes what the two sides share, and wakes the side that waits for it.
    template <typename Change>
    void change(Change&& what) {
        {
            const std::lock_guard lock(mutex_);
            what();
        }
        changed_.notify_all();
    }

    // First in, first out, in room for every block: pushing never allocates.
    class Ring {
      public:
        explicit Ring(std::size_t size) : slots_(size) {}
        bool empty() const { return count_ == 0; }
        void push(Block* block) {
            slots_[(first_ + count_) % slots_.size()] = block;
            ++count_;
        }
        Block* pop() {
            Block* const block = slots_[first_];
            first_ = (first_ + 1) % slots_.size();
            --count_;
            return block;
        }

      private:
        std::vector<Block*> slots_;
        std::size_t first_ = 0;
        std::size_t count_ = 0;
    };

    std::vector<Block> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Ring free_;
    Ring filled_;
    bool closed_ = false;
    bool stopped_ = false;
};

}  // namespace knotpeg
