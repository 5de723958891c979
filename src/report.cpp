// The assignment report: one ';'-separated line per measuring point, for a spreadsheet with
// German settings (decimal comma), CR LF line ends.
#include "knotpeg/report.hpp"

#include <cmath>
#include <string>

#include "knotpeg/assignment.hpp"
#include "knotpeg/number_format.hpp"
#include "knotpeg/output.hpp"
#include "knotpeg/point_status.hpp"

namespace knotpeg {

bool write_report(const MeasuringPointTable& table, const NodeList& nodes, const PointHints& hints,
                  std::int32_t node_offset, File file) {
    std::string out = "Messstelle;Rechtswert;Hochwert;Messwerte;Knoten;Abstand;Status;Hinweis\r\n";
    for (std::size_t index = 0; index < table.points.size(); ++index) {
        const MeasuringPoint& point = table.points[index];
        const PointStatus status = point_state(point).status;
        const bool located = status != PointStatus::kNoMasterData;
        // A point without master data keeps the first node only nominally: nothing to show.
        const bool has_node = located && status != PointStatus::kNoNode;
        out.append(point.name);
        out.push_back(';');
        if (located) append_two_decimals_with_comma(out, point.x);
        out.push_back(';');
        if (located) append_two_decimals_with_comma(out, point.y);
        out.push_back(';');
        append_chars(out, point.reading_count);
        out.push_back(';');
        if (has_node) append_chars(out, written_node_number(point, node_offset));
        out.push_back(';');
        if (has_node) {
            const auto i = static_cast<std::size_t>(point.node_index);
            append_two_decimals_with_comma(
                out,
                std::sqrt(squared_distance(point.x, point.y, nodes.node_x[i], nodes.node_y[i])));
        }
        out.push_back(';');
        out.append(look_of(status).word);
        out.push_back(';');
        out.append(hint_text(hints, index));
        out.append("\r\n");
    }
    const bool written = write_all(file.get(), out);
    return close_file(file) && written;
}

}  // namespace knotpeg
