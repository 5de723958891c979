// The map of the assignment: a self-contained SVG with the nodes, every located measuring point
// coloured by its status, a line to its node, a legend and a scale bar.
#include "knotpeg/outputs/map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "knotpeg/core/character_sets.hpp"
#include "knotpeg/core/point_status.hpp"
#include "knotpeg/network/geometry.hpp"
#include "knotpeg/outputs/number_format.hpp"
#include "knotpeg/outputs/time_series.hpp"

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

// The view: the network's enlarged box and every located point inside it with its node, as the
// check view first shows them (a point far outside would squeeze the network into a corner, and
// is marked at the edge instead); without a network, every located point and its node.
View fit_view(const MeasuringPointTable& table, const NodeList& nodes,
              const NetworkExtent& extent) {
    View view;
    const bool network_first = !extent.nodes.empty() && !extent.holds_everything;
    if (network_first) {
        view.include(extent.enlarged.min_x, extent.enlarged.min_y);
        view.include(extent.enlarged.max_x, extent.enlarged.max_y);
    }
    for (const MeasuringPoint& point : table.points) {
        if (!located(point)) continue;
        if (network_first && !extent.contains(point.x, point.y)) continue;
        view.include(point.x, point.y);
        if (point_state(point).has_node()) {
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
    std::size_t drawn = 0;  // an even sample of them where there are too many
};

// Where a point is drawn: at its place, or, outside the drawing, at the drawing's edge in its
// direction from the middle.
struct DrawnAt {
    double x = 0.0, y = 0.0;
    bool at_edge = false;
};
DrawnAt drawn_at(const View& view, double x, double y, double radius) {
    DrawnAt at{view.px(x), view.py(y), false};
    const double low_x = radius + 1, high_x = kWidth - radius - 1;
    const double low_y = radius + 1, high_y = kHeight - radius - 1;
    if (at.x >= low_x && at.x <= high_x && at.y >= low_y && at.y <= high_y) return at;
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) {
        at.x = std::isfinite(at.x) ? at.x : (at.x > 0 ? high_x : low_x);
        at.y = std::isfinite(at.y) ? at.y : (at.y > 0 ? high_y : low_y);
    }
    // Along the line from the middle, to where it leaves the drawing.
    const double middle_x = kWidth / 2, middle_y = kHeight / 2;
    const double dx = at.x - middle_x, dy = at.y - middle_y;
    double t = 1.0;
    if (dx > high_x - middle_x) t = std::min(t, (high_x - middle_x) / dx);
    if (dx < low_x - middle_x) t = std::min(t, (low_x - middle_x) / dx);
    if (dy > high_y - middle_y) t = std::min(t, (high_y - middle_y) / dy);
    if (dy < low_y - middle_y) t = std::min(t, (low_y - middle_y) / dy);
    at.x = std::clamp(middle_x + dx * t, low_x, high_x);
    at.y = std::clamp(middle_y + dy * t, low_y, high_y);
    at.at_edge = true;
    return at;
}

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
    use_decimal_comma(out, start);
}

