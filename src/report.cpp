// The assignment report: one ';'-separated line per measuring point, for a spreadsheet with
// German settings (decimal comma), CR LF line ends.
#include "knotpeg/report.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "knotpeg/output.hpp"

namespace knotpeg {

namespace {

constexpr std::array<std::string_view, kStatusCount> kStatusWords = {
    "keine Stammdaten", "kein Knoten", "zu weit", "keine Messwerte", "Knoten 0", "ok"};

void append_decimal_comma(std::string& out, double value) {
    const std::size_t start = out.size();
    append_two_decimals(out, value);
    const std::size_t point = out.find('.', start);
    if (point != std::string::npos) out[point] = ',';
}

void append_integer(std::string& out, std::int64_t value) {
    std::array<char, 24> text{};
    out.append(text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr);
}

}  // namespace

PointStatus point_status(const MeasuringPoint& point) {
    if (point.has_master_data != 1) return PointStatus::kNoMasterData;
    if (point.node_index < 0) return PointStatus::kNoNode;
    if (point.reading_count < 0) return PointStatus::kTooFar;
    if (point.reading_count == 0) return PointStatus::kNoReadings;
    if (point.node_number == 0) return PointStatus::kNodeZero;
    return PointStatus::kOk;
}

std::string_view status_word(PointStatus status) {
    return kStatusWords[static_cast<int>(status)];
}

std::int32_t stored_reading_count(const MeasuringPoint& point) {
    std::int32_t count = 0;
    for (const ReadingSpan& span : point.readings)
        count += span.count;
    return count;
}

std::int32_t written_node_number(const MeasuringPoint& point, const RunSettings& settings) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(point.node_number) +
                                     static_cast<std::uint32_t>(settings.node_offset));
}

bool write_report(const MeasuringPointTable& table, const NodeList& nodes,
                  const RunSettings& settings, std::FILE* file) {
    std::string out = "Messstelle;Rechtswert;Hochwert;Messwerte;Knoten;Abstand;Status\r\n";
    for (const MeasuringPoint& point : table.points) {
        const bool located = point.has_master_data == 1;
        const bool has_node = point.node_index >= 0;
        out.append(point.name);
        out.push_back(';');
        if (located) append_decimal_comma(out, point.x);
        out.push_back(';');
        if (located) append_decimal_comma(out, point.y);
        out.push_back(';');
        append_integer(out, stored_reading_count(point));
        out.push_back(';');
        // A point without master data keeps the first node only nominally: nothing to show.
        if (located && has_node) append_integer(out, written_node_number(point, settings));
        out.push_back(';');
        if (located && has_node) {
            const auto i = static_cast<std::size_t>(point.node_index);
            append_decimal_comma(out, std::sqrt(squared_distance(point.x, point.y, nodes.node_x[i],
                                                                 nodes.node_y[i])));
        }
        out.push_back(';');
        out.append(status_word(point_status(point)));
        out.append("\r\n");
    }
    const bool written = write_all(file, out);
    return std::fclose(file) == 0 && written;
}

}  // namespace knotpeg
