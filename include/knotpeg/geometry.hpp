// Plane geometry of the points and the nodes: whether a point has a place, how far it lies from
// its node, and the box around a set of places. Every stage asks these.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/network.hpp"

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

}  // namespace knotpeg
