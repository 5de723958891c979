// The table of measuring points that every stage of a run works on.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knotpeg/core/day_means.hpp"
#include "knotpeg/core/reading_room.hpp"
#include "knotpeg/input/missing_values.hpp"
#include "knotpeg/input/text_input.hpp"

namespace knotpeg {

inline constexpr std::size_t kDateSlotSize = 11;
inline constexpr std::size_t kMaxDateLength = kDateSlotSize - 1;

// A date text of at most 10 characters, NUL-padded; written out up to its first NUL.
using DateSlot = std::array<char, kDateSlotSize>;

// A stretch of a point's readings, stored in the table's arena.
struct ReadingSpan {
    DateSlot* dates = nullptr;
    double* values = nullptr;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
};

// With -mittel: what the count found of a point's means.
struct PointMeans {
    bool averaged = false;       // the run writes means: the point's lines are its groups
    bool dates_go_back = false;  // a reading's day comes before an earlier reading's
    // Its groups are held in the table's held_means at this index while it is counted; laid
    // out once another point begins (held_laid_out).
    std::int32_t held = -1;
    bool held_laid_out = false;
    // The count could not lay it out (its dates went back after a group was done with, or it
    // came back after it was laid out): a second reading of the file does.
    bool lay_out_again = false;
    // With -mittel tag, every reading is its day's only one, dated exactly TT.MM.JJJJ, in
    // ascending order, and none is a negative zero: its lines are its readings' own.
    bool readings_as_lines = false;
    std::int32_t groups = 0;      // the lines its means take in the time series
    std::int32_t unreadable = 0;  // readings whose date reads as no day, left out
    MeanGroup open;               // the count's group of the latest day, while its days go on
    // The field of the open group's first reading: a group of one reading writes its field.
    std::uint16_t open_field = 0;
    // The point's first group, held open too: a part of the file counted apart may continue it
    // (its field as open_field).
    MeanGroup first;
    std::uint16_t first_field = 0;
};

struct MeasuringPoint {
    std::string name;
    // The name as the readings file writes it, when that is longer than `name` (cut to 39
    // characters); empty otherwise.
    std::string written_name;
    std::int32_t reading_count = 0;  // as read, also when only counted
    // Characters of its readings' stored dates and value fields, as the time series writes them
    // (their line ends not counted); set when only counted.
    std::int64_t text_bytes = 0;
    std::vector<ReadingSpan> readings;  // in file order; spans grow, so a point has few of them
    double x = -1.0;
    double y = -1.0;
    std::int32_t node_number = -1;
    std::int32_t node_index = -1;
    char kind_char = '\0';
    std::int16_t has_master_data = 0;
    bool too_far = false;  // the distance limit takes the point out of the outputs
    // Located, given a node, and outside the network's enlarged box (see NetworkExtent).
    bool outside_network = false;
    // Readings whose date the file writes longer than the 10 characters stored (a time of day, as
    // a rule), and the first such date as written.
    std::int32_t dates_cut = 0;
    std::string first_cut_date;
    PointMeans means;
    // With -mittel, readings kept in the table whose date as written reads as another day than
    // the stored 10 characters do, or as none ("13.01.2005,"): their index and that day's group
    // key (0 for none), in reading order. Rare: a time of day reads as the stored day.
    std::vector<std::pair<std::int32_t, std::int32_t>> mean_keys_as_written;
};

// The lines the point's block holds in the time series after its node line: its readings, or
// with -mittel its means.
inline std::int64_t time_series_lines(const MeasuringPoint& point) {
    return point.means.averaged ? point.means.groups : point.reading_count;
}

// Large blocks from which the readings are handed out; nothing is freed until the table goes.
struct ReadingArena {
    struct FreeBlock {
        void operator()(std::byte* block) const;
    };
    std::vector<std::unique_ptr<std::byte[], FreeBlock>> blocks;
    std::byte* next = nullptr;
    std::size_t left = 0;
};

// The first entry of each name. Every line of a file whose points interleave asks it, so it is
// open addressing over slots at most half full, with the names kept together apart from the
// points: a lookup touches a slot and a name, little memory.
struct NameIndex {
    struct Slot {
        std::uint64_t name_start = 0;  // in `names`
        std::uint32_t name_length = 0;
        std::uint32_t tag = 0;    // the hash's high half: most other names differ here already
        std::int32_t index = -1;  // the entry; -1 for a free slot
    };
    std::vector<Slot> slots;  // a power of two in number, or none
    std::string names;        // every name indexed, one after the other
    std::size_t count = 0;
};

struct MeasuringPointTable {
    LargeVector<MeasuringPoint> points;  // in creation order; names may repeat
    NameIndex first_index_by_name;
    ReadingArena arena;  // the points' reading spans point into it; empty when only counted
    // Value fields that held text but no number (empty fields are not counted).
    std::uint64_t skipped_values = 0;
    // A point's lines are interrupted by another point's somewhere (the row layout): its readings
    // are not in one stretch of the file.
    bool interleaved = false;
    // The first two different names of the readings file that are one name when cut to 39
    // characters, as written, in file order; the run writes nothing then.
    struct NameClash {
        std::string earlier;
        std::string later;
    };
    std::optional<NameClash> name_clash;
    // The first value field that held text but no number, in file order: its point's name (as
    // written), its date and its text, as given (a quoted field unquoted).
    struct SkippedValue {
        std::string name;
        std::string date;
        std::string text;
    };
    std::optional<SkippedValue> first_skipped_value;
    // A short line ended the data while more lines followed.
    std::optional<EarlyEnd> early_end;
    // The first line holds no ';' but this other separator (',' or a tab); '\0' otherwise.
    char foreign_separator = '\0';
    // The first line, passed over as the header, reads as a line of data would.
    bool header_looks_like_data = false;
    // What each reading takes in the time series, which the count adds up in text_bytes: set
    // before the readings are counted; none counts nothing.
    ReadingRoom reading_room;
    // The missing-value codes the readings are read with: set before they are read, and asked
    // by the writing pass, which reads counted readings again the same way.
    MissingCodes missing_codes;
    MissingValuesFound missing_values;
    ThousandsFound thousands;  // values written with thousands points
    // -mittel: set before the readings are counted; the count then lays out the points' means.
    MeanPeriod mean_period = MeanPeriod::kNone;
    // The sums of the count's groups that need a wide one.
    WideSums wide_sums;
    // The groups of the points whose dates go back, held while they are counted.
    std::vector<std::unique_ptr<HeldGroups>> held_means;
    // The first reading whose date is no readable day, with -mittel: its point's name and its
    // date, as written.
    struct UnreadableDate {
        std::string name;
        std::string date;
    };
    std::optional<UnreadableDate> first_unreadable_date;

