// Where a text input's bytes come from, and the one place that reads them: a file through its
// stream (a pipe, or a regular file from its start), a regular file read by position (so that
// two inputs may read one file at once, through one handle), a pipe read ahead on the second
// core, or text in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace knotpeg {

class ReadAhead;

class ByteSource {
  public:
    ByteSource() = default;
    static ByteSource of_stream(std::FILE* file) { return ByteSource(Kind::kStream, file, {}, 0); }
    // A regular file from byte `start` on.
    static ByteSource of_file_at(std::FILE* file, std::uint64_t start) {
        return ByteSource(Kind::kByPosition, file, {}, start);
    }
    // The bytes must outlive the source.
    static ByteSource of_memory(std::string_view bytes) {
        return ByteSource(Kind::kMemory, nullptr, bytes, 0);
    }

    // Up to `size` bytes from where the last read ended: fewer only where the source ends, or
    // where it fails, which sets `failed`.
    std::size_t read(char* destination, std::size_t size, bool& failed);
    // A stream's bytes come from `ahead` while it is set, which reads and copies them.
    void read_through(ReadAhead* ahead) { ahead_ = ahead; }
    ReadAhead* read_ahead() const { return ahead_; }
    // A regular file read through its stream from its start is read by position from here on,
    // where it stands: another input may then read the same file through the same handle.
    void read_by_position() {
        if (kind_ == Kind::kStream && ahead_ == nullptr) kind_ = Kind::kByPosition;
    }
    // The text in memory ends at byte `end` of it.
    void end_memory_at(std::uint64_t end) {
        if (end < memory_.size()) memory_ = memory_.substr(0, static_cast<std::size_t>(end));
    }

    std::FILE* file() const { return file_; }  // none for text in memory
    std::string_view memory() const { return memory_; }
    std::uint64_t taken() const { return taken_; }              // the bytes read so far
    std::uint64_t position() const { return start_ + taken_; }  // in the file or the text

  private:
    enum class Kind : std::uint8_t { kNone, kStream, kByPosition, kMemory };
    ByteSource(Kind kind, std::FILE* file, std::string_view memory, std::uint64_t start)
        : kind_(kind), file_(file), memory_(memory), start_(start) {}

    Kind kind_ = Kind::kNone;
    std::FILE* file_ = nullptr;
    std::string_view memory_;
    std::uint64_t start_ = 0;
    std::uint64_t taken_ = 0;
    ReadAhead* ahead_ = nullptr;
};

}  // namespace knotpeg
