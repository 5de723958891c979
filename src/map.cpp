// The map of the assignment: a self-contained SVG with the nodes, every located measuring point
// coloured by its status, a line to its node, a legend and a scale bar.
#include "knotpeg/map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "knotpeg/geometry.hpp"
#include "knotpeg/number_format.hpp"
#include "knotpeg/output.hpp"
#include "knotpeg/point_status.hpp"

namespace knotpeg {

namespace {

constexpr double kWidth = 1000.0;  // drawing area in pixels, without the legend
constexpr double kHeight = 800.0;
constexpr std::size_t kMaxNodesDrawn = 50000;
// The view stays within these coordinates, so that its extent and scale stay finite.
constexpr double kFarthestCoordinate = 1e300;
// Pixel positions of points far outside the view are cut to this, so that every number written
// is finite.
constexpr double kFarthestPixel = 1e9;
constexpr double kLongestFullScaleBar = 1e15;
// Up to this many located points, each has its name beside it, so that a printout reads without
// tooltips; above it, the names would cover the map.
constexpr std::size_t kMostNamedPoints = 200;

struct View {
    Box box;
    double scale = 1.0;  // pixels per coordinate unit, the same on both axes
    double offset_x = 0.0, offset_y = 0.0;

    void include(double x, double y) {
        if (std::isfinite(x) && std::isfinite(y)) box.include(x, y);
    }
    bool contains(double x, double y) const { return box.contains(x, y); }
    // Adds a margin and fits the box into the drawing area with equal scale on both axes.
    void fit() {
        if (box.empty()) box = Box{0.0, 1.0, 0.0, 1.0};
        for (double* bound : {&box.min_x, &box.max_x, &box.min_y, &box.max_y})
            *bound = std::clamp(*bound, -kFarthestCoordinate, kFarthestCoordinate);
        box.enlarge(std::max({box.width() * 0.05, box.height() * 0.05, 1.0}));
        scale = std::min(kWidth / box.width(), kHeight / box.height());
        offset_x = (kWidth - box.width() * scale) / 2;
        offset_y = (kHeight - box.height() * scale) / 2;
    }
    double px(double x) const { return offset_x + (x - box.min_x) * scale; }
    double py(double y) const { return kHeight - offset_y - (y - box.min_y) * scale; }
};

// A pixel position with one decimal.
void append_pixel(std::string& out, double value) {
    const double finite =
        std::isnan(value) ? 0.0 : std::clamp(value, -kFarthestPixel, kFarthestPixel);
    append_chars(out, std::round(finite * 10) / 10, std::chars_format::fixed, 1);
}

// Names come from files in any encoding: valid UTF-8 stays, other bytes are read as Latin-1,
// and characters XML does not allow become U+FFFD.
void append_xml_text(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int length = 0;
        if (byte >= 0xC2 && byte <= 0xDF) length = 2;
        if (byte >= 0xE0 && byte <= 0xEF) length = 3;
        if (byte >= 0xF0 && byte <= 0xF4) length = 4;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (valid) {  // also refuse overlong and surrogate forms of the 3- and 4-byte kinds
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second >= 0xA0) ||
                (byte == 0xF0 && second < 0x90) || (byte == 0xF4 && second >= 0x90)) {
                valid = false;
            }
        }
        if (valid) {
            out.append(text.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
            continue;
        }
        switch (byte) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            case '\'':
                out.append("&apos;");
                break;
            default:
                if (byte < 0x20 && byte != '\t') {
                    out.append("\xEF\xBF\xBD");
                } else if (byte < 0x80) {
                    out.push_back(static_cast<char>(byte));
                } else if (byte < 0xA0) {
                    out.append("\xEF\xBF\xBD");  // C1 controls are not text
                } else {
                    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
                    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
                }
        }
        ++i;
    }
}

// A round length (1, 2 or 5 times a power of ten) not above `target`.
double round_length_below(double target) {
    const double power = std::pow(10.0, std::floor(std::log10(target)));
    for (const double step : {5.0, 2.0, 1.0}) {
        if (step * power <= target) return step * power;
    }
    return power;
}

