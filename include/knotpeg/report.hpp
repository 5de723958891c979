// What happened to each measuring point: the assignment report (-prot) and the map (-karte).
#pragma once

#include <cstdio>
#include <string_view>

#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/network.hpp"
#include "knotpeg/run.hpp"

namespace knotpeg {

// In the order in which they take precedence when several apply.
enum class PointStatus { kNoMasterData, kNoNode, kTooFar, kNoReadings, kNodeZero, kOk };
inline constexpr int kStatusCount = 6;

PointStatus point_status(const MeasuringPoint& point);
std::string_view status_word(PointStatus status);
// Readings as stored, also for a point the distance limit took out.
std::int32_t stored_reading_count(const MeasuringPoint& point);
// The node number as written to the outputs: node_number + node_offset, wrapping.
std::int32_t written_node_number(const MeasuringPoint& point, const RunSettings& settings);

// Both write the whole file and close it; false when anything could not be written.
bool write_report(const MeasuringPointTable& table, const NodeList& nodes,
                  const RunSettings& settings, std::FILE* file);
bool write_map(const MeasuringPointTable& table, const NodeList& nodes, const RunSettings& settings,
               std::FILE* file);

}  // namespace knotpeg
