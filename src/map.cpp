// The map of the assignment: a self-contained SVG with the nodes, every located measuring point
// coloured by its status, a line to its node, a legend and a scale bar.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "knotpeg/output.hpp"
#include "knotpeg/report.hpp"

namespace knotpeg {

namespace {

constexpr double kWidth = 1000.0;  // drawing area in pixels, without the legend
constexpr double kHeight = 800.0;
constexpr std::size_t kMaxNodesDrawn = 50000;

constexpr std::array<const char*, kStatusCount> kStatusColours = {"#9e9e9e", "#c62828", "#ef6c00",
                                                                  "#546e7a", "#8e24aa", "#2e7d32"};

struct View {
    double min_x = HUGE_VAL, max_x = -HUGE_VAL, min_y = HUGE_VAL, max_y = -HUGE_VAL;
    double scale = 1.0;  // pixels per coordinate unit, the same on both axes
    double offset_x = 0.0, offset_y = 0.0;

    void include(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    bool empty() const { return min_x > max_x; }
    bool contains(double x, double y) const {
        return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
    }
    // Adds a margin and fits the box into the drawing area with equal scale on both axes.
    void fit() {
        if (empty()) {
            min_x = min_y = 0.0;
            max_x = max_y = 1.0;
        }
        const double margin = std::max({(max_x - min_x) * 0.05, (max_y - min_y) * 0.05, 1.0});
        min_x -= margin;
        max_x += margin;
        min_y -= margin;
        max_y += margin;
        scale = std::min(kWidth / (max_x - min_x), kHeight / (max_y - min_y));
        offset_x = (kWidth - (max_x - min_x) * scale) / 2;
        offset_y = (kHeight - (max_y - min_y) * scale) / 2;
    }
    double px(double x) const { return offset_x + (x - min_x) * scale; }
    double py(double y) const { return kHeight - offset_y - (y - min_y) * scale; }
};

void append_number(std::string& out, double value) {
    std::array<char, 32> text{};
    const double rounded = std::round(value * 10) / 10;
    out.append(text.data(), std::to_chars(text.data(), text.data() + text.size(), rounded,
                                          std::chars_format::fixed, 1)
                                .ptr);
}

void append_integer(std::string& out, long long value) {
    std::array<char, 24> text{};
    out.append(text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr);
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

// A round length (1, 2 or 5 times a power of ten) near a fifth of the drawing's width.
double scale_bar_length(const View& view) {
    const double target = (kWidth / view.scale) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(target)));
    for (const double step : {5.0, 2.0, 1.0}) {
        if (step * power <= target) return step * power;
    }
    return power;
}

}  // namespace

bool write_map(const MeasuringPointTable& table, const NodeList& nodes, const RunSettings& settings,
               std::FILE* file) {
    View view;
    std::array<std::size_t, kStatusCount> counts{};
    for (const MeasuringPoint& point : table.points) {
        ++counts[static_cast<std::size_t>(point_status(point))];
        if (point.has_master_data != 1) continue;
        view.include(point.x, point.y);
        if (point.node_index >= 0) {
            const auto i = static_cast<std::size_t>(point.node_index);
            view.include(nodes.node_x[i], nodes.node_y[i]);
        }
    }
    if (view.empty()) {
        for (std::int32_t i = 0; i < nodes.node_count; ++i)
            view.include(nodes.node_x[i], nodes.node_y[i]);
    }
    view.fit();

    std::size_t nodes_in_view = 0;
    for (std::int32_t i = 0; i < nodes.node_count; ++i) {
        nodes_in_view += view.contains(nodes.node_x[i], nodes.node_y[i]) ? 1 : 0;
    }
    const std::size_t every = (nodes_in_view + kMaxNodesDrawn - 1) / kMaxNodesDrawn;

    std::string out;
    out.reserve(64 * 1024);
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out.append(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"950\" viewBox=\"0 0 "
        "1000 950\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n");
    out.append("<title>knotpeg: Zuordnung der Messstellen zu Netzknoten</title>\n");
    out.append("<rect width=\"1000\" height=\"950\" fill=\"#ffffff\"/>\n");

    // Nodes: one path of dots, every k-th node in file order when there are too many.
    out.append(
        "<path fill=\"none\" stroke=\"#9e9e9e\" stroke-width=\"3\" stroke-linecap=\"round\" d=\"");
    std::size_t drawn = 0;
    for (std::int32_t i = 0, seen = 0; i < nodes.node_count; ++i) {
        if (!view.contains(nodes.node_x[i], nodes.node_y[i])) continue;
        if (static_cast<std::size_t>(seen++) % std::max<std::size_t>(every, 1) != 0) continue;
        out.push_back('M');
        append_number(out, view.px(nodes.node_x[i]));
        out.push_back(' ');
        append_number(out, view.py(nodes.node_y[i]));
        out.append("h0");
        ++drawn;
    }
    out.append("\"/>\n");

    // Lines from each point to its node, then the points on top.
    out.append("<g stroke=\"#424242\" stroke-width=\"0.7\">\n");
    for (const MeasuringPoint& point : table.points) {
        if (point.has_master_data != 1 || point.node_index < 0) continue;
        const auto i = static_cast<std::size_t>(point.node_index);
        if (!std::isfinite(nodes.node_x[i]) || !std::isfinite(nodes.node_y[i])) continue;
        out.append("<line x1=\"");
        append_number(out, view.px(point.x));
        out.append("\" y1=\"");
        append_number(out, view.py(point.y));
        out.append("\" x2=\"");
        append_number(out, view.px(nodes.node_x[i]));
        out.append("\" y2=\"");
        append_number(out, view.py(nodes.node_y[i]));
        out.append("\"/>\n");
    }
    // Many points get smaller circles, so that the mesh between them stays visible.
    const std::size_t located = table.points.size() - counts[0];
    const char* const point_circle =
        located > 1000 ? "<circle r=\"3\" cx=\"" : "<circle r=\"5\" cx=\"";
    out.append("</g>\n<g stroke=\"#000000\" stroke-width=\"0.8\">\n");
    for (const MeasuringPoint& point : table.points) {
        if (point.has_master_data != 1) continue;
        const PointStatus status = point_status(point);
        out.append(point_circle);
        append_number(out, view.px(point.x));
        out.append("\" cy=\"");
        append_number(out, view.py(point.y));
        out.append("\" fill=\"");
        out.append(kStatusColours[static_cast<std::size_t>(status)]);
        out.append("\"><title>");
        append_xml_text(out, point.name);
        if (point.node_index >= 0) {
            const auto i = static_cast<std::size_t>(point.node_index);
            out.append(" \xE2\x80\x93 Knoten ");
            append_integer(out, written_node_number(point, settings));
            out.append(", Abstand ");
            append_two_decimals(out, std::sqrt(squared_distance(point.x, point.y, nodes.node_x[i],
                                                                nodes.node_y[i])));
        }
        out.append(" (");
        out.append(status_word(status));
        out.append(")</title></circle>\n");
    }
    out.append("</g>\n");

    // Legend and scale bar below the drawing.
    out.append("<line x1=\"0\" y1=\"800\" x2=\"1000\" y2=\"800\" stroke=\"#9e9e9e\"/>\n");
    for (int s = 0; s < kStatusCount; ++s) {
        const double x = 20.0 + 330.0 * (s % 3);
        const double y = 828.0 + 24.0 * (s / 3);
        out.append("<circle r=\"5\" cx=\"");
        append_number(out, x);
        out.append("\" cy=\"");
        append_number(out, y - 4);
        out.append("\" fill=\"");
        out.append(kStatusColours[static_cast<std::size_t>(s)]);
        out.append("\" stroke=\"#000000\" stroke-width=\"0.8\"/><text x=\"");
        append_number(out, x + 12);
        out.append("\" y=\"");
        append_number(out, y);
        out.append("\">");
        out.append(status_word(static_cast<PointStatus>(s)));
        out.append(": ");
        append_integer(out, static_cast<long long>(counts[static_cast<std::size_t>(s)]));
        out.append(s == 0 ? " (nicht auf der Karte)" : "");
        out.append("</text>\n");
    }
    out.append("<text x=\"20\" y=\"905\">Knoten im Bild: ");
    append_integer(out, static_cast<long long>(nodes_in_view));
    if (drawn < nodes_in_view) {
        out.append(", davon jeder ");
        append_integer(out, static_cast<long long>(every));
        out.append(". gezeigt (");
        append_integer(out, static_cast<long long>(drawn));
        out.append(")");
    }
    out.append("</text>\n");
    const double bar = scale_bar_length(view);
    out.append("<g stroke=\"#000000\" stroke-width=\"2\"><line x1=\"700\" y1=\"880\" x2=\"");
    append_number(out, 700 + bar * view.scale);
    out.append("\" y2=\"880\"/><line x1=\"700\" y1=\"874\" x2=\"700\" y2=\"886\"/><line x1=\"");
    append_number(out, 700 + bar * view.scale);
    out.append("\" y1=\"874\" x2=\"");
    append_number(out, 700 + bar * view.scale);
    out.append("\" y2=\"886\"/></g>\n<text x=\"700\" y=\"905\">");
    std::array<char, 32> bar_text{};
    out.append(bar_text.data(), std::to_chars(bar_text.data(), bar_text.data() + bar_text.size(),
                                              bar, std::chars_format::fixed)
                                    .ptr);
    out.append(" (Einheit der Koordinaten)</text>\n</svg>\n");

    const bool written = write_all(file, out);
    return std::fclose(file) == 0 && written;
}

}  // namespace knotpeg