    MeasuringPointTable() = default;
    MeasuringPointTable(const MeasuringPointTable&) = delete;
    MeasuringPointTable& operator=(const MeasuringPointTable&) = delete;
    MeasuringPointTable(MeasuringPointTable&&) = default;
    MeasuringPointTable& operator=(MeasuringPointTable&&) = default;
};

MeasuringPoint& create_measuring_point(MeasuringPointTable& table, std::string_view name);
// Appends a reading to `point`, an entry of `table`; a date text is cut to 10 characters.
void append_reading(MeasuringPointTable& table, MeasuringPoint& point, std::string_view date_text,
                    double value);
// The first entry with exactly this name, or nullptr.
MeasuringPoint* find_measuring_point(MeasuringPointTable& table, std::string_view name);
// The index of the first entry with exactly this name, or -1.
std::int32_t index_of_point(const MeasuringPointTable& table, std::string_view name);
// Whether two names are the same text. Most names have 8 to 16 characters: two overlapping
// 8-byte words each, compared in registers, where a library call per line would cost more than
// the comparison in a file sorted by date.
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() < sizeof(std::uint64_t) || a.size() > 2 * sizeof(std::uint64_t)) return a == b;
    const auto word_at = [](std::string_view text, std::size_t at) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        return word;
    };
    const std::size_t last = a.size() - sizeof(std::uint64_t);
    return ((word_at(a, 0) ^ word_at(b, 0)) | (word_at(a, last) ^ word_at(b, last))) == 0;
}
// Of `point_count` points, the one whose turn comes after `previous` (-1: none yet), as in a file
// sorted by date, where the points follow each other in the same order on every date: the next
// one, or the first after the last.
inline std::size_t point_in_turn(std::size_t point_count, std::int32_t previous) {
    const auto next = static_cast<std::size_t>(previous + 1);
    return next < point_count ? next : 0;
}
// The same where each name has one entry, tried first at the point in turn after `previous`.
inline std::int32_t point_after(const MeasuringPointTable& table, std::string_view name,
                                std::int32_t previous) {
    const std::size_t guess = point_in_turn(table.points.size(), previous);
    if (guess < table.points.size() && same_name(table.points[guess].name, name)) {
        return static_cast<std::int32_t>(guess);
    }
    return index_of_point(table, name);
}
// A name without the blanks and tabs at its ends: names that differ only there are two points,
// but most likely meant as one.
inline std::string_view without_blank_ends(std::string_view name) {
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return name.substr(first, name.find_last_not_of(" \t") + 1 - first);
}

