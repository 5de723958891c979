/*
 * Stores measuring points in order of creation and finds them by name through a map of indices,
 * which stay right when the point storage grows and moves. Creating a point enters it in both, and
 * releasing the table empties both.
 */
#include "knotpeg/measuring_point_table.hpp"

#include <algorithm>
#include <cstring>

namespace knotpeg {

MeasuringPoint& create_measuring_point(MeasuringPointTable& table, std::string_view name) {
    const auto index = static_cast<std::int32_t>(table.points.size());
    MeasuringPoint& point = table.points.emplace_back();
    point.name.assign(name);
    // A repeated name keeps its first index, so lookups never reach the later point.
    table.first_index_by_name.try_emplace(point.name, index);
    return point;
}

void append_reading(MeasuringPoint& point, std::string_view date, double value) {
    DateSlot& slot = point.dates.emplace_back();  // value-initialised: all NUL
    std::memcpy(slot.data(), date.data(), std::min(date.size(), kMaxDateLength));
    point.values.push_back(value);
    ++point.reading_count;
}

MeasuringPoint* find_measuring_point(MeasuringPointTable& table, std::string_view name) {
    const auto found = table.first_index_by_name.find(std::string(name));
    if (found == table.first_index_by_name.end()) return nullptr;
    return &table.points[static_cast<std::size_t>(found->second)];
}

void release_table(MeasuringPointTable& table) {
    // Clearing alone would keep the capacity allocated.
    table.points.clear();
    table.points.shrink_to_fit();
    table.first_index_by_name.clear();
}

std::string_view date_text(const DateSlot& slot) {
    // A date that fills its slot has no NUL, and the slot's size then ends it.
    const auto* nul = static_cast<const char*>(std::memchr(slot.data(), '\0', slot.size()));
    return {slot.data(),
            nul != nullptr ? static_cast<std::size_t>(nul - slot.data()) : slot.size()};
}

}  // namespace knotpeg
