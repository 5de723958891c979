// The table of measuring points that every stage of a run works on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace knotpeg {

inline constexpr std::size_t kDateSlotSize = 11;
inline constexpr std::size_t kMaxDateLength = kDateSlotSize - 1;

// A date text of at most 10 characters, NUL-padded; written out up to its first NUL.
using DateSlot = std::array<char, kDateSlotSize>;

struct MeasuringPoint {
    std::string name;
    std::int32_t reading_count = 0;  // -1 once the distance limit has taken the point out
    std::vector<DateSlot> dates;     // one slot per reading, in file order
    std::vector<double> values;      // one value per reading, in file order
    double x = -1.0;
    double y = -1.0;
    std::int32_t node_number = -1;
    std::int32_t node_index = -1;
    char kind_char = '\0';
    std::int16_t has_master_data = 0;
};

struct MeasuringPointTable {
    std::vector<MeasuringPoint> points;  // in creation order; names may repeat
    // First entry for each name, so that lookups stay fast on large tables.
    std::unordered_map<std::string, std::int32_t> first_index_by_name;
};

MeasuringPoint& create_measuring_point(MeasuringPointTable& table, std::string_view name);
void append_reading(MeasuringPoint& point, std::string_view date_text, double value);
// The first entry with exactly this name, or nullptr.
MeasuringPoint* find_measuring_point(MeasuringPointTable& table, std::string_view name);
void release_table(MeasuringPointTable& table);

// The date text of a slot, up to its first NUL.
std::string_view date_text(const DateSlot& slot);

}  // namespace knotpeg