// The point's name as the readings file writes it.
inline std::string_view written_name(const MeasuringPoint& point) {
    return point.written_name.empty() ? std::string_view(point.name) : point.written_name;
}
// Notes `written`, a name whose stored form names `point`, when it differs from the point's own
// written name; only the first such pair of a run is kept.
void note_name_clash(MeasuringPointTable& table, const MeasuringPoint& point,
                     std::string_view written);
void release_table(MeasuringPointTable& table);

// Notes a reading of `point` whose date the file writes as `written_date`: whether it was cut.
inline void note_written_date(MeasuringPoint& point, std::string_view written_date) {
    if (written_date.size() <= kMaxDateLength) [[likely]]
        return;
    if (point.dates_cut++ == 0) point.first_cut_date.assign(written_date);
}

// The date text of a slot, up to its first NUL.
std::string_view date_text(const DateSlot& slot);
// A date as a slot would keep it: at most 10 characters, up to its first NUL. Runs for every
// reading written: a date of 8 characters or more is looked at as two overlapping 8-byte words,
// since a NUL in it is rare.
inline std::string_view stored_date(std::string_view date) {
    date = date.substr(0, kMaxDateLength);
    if (date.size() >= sizeof(std::uint64_t)) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
        const auto has_zero_byte = [](std::uint64_t word) {
            return ((word - kOnes) & ~word & kHighBits) != 0;
        };
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::memcpy(&first, date.data(), sizeof first);
        std::memcpy(&last, date.data() + date.size() - sizeof last, sizeof last);
        if (!has_zero_byte(first) && !has_zero_byte(last)) return date;
    }
    std::size_t length = 0;
    while (length < date.size() && date[length] != '\0')
        ++length;
    return date.substr(0, length);
}
// Copies a stored date to `to`, which has room for kMaxDateLength characters; its length. Most
// dates have 8 to 10 characters: two overlapping fixed-size moves, where a move of any length
// would start up slowly for every reading written.
inline std::size_t copy_stored_date(std::string_view date, char* to) {
    date = date.substr(0, kMaxDateLength);  // a stored date has no more
    if (date.size() >= sizeof(std::uint64_t)) {
        const std::size_t rest = date.size() - sizeof(std::uint64_t);
        std::memcpy(to, date.data(), sizeof(std::uint64_t));
        std::memcpy(to + rest, date.data() + rest, sizeof(std::uint64_t));
    } else {
        std::copy(date.begin(), date.end(), to);
    }
    return date.size();
}

// Reading k of a point, 0 <= k < number of readings appended (slow: for tests and reports).
std::string_view reading_date(const MeasuringPoint& point, std::int32_t k);
double reading_value(const MeasuringPoint& point, std::int32_t k);

}  // namespace knotpeg
