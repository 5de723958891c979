/*
 * Holds measuring points in the order they were created, with their readings and an index from
 * each name to the first point that has it. Readings go into spans of growing capacity, cut one
 * after another from large blocks that the table's arena owns, so a span is valid only as long as
 * its table. A point is created first, then its readings are appended, and reading k is found by
 * walking the point's spans. The name index is an open-addressing hash table whose slots refer to
 * one shared string of names.
 */
#include "knotpeg/core/measuring_point_table.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "knotpeg/platform/large_memory.hpp"

namespace knotpeg {

namespace {

// Blocks double from small (a small file needs little) up to a size worth huge pages.
constexpr std::size_t kFirstArenaBlockSize = std::size_t{64} << 10;
constexpr std::size_t kLargestArenaBlockSize = std::size_t{32} << 20;
constexpr std::int32_t kFirstSpanCapacity = 4;  // small: many points have few readings
constexpr std::int32_t kLargestSpanCapacity = 4096;

// Blocks go 64 KiB, 128 KiB and so on, reaching 32 MiB with the tenth; the cap of 16 keeps the
// shift in range. A larger request gets a block of its own size. The rest of the previous block is
// left unused, while spans already cut from it stay valid.
void add_arena_block(ReadingArena& arena, std::size_t at_least) {
    const std::size_t size = std::max(
        at_least, std::min(kFirstArenaBlockSize << std::min<std::size_t>(arena.blocks.size(), 16),
                           kLargestArenaBlockSize));
    arena.blocks.emplace_back(static_cast<std::byte*>(allocate_large_block(size)));
    arena.next = arena.blocks.back().get();
    arena.left = size;
}

ReadingSpan new_span(ReadingArena& arena, std::int32_t capacity) {
    const std::size_t value_bytes = sizeof(double) * static_cast<std::size_t>(capacity);
    const std::size_t date_bytes = kDateSlotSize * static_cast<std::size_t>(capacity);
    // Values first, so that they stay aligned when every span starts on an 8-byte boundary.
    const std::size_t bytes = (value_bytes + date_bytes + 7) & ~std::size_t{7};
    if (arena.left < bytes) add_arena_block(arena, bytes);
    ReadingSpan span;
    // Memory from aligned_alloc holds doubles and date slots as soon as they are written.
    span.values = reinterpret_cast<double*>(arena.next);
    span.dates = reinterpret_cast<DateSlot*>(arena.next + value_bytes);
    span.capacity = capacity;
    arena.next += bytes;
    arena.left -= bytes;
    return span;
}

// A hash of a name eight bytes at a time; names are short, and a library hash over bytes costs
// more than the rest of a lookup.
std::uint64_t name_hash(std::string_view name) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    // The length goes in because a short last word is filled with zeros: without it, a name and
    // the same name with zero bytes after it could hash alike.
    std::uint64_t hash = 0x243F6A8885A308D3ULL ^ name.size();
    for (std::size_t at = 0; at < name.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, std::min(sizeof word, name.size() - at));
        hash = (hash ^ word) * kMultiplier;
        // Multiplying carries bits only upwards; this brings high ones back down to where the slot
        // is chosen.
        hash ^= hash >> 29;
    }
    hash *= 0xBF58476D1CE4E5B9ULL;
    return hash ^ (hash >> 31);
}

// Must be a power of two, as slot_position masks the hash instead of dividing.
constexpr std::size_t kFirstSlotCount = 1024;

// Where the slot of `name` is: the one that holds it, or the free one where it would go.
std::size_t slot_position(const NameIndex& index, std::string_view name, std::uint64_t hash) {
    const std::size_t mask = index.slots.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const NameIndex::Slot& slot = index.slots[at];
        if (slot.index < 0) return at;
        // The tag and the length turn away nearly all other names before any text is compared. The
        // tag is the upper half of the hash, while the lower bits choose the slot.
        if (slot.tag == tag && slot.name_length == name.size() &&
            std::string_view(index.names).substr(slot.name_start, slot.name_length) == name) {
            return at;
        }
    }
}

void grow(NameIndex& index) {
    std::vector<NameIndex::Slot> old = std::move(index.slots);
    // Doubling keeps the count a power of two. The text of the names stays where it is; only slots
    // move.
    index.slots.assign(std::max(kFirstSlotCount, 2 * old.size()), NameIndex::Slot{});
    for (const NameIndex::Slot& slot : old) {
        if (slot.index < 0) continue;
        const std::string_view name =
            std::string_view(index.names).substr(slot.name_start, slot.name_length);
        // The hash is worked out again because a slot keeps just its upper 32 bits.
        index.slots[slot_position(index, name, name_hash(name))] = slot;
    }
}

