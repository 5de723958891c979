// What the two system files (posix.cpp, windows.cpp) supply to the rest of the platform folder,
// and what they take from it. Nothing outside the platform folder includes this.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "knotpeg/platform/files.hpp"
#include "knotpeg/platform/output_files.hpp"

namespace knotpeg::system_detail {

// Supplied by each system file.
std::FILE* open_stream(const char* path, bool for_writing);
bool is_folder(const char* path);
std::string_view path_separators();  // the characters that end a path's folder part
// Blocks aligned to `alignment`, each released with release_aligned: Windows's C runtime has
// no aligned_alloc, and its aligned blocks must not go to free.
void* allocate_aligned(std::size_t alignment, std::size_t bytes);
void release_aligned(void* block) noexcept;
// Advice only: where the system takes it, huge pages for a block, and pages given back.
void advise_huge_pages(void* block, std::size_t bytes) noexcept;
void release_pages(void* begin, std::size_t bytes) noexcept;
void remove_now(const char* path);  // safe in a signal handler
void install_interrupt_cleanup();
bool rename_over(const char* from, const char* to);

// Supplied by the rest of the platform folder.
std::string folder_of_path(std::string_view path);  // "." for a bare name
void print_bytes(std::FILE* out, std::string_view text);
inline constexpr int kNameAttempts = 100;
std::string temporary_name_for(std::string_view target, unsigned long process, int attempt);
File unbuffered(std::FILE* file);
std::optional<OpenedOutput> opened_in_place(const char* path);
void remove_every_temporary_file();
// The temporary files of this process, for the interrupt handler.
void watch(const char* path);
bool unwatch(const char* path);  // false when the handler has taken the path already

}  // namespace knotpeg::system_detail
