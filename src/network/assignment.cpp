// Nearest-node assignment with a k-d tree over the nodes.
//
// The tree returns exactly what a scan over all nodes in file order returns: the node with the
// smallest squared distance, of equal ones the node read first. Every tree node keeps the box of
// the real coordinates below it and the lowest file position below it. A subtree is skipped only
// when its box's distance exceeds the best distance found, or equals it while every node below
// comes later in the file than the best node. Every step of the distance (subtraction, squaring,
// addition) is monotone under rounding, so the box's distance, computed the same way from real
// coordinates, can never exceed the computed distance of a node inside it.
//
// The tree splits each range near its median, along the side on which its nodes spread wider,
// down to leaves of at most about kLeafSize nodes, all at the same depth. So a search costs about
// the same wherever the mesh is refined, and however many nodes share a place or a line.
#include "knotpeg/network/assignment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

namespace knotpeg {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Leaves of 128 rather than fewer: two levels less to build on a mesh of millions of nodes, and
// on 10,000 points the searches cost less too, as fewer boxes are measured per point.
constexpr std::size_t kLeafSize = 128;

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

// The node list's coordinates and file positions, which the tree puts in its order, and per tree
// node (heap order: the children of t are 2t+1 and 2t+2) its box and its lowest file position.
// Every inner node splits its range of the nodes at its split position; all leaves lie at the same
// depth.
struct NodeTree {
    std::int32_t leaf_depth = 0;
    std::span<double> x;
    std::span<double> y;
    std::span<std::int32_t> file_position;
    LargeVector<std::uint32_t> splits;  // per inner node
    LargeVector<Box> boxes;
    LargeVector<std::int32_t> lowest_position;