// The view: every located point and its node, or, without any, the whole network.
View fit_view(const MeasuringPointTable& table, const NodeList& nodes) {
    View view;
    for (const MeasuringPoint& point : table.points) {
        if (!located(point)) continue;
        view.include(point.x, point.y);
        if (point.node_index >= 0) {
            const auto i = static_cast<std::size_t>(point.node_index);
            view.include(nodes.node_x[i], nodes.node_y[i]);
        }
    }
    if (view.box.empty()) {
        for (std::int32_t i = 0; i < nodes.node_count; ++i)
            view.include(nodes.node_x[i], nodes.node_y[i]);
    }
    view.fit();
    return view;
}

struct NodeSample {
    std::size_t in_view = 0;
    std::size_t every = 1;  // every k-th node in view is drawn
    std::size_t drawn = 0;
};

// A round length near a fifth of the drawing's width.
double scale_bar_length(const View& view) {
    return round_length_below((kWidth / view.scale) / 5);
}

// A coordinate as the ticks write it: in full up to the largest real coordinates, with a
// decimal comma where the step needs decimals.
void append_coordinate(std::string& out, double value, double step) {
    if (!std::isfinite(value) || std::fabs(value) >= kLongestFullScaleBar) {
        append_chars(out, value, std::chars_format::scientific, 3);
        return;
    }
    const int decimals =
        step >= 1.0 ? 0 : std::min(6, static_cast<int>(-std::floor(std::log10(step))));
    const std::size_t start = out.size();
    append_chars(out, value == 0.0 ? 0.0 : value, std::chars_format::fixed, decimals);
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '.', ',');
}

// Round coordinates along the lower and the left edge of the drawing, about every 150 pixels.
void append_ticks(std::string& out, const View& view) {
    const double step = round_length_below(150.0 / view.scale);
    if (!(step > 0.0) || !std::isfinite(step)) return;
    out.append("<g font-size=\"10\" fill=\"#444444\" stroke=\"#444444\" stroke-width=\"1\">\n");
    constexpr int kMostTicks = 20;
    const double first_x = std::ceil(view.box.min_x / step) * step;
    for (int k = 0; k < kMostTicks; ++k) {
        const double x = first_x + k * step;
        if (!(x <= view.box.max_x)) break;
        const double px = view.px(x);
        if (!std::isfinite(x) || px < 0.0 || px > kWidth) continue;
        out.append("<line x1=\"");
        append_pixel(out, px);
        out.append("\" y1=\"800\" x2=\"");
        append_pixel(out, px);
        out.append("\" y2=\"792\"/><text stroke=\"none\" text-anchor=\"middle\" x=\"");
        append_pixel(out, px);
        out.append("\" y=\"788\">");
        append_coordinate(out, x, step);
        out.append("</text>\n");
    }
    const double first_y = std::ceil(view.box.min_y / step) * step;
    for (int k = 0; k < kMostTicks; ++k) {
        const double y = first_y + k * step;
        if (!(y <= view.box.max_y)) break;
        const double py = view.py(y);
        if (!std::isfinite(y) || py < 0.0 || py > kHeight) continue;
        out.append("<line x1=\"0\" y1=\"");
        append_pixel(out, py);
        out.append("\" x2=\"8\" y2=\"");
        append_pixel(out, py);
        out.append("\"/><text stroke=\"none\" x=\"11\" y=\"");
        append_pixel(out, py + 3);
        out.append("\">");
        append_coordinate(out, y, step);
        out.append("</text>\n");
    }
    out.append("</g>\n");
}

// Scales to its page (a browser window, one A4 landscape page when printed).
void append_header(std::string& out) {
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out.append(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\" viewBox=\"0 0 "
        "1000 950\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n");
    out.append("<title>knotpeg: Zuordnung der Messstellen zu Netzknoten</title>\n");
    out.append("<rect width=\"1000\" height=\"950\" fill=\"#ffffff\"/>\n");
}

// One path of dots, every k-th node in view in file order when there are too many.
NodeSample append_nodes(std::string& out, const NodeList& nodes, const View& view) {
    NodeSample sample;
    for (std::int32_t i = 0; i < nodes.node_count; ++i) {
        sample.in_view += view.contains(nodes.node_x[i], nodes.node_y[i]) ? 1 : 0;
    }
    sample.every = std::max<std::size_t>((sample.in_view + kMaxNodesDrawn - 1) / kMaxNodesDrawn, 1);
    out.append(
        "<path fill=\"none\" stroke=\"#9e9e9e\" stroke-width=\"3\" stroke-linecap=\"round\" d=\"");
    for (std::int32_t i = 0, seen = 0; i < nodes.node_count; ++i) {
        if (!view.contains(nodes.node_x[i], nodes.node_y[i])) continue;
        if (static_cast<std::size_t>(seen++) % sample.every != 0) continue;
        out.push_back('M');
        append_pixel(out, view.px(nodes.node_x[i]));
        out.push_back(' ');
        append_pixel(out, view.py(nodes.node_y[i]));
        out.append("h0");
        ++sample.drawn;
    }
    out.append("\"/>\n");
    return sample;
}

