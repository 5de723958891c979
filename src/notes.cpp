/*
 * Builds the German hint texts about measuring points as strings; nothing here writes to a file.
 * point_hints runs first and fills two vectors indexed like table.points. hint_text,
 * outside_network_notes and shared_node_notes read them by that index, so they need hints made
 * from the same table, with its points in unchanged order. namesake_notes and summary_note do
 * without the hints. The notes are whole lines ending in a line feed, while hint_text returns a
 * bare phrase, empty when there is nothing to say.
 */
#include "knotpeg/notes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "knotpeg/geometry.hpp"
#include "knotpeg/number_format.hpp"
#include "knotpeg/point_status.hpp"

namespace knotpeg {

namespace {

// Applies to the points outside the network as a whole, but to each shared node separately.
constexpr std::size_t kMostNamedPoints = 10;
constexpr double kNetworkMargin = 0.05;  // of the bounding box's longer side

Box enlarged_network_box(const NodeList& nodes) {
    Box box;
    for (std::size_t i = 0; i < nodes.node_x.size(); ++i)
        box.include(nodes.node_x[i], nodes.node_y[i]);
    // Taking the longer side gives a margin even to nodes on one straight line: width 1000 and
    // height 0 make 50 for both directions.
    box.enlarge(kNetworkMargin * std::max(box.width(), box.height()));
    return box;
}

bool written(const MeasuringPoint& point) {
    return point_state(point).usable();
}

void append_name(std::string& out, std::string_view name) {
    out += '<';
    out += name;
    out += '>';
}

// The point must have a node; outside_network_notes ensures this because point_hints flags only
// points with a node_index of 0 or more.
void append_distance_to_node(std::string& out, const MeasuringPoint& point, const NodeList& nodes,
                             std::int32_t node_offset) {
    append_two_decimals_with_comma(out, distance_to_node(point, nodes));
    out += " vom Knoten ";
    append_chars(out, written_node_number(point, node_offset));
}

}  // namespace

PointHints point_hints(const MeasuringPointTable& table, const NodeList& nodes) {
    PointHints hints;
    hints.outside_network.resize(table.points.size());
    hints.points_on_node.resize(table.points.size());
    // Without nodes there is no box to lie outside of, so all flags keep the false that resize
    // gave them.
    if (nodes.node_count > 0) {
        const Box box = enlarged_network_box(nodes);
        for (std::size_t i = 0; i < table.points.size(); ++i) {
            const MeasuringPoint& point = table.points[i];
            hints.outside_network[i] =
                located(point) && point.node_index >= 0 && !box.contains(point.x, point.y);
        }
    }
    // Two passes, since a node's total is known only after the last point: written points on nodes
    // 7, 9, 7 get 2, 1, 2. Points that are not written keep 0 and do not raise the count of their
    // node.
    std::unordered_map<std::int32_t, std::int32_t> written_on_node;
    for (const MeasuringPoint& point : table.points) {
        if (written(point)) ++written_on_node[point.node_index];
    }
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (written(table.points[i])) {
            hints.points_on_node[i] = written_on_node[table.points[i].node_index];
        }
    }
    return hints;
}

std::string hint_text(const PointHints& hints, std::size_t index) {
    std::string text;
    if (hints.outside_network[index]) text = "ausserhalb des Modellnetzes";
    if (hints.points_on_node[index] > 1) {
        if (!text.empty()) text += ", ";
        text += "Knoten mit ";
        append_chars(text, hints.points_on_node[index]);
        text += " Messstellen";
    }
    return text;
}

std::string outside_network_notes(const MeasuringPointTable& table, const NodeList& nodes,
                                  const PointHints& hints, std::int32_t node_offset) {
    std::string out;
    std::size_t outside = 0;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        // The order of the two tests matters: outside goes up only for flagged points, and keeps
        // counting past the limit. With 13 flagged points, ten get a line and the closing line
        // reports 13 - 10 = 3.
        if (!hints.outside_network[i] || ++outside > kMostNamedPoints) continue;
        out += "Hinweis: ";
        append_name(out, table.points[i].name);
        out += " liegt ausserhalb des Modellnetzes, ";
        append_distance_to_node(out, table.points[i], nodes, node_offset);
        out += " entfernt (Koordinaten in einem anderen System?).\n";
    }
    if (outside > kMostNamedPoints) {
        out += "Hinweis: und ";
        append_chars(out, outside - kMostNamedPoints);
        out += " weitere Messstellen ausserhalb des Modellnetzes.\n";
    }
    return out;
}