// A label's box in pixels, estimated from its characters: 0.6 times the font size wide each, the
// font size high, from 0.8 of it above the baseline to 0.2 below.
struct LabelBox {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    bool overlaps(const LabelBox& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

constexpr double kCharacterWidth = 0.6;  // of the font size
constexpr double kLabelGap = 2.0;        // between a point's circle and its label

// The characters a label shows: a name in UTF-8 counts its characters, any other its bytes.
std::size_t characters_of(std::string_view text) {
    if (!is_utf8(text)) return text.size();
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Where the labels go: each takes the first of four places beside its point that is free of the
// points and of the labels placed before it, and within the drawing. A grid of cells keeps the
// search local however many points there are.
class LabelPlaces {
  public:
    void occupy(const LabelBox& box) {
        if (!within_drawing(box)) return;
        const auto index = static_cast<std::uint32_t>(boxes_.size());
        boxes_.push_back(box);
        for_cells(box, [&](std::int64_t cell) {
            cells_[cell].push_back(index);
            return true;
        });
    }
    bool free(const LabelBox& box) {
        if (!within_drawing(box)) return false;
        return for_cells(box, [&](std::int64_t cell) {
            const auto found = cells_.find(cell);
            if (found == cells_.end()) return true;
            return std::none_of(found->second.begin(), found->second.end(),
                                [&](std::uint32_t k) { return boxes_[k].overlaps(box); });
        });
    }

  private:
    static constexpr double kCell = 64.0;
    static bool within_drawing(const LabelBox& box) {
        return box.left >= 0.0 && box.top >= 0.0 && box.right <= kWidth && box.bottom <= kHeight;
    }
    // Calls `visit` for each cell the box touches while it returns true; whether it always did.
    template <typename Visit>
    static bool for_cells(const LabelBox& box, Visit&& visit) {
        const auto first_column = static_cast<std::int64_t>(box.left / kCell);
        const auto last_column = static_cast<std::int64_t>(box.right / kCell);
        const auto first_row = static_cast<std::int64_t>(box.top / kCell);
        const auto last_row = static_cast<std::int64_t>(box.bottom / kCell);
        for (std::int64_t row = first_row; row <= last_row; ++row) {
            for (std::int64_t column = first_column; column <= last_column; ++column) {
                if (!visit(row * 1024 + column)) return false;
            }
        }
        return true;
    }
    std::vector<LabelBox> boxes_;
    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> cells_;
};

constexpr double kTickFontSize = 10.0;

// The box of a tick's label at `x`, its baseline at `baseline`, anchored as `anchor_middle` says.
LabelBox tick_label_box(std::string_view text, double x, double baseline, bool anchor_middle) {
    const double width = kCharacterWidth * kTickFontSize * static_cast<double>(characters_of(text));
    const double left = anchor_middle ? x - width / 2 : x;
    return {left, baseline - 0.8 * kTickFontSize, left + width, baseline + 0.2 * kTickFontSize};
}

// Round coordinates along the lower and the left edge of the drawing, about every 150 pixels.
// Their labels take their places before any other label's.
void append_ticks(std::string& out, const View& view, LabelPlaces& places) {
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
        const std::size_t text_start = out.size();
        append_coordinate(out, x, step);
        places.occupy(tick_label_box(std::string_view(out).substr(text_start), px, 788.0, true));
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
        const std::size_t text_start = out.size();
        append_coordinate(out, y, step);
        places.occupy(
            tick_label_box(std::string_view(out).substr(text_start), 11.0, py + 3, false));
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

// One path of dots, an even sample of the nodes in view when there are too many.
NodeSample append_nodes(std::string& out, const NodeList& nodes, const View& view) {
    NodeSample sample;
    for (std::int32_t i = 0; i < nodes.node_count; ++i) {
        sample.in_view += view.contains(nodes.node_x[i], nodes.node_y[i]) ? 1 : 0;
    }
    out.append(
        "<path fill=\"none\" stroke=\"#9e9e9e\" stroke-width=\"3\" stroke-linecap=\"round\" d=\"");
    for_each_node_evenly(nodes, view.box, kMaxNodesDrawn, [&](std::size_t i) {
        out.push_back('M');
        append_pixel(out, view.px(nodes.node_x[i]));
        out.push_back(' ');
        append_pixel(out, view.py(nodes.node_y[i]));
        out.append("h0");
        ++sample.drawn;
    });
    out.append("\"/>\n");
    return sample;
}

// A line from each located point to its node.
void append_assignment_lines(std::string& out, const MeasuringPointTable& table,
                             const NodeList& nodes, const View& view, double radius) {
    out.append("<g stroke=\"#424242\" stroke-width=\"0.7\">\n");
    for (const MeasuringPoint& point : table.points) {
        if (!point_state(point).has_node()) continue;
        const auto i = static_cast<std::size_t>(point.node_index);
        if (!std::isfinite(nodes.node_x[i]) || !std::isfinite(nodes.node_y[i])) continue;
        const DrawnAt at = drawn_at(view, point.x, point.y, radius);
        out.append("<line x1=\"");
        append_pixel(out, at.x);
        out.append("\" y1=\"");
        append_pixel(out, at.y);
        out.append("\" x2=\"");
        append_pixel(out, view.px(nodes.node_x[i]));
        out.append("\" y2=\"");
        append_pixel(out, view.py(nodes.node_y[i]));
        out.append("\"/>\n");
    }
    out.append("</g>\n");
}

// Many points get smaller circles, so that the mesh between them stays visible.
double point_radius(const MeasuringPointTable& table) {
    const auto located_points =
        std::count_if(table.points.begin(), table.points.end(),
                      [](const MeasuringPoint& point) { return located(point); });
    return located_points > 1000 ? 3.0 : 5.0;
}

// Each located point as a circle in its status colour, with its name and node as a tooltip; the
// number of points of each status.
std::array<std::size_t, kStatusCount> append_points(std::string& out,
                                                    const MeasuringPointTable& table,
                                                    const NodeList& nodes, const View& view,
                                                    std::int32_t node_offset) {
    std::array<std::size_t, kStatusCount> counts{};
    for (const MeasuringPoint& point : table.points)
        ++counts[static_cast<std::size_t>(point_state(point).status)];
    const char* const point_circle =
        point_radius(table) == 3.0 ? "<circle r=\"3\" cx=\"" : "<circle r=\"5\" cx=\"";
    out.append("<g stroke=\"#000000\" stroke-width=\"0.8\">\n");
    for (const MeasuringPoint& point : table.points) {
        const PointStatus status = point_state(point).status;
        if (status == PointStatus::kNoMasterData) continue;
        const DrawnAt at = drawn_at(view, point.x, point.y, point_radius(table));
        out.append(point_circle);
        append_pixel(out, at.x);
        out.append("\" cy=\"");
        append_pixel(out, at.y);
        out.append("\" fill=\"");
        out.append(look_of(status).colour);
        out.append("\"><title>");
        append_xml_text(out, point.name);
        if (point_state(point).has_node()) {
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
    return counts;
}

// One label to place beside a point at pixel (x, y), drawn with a circle of `radius`.
struct Label {
    double x = 0.0, y = 0.0, radius = 0.0;
    double font_size = 0.0;
    std::size_t characters = 0;
};

// Places the label at the first free of: right, left, above and below its point; writes its
// <text> element's attributes (position and anchor) to `out`. False when no place is free.
bool place_label(const Label& label, LabelPlaces& places, std::string& out) {
    const double width = kCharacterWidth * label.font_size * static_cast<double>(label.characters);
    const double size = label.font_size;
    const double near = label.radius + kLabelGap;
    struct Place {
        const char* anchor;  // the text-anchor attribute, with its leading blank, or none
        double anchor_x, baseline;
        LabelBox box;
    };
    const double middle = label.y + 0.3 * size;  // a baseline that centres the text on the point
    const Place places_in_turn[] = {
        {"",
         label.x + near,
         middle,
         {label.x + near, middle - 0.8 * size, label.x + near + width, middle + 0.2 * size}},
        {" text-anchor=\"end\"",
         label.x - near,
         middle,
         {label.x - near - width, middle - 0.8 * size, label.x - near, middle + 0.2 * size}},
        {" text-anchor=\"middle\"",
         label.x,
         label.y - near - 0.2 * size,
         {label.x - width / 2, label.y - near - size, label.x + width / 2, label.y - near}},
        {" text-anchor=\"middle\"",
         label.x,
         label.y + near + 0.8 * size,
         {label.x - width / 2, label.y + near, label.x + width / 2, label.y + near + size}},
    };
    for (const Place& place : places_in_turn) {
        if (!places.free(place.box)) continue;
        places.occupy(place.box);
        out.append("<text");
        out.append(place.anchor);
        out.append(" x=\"");
        append_pixel(out, place.anchor_x);
        out.append("\" y=\"");
        append_pixel(out, place.baseline);
        out.append("\">");
        return true;
    }
    return false;
}

constexpr double kNameFontSize = 11.0;
constexpr double kCountFontSize = 12.0;

// The labels, in table order: each point's name when there are few located points, so that a
// printout reads without tooltips; and beside each node that carries several written points
// (nested wells, shown as one dot), their number. A label without a free place is left out.
void append_labels(std::string& out, const MeasuringPointTable& table, const NodeList& nodes,
                   const PointHints& hints, const View& view, LabelPlaces& places) {
    const std::size_t located_points = static_cast<std::size_t>(
        std::count_if(table.points.begin(), table.points.end(),
                      [](const MeasuringPoint& point) { return located(point); }));
    const bool named = located_points <= kMostNamedPoints;
    const double radius = point_radius(table);
    for (const MeasuringPoint& point : table.points) {
        if (!located(point)) continue;
        const DrawnAt at = drawn_at(view, point.x, point.y, radius);
        places.occupy({at.x - radius, at.y - radius, at.x + radius, at.y + radius});
    }
    std::string names;
    std::string counts;
    std::vector<bool> marked(static_cast<std::size_t>(nodes.node_count));
    for (std::size_t p = 0; p < table.points.size(); ++p) {
        const MeasuringPoint& point = table.points[p];
        const DrawnAt at = located(point) ? drawn_at(view, point.x, point.y, radius) : DrawnAt{};
        // A point at the edge is far outside the drawing: its name and its distance to its
        // node say how far, however many points there are.
        std::string distance;
        if (at.at_edge && point_state(point).has_node()) {
            const double far = distance_to_node(point, nodes);
            distance = " (";
            if (std::isfinite(far)) {
                append_two_decimals_with_comma(distance, far);
            } else {
                distance += "unendlich";
            }
            distance += ")";
        }
        if ((named || at.at_edge) && located(point) &&
            place_label(
                {at.x, at.y, radius, kNameFontSize, characters_of(point.name) + distance.size()},
                places, names)) {
            append_xml_text(names, point.name);
            names.append(distance);
            names.append("</text>\n");
        }
        if (hints.points_on_node[p] < 2) continue;
        const auto i = static_cast<std::size_t>(point.node_index);
        if (marked[i] || !std::isfinite(nodes.node_x[i]) || !std::isfinite(nodes.node_y[i])) {
            continue;
        }
        marked[i] = true;
        std::string count;
        append_chars(count, hints.points_on_node[p]);
        if (place_label({view.px(nodes.node_x[i]), view.py(nodes.node_y[i]), radius, kCountFontSize,
                         count.size() + 1},
                        places, counts)) {
            counts.append(count);
            counts.append("\xC3\x97</text>\n");  // the multiplication sign
        }
    }
    out.append("<g font-size=\"11\" fill=\"#222222\">\n");
    out.append(names);
    out.append("</g>\n<g font-size=\"12\" font-weight=\"bold\" fill=\"#000000\">\n");
    out.append(counts);
    out.append("</g>\n");
}

// Below the drawing: each status with its colour and count, the number of nodes shown.
void append_legend(std::string& out, const std::array<std::size_t, kStatusCount>& counts,
                   const NodeSample& sample) {
    out.append("<line x1=\"0\" y1=\"800\" x2=\"1000\" y2=\"800\" stroke=\"#9e9e9e\"/>\n");
    std::size_t shown = 0;
    for (std::size_t s = 0; s < kStatusCount; ++s) {
        if (shown_only_where_given(kStatusLooks[s].status) && counts[s] == 0) continue;
        const double x = 20.0 + 330.0 * static_cast<double>(shown % 3);
        const double y = 828.0 + 24.0 * static_cast<double>(shown / 3);
        ++shown;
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
        out.append(", davon ");
        append_chars(out, sample.drawn);
        out.append(" gleichm\xC3\xA4\xC3\x9Fig verteilt gezeigt");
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

bool write_map(const ShownRun& run, File file) {
    const MeasuringPointTable& table = run.table;
    const NodeList& nodes = run.nodes;
    const PointHints& hints = run.hints;
    const std::int32_t node_offset = run.node_offset;
    const View view = fit_view(table, nodes, hints.extent);
    std::string out;
    out.reserve(64 * 1024);
    append_header(out);
    const NodeSample sample = append_nodes(out, nodes, view);
    LabelPlaces label_places;
    append_ticks(out, view, label_places);
    append_assignment_lines(out, table, nodes, view, point_radius(table));
    const auto counts = append_points(out, table, nodes, view, node_offset);
    append_labels(out, table, nodes, hints, view, label_places);
    append_legend(out, counts, sample);
    append_scale_bar(out, view);
    out.append("</svg>\n");
    const bool written = write_all(file.get(), out);
    return close_file(file) && written;
}

}  // namespace knotpeg
