/*
 * Lets an output be written under a temporary name and renamed over its target by put_in_place,
 * and removes leftovers on an interrupt. A TemporaryName built with a name enters its path in a
 * shared table of atomic slots; put_in_place and discard take it out again, and the interrupt
 * cleanup empties the whole table. Whoever takes a path out of its slot is the one who may delete
 * the file.
 */
#include "knotpeg/platform/output_files.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string_view>

#include "knotpeg/platform/system.hpp"

namespace knotpeg {

namespace system_detail {

// For "out/a.csv", process 42 and attempt 0 this gives "out/.a.csv.knotpeg-42-0"; staying in the
// target's folder spares the rename a move between file systems.
std::string temporary_name_for(std::string_view target, unsigned long process, int attempt) {
    const std::string_view folder = folder_of(target);
    std::string name(folder);
    name += '.';
    name += target.substr(folder.size());
    name += ".knotpeg-" + std::to_string(process) + "-" + std::to_string(attempt);
    return name;
}

File unbuffered(std::FILE* file) {
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return File(file);
}

// The empty TemporaryName makes put_in_place succeed without a rename.
std::optional<OpenedOutput> opened_in_place(const char* path) {
    File file = open_output_file(path);
    if (file == nullptr) return std::nullopt;
    return OpenedOutput{TemporaryName(), std::move(file)};
}

// The temporary files of this process, for the interrupt handler: it may read no object that a
// move changes or a free releases, only these slots.
constexpr std::size_t kCleanupSlots = 16;
std::atomic<const char*> temporary_files[kCleanupSlots];

void remove_every_temporary_file() {
    for (std::atomic<const char*>& slot : temporary_files) {
        if (const char* path = slot.exchange(nullptr)) remove_now(path);
    }
}

void watch(const char* path) {
    static const bool installed = (install_interrupt_cleanup(), true);
    (void)installed;
    for (std::atomic<const char*>& slot : temporary_files) {
        // Set anew for each slot, since a failed exchange overwrites it with the slot's content.
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, path)) return;
    }
}

// False when the handler has taken the path already.
bool unwatch(const char* path) {
    for (std::atomic<const char*>& slot : temporary_files) {
        const char* expected = path;
        if (slot.compare_exchange_strong(expected, nullptr)) return true;
    }
    return false;
}

}  // namespace system_detail

using namespace system_detail;

// The heap array keeps its address when the object is moved, so the pointer in the slot stays
// valid.
TemporaryName::TemporaryName(std::string temporary, std::string target)
    : temporary_(std::make_unique<char[]>(temporary.size() + 1)), target_(std::move(target)) {
    std::memcpy(temporary_.get(), temporary.c_str(), temporary.size() + 1);
    watch(temporary_.get());
}

TemporaryName::~TemporaryName() {
    discard();
}

TemporaryName::TemporaryName(TemporaryName&& other) noexcept
    : temporary_(std::move(other.temporary_)), target_(std::move(other.target_)) {}

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
    if (this != &other) {
        // The old file goes first: freeing its array while a slot still points there would leave
        // the handler a dangling pointer.
        discard();
        temporary_ = std::move(other.temporary_);
        target_ = std::move(other.target_);
    }
    return *this;
}

bool TemporaryName::put_in_place() {
    if (temporary_ == nullptr) return true;
    // Renamed first: an interrupt in between then finds nothing left to remove.
    const bool moved = rename_over(temporary_.get(), target_.c_str());
    const bool still_ours = unwatch(temporary_.get());
    if (!moved && still_ours) remove_now(temporary_.get());
    temporary_.reset();
    return moved && still_ours;
}

void TemporaryName::discard() {
    if (temporary_ == nullptr) return;
    if (unwatch(temporary_.get())) remove_now(temporary_.get());
    temporary_.reset();
}

}  // namespace knotpeg
