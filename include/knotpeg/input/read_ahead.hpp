// A pipe read on the second core, a few blocks ahead of its reader, each block written to a copy
// as it arrives. Taking the bytes from the pipe and writing the copy is the system's work, which
// then runs beside the counting of what was read. The thread is the concurrency helper's.
#pragma once

#include <cstddef>
#include <cstdio>

#include "knotpeg/core/block_queue.hpp"
#include "knotpeg/core/concurrency.hpp"
#include "knotpeg/platform/large_memory.hpp"

namespace knotpeg {

class ReadAhead {
  public:
    // Will read `source`, writing every byte read to `copy`, once fill runs.
    ReadAhead(std::FILE* source, std::FILE* copy);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Reads the source into the free blocks until it ends or stop is called: on a second thread.
    void fill();
    // Makes fill return once a read it has begun ends; fill not yet begun returns at once.
    void stop();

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

    std::FILE* source_;
    std::FILE* copy_;
    BlockQueue<Block> queue_;
    // The reader's own.
    Block* current_ = nullptr;
    std::size_t taken_ = 0;  // of the current block
    bool ended_ = false;
    bool read_failed_ = false;
    bool copy_failed_ = false;
};

// Runs `reader` here while `ahead` fills on a second thread, which the concurrency helper starts;
// stops the filling when the reader ends, also by an exception. `reader` is told whether the
// read-ahead runs: without a thread it must read the source itself.
template <typename Reader>
void read_with_read_ahead(ReadAhead& ahead, Reader&& reader) {
    run_with_worker(
        true, reader, [&] { ahead.fill(); }, [&] { ahead.stop(); });
}

}  // namespace knotpeg
