// A pipe read on a thread of its own, a few blocks ahead of its reader, each block written to a
// copy as it arrives. Taking the bytes from the pipe and writing the copy is the system's work,
// which then runs on the second core beside the counting of what was read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "knotpeg/large_memory.hpp"

namespace knotpeg {

class ReadAhead {
  public:
    // Starts reading `source` at once, writing every byte read to `copy`. Throws
    // std::system_error when no thread is to be had.
    ReadAhead(std::FILE* source, std::FILE* copy);
    // Stops reading and waits for the thread: a read it has begun ends first.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Up to `size` bytes in the order read, as fread gives them: fewer only where the source
    // ended.
    std::size_t read(char* destination, std::size_t size);
    // Whether the source reported an error where it ended; whether a block handed out so far was
    // not written to the copy whole.
    bool read_failed() const { return read_failed_; }
    bool copy_failed() const { return copy_failed_; }

  private:
    struct Block {
        LargeVector<char> bytes;
        std::size_t size = 0;
        bool last = false;         // the source ended after it
        bool failed = false;       // with an error
        bool copy_failed = false;  // its bytes are not all in the copy
    };

    void fill();

    std::FILE* source_;
    std::FILE* copy_;
    std::vector<Block> blocks_;
    // Shared with the thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block*> free_;
    std::deque<Block*> filled_;
    bool stopping_ = false;
    // The reader's own.
    Block* current_ = nullptr;
    std::size_t taken_ = 0;  // of the current block
    bool ended_ = false;
    bool read_failed_ = false;
    bool copy_failed_ = false;
    std::thread thread_;  // last: started once everything else is set
};

}  // namespace knotpeg
