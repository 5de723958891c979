// The benchmark's inputs, generated in the shapes real data takes: a deep row layout, a wide
// column layout, master data, and three meshes (irregular, refined around wells, degenerate with
// duplicates), with points to assign on each.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace knotpeg::bench {

namespace fs = std::filesystem;

inline constexpr int kRowPoints = 5000;
inline constexpr int kRowReadings = 3650;
inline constexpr int kColumnPoints = 200;
inline constexpr int kColumnRows = 36500;
inline constexpr int kNetworkNodes = 1000000;
inline constexpr int kLargeNetworkNodes = 5000000;
inline constexpr int kHugeNetworkNodes = 10000000;
inline constexpr int kAssignedPoints = 10000;

// "GWM 00042"
std::string point_name(int i);

// With `descending`, each point's dates run from its latest to its earliest.
void generate_row_layout(const fs::path& path, int points = kRowPoints, int readings = kRowReadings,
                         bool descending = false);
inline constexpr int kLoggerPoints = 1000;
inline constexpr int kLoggerDays = 60;
inline constexpr int kLoggerReadingsPerDay = 96;  // every 15 minutes
// Logger readings in the row layout: each point's readings every 15 minutes, dated
// "TT.MM.JJJJ hh:mm", over `days` days of the calendar from 1 March 2024.
void generate_logger_row_layout(const fs::path& path, int points = kLoggerPoints,
                                int days = kLoggerDays);
// The lines of `grouped` taken round-robin: every point's first line in the grouped order, then
// every point's second line, and so on (a file sorted by date).
void generate_interleaved_row_layout(const fs::path& grouped, const fs::path& path);
void generate_column_layout(const fs::path& path);
// Irregular density in UTM-like coordinates: a thin background and clusters of varying spread.
// `with_elements` adds what follows the nodes in a model's file: an element section of two lines
// per node and further sections.
void generate_network(const fs::path& path, int nodes = kNetworkNodes, int decimals = 1,
                      bool with_elements = false);
void generate_master_data(const fs::path& path, int points);
// Refinements around wells, node spacing from 5 cm at the centre to 1 km.
void generate_refined_network(const fs::path& path);
// Four lines of nodes on a 1 m raster, about three on each place, one place with a hundredth.
void generate_line_network(const fs::path& path);

using Points = std::vector<std::pair<double, double>>;
Points irregular_mesh_points();
Points refined_mesh_points();
Points line_mesh_points();

}  // namespace knotpeg::bench
