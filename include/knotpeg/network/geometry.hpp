// Plane geometry of the points and the nodes: whether a point has a place, how far it lies from
// its node, and the box around a set of places. Every stage asks these.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/network/network.hpp"

namespace knotpeg {

// Squared plane distance, in exactly this order of operations.
inline double squared_distance(double x, double y, double node_x, double node_y) {
    const double dx = x - node_x;
    const double dy = y - node_y;
    return dx * dx + dy * dy;
}

// Whether the master data gave the point its coordinates.
inline bool located(const MeasuringPoint& point) {
    return point.has_master_data == 1;
}

// The plane distance from a located point to the node it was given.
inline double distance_to_node(const MeasuringPoint& point, const NodeList& nodes) {
    const auto node = static_cast<std::size_t>(point.node_index);
    return std::sqrt(squared_distance(point.x, point.y, nodes.node_x[node], nodes.node_y[node]));
}

// The smallest box around the places included so far; empty before the first.
struct Box {
    double min_x = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double min_y = std::numeric_limits<double>::infinity();
    double max_y = -std::numeric_limits<double>::infinity();

    void include(double x, double y) {
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    void include(const Box& other) {
        min_x = std::min(min_x, other.min_x);
        max_x = std::max(max_x, other.max_x);
        min_y = std::min(min_y, other.min_y);
        max_y = std::max(max_y, other.max_y);
    }
    bool empty() const { return min_x > max_x; }
    bool contains(double x, double y) const {
        return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
    }
    double width() const { return max_x - min_x; }
    double height() const { return max_y - min_y; }
    void enlarge(double margin) {
        min_x -= margin;
        max_x += margin;
        min_y -= margin;
        max_y += margin;
    }
};

// The network's box enlarged on every side by 5 % of its longer side. A located point outside it
// lies far from every node: its coordinates are, as a rule, in another system or swapped.
struct NetworkExtent {
    Box nodes;     // the box of every node
    Box enlarged;  // closed: a point on its edge is inside
    // A node coordinate that is not finite: the box holds every place.
    bool holds_everything = false;

    bool contains(double x, double y) const { return holds_everything || enlarged.contains(x, y); }
    // Two or more distinct node positions: only then can most points lie outside a network.
    bool has_area() const {
        return !holds_everything && !nodes.empty() && std::max(nodes.width(), nodes.height()) > 0;
    }
};

inline constexpr double kNetworkMargin = 0.05;  // of the box's longer side

// Calls keep(i) for a sample of the nodes inside `box` that is even in space, in file order: the
// box is cut into at most `most` square cells, and each cell keeps one of its nodes, chosen by a
// hash of its place in the file. Every k-th node, or the first of each cell, would draw a regular
// grid as stripes, since every row would keep the same columns. All of them where `most` are not
// more than there are inside.
template <typename Keep>
void for_each_node_evenly(const NodeList& nodes, const Box& box, std::size_t most, Keep&& keep) {
    std::size_t inside = 0;
    for (std::size_t i = 0; i < nodes.node_x.size(); ++i)
        inside += box.contains(nodes.node_x[i], nodes.node_y[i]) ? 1 : 0;
    const double side = std::max(box.width(), box.height());
    if (inside <= most || !(side > 0) || !std::isfinite(side)) {
        // Cells need a finite box: without one, every k-th node.
        const std::size_t every = inside <= most ? 1 : (inside + most - 1) / most;
        std::size_t seen = 0;
        for_each_node_in_file_order(nodes, [&](std::size_t i) {
            if (box.contains(nodes.node_x[i], nodes.node_y[i]) && seen++ % every == 0) keep(i);
        });
        return;
    }
    // Cells of one size, as many across the longer side as fit into `most`.
    const double aspect = std::min(box.width(), box.height()) / side;
    auto across = static_cast<std::size_t>(
        std::max(1.0, std::floor(std::sqrt(static_cast<double>(most) / std::max(aspect, 1e-9)))));
    double cell = 0.0;
    std::size_t columns = 0, rows = 0;
    for (;; --across) {
        cell = side / static_cast<double>(across);
        columns = static_cast<std::size_t>(box.width() / cell) + 1;
        rows = static_cast<std::size_t>(box.height() / cell) + 1;
        if (columns * rows <= most || across == 1) break;
    }
    const auto cell_of = [&](std::size_t i) {
        const auto column =
            std::min(columns - 1, static_cast<std::size_t>((nodes.node_x[i] - box.min_x) / cell));
        const auto row =
            std::min(rows - 1, static_cast<std::size_t>((nodes.node_y[i] - box.min_y) / cell));
        return row * columns + column;
    };
    // A mix of the place's bits: neighbouring places get unrelated values.
    const auto hash = [&](std::size_t i) {
        std::uint64_t h = static_cast<std::uint64_t>(file_position(nodes, i)) + 1;
        h *= 0x9E3779B97F4A7C15ULL;
        return h ^ (h >> 29);
    };
    std::vector<std::uint64_t> lowest(columns * rows, UINT64_MAX);
    for (std::size_t i = 0; i < nodes.node_x.size(); ++i) {
        if (!box.contains(nodes.node_x[i], nodes.node_y[i])) continue;
        std::uint64_t& low = lowest[cell_of(i)];
        low = std::min(low, hash(i));
    }
    for_each_node_in_file_order(nodes, [&](std::size_t i) {
        if (box.contains(nodes.node_x[i], nodes.node_y[i]) && lowest[cell_of(i)] == hash(i)) {
            keep(i);
        }
    });
}

inline NetworkExtent network_extent(const NodeList& nodes) {
    NetworkExtent extent;
    for (std::size_t i = 0; i < nodes.node_x.size(); ++i)
        extent.nodes.include(nodes.node_x[i], nodes.node_y[i]);
    const Box& box = extent.nodes;
    extent.holds_everything =
        !box.empty() && !(std::isfinite(box.min_x) && std::isfinite(box.max_x) &&
                          std::isfinite(box.min_y) && std::isfinite(box.max_y));
    extent.enlarged = box;
    if (!box.empty() && !extent.holds_everything) {
        extent.enlarged.enlarge(kNetworkMargin * std::max(box.width(), box.height()));
    }
    return extent;
}

// How many located points lie outside the network, of how many located points.
struct OutsideCount {
    std::size_t outside = 0;
    std::size_t located = 0;
    bool most() const { return 2 * outside > located; }
};

inline OutsideCount count_outside(const MeasuringPointTable& table) {
    OutsideCount count;
    for (const MeasuringPoint& point : table.points) {
        count.located += located(point) ? 1 : 0;
        count.outside += point.outside_network ? 1 : 0;
    }
    return count;
}

}  // namespace knotpeg