    std::size_t first_leaf() const { return (std::size_t{1} << leaf_depth) - 1; }
};

// Runs work(begin, end) over [0, count) in two halves, side by side when `two_threads`.
template <typename Work>
void in_two_parts(std::size_t count, bool two_threads, Work&& work) {
    const std::size_t half = count / 2;
    run_side_by_side(
        two_threads, [&] { work(half, count); }, [&] { work(std::size_t{0}, half); });
}

// A fixed pseudo-random sequence for the samples: the same tree for the same file, and no input
// order that makes the splits poor.
std::uint64_t next_random(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Where to split a range: along the side on which a sample of its nodes spreads wider, at the
// sample's median.
struct Split {
    bool along_x;
    double pivot;
};

// The split by a sample of `count` nodes of [begin, end), at most kCapacity.
template <std::size_t kCapacity>
Split split_by_sample(const NodeTree& tree, std::size_t begin, std::size_t end, std::size_t count,
                      std::uint64_t& random) {
    std::array<double, kCapacity> xs;
    std::array<double, kCapacity> ys;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = begin + next_random(random) % (end - begin);
        xs[k] = tree.x[at];
        ys[k] = tree.y[at];
    }
    const auto [min_x, max_x] = std::minmax_element(xs.begin(), xs.begin() + count);
    const auto [min_y, max_y] = std::minmax_element(ys.begin(), ys.begin() + count);
    // A spread that is infinite or undefined may choose either side.
    const bool along_x = !(*max_x - *min_x < *max_y - *min_y);
    auto& values = along_x ? xs : ys;
    std::nth_element(values.begin(), values.begin() + count / 2, values.begin() + count);
    return {along_x, values[count / 2]};
}

// The first split decides how evenly the two cores share the build: 31 samples split the
// benchmark's mesh of 5 million nodes 72 to 28, and its larger half took twice as long as the
// other. A few thousand samples put the split within a per cent or two of the middle, for a
// fraction of one pass over the range; only the few ranges of the top levels take them. In small
// ranges a rough median costs less than it saves.
constexpr std::size_t kLargeRange = std::size_t{1} << 18;
constexpr std::size_t kLargeSampleSize = 4095;
constexpr std::size_t kSmallSampleSize = 31;

[[gnu::noinline]] Split split_by_large_sample(const NodeTree& tree, std::size_t begin,
                                              std::size_t end, std::uint64_t& random) {
    const std::size_t count = std::min((end - begin) >> 10, kLargeSampleSize / 2) * 2 + 1;
    return split_by_sample<kLargeSampleSize>(tree, begin, end, count, random);
}

Split choose_split(const NodeTree& tree, std::size_t begin, std::size_t end,
                   std::uint64_t& random) {
    if (end - begin >= kLargeRange) return split_by_large_sample(tree, begin, end, random);
    const std::size_t count =
        std::clamp<std::size_t>((end - begin) / 64, 1, kSmallSampleSize / 2) * 2 + 1;
    return split_by_sample<kSmallSampleSize>(tree, begin, end, count, random);
}

void swap_nodes(NodeTree& tree, std::size_t a, std::size_t b) {
    std::swap(tree.x[a], tree.x[b]);
    std::swap(tree.y[a], tree.y[b]);
    std::swap(tree.file_position[a], tree.file_position[b]);
}

constexpr std::size_t kPartitionBlock = 64;

// Moves the nodes of [begin, end) whose coordinate lies below `pivot` (with kOrEqual, not above
// it) to the front; returns where the others start. The order of the coordinates is unpredictable,
// so nothing branches on it: blocks from both ends note which of their nodes stand on the wrong
// side, and those are swapped in pairs; what is left in the middle goes through a plain partition
// without branches.
template <bool kAlongX, bool kOrEqual>
std::size_t partition_below(NodeTree& tree, std::size_t begin, std::size_t end, double pivot) {
    const double* const key = kAlongX ? tree.x.data() : tree.y.data();
    const auto below = [pivot](double value) {
        return kOrEqual ? !(pivot < value) : value < pivot;
    };
    std::array<std::uint8_t, kPartitionBlock> wrong_left{};
    std::array<std::uint8_t, kPartitionBlock> wrong_right{};
    std::size_t left = begin;  // [begin, left) lies below the pivot
    std::size_t right = end;   // [right, end) does not
    std::size_t pending_left = 0, first_left = 0, pending_right = 0, first_right = 0;
    while (right - left >= 2 * kPartitionBlock) {
        if (pending_left == 0) {
            first_left = 0;
            for (std::size_t i = 0; i < kPartitionBlock; ++i) {
                wrong_left[pending_left] = static_cast<std::uint8_t>(i);
                pending_left += below(key[left + i]) ? 0 : 1;
            }
        }
        if (pending_right == 0) {
            first_right = 0;
            for (std::size_t i = 0; i < kPartitionBlock; ++i) {
                wrong_right[pending_right] = static_cast<std::uint8_t>(i);
                pending_right += below(key[right - 1 - i]) ? 1 : 0;
            }
        }
        const std::size_t pairs = std::min(pending_left, pending_right);
        for (std::size_t j = 0; j < pairs; ++j) {
            swap_nodes(tree, left + wrong_left[first_left + j],
                       right - 1 - wrong_right[first_right + j]);
        }
        pending_left -= pairs;
        pending_right -= pairs;
        first_left += pairs;
        first_right += pairs;
        if (pending_left == 0) left += kPartitionBlock;
        if (pending_right == 0) right -= kPartitionBlock;
    }
    std::size_t store = left;
    for (std::size_t k = left; k < right; ++k) {
        const bool goes_left = below(key[k]);
        swap_nodes(tree, k, store);
        store += goes_left ? 1 : 0;
    }
    return store;
}

// Splits [begin, end) near its median and builds both halves. Any split gives correct searches,
// since every box is measured afterwards from the nodes themselves; a split far from the middle
// (many equal coordinates) is replaced by the middle, so that all leaves stay small.
void build_subtree(NodeTree& tree, std::size_t t, std::int32_t depth, std::size_t begin,
                   std::size_t end, std::uint64_t random, bool two_threads) {
    if (depth == tree.leaf_depth) return;
    const std::size_t middle = begin + (end - begin) / 2;
    std::size_t split = middle;
    if (end - begin >= 2) {
        const Split chosen = choose_split(tree, begin, end, random);
        const auto partition = [&](auto or_equal, std::size_t from) {
            constexpr bool kOrEqual = decltype(or_equal)::value;
            return chosen.along_x ? partition_below<true, kOrEqual>(tree, from, end, chosen.pivot)
                                  : partition_below<false, kOrEqual>(tree, from, end, chosen.pivot);
        };
        const std::size_t least = std::max<std::size_t>((end - begin) / 8, 1);
        const auto balanced = [&](std::size_t at) {
            return at - begin >= least && end - at >= least;
        };
        split = partition(std::false_type{}, begin);
        if (!balanced(split)) {
            // Many nodes on the pivot's coordinate: gather them between the two sides and split
            // among them, so that both halves stay on their side.
            const std::size_t equal_end = partition(std::true_type{}, split);
            split = std::clamp(middle, split, equal_end);
            if (!balanced(split)) split = middle;
        }
    }
    tree.splits[t] = static_cast<std::uint32_t>(split);

    // The two halves share nothing: on a large tree the left one goes to the second core.
    run_side_by_side(
        two_threads,
        [&, random] { build_subtree(tree, 2 * t + 2, depth + 1, split, end, random, false); },
        [&, random] {
            build_subtree(tree, 2 * t + 1, depth + 1, begin, split, random ^ (t + 1), false);
        });
}

// Records the box and lowest file position of every tree node, from the leaves up.
void measure_subtree(NodeTree& tree, std::size_t t, std::int32_t depth, std::size_t begin,
                     std::size_t end, bool two_threads) {
    Box box;
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
    if (depth == tree.leaf_depth) {
        for (std::size_t k = begin; k < end; ++k) {
            box.include(tree.x[k], tree.y[k]);
            lowest = std::min(lowest, tree.file_position[k]);
        }
    } else {
        const std::size_t left = 2 * t + 1;
        const std::size_t right = 2 * t + 2;
        // As the build, the two halves on the two cores.
        run_side_by_side(
            two_threads,
            [&] { measure_subtree(tree, right, depth + 1, tree.splits[t], end, false); },
            [&] { measure_subtree(tree, left, depth + 1, begin, tree.splits[t], false); });
        box = tree.boxes[left];
        box.include(tree.boxes[right]);
        lowest = std::min(tree.lowest_position[left], tree.lowest_position[right]);
    }
    tree.boxes[t] = box;
    tree.lowest_position[t] = lowest;
}

// Puts the list's coordinates in the tree's order, in place: a copy of a mesh of millions of
// nodes would double what the run holds. The numbers stay in file order.
NodeTree build_tree(NodeList& nodes, const Concurrency& concurrency) {
    NodeTree tree;
    const auto count = static_cast<std::size_t>(nodes.node_count);
    while ((count >> tree.leaf_depth) > kLeafSize)
        ++tree.leaf_depth;
    if (nodes.file_positions.empty()) {
        nodes.file_positions.resize(count);
        for (std::size_t k = 0; k < count; ++k)
            nodes.file_positions[k] = static_cast<std::int32_t>(k);
    }
    tree.x = {nodes.node_x.data(), count};
    tree.y = {nodes.node_y.data(), count};
    tree.file_position = {nodes.file_positions.data(), count};
    const std::size_t inner_nodes = tree.first_leaf();
    tree.splits.resize(inner_nodes);
    const bool two_threads =
        concurrency.two_threads() && count >= concurrency.nodes_for_two_threads;
    build_subtree(tree, 0, 0, 0, count, 0x2545F4914F6CDD1DULL, two_threads);
    tree.boxes.resize(inner_nodes * 2 + 1);
    tree.lowest_position.resize(inner_nodes * 2 + 1);
    measure_subtree(tree, 0, 0, 0, count, two_threads);
    return tree;
}

// The nearest node so far: its index in the list, and where it stood in the file, which decides
// between equal distances.
struct Nearest {
    std::int32_t index = -1;
    std::int32_t position = -1;
    double distance = kInfinity;