// A line from each located point to its node.
void append_assignment_lines(std::string& out, const MeasuringPointTable& table,
                             const NodeList& nodes, const View& view) {
    out.append("<g stroke=\"#424242\" stroke-width=\"0.7\">\n");
    for (const MeasuringPoint& point : table.points) {
        if (!located(point) || point.node_index < 0) continue;
        const auto i = static_cast<std::size_t>(point.node_index);
        if (!std::isfinite(nodes.node_x[i]) || !std::isfinite(nodes.node_y[i])) continue;
        out.append("<line x1=\"");
        append_pixel(out, view.px(point.x));
        out.append("\" y1=\"");
        append_pixel(out, view.py(point.y));
        out.append("\" x2=\"");
        append_pixel(out, view.px(nodes.node_x[i]));
        out.append("\" y2=\"");
        append_pixel(out, view.py(nodes.node_y[i]));
        out.append("\"/>\n");
    }
    out.append("</g>\n");
}

// Each located point as a circle in its status colour, with its name and node as a tooltip, and
// its name beside it when there are few; the number of points of each status.
std::array<std::size_t, kStatusCount> append_points(std::string& out,
                                                    const MeasuringPointTable& table,
                                                    const NodeList& nodes, const View& view,
                                                    std::int32_t node_offset) {
    std::array<std::size_t, kStatusCount> counts{};
    for (const MeasuringPoint& point : table.points)
        ++counts[static_cast<std::size_t>(point_state(point).status)];
    // Many points get smaller circles, so that the mesh between them stays visible.
    const std::size_t located_points =
        table.points.size() - counts[static_cast<std::size_t>(PointStatus::kNoMasterData)];
    const char* const point_circle =
        located_points > 1000 ? "<circle r=\"3\" cx=\"" : "<circle r=\"5\" cx=\"";
    out.append("<g stroke=\"#000000\" stroke-width=\"0.8\">\n");
    for (const MeasuringPoint& point : table.points) {
        const PointStatus status = point_state(point).status;
        if (status == PointStatus::kNoMasterData) continue;
        out.append(point_circle);
        append_pixel(out, view.px(point.x));
        out.append("\" cy=\"");
        append_pixel(out, view.py(point.y));
        out.append("\" fill=\"");
        out.append(look_of(status).colour);
        out.append("\"><title>");
        append_xml_text(out, point.name);
        if (status != PointStatus::kNoNode) {
            out.append(" \xE2\x80\x93 Knoten ");
            append_chars(out, written_node_number(point, node_offset));
            out.append(", Abstand ");
            const double distance = distance_to_node(point, nodes);
            if (std::isfinite(distance)) {
                append_two_decimals_with_comma(out, distance);
            } else {
                out.append("unendlich");
            }
        }
        out.append(" (");
        out.append(look_of(status).word);
        out.append(")</title></circle>\n");
    }
    out.append("</g>\n");
    if (located_points <= kMostNamedPoints) {
        out.append("<g font-size=\"11\" fill=\"#222222\">\n");
        for (const MeasuringPoint& point : table.points) {
            if (!located(point)) continue;
            // Near the right edge, the name stands to the left of its point.
            const double px = view.px(point.x);
            const bool at_right_edge = px > kWidth - 150;
            out.append(at_right_edge ? "<text text-anchor=\"end\" x=\"" : "<text x=\"");
            append_pixel(out, at_right_edge ? px - 7 : px + 7);
            out.append("\" y=\"");
            append_pixel(out, view.py(point.y) - 6);
            out.append("\">");
            append_xml_text(out, point.name);
            out.append("</text>\n");
        }
        out.append("</g>\n");
    }
    return counts;
}

