// Nearest-node assignment on a uniform grid over the nodes.
//
// The grid returns exactly what a scan over all nodes in file order returns: the node with the
// smallest squared distance, of equal ones the node read first. Cells and whole sides of the grid
// are skipped only by lower bounds taken from real node coordinates; since every step of the
// distance (subtraction, squaring, addition) is monotone under rounding, such a bound computed the
// same way can never exceed the computed distance of any node it covers.
#include "knotpeg/assignment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace knotpeg {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNodesPerCell = 4.0;
constexpr std::int64_t kMaxCells = std::int64_t{1} << 24;

struct Box {
    double min_x = kInfinity;
    double max_x = -kInfinity;
    double min_y = kInfinity;
    double max_y = -kInfinity;
};

// Distance of `value` to the range [low, high] along one axis, as a non-negative difference.
double gap(double value, double low, double high) {
    if (value < low) return low - value;
    if (value > high) return value - high;
    return 0.0;
}

double lower_bound(double x, double y, const Box& box) {
    const double gx = gap(x, box.min_x, box.max_x);
    const double gy = gap(y, box.min_y, box.max_y);
    return gx * gx + gy * gy;
}

struct Axis {
    double origin = 0.0;
    double cells_per_unit = 0.0;
    std::int32_t cells = 1;

    // Monotone in `value`, which keeps the side bounds below valid.
    std::int32_t cell_of(double value) const {
        if (cells == 1) return 0;
        const double cell = std::floor((value - origin) * cells_per_unit);
        if (!(cell >= 0.0)) return 0;
        if (cell >= cells) return cells - 1;
        return static_cast<std::int32_t>(cell);
    }
};

Axis make_axis(double low, double high, std::int32_t cells) {
    Axis axis;
    axis.origin = low;
    const double extent = high - low;
    if (cells > 1 && extent > 0.0 && std::isfinite(extent)) {
        axis.cells = cells;
        axis.cells_per_unit = cells / extent;
    }
    return axis;
}

struct NodeGrid {
    Axis columns;
    Axis rows;
    Box bounds;                            // all indexed nodes
    LargeVector<std::int32_t> cell_start;  // nodes of cell c: order[cell_start[c], cell_start[c+1])
    LargeVector<std::int32_t> order;       // indexed nodes by cell, in file order within a cell
    LargeVector<Box> cell_boxes;
    // Per column (row): the least x (y) of all nodes in this or later columns (rows), and the
    // greatest of all nodes in this or earlier ones; these bound whole unvisited sides.
    std::vector<double> min_x_from_column, max_x_up_to_column;
    std::vector<double> min_y_from_row, max_y_up_to_row;
    std::vector<std::int32_t> unindexed;  // nodes with an infinite coordinate
};

// The box of all nodes with finite coordinates; the others cannot be placed in cells.
void index_finite_nodes(NodeGrid& grid, const NodeList& nodes) {
    for (std::int32_t i = 0; i < nodes.node_count; ++i) {
        const double x = nodes.node_x[i];
        const double y = nodes.node_y[i];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            grid.unindexed.push_back(i);
            continue;
        }
        grid.bounds.min_x = std::min(grid.bounds.min_x, x);
        grid.bounds.max_x = std::max(grid.bounds.max_x, x);
        grid.bounds.min_y = std::min(grid.bounds.min_y, y);
        grid.bounds.max_y = std::max(grid.bounds.max_y, y);
    }
}

// About kNodesPerCell nodes per cell, with cells about as wide as high.
void choose_cells(NodeGrid& grid, std::int64_t indexed) {
    std::int32_t column_count = 1;
    std::int32_t row_count = 1;
    if (indexed > 1) {
        const double target =
            std::clamp(static_cast<double>(indexed) / kNodesPerCell, 1.0, double(kMaxCells));
        const double width = grid.bounds.max_x - grid.bounds.min_x;
        const double height = grid.bounds.max_y - grid.bounds.min_y;
        double columns = 1.0;
        if (!(width > 0.0) || !std::isfinite(width)) {
            columns = 1.0;
        } else if (!(height > 0.0) || !std::isfinite(height)) {
            columns = target;
        } else {
            columns = std::clamp(std::sqrt(target * (width / height)), 1.0, target);
        }
        column_count = static_cast<std::int32_t>(columns);
        row_count = static_cast<std::int32_t>(std::max(1.0, std::floor(target / column_count)));
    }
    grid.columns = make_axis(grid.bounds.min_x, grid.bounds.max_x, column_count);
    grid.rows = make_axis(grid.bounds.min_y, grid.bounds.max_y, row_count);
}