// Indexes `name` as entry `entry` unless an earlier entry has it.
void add_name(NameIndex& index, std::string_view name, std::int32_t entry) {
    // Grows before the slot is looked up, since growing replaces all slots. With 1024 slots the
    // 513th name triggers it: 2 * 513 = 1026.
    if (2 * (index.count + 1) > index.slots.size()) grow(index);
    const std::uint64_t hash = name_hash(name);
    NameIndex::Slot& slot = index.slots[slot_position(index, name, hash)];
    if (slot.index >= 0) return;
    // The name's start is the length of the text before the append below, so the order matters.
    slot = {index.names.size(), static_cast<std::uint32_t>(name.size()),
            static_cast<std::uint32_t>(hash >> 32), entry};
    index.names.append(name);
    ++index.count;
}

}  // namespace

void ReadingArena::FreeBlock::operator()(std::byte* block) const {
    release_large_block(block);
}

// A repeated name still gets a point of its own, but lookups by name go on finding the first.
MeasuringPoint& create_measuring_point(MeasuringPointTable& table, std::string_view name) {
    const auto index = static_cast<std::int32_t>(table.points.size());
    MeasuringPoint& point = table.points.emplace_back();
    point.name.assign(name);
    add_name(table.first_index_by_name, point.name, index);
    return point;
}

// The point must belong to this table, as its spans come from the table's arena. Full spans are
// never moved: a new one of twice the capacity follows, so ten readings take a span of 4 and one
// of 8.
void append_reading(MeasuringPointTable& table, MeasuringPoint& point, std::string_view date,
                    double value) {
    if (point.readings.empty() || point.readings.back().count == point.readings.back().capacity) {
        const std::int32_t capacity =
            point.readings.empty()
                ? kFirstSpanCapacity
                : std::min(2 * point.readings.back().capacity, kLargestSpanCapacity);
        point.readings.push_back(new_span(table.arena, capacity));
    }
    ReadingSpan& span = point.readings.back();
    DateSlot& slot = span.dates[span.count];
    // Arena memory may hold anything, so the slot is cleared before a date that may be shorter is
    // copied in. Longer dates are cut to kMaxDateLength.
    slot = DateSlot{};
    std::memcpy(slot.data(), date.data(), std::min(date.size(), kMaxDateLength));
    span.values[span.count] = value;
    ++span.count;
    ++point.reading_count;
}

MeasuringPoint* find_measuring_point(MeasuringPointTable& table, std::string_view name) {
    const std::int32_t index = index_of_point(table, name);
    return index < 0 ? nullptr : &table.points[static_cast<std::size_t>(index)];
}

std::int32_t index_of_point(const MeasuringPointTable& table, std::string_view name) {
    const NameIndex& index = table.first_index_by_name;
    // Without slots the mask would be meaningless. Otherwise a name that isn't there leads to a
    // free slot, whose index is negative already.
    if (index.slots.empty()) return -1;
    return index.slots[slot_position(index, name, name_hash(name))].index;
}

void note_name_clash(MeasuringPointTable& table, const MeasuringPoint& point,
                     std::string_view written) {
    // Only the first clash is kept; later ones leave it as it is.
    if (table.name_clash || same_name(written, written_name(point))) return;
    table.name_clash =
        MeasuringPointTable::NameClash{std::string(written_name(point)), std::string(written)};
}

void release_table(MeasuringPointTable& table) {
    // Frees the arena blocks too, so no span, point or date text taken from the table may be used
    // afterwards.
    table = MeasuringPointTable();
}

std::string_view date_text(const DateSlot& slot) {
    return stored_date({slot.data(), slot.size()});
}

namespace {

// The span holding reading k, and k's position in it.
std::pair<const ReadingSpan*, std::int32_t> locate_reading(const MeasuringPoint& point,
                                                           std::int32_t k) {
    // With spans of 4 and 8 readings, k = 9 passes the first and becomes position 5 in the second.
    // k must not be negative; one past the end gives no span.
    for (const ReadingSpan& span : point.readings) {
        if (k < span.count) return {&span, k};
        k -= span.count;
    }
    return {nullptr, 0};
}

}  // namespace

std::string_view reading_date(const MeasuringPoint& point, std::int32_t k) {
    const auto [span, position] = locate_reading(point, k);
    return span != nullptr ? date_text(span->dates[position]) : std::string_view();
}

double reading_value(const MeasuringPoint& point, std::int32_t k) {
    const auto [span, position] = locate_reading(point, k);
    return span != nullptr ? span->values[position] : 0.0;
}

}  // namespace knotpeg