// Beside each node that carries several written points (nested wells, shown as one dot), their
// number.
void append_shared_nodes(std::string& out, const MeasuringPointTable& table, const NodeList& nodes,
                         const PointHints& hints, const View& view) {
    std::vector<bool> marked(static_cast<std::size_t>(nodes.node_count));
    out.append("<g font-size=\"12\" font-weight=\"bold\" fill=\"#000000\">\n");
    for (std::size_t p = 0; p < table.points.size(); ++p) {
        if (hints.points_on_node[p] < 2) continue;
        const auto i = static_cast<std::size_t>(table.points[p].node_index);
        if (marked[i] || !std::isfinite(nodes.node_x[i]) || !std::isfinite(nodes.node_y[i])) {
            continue;
        }
        marked[i] = true;
        out.append("<text x=\"");
        append_pixel(out, view.px(nodes.node_x[i]) + 7);
        out.append("\" y=\"");
        append_pixel(out, view.py(nodes.node_y[i]) + 14);
        out.append("\">");
        append_chars(out, hints.points_on_node[p]);
        out.append("\xC3\x97</text>\n");  // the multiplication sign
    }
    out.append("</g>\n");
}

// Below the drawing: each status with its colour and count, the number of nodes shown.
void append_legend(std::string& out, const std::array<std::size_t, kStatusCount>& counts,
                   const NodeSample& sample) {
    out.append("<line x1=\"0\" y1=\"800\" x2=\"1000\" y2=\"800\" stroke=\"#9e9e9e\"/>\n");
    for (std::size_t s = 0; s < kStatusCount; ++s) {
        const double x = 20.0 + 330.0 * static_cast<double>(s % 3);
        const double y = 828.0 + 24.0 * static_cast<double>(s / 3);
        out.append("<circle r=\"5\" cx=\"");
        append_pixel(out, x);
        out.append("\" cy=\"");
        append_pixel(out, y - 4);
        out.append("\" fill=\"");
        out.append(kStatusLooks[s].colour);
        out.append("\" stroke=\"#000000\" stroke-width=\"0.8\"/><text x=\"");
        append_pixel(out, x + 12);
        out.append("\" y=\"");
        append_pixel(out, y);
        out.append("\">");
        out.append(kStatusLooks[s].word);
        out.append(": ");
        append_chars(out, counts[s]);
        out.append(kStatusLooks[s].status == PointStatus::kNoMasterData ? " (nicht auf der Karte)"
                                                                        : "");
        out.append("</text>\n");
    }
    out.append("<text x=\"20\" y=\"905\">Knoten im Bild: ");
    append_chars(out, sample.in_view);
    if (sample.drawn < sample.in_view) {
        out.append(", davon jeder ");
        append_chars(out, sample.every);
        out.append(". gezeigt (");
        append_chars(out, sample.drawn);
        out.append(")");
    }
    out.append("</text>\n");
}

void append_scale_bar(std::string& out, const View& view) {
    const double bar = scale_bar_length(view);
    out.append("<g stroke=\"#000000\" stroke-width=\"2\"><line x1=\"700\" y1=\"880\" x2=\"");
    append_pixel(out, 700 + bar * view.scale);
    out.append("\" y2=\"880\"/><line x1=\"700\" y1=\"874\" x2=\"700\" y2=\"886\"/><line x1=\"");
    append_pixel(out, 700 + bar * view.scale);
    out.append("\" y1=\"874\" x2=\"");
    append_pixel(out, 700 + bar * view.scale);
    out.append("\" y2=\"886\"/></g>\n<text x=\"700\" y=\"905\">");
    // Written out in full up to the largest lengths real coordinates have.
    append_chars(
        out, bar,
        bar < kLongestFullScaleBar ? std::chars_format::fixed : std::chars_format::scientific);
    out.append(" (Einheit der Koordinaten)</text>\n");
}

}  // namespace

bool write_map(const MeasuringPointTable& table, const NodeList& nodes, const PointHints& hints,
               std::int32_t node_offset, File file) {
    const View view = fit_view(table, nodes);
    std::string out;
    out.reserve(64 * 1024);
    append_header(out);
    const NodeSample sample = append_nodes(out, nodes, view);
    append_ticks(out, view);
    append_assignment_lines(out, table, nodes, view);
    const auto counts = append_points(out, table, nodes, view, node_offset);
    append_shared_nodes(out, table, nodes, hints, view);
    append_legend(out, counts, sample);
    append_scale_bar(out, view);
    out.append("</svg>\n");
    const bool written = write_all(file.get(), out);
    return close_file(file) && written;
}

}  // namespace knotpeg