// The cell of a node, or -1 for a node outside the grid.
std::int32_t cell_of_node(const NodeGrid& grid, const NodeList& nodes, std::int32_t i) {
    const double x = nodes.node_x[i];
    const double y = nodes.node_y[i];
    if (!std::isfinite(x) || !std::isfinite(y)) return -1;
    return grid.rows.cell_of(y) * grid.columns.cells + grid.columns.cell_of(x);
}

// Sorts the nodes into their cells by counting (file order within a cell) and records each
// cell's box and each column's and row's extremes.
void fill_cells(NodeGrid& grid, const NodeList& nodes, std::int64_t indexed) {
    const std::int32_t column_count = grid.columns.cells;
    const std::int32_t row_count = grid.rows.cells;
    const auto cell_count = static_cast<std::size_t>(column_count) * row_count;
    grid.cell_start.assign(cell_count + 1, 0);
    for (std::int32_t i = 0; i < nodes.node_count; ++i) {
        const std::int32_t cell = cell_of_node(grid, nodes, i);
        if (cell >= 0) ++grid.cell_start[static_cast<std::size_t>(cell) + 1];
    }
    for (std::size_t c = 0; c < cell_count; ++c)
        grid.cell_start[c + 1] += grid.cell_start[c];

    grid.order.resize(static_cast<std::size_t>(indexed));
    grid.cell_boxes.resize(cell_count);
    grid.min_x_from_column.assign(static_cast<std::size_t>(column_count) + 1, kInfinity);
    grid.max_x_up_to_column.assign(static_cast<std::size_t>(column_count), -kInfinity);
    grid.min_y_from_row.assign(static_cast<std::size_t>(row_count) + 1, kInfinity);
    grid.max_y_up_to_row.assign(static_cast<std::size_t>(row_count), -kInfinity);
    LargeVector<std::int32_t> fill(grid.cell_start.begin(), grid.cell_start.end() - 1);
    for (std::int32_t i = 0; i < nodes.node_count; ++i) {
        const std::int32_t cell = cell_of_node(grid, nodes, i);
        if (cell < 0) continue;
        grid.order[static_cast<std::size_t>(fill[cell]++)] = i;
        const double x = nodes.node_x[i];
        const double y = nodes.node_y[i];
        Box& box = grid.cell_boxes[cell];
        box.min_x = std::min(box.min_x, x);
        box.max_x = std::max(box.max_x, x);
        box.min_y = std::min(box.min_y, y);
        box.max_y = std::max(box.max_y, y);
        const std::int32_t column = cell % column_count;
        const std::int32_t row = cell / column_count;
        grid.min_x_from_column[column] = std::min(grid.min_x_from_column[column], x);
        grid.max_x_up_to_column[column] = std::max(grid.max_x_up_to_column[column], x);
        grid.min_y_from_row[row] = std::min(grid.min_y_from_row[row], y);
        grid.max_y_up_to_row[row] = std::max(grid.max_y_up_to_row[row], y);
    }
}

// Turns each column's (row's) own extremes into those of all columns (rows) on either side.
void accumulate_sides(NodeGrid& grid) {
    const std::int32_t column_count = grid.columns.cells;
    const std::int32_t row_count = grid.rows.cells;
    for (std::int32_t c = column_count - 1; c >= 0; --c) {
        grid.min_x_from_column[c] =
            std::min(grid.min_x_from_column[c], grid.min_x_from_column[c + 1]);
    }
    for (std::int32_t c = 1; c < column_count; ++c) {
        grid.max_x_up_to_column[c] =
            std::max(grid.max_x_up_to_column[c], grid.max_x_up_to_column[c - 1]);
    }
    for (std::int32_t r = row_count - 1; r >= 0; --r) {
        grid.min_y_from_row[r] = std::min(grid.min_y_from_row[r], grid.min_y_from_row[r + 1]);
    }
    for (std::int32_t r = 1; r < row_count; ++r) {
        grid.max_y_up_to_row[r] = std::max(grid.max_y_up_to_row[r], grid.max_y_up_to_row[r - 1]);
    }
}

NodeGrid build_grid(const NodeList& nodes) {
    NodeGrid grid;
    index_finite_nodes(grid, nodes);
    const auto indexed = static_cast<std::int64_t>(nodes.node_count) -
                         static_cast<std::int64_t>(grid.unindexed.size());
    choose_cells(grid, indexed);
    fill_cells(grid, nodes, indexed);
    accumulate_sides(grid);
    return grid;
}

struct Nearest {
    std::int32_t index = -1;
    double distance = kInfinity;

    void consider(const NodeList& nodes, std::int32_t i, double x, double y) {
        const double d = squared_distance(x, y, nodes.node_x[i], nodes.node_y[i]);
        if (index < 0 || d < distance || (d == distance && i < index)) {
            index = i;
            distance = d;
        }
    }
    // Whether nodes whose distance is at least `bound` may still win.
    bool may_win(double bound) const { return index < 0 || !(bound > distance); }
};