    void consider(std::size_t i, std::int32_t at, double d) {
        if (index < 0 || d < distance || (d == distance && at < position)) {
            index = static_cast<std::int32_t>(i);
            position = at;
            distance = d;
        }
    }
    // Whether nodes at least `bound` away, none read before `lowest`, may still win.
    bool may_win(double bound, std::int32_t lowest) const {
        return index < 0 || bound < distance || (bound == distance && lowest < position);
    }
};

std::int32_t nearest_node_in_tree(const NodeTree& tree, double x, double y) {
    struct Pending {
        std::size_t t;
        std::size_t begin;
        std::size_t end;
        double bound;
    };
    // Each step replaces one entry by two, one level deeper: the depth bounds the stack.
    std::array<Pending, 72> stack;
    std::size_t size = 0;
    stack[size++] = {0, 0, tree.x.size(), lower_bound(x, y, tree.boxes[0])};
    Nearest nearest;
    const std::size_t first_leaf = tree.first_leaf();
    while (size > 0) {
        const Pending pending = stack[--size];
        if (!nearest.may_win(pending.bound, tree.lowest_position[pending.t])) continue;
        if (pending.t >= first_leaf) {
            for (std::size_t k = pending.begin; k < pending.end; ++k) {
                nearest.consider(k, tree.file_position[k],
                                 squared_distance(x, y, tree.x[k], tree.y[k]));
            }
            continue;
        }
        const std::size_t middle = tree.splits[pending.t];
        Pending near{2 * pending.t + 1, pending.begin, middle, 0.0};
        Pending far{2 * pending.t + 2, middle, pending.end, 0.0};
        near.bound = lower_bound(x, y, tree.boxes[near.t]);
        far.bound = lower_bound(x, y, tree.boxes[far.t]);
        // Nearer first; on a tie, the side that was read first, so that ties settle early.
        if (far.bound < near.bound ||
            (far.bound == near.bound &&
             tree.lowest_position[far.t] < tree.lowest_position[near.t])) {
            std::swap(near, far);
        }
        stack[size++] = far;
        stack[size++] = near;
    }
    return nearest.index;
}

bool has_undefined_coordinate(const NodeList& nodes) {
    for (std::int32_t i = 0; i < nodes.node_count; ++i) {
        if (std::isnan(nodes.node_x[i]) || std::isnan(nodes.node_y[i])) return true;
    }
    return false;
}

}  // namespace