std::string shared_node_notes(const MeasuringPointTable& table, const PointHints& hints,
                              std::int32_t node_offset) {
    // The points of each shared node, the nodes in the order of their first point.
    std::vector<std::vector<std::size_t>> groups;
    // Holds each node's position in groups; the order of the notes comes from groups, as this map
    // has no defined order.
    std::unordered_map<std::int32_t, std::size_t> group_of_node;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (hints.points_on_node[i] < 2) continue;
        // groups.size() is the position the new group will have, so emplace_back must follow
        // whenever the node was added. Nodes 7, 9, 7 give the groups {0, 2} and {1}.
        const auto [at, added] =
            group_of_node.try_emplace(table.points[i].node_index, groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(i);
    }
    std::string out;
    for (const std::vector<std::size_t>& group : groups) {
        out += "Hinweis: Knoten ";
        // Any member would give the same node number, and a group is never empty because its first
        // point is pushed as soon as it is made.
        append_chars(out, written_node_number(table.points[group.front()], node_offset));
        out += " erhaelt ";
        append_chars(out, group.size());
        out += " Messstellen: ";
        for (std::size_t k = 0; k < group.size() && k < kMostNamedPoints; ++k) {
            if (k > 0) out += ", ";
            append_name(out, table.points[group[k]].name);
        }
        if (group.size() > kMostNamedPoints) {
            out += " und ";
            append_chars(out, group.size() - kMostNamedPoints);
            out += " weitere";
        }
        out += ".\n";
    }
    return out;
}

std::string namesake_notes(const MeasuringPointTable& table, const std::vector<Namesake>& namesakes,
                           std::string_view master_data_label) {
    std::string out;
    for (const Namesake& namesake : namesakes) {
        const MeasuringPoint& point = table.points[static_cast<std::size_t>(namesake.point_index)];
        // The text says that the point has no master data, so a namesake of a located point gets
        // no note.
        if (located(point)) continue;
        out += "Hinweis: ";
        append_name(out, point.name);
        out += " hat keine Stammdaten, aber <";
        out += master_data_label;
        out += "> nennt ";
        append_name(out, namesake.name);
        out += " (anderer Zeichensatz: UTF-8 und Windows-1252?).\n";
    }
    return out;
}

// With points_written false the first number is 0, yet usable points are not listed among the
// reasons: 8 usable of 10 give "0 von 10" and reasons for 2.
std::string summary_note(const MeasuringPointTable& table, bool points_written) {
    std::array<std::size_t, kStatusCount> by_status{};
    std::size_t written_points = 0;
    for (const MeasuringPoint& point : table.points) {
        const PointState state = point_state(point);
        if (state.usable()) {
            written_points += points_written ? 1 : 0;
        } else {
            ++by_status[static_cast<std::size_t>(state.status)];
        }
    }
    std::string out = "Hinweis: ";
    append_chars(out, written_points);
    out += " von ";
    append_chars(out, table.points.size());
    out += " Messstellen geschrieben";
    // Introduces the first reason and then becomes a comma, so the words "nicht geschrieben" are
    // absent when every status count is 0.
    const char* separator = "; nicht geschrieben: ";
    for (const StatusLook& look : kStatusLooks) {
        const std::size_t count = by_status[static_cast<std::size_t>(look.status)];
        if (count == 0) continue;
        out += separator;
        append_chars(out, count);
        out += ' ';
        out += look.word;
        separator = ", ";
    }
    out += "; ";
    append_chars(out, table.skipped_values);
    out += " Werte mit Text statt Zahl uebersprungen.\n";
    return out;
}

}  // namespace knotpeg