std::int32_t nearest_node_on_grid(const NodeGrid& grid, const NodeList& nodes, double x, double y) {
    Nearest nearest;
    for (const std::int32_t i : grid.unindexed)
        nearest.consider(nodes, i, x, y);
    if (grid.order.empty()) return nearest.index;

    const std::int32_t columns = grid.columns.cells;
    const std::int32_t rows = grid.rows.cells;
    const std::int32_t home_column = grid.columns.cell_of(x);
    const std::int32_t home_row = grid.rows.cell_of(y);
    const double gap_x = gap(x, grid.bounds.min_x, grid.bounds.max_x);
    const double gap_y = gap(y, grid.bounds.min_y, grid.bounds.max_y);

    const auto visit = [&](std::int32_t column, std::int32_t row) {
        const std::size_t cell = static_cast<std::size_t>(row) * columns + column;
        const std::int32_t first = grid.cell_start[cell];
        const std::int32_t last = grid.cell_start[cell + 1];
        if (first == last || !nearest.may_win(lower_bound(x, y, grid.cell_boxes[cell]))) return;
        for (std::int32_t k = first; k < last; ++k)
            nearest.consider(nodes, grid.order[k], x, y);
    };

    for (std::int32_t ring = 0;; ++ring) {
        const std::int32_t left = home_column - ring;
        const std::int32_t right = home_column + ring;
        const std::int32_t bottom = home_row - ring;
        const std::int32_t top = home_row + ring;
        if (ring == 0) {
            visit(home_column, home_row);
        } else {
            for (std::int32_t c = std::max(left, 0); c <= std::min(right, columns - 1); ++c) {
                if (bottom >= 0) visit(c, bottom);
                if (top < rows) visit(c, top);
            }
            for (std::int32_t r = std::max(bottom + 1, 0); r <= std::min(top - 1, rows - 1); ++r) {
                if (left >= 0) visit(left, r);
                if (right < columns) visit(right, r);
            }
        }
        if (left <= 0 && right >= columns - 1 && bottom <= 0 && top >= rows - 1) break;
        // Lower bound over every cell outside the visited square.
        double outside = kInfinity;
        const auto side = [&](double gx, double gy) {
            outside = std::min(outside, gx * gx + gy * gy);
        };
        if (left > 0) side(gap(x, -kInfinity, grid.max_x_up_to_column[left - 1]), gap_y);
        if (right < columns - 1) side(gap(x, grid.min_x_from_column[right + 1], kInfinity), gap_y);
        if (bottom > 0) side(gap_x, gap(y, -kInfinity, grid.max_y_up_to_row[bottom - 1]));
        if (top < rows - 1) side(gap_x, gap(y, grid.min_y_from_row[top + 1], kInfinity));
        if (!nearest.may_win(outside)) break;
    }
    return nearest.index;
}

}  // namespace

std::int32_t nearest_node_by_scan(const NodeList& nodes, double x, double y) {
    if (nodes.node_count == 0) return -1;
    std::int32_t best = 0;
    double best_distance = squared_distance(x, y, nodes.node_x[0], nodes.node_y[0]);
    for (std::int32_t j = 1; j < nodes.node_count; ++j) {
        const double d = squared_distance(x, y, nodes.node_x[j], nodes.node_y[j]);
        if (best_distance > d) {
            best = j;
            best_distance = d;
        }
    }
    return best;
}

void assign_nearest_nodes(MeasuringPointTable& table, const NodeList& nodes, double max_distance) {
    if (nodes.node_count == 0) return;  // no node to name: points keep -1
    const bool any_located =
        std::any_of(table.points.begin(), table.points.end(),
                    [](const MeasuringPoint& p) { return p.has_master_data == 1; });
    NodeGrid grid;
    if (any_located && nodes.node_count > 1) grid = build_grid(nodes);

    const double limit = max_distance * max_distance;
    for (MeasuringPoint& point : table.points) {
        std::int32_t index = 0;
        if (point.has_master_data == 1 && nodes.node_count > 1) {
            // The grid needs finite coordinates; anything else takes the plain scan.
            index = std::isfinite(point.x) && std::isfinite(point.y)
                        ? nearest_node_on_grid(grid, nodes, point.x, point.y)
                        : nearest_node_by_scan(nodes, point.x, point.y);
        }
        point.node_index = index;
        point.node_number = nodes.node_numbers[index];
        if (max_distance > 0.0 && point.has_master_data == 1 &&
            squared_distance(point.x, point.y, nodes.node_x[index], nodes.node_y[index]) > limit) {
            point.reading_count = -1;
        }
    }
}

}  // namespace knotpeg