std::int32_t nearest_node_by_scan(const NodeList& nodes, double x, double y) {
    if (nodes.node_count == 0) return -1;
    // What a scan in file order that takes a node only when it is strictly nearer gives, in any
    // order of the list: while the file's first node has an undefined distance, nothing is
    // nearer; otherwise the least defined distance, of equal ones the node read first.
    std::int32_t best = -1;
    std::int32_t best_position = 0;
    double best_distance = kInfinity;
    for (std::int32_t j = 0; j < nodes.node_count; ++j) {
        const double d = squared_distance(x, y, nodes.node_x[j], nodes.node_y[j]);
        const std::int32_t position = file_position(nodes, static_cast<std::size_t>(j));
        if (std::isnan(d)) {
            if (position == 0) return j;
            continue;
        }
        if (best < 0 || d < best_distance || (d == best_distance && position < best_position)) {
            best = j;
            best_position = position;
            best_distance = d;
        }
    }
    return best;
}

void mark_points_outside(MeasuringPointTable& table, const NetworkExtent& extent) {
    for (MeasuringPoint& point : table.points) {
        point.outside_network =
            located(point) && point.node_index >= 0 && !extent.contains(point.x, point.y);
    }
}

NetworkExtent assign_nearest_nodes(MeasuringPointTable& table, NodeList& nodes, double max_distance,
                                   const Concurrency& concurrency) {
    if (nodes.node_count == 0) return {};  // no node to name: points keep -1
    const bool any_located = std::any_of(table.points.begin(), table.points.end(),
                                         [](const MeasuringPoint& p) { return located(p); });
    // Undefined coordinates never come from a network file; with them, only the scan's order of
    // comparisons decides, so it is used throughout.
    const bool tree_usable =
        any_located && nodes.node_count > 1 && !has_undefined_coordinate(nodes);
    NodeTree tree;
    if (tree_usable) tree = build_tree(nodes, concurrency);
    // A point without a place is put on the node read first (and is not written).
    std::int32_t read_first = 0;
    if (!nodes.file_positions.empty() &&
        !std::all_of(table.points.begin(), table.points.end(),
                     [](const MeasuringPoint& p) { return located(p); })) {
        const auto first = nodes.file_positions.begin();
        read_first =
            static_cast<std::int32_t>(std::find(first, first + nodes.node_count, 0) - first);
    }

    const double limit = max_distance * max_distance;
    // Every point is placed on its own, so the points can be shared between the two cores.
    const std::size_t points = table.points.size();
    in_two_parts(points, concurrency.two_threads() && points >= concurrency.points_for_two_threads,
                 [&](std::size_t begin, std::size_t end) {
                     for (std::size_t p = begin; p < end; ++p) {
                         MeasuringPoint& point = table.points[p];
                         std::int32_t index = read_first;
                         if (located(point) && nodes.node_count > 1) {
                             // The tree needs finite coordinates; anything else takes the plain
                             // scan.
                             index = tree_usable && std::isfinite(point.x) && std::isfinite(point.y)
                                         ? nearest_node_in_tree(tree, point.x, point.y)
                                         : nearest_node_by_scan(nodes, point.x, point.y);
                         }
                         point.node_index = index;
                         point.node_number = node_number(nodes, static_cast<std::size_t>(index));
                         if (max_distance > 0.0 && located(point) &&
                             squared_distance(point.x, point.y, nodes.node_x[index],
                                              nodes.node_y[index]) > limit) {
                             point.too_far = true;
                         }
                     }
                 });
    const NetworkExtent extent = network_extent(nodes);
    mark_points_outside(table, extent);
    return extent;
}

}  // namespace knotpeg
