// The assignment report: one ';'-separated line per measuring point, for a spreadsheet with
// German settings (decimal comma), CR LF line ends.
#include "knotpeg/report.hpp"

#include <string>

#include "knotpeg/geometry.hpp"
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
        const bool has_place = located(point);
        // A point without master data keeps the first node only nominally: nothing to show.
        const bool has_node = has_place && status != PointStatus::kNoNode;
        out.append(point.name);
        out.push_back(';');
        if (has_place) append_two_decimals_with_comma(out, point.x);
        out.push_back(';');
        if (has_place) append_two_decimals_with_comma(out, point.y);
        out.push_back(';');
        append_chars(out, point.reading_count);
        out.push_back(';');
        if (has_node) append_chars(out, written_node_number(point, node_offset));
        out.push_back(';');
        if (has_node) append_two_decimals_with_comma(out, distance_to_node(point, nodes));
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
