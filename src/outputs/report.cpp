// The assignment report: one ';'-separated line per measuring point, for a spreadsheet with
// German settings (decimal comma), CR LF line ends.
#include "knotpeg/outputs/report.hpp"

#include <algorithm>
#include <string>

#include "knotpeg/core/character_sets.hpp"
#include "knotpeg/core/point_status.hpp"
#include "knotpeg/network/geometry.hpp"
#include "knotpeg/outputs/number_format.hpp"
#include "knotpeg/outputs/time_series.hpp"

namespace knotpeg {

bool write_report(const ShownRun& run, File file) {
    const MeasuringPointTable& table = run.table;
    std::string out;
    // A spreadsheet reads a CSV file without a byte order mark in the system's code page: names in
    // UTF-8 with a letter beyond ASCII need the mark to show as written.
    const auto utf8 = [](const MeasuringPoint& point) { return is_utf8(point.name); };
    const auto beyond = [](const MeasuringPoint& point) { return beyond_ascii(point.name); };
    if (std::all_of(table.points.begin(), table.points.end(), utf8) &&
        std::any_of(table.points.begin(), table.points.end(), beyond)) {
        out = "\xEF\xBB\xBF";
    }
    // With -mittel, the lines written for each point follow its readings.
    const bool averaged = table.mean_period != MeanPeriod::kNone;
    out += averaged ? "Messstelle;Rechtswert;Hochwert;Messwerte;Mittel;"
                    : "Messstelle;Rechtswert;Hochwert;Messwerte;";
    out +=
        "Knoten;Abstand;Status;Erstes Datum;Letztes Datum;Minimum;Maximum;Auffaelligkeiten;"
        "Hinweis\r\n";
    for (std::size_t index = 0; index < table.points.size(); ++index) {
        const MeasuringPoint& point = table.points[index];
        const PointState state = point_state(point);
        const PointStatus status = state.status;
        const bool has_place = located(point);
        // A point without master data keeps the first node only nominally: nothing to show.
        const bool has_node = state.has_node();
        out.append(point.name);
        out.push_back(';');
        if (has_place) append_two_decimals_with_comma(out, point.x);
        out.push_back(';');
        if (has_place) append_two_decimals_with_comma(out, point.y);
        out.push_back(';');
        append_chars(out, point.reading_count);
        out.push_back(';');
        if (averaged) {
            if (has_statistics(run.statistics, index)) {  // written
                append_chars(out, time_series_lines(point));
            }
            out.push_back(';');
        }
        if (has_node) append_chars(out, written_node_number(point, run.node_offset));
        out.push_back(';');
        if (has_node) append_two_decimals_with_comma(out, distance_to_node(point, run.nodes));
        out.push_back(';');
        out.append(look_of(status).word);
        out.push_back(';');
        if (has_statistics(run.statistics, index)) {
            const DateSpan& dates = run.statistics.dates.spans[index];
            const ValueRange& values = run.statistics.values[index];
            out.append(dates.first_date());
            out.push_back(';');
            out.append(dates.last_date());
            out.push_back(';');
            append_two_decimals_with_comma(out, values.lowest);
            out.push_back(';');
            append_two_decimals_with_comma(out, values.highest);
            out.push_back(';');
            out.append(point_flags(run.statistics, table, index));
            out.push_back(';');
        } else {
            out.append(";;;;;");
        }
        out.append(hint_text(run.hints, index));
        out.append("\r\n");
    }
    const bool written = write_all(file.get(), out);
    return close_file(file) && written;
}

}  // namespace knotpeg
