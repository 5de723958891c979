/*
 * Checks how a network's nodes are read, how measuring points get their nearest node, how nodes
 * are sampled evenly, and how one large list is moved onto another. Small helpers build the texts
 * and meshes, and the results are held against written-out tables, a plain scan or a second run
 * with other settings. A NodeList keeps numbers and coordinates in parallel vectors under one
 * index. The search may reorder these vectors; a point's node_index then refers to the new order,
 * and file_position leads back to the place in the file. On equal distances the node read first
 * wins, so file order must survive the reordering.
 */
#include "knotpeg/network/network.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/network/assignment.hpp"
#include "knotpeg/outputs/map.hpp"
#include "knotpeg/outputs/notes.hpp"
#include "knotpeg/outputs/shown_run.hpp"
#include "knotpeg/pass/point_statistics.hpp"
#include "knotpeg/platform/files.hpp"
#include "knotpeg/platform/large_memory.hpp"
#include "knotpeg/view/check_view.hpp"
#include "test_support.hpp"

namespace knotpeg {
namespace {

// The defaulted comparison is exact, without tolerance. That suits these tests, since coordinates
// are either parsed from short decimals or copied unchanged, and equal infinities compare equal; a
// NaN would make a node differ from itself.
struct Node {
    std::int32_t number;
    double x;
    double y;
    bool operator==(const Node&) const = default;
};

// Reads the text in one go with the default settings and turns the parallel vectors into one list
// of records, so that a whole case can be compared with a single equality. The count is checked
// against the vector first because the loop indexes by it.
std::vector<Node> nodes_of(const std::string& text) {
    TextInput input = open_text_input_from_memory(text);
    const NodeList list = read_network_nodes(input);
    EXPECT_EQ(list.node_count, static_cast<std::int32_t>(list.node_numbers.size()));
    std::vector<Node> nodes;
    for (std::int32_t i = 0; i < list.node_count; ++i) {
        nodes.push_back({list.node_numbers[i], list.node_x[i], list.node_y[i]});
    }
    return nodes;
}

TEST(NetworkFile, ReadsFixedWidthRecordsOfTheCoordinateSection) {
    const double inf = std::numeric_limits<double>::infinity();
    // A record is the node number in INUM characters, 6 by default, followed by two coordinates of
    // 10 characters each. So 26 characters make a default record, 28 make one with INUM 8, and 20
    // with INUM 0, where no characters are left for the number. In "  12.5      12,5    1.5d+2"
    // the fields are cut at 6, 16 and 26: the number stops at the point and gives 12, x stops at
    // the comma and gives 12, and y takes d as an exponent sign and gives 150. Leftover characters
    // too few for a record yield no node.
    const struct {
        const char* label;
        std::string text;
        std::vector<Node> expected;
    } cases[] = {
        {"default width, three records per line",
         "NETZ\nKOOR\n     1       1.0       2.0     2       3.0       4.0     3       5.0       "
         "6.0\n",
         {{1, 1, 2}, {2, 3, 4}, {3, 5, 6}}},
        {"INUM 8: 28-character records",
         "INUM 8\nKOOR\n  100001 3561000.5 5932000.2  100002     1.5E3   -2.0D-1\n",
         {{100001, 3561000.5, 5932000.2}, {100002, 1500, -0.2}}},
        {"later INUM wins; digits right after the keyword",
         "INUM 9\nINUM7\nKOOR\n      4       1.0       2.0\n",
         {{4, 1, 2}}},
        {"INUM without a number or negative keeps the width",
         "INUM x\nINUM -3\nKOOR\n     4       1.0       2.0\n",
         {{4, 1, 2}}},
        {"INUM 0: every number is 0",
         "INUM 0\nKOOR\n       1.0       2.0       3.0       4.0\n",
         {{0, 1, 2}, {0, 3, 4}}},
        {"INUM 2000000000: no record fits",
         "INUM 2000000000\nKOOR\n" + std::string(3000, '1') + "\n",
         {}},
        {"a 25-character line yields nothing and does not end the section",
         "KOOR\n     1       1.0     2.0\n     2       3.0       4.0\n",
         {{2, 3, 4}}},
        {"a short keyword line ends the section",
         "KOOR\n     1       1.0       2.0\nELEM\n     2       3.0       4.0\n",
         {{1, 1, 2}}},
        {"end of file without line feed", "KOOR\n     1       1.0       2.0", {{1, 1, 2}}},
        {"trailing blanks make a node 0 at (0,0)",
         "KOOR\n     1       1.0       2.0" + std::string(26, ' ') + "\n",
         {{1, 1, 2}, {0, 0, 0}}},
        {"no decimal commas; numbers end at the field",
         "KOOR\n  12.5      12,5    1.5d+2\n",
         {{12, 12, 150}}},
        {"blanks around numbers; overflow is infinite",
         "KOOR\n  7        1e999    -1d999  \n",
         {{7, inf, -inf}}},
        {"no KOOR: no node", "INUM 8\n     1       1.0       2.0\n", {}},
        {"KOOR followed by a short line", "KOOR\n\n     1       1.0       2.0\n", {}},
        {"CR LF", "KOOR\r\n     1       1.0       2.0\r\n", {{1, 1, 2}}},
    };
    // All cases run even if one differs; the label names the one that failed.
    for (const auto& c : cases)
        EXPECT_EQ(nodes_of(c.text), c.expected) << c.label;
}

// `count` node lines of three 28-character records, numbered on from `first`.
std::string node_lines(int count, int first, const char* line_end = "\n") {
    std::string text;
    // A record takes 28 characters and the closing zero, so 40 suffice as long as the fields keep
    // their widths. The y field is the first to outgrow its 10 characters: -n * 1.5 reaches
    // -1000000.50 at n = 666667, which would shift all later records of the line. The largest n
    // used here is 409999, giving -614998.50.
    char record[40];
    for (int line = 0; line < count; ++line) {
        for (int k = 0; k < 3; ++k) {
            const int n = first + 3 * line + k;
            std::snprintf(record, sizeof record, "%8d%10.2f%10.2f", n, 3500000.0 + n * 0.37,
                          -n * 1.5);
            text += record;
        }
        text += line_end;
    }
    return text;
}

// Compares element by element, so the order of the nodes counts too. The flag ends_mid_node_line
// belongs to the result: two readings may agree on every node and still differ in how the section
// ended.
bool same_nodes(const NodeList& a, const NodeList& b) {
    return a.node_count == b.node_count && a.node_numbers == b.node_numbers &&
           a.node_x == b.node_x && a.node_y == b.node_y &&
           a.ends_mid_node_line == b.ends_mid_node_line;
}

Concurrency two_parts_from_any_size() {
    Concurrency concurrency;
    // Lowers the size at which reading in two parts is considered to one byte, so that texts of a
    // few kilobytes qualify as well. The other settings keep their defaults.
    concurrency.network_bytes_for_two_parts = 1;
    return concurrency;
}

// A node section is read in two parts from its middle on; the first part decides where it ends,
// so two parts give exactly the nodes of one, however the section ends and whatever follows it.
TEST(NetworkFile, ReadsTheNodeSectionInTwoPartsAsInOne) {
    // INUM 8 matches the 28-character records of node_lines; with the default width of 6 the same
    // lines would be cut at the wrong places.
    const std::string head = "NETZ\nINUM 8\nKOOR\n";
    // Only the keyword line before them tells these lines from nodes. A second part that started
    // among them and was not cut back would add nodes numbered from 90000 on.
    const std::string alike = node_lines(300, 90000);  // element lines shaped like node lines
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"a keyword line ends the section", head + node_lines(400, 1) + "ELEM\n" + alike},
        {"the file ends with the section", head + node_lines(400, 1)},
        {"the last line is cut off", head + node_lines(400, 1) + node_lines(1, 5000).substr(0, 40)},
        {"a short line early in the section",
         head + node_lines(60, 1) + "\n" + node_lines(340, 1000)},
        {"a 0x1A early in the section", head + node_lines(60, 1) + "\x1A" + node_lines(340, 1000)},
        {"CR LF line ends", head + node_lines(400, 1, "\r\n") + "ELEM\r\n"},
        {"a first line of one record, then lines of three",
         head + node_lines(1, 1).substr(0, 28) + "\n" + node_lines(400, 10) + "ELEM\n" + alike},
        {"a first line of three records, then lines of one",
         head + node_lines(1, 1) +
             [] {
                 std::string ones;
                 // Cutting a line of three records after 28 characters leaves the first one, so
                 // this gives 1190 lines with the numbers 10 to 1199. The number of nodes per line
                 // changes right after the first line, which makes that line a poor measure for
                 // the rest.
                 for (int n = 10; n < 1200; ++n)
                     ones += node_lines(1, n).substr(0, 28) + "\n";
                 return ones;
             }()},
        {"lines of two records amid those of three, which the estimate takes for the end",
         head + node_lines(200, 1) +
             [] {
                 std::string twos;
                 // 56 characters are two records, n and n + 1, hence the step of 2 to keep the
                 // numbers consecutive.
                 for (int n = 2000; n < 2200; n += 2)
                     twos += node_lines(1, n).substr(0, 56) + "\n";
                 return twos;
             }() +
             node_lines(600, 5000)},
        {"lines of four records after those of three, beyond the estimated end",
         head + node_lines(300, 1) +
             [] {
                 std::string fours;
                 // The first 84 characters hold the records n to n + 2 without the line feed; the
                 // first record of a line starting at n + 3 is put behind them. Each line thus has
                 // 112 characters and four consecutive numbers.
                 for (int n = 2000; n < 3200; n += 4)
                     fours +=
                         node_lines(1, n).substr(0, 84) + node_lines(1, n + 3).substr(0, 28) + "\n";
                 return fours;
             }()},
        {"lines of one and of three records, and one of 3000 characters",
         head + node_lines(150, 1) + std::string(3000, '7') + "\n" +
             node_lines(1, 2000).substr(0, 28) + "\n" + node_lines(250, 3000)},
    };
    for (const auto& c : cases) {
        // A line of three records has 84 characters before its line end, so with blocks of 64 it
        // never fits into one block and records are split between blocks. With blocks of 1000
        // several lines share a block, and the block ends fall elsewhere.
        for (const std::size_t block : {std::size_t{64}, std::size_t{1000}}) {
            TextInput one = open_text_input_from_memory(c.text, block);
            TextInput two = open_text_input_from_memory(c.text, block);
            const NodeList in_one = read_network_nodes(one);
            const NodeList in_two = read_network_nodes(two, two_parts_from_any_size());
            // Two empty lists would also be equal, so the comparison means something only if there
            // are nodes at all.
            EXPECT_GT(in_one.node_count, 0) << c.label;
            EXPECT_TRUE(same_nodes(in_one, in_two)) << c.label << ", blocks of " << block;
            // This flag is kept in the input and not in the list, so same_nodes does not cover it.
            EXPECT_EQ(two.end_mark_seen, one.end_mark_seen) << c.label;
        }
    }
    // From a regular file, opened again for its second part; larger than a raw block, which the
    // first part reads before the split.
    const testing::TempDir folder;
    std::string elements;
    // These lines are 25 characters long, three fields of 8 and one digit, and so too short for a
    // 28-character record.
    for (int e = 1; e <= 40000; ++e)
        elements += "       1       2       3" + std::to_string(e % 10) + "\n";
    // The two texts put the end of the node section on either side of the middle of the file. In
    // the first, 40000 node lines of 85 bytes make 3.4 MB, followed by about 1 MB of elements. In
    // the second, only 0.85 MB of nodes precede nearly 6 MB of lines that look like nodes, so the
    // middle lies far beyond ELEM and nothing found there may count.
    for (const std::string& text :
         {head + node_lines(40000, 1) + "ELEM\n" + elements,
          head + node_lines(10000, 1) + "ELEM\n" + node_lines(70000, 200000)}) {
        const auto path = folder.write("netz.net", text);
        // Opens the file anew for each reading, so each starts at the beginning. The file is
        // declared before the input that reads from it and is therefore destroyed after it.
        const auto read = [&](const Concurrency& concurrency) {
            File file = open_input_file(path.c_str());
            TextInput input = open_text_input(file.get());
            return read_network_nodes(input, concurrency);
        };
        const NodeList in_one = read(one_thread());
        EXPECT_TRUE(same_nodes(in_one, read(two_parts_from_any_size())));
        // The default settings decide for themselves whether this size is worth two parts; the
        // nodes must be the same either way.
        EXPECT_TRUE(same_nodes(in_one, read(Concurrency{})));
    }
}

// Fills the vectors in the given order and leaves file_positions as constructed: the list stands
// in file order, so an index is also the place in the file.
NodeList make_nodes(const std::vector<Node>& nodes) {
    NodeList list;
    for (const Node& node : nodes) {
        list.node_numbers.push_back(node.number);
        list.node_x.push_back(node.x);
        list.node_y.push_back(node.y);
        ++list.node_count;
    }
    return list;
}

// Holds the results by value, since the table and the list they come from end with assign. For a
// point without a node both integers are -1.
struct Placed {
    std::int32_t node_in_file;  // the node's place in the file; -1 for none
    std::int32_t node_number;
    bool too_far;
};

// Runs one search on a fresh table and list and returns one entry per point, in the order of the
// points, so that placed[i] belongs to points[i]. The default limit of -1 means no limit. All
// points share the name "P", yet each call creates a point of its own.
std::vector<Placed> assign(const std::vector<Node>& nodes,
                           const std::vector<std::pair<double, double>>& points,
                           double max_distance = -1.0, bool with_master_data = true) {
    MeasuringPointTable table;
    for (const auto& [x, y] : points) {
        MeasuringPoint& point = create_measuring_point(table, "P");
        point.x = x;
        point.y = y;
        point.has_master_data = with_master_data ? 1 : 0;
        append_reading(table, point, "01.01.2000", 1.0);
    }
    NodeList list = make_nodes(nodes);
    assign_nearest_nodes(table, list, max_distance);
    std::vector<Placed> placed;
    for (const MeasuringPoint& point : table.points) {
        // The sign is tested before the cast, as -1 would become a huge index. file_position is
        // needed because node_index counts in the list as the search left it, while the expected
        // values count in the file.
        const std::int32_t in_file =
            point.node_index < 0 ? -1
                                 : file_position(list, static_cast<std::size_t>(point.node_index));
        // The list may be in the search tree's order: a node's index still names its number.
        if (point.node_index >= 0) {
            EXPECT_EQ(node_number(list, static_cast<std::size_t>(point.node_index)),
                      point.node_number);
        }
        placed.push_back({in_file, point.node_number, point.too_far});
    }
    return placed;
}

TEST(Assignment, FollowsTheScanRulesOnSmallCases) {
    const std::vector<Node> line = {{10, 0, 0}, {20, 4, 0}, {40, 8, 0}, {30, 10, 0}, {90, 2, 0}};
    // Halfway between the nodes at 0 and 4 lies 2: that is node 90, read last; between 8 and 10
    // lies 9.
    const auto placed = assign(line, {{9, 0}, {1, 0}, {3, 0}, {6, 0}, {100, 100}});
    EXPECT_EQ(placed[0].node_number, 40);  // tie 8 vs 10: node read first
    EXPECT_EQ(placed[1].node_number, 10);  // tie 0 vs 2: node read first
    EXPECT_EQ(placed[2].node_number, 20);  // tie 2 vs 4: 20 was read before 90
    EXPECT_EQ(placed[3].node_number, 20);  // tie 4 vs 8
    // Node 30 at x = 10 stands fourth in the file. Its squared distance is 90 * 90 + 100 * 100 =
    // 18100, against 18464 for node 40 at x = 8.
    EXPECT_EQ(placed[4].node_in_file, 3);

    // Exceeding the limit only flags the point; it still gets its nearest node.
    const auto one = assign({{7, 5, 5}}, {{1e6, 1e6}, {5, 5}}, 10.0);
    EXPECT_EQ(one[0].node_number, 7);
    EXPECT_TRUE(one[0].too_far);
    EXPECT_FALSE(one[1].too_far);

    // Without master data the coordinates do not count: (9, 0) would get node 40, but the point is
    // given the node read first.
    const auto without_master_data = assign(line, {{9, 0}}, -1.0, false);
    EXPECT_EQ(without_master_data[0].node_in_file, 0);
    EXPECT_EQ(without_master_data[0].node_number, 10);

    const auto empty = assign({}, {{1, 1}});
    EXPECT_EQ(empty[0].node_in_file, -1);
    EXPECT_EQ(empty[0].node_number, -1);
    EXPECT_FALSE(empty[0].too_far);
}

TEST(Assignment, KeepsPointsAtExactlyTheDistanceLimit) {
    const std::vector<Node> nodes = {{57, 0, 0}, {58, 1000, 1000}};
    // The limit itself is still within reach: (30, 40) lies exactly 50 from node 57 and passes at
    // 50 but not at 49.99. A limit of zero or below switches the check off. The squares of 1e-300
    // and 1e300 underflow to zero and overflow to infinity, and even so a point on the node and
    // one nearly 1e9 away must not be flagged.
    const struct {
        double x, y, limit;
        bool too_far;
    } cases[] = {
        {30, 40, 50, false},  {50.01, 0, 50, true}, {30, 40, 49.99, true}, {1e9, 1e9, -1, false},
        {1e9, 1e9, 0, false}, {0, 50, 50, false},   {0, 0, 1e-300, false}, {1e9, 0, 1e300, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(assign(nodes, {{c.x, c.y}}, c.limit)[0].too_far, c.too_far)
            << c.x << "," << c.y << " limit " << c.limit;
    }
}

// The plain scan over all nodes in file order, kept apart from the program's code.
std::int32_t reference_nearest(const std::vector<Node>& nodes, double x, double y) {
    std::int32_t best = 0;
    for (std::int32_t j = 1; j < static_cast<std::int32_t>(nodes.size()); ++j) {
        const double best_dx = x - nodes[best].x, best_dy = y - nodes[best].y;
        const double dx = x - nodes[j].x, dy = y - nodes[j].y;
        // The strict comparison keeps the earlier node on a tie, which is the rule the search has
        // to reproduce. It also settles infinite distances: infinity is not greater than infinity,
        // so the scan stays where it is until a finite distance turns up.
        if (best_dx * best_dx + best_dy * best_dy > dx * dx + dy * dy) best = j;
    }
    return best;
}

TEST(Assignment, MatchesThePlainScanOnRandomInputs) {
    // The fixed seed repeats the same inputs on every run with the same standard library, so a
    // reported round and point can be found again.
    std::mt19937_64 random(42);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto integer = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 480; ++round) {
        const int kind = round % 8;
        // Every seventh round may have up to 5000 nodes instead of 300. As 7 and 8 have no common
        // factor, these rounds pass through all eight kinds.
        const int node_count =
            kind == 5 ? integer(2000, 6000) : integer(1, round % 7 == 0 ? 5000 : 300);
        std::vector<Node> nodes;
        for (int i = 0; i < node_count; ++i) {
            // Numbers may be negative or occur twice, so the place in the file, and not the
            // number, identifies a node below.
            Node node{integer(-5, 1000000), 0, 0};
            switch (kind) {
                case 0:  // integer grid: exact ties and duplicates everywhere
                    node.x = integer(0, 12);
                    node.y = integer(0, 12);
                    break;
                case 1:  // UTM-like clusters
                    node.x = 3560000 + (i % 3) * 20000 + uniform(-300, 300) * (1 + i % 7);
                    node.y = 5930000 + (i % 5) * 15000 + uniform(-300, 300);
                    break;
                case 2:  // a line: one axis of zero extent
                    node.x = 5;
                    node.y = integer(-50, 50) * 0.5;
                    break;
                case 3:  // outliers, infinities and distances that overflow
                    // Node 0 gets x = -infinity and y = 1e200, whose square overflows as well. The
                    // scan therefore starts from an infinite distance, and the search must fall
                    // back to node 0 only when no node is at a finite one.
                    node.x = i % 17 == 0 ? (i % 2 ? inf : -inf) : uniform(-1e3, 1e3);
                    node.y = i % 23 == 0 ? 1e200 : (i % 29 == 0 ? -inf : uniform(-1e3, 1e3));
                    break;
                case 4:  // many nodes on the same few places
                    // Differences of about 1e-300 vanish when squared, so nodes that differ only
                    // in x are at exactly the same distance, and file order alone decides between
                    // them.
                    node.x = integer(0, 3) * 1e-300;
                    node.y = integer(0, 3) * 0.1;
                    break;
                case 5:  // thousands of nodes on one place, a few around it
                    node.x = i % 50 == 0 ? integer(-3, 3) : 1.0;
                    node.y = i % 50 == 0 ? integer(-3, 3) : 1.0;
                    break;
                case 6: {  // a refinement of 1e6:1: rings from a millimetre to a kilometre
                    // The factor runs from 1 to 1.2 to the power of 75, so the radii go from 0.001
                    // to about 868. Each further pass over the 76 rings is turned by 0.7 radians
                    // and so lands beside the nodes of the pass before.
                    const double radius = 1e-3 * std::pow(1.2, i % 76);
                    const double angle = (i / 76) * 0.7 + (i % 76) * 0.1;
                    node.x = 500 + radius * std::cos(angle);
                    node.y = 200 + radius * std::sin(angle);
                    break;
                }
                default:  // a diagonal line with duplicates
                    node.x = integer(0, 40) * 2.5;
                    node.y = node.x * 0.5 - 3;
                    break;
            }
            nodes.push_back(node);
        }
        std::vector<std::pair<double, double>> points;
        for (int p = 0; p < 60; ++p) {
            switch (p % 4) {
                case 0:  // on a node
                    points.emplace_back(nodes[integer(0, node_count - 1)].x,
                                        nodes[integer(0, node_count - 1)].y);
                    break;
                case 1:  // far outside
                    points.emplace_back(uniform(-1e7, 1e7), uniform(-1e7, 1e7));
                    break;
                case 2:  // halfway points on the integer grid, or near a refinement's centre
                    if (kind == 6) {
                        points.emplace_back(500 + uniform(-1e-2, 1e-2), 200 + uniform(-1e-2, 1e-2));
                    } else {
                        // Gives multiples of 0.5 from -1 to 13, while the grid of kind 0 runs from
                        // 0 to 12. A point such as (2.5, 3.5) is equally far from four grid
                        // places.
                        points.emplace_back(integer(-2, 26) * 0.5, integer(-2, 26) * 0.5);
                    }
                    break;
                default:
                    // Kind 1 has its clusters millions of units from the origin; the shift brings
                    // these points among them.
                    points.emplace_back(uniform(-1e3, 1e3) + (kind == 1 ? 3.58e6 : 0),
                                        uniform(-1e3, 1e3) + (kind == 1 ? 5.95e6 : 0));
                    break;
            }
            // Coordinates taken from the nodes of kind 3 can be infinite, and infinity minus
            // infinity is NaN, which has no order. The substitute is extreme but its squares,
            // 1e300, stay finite. Seen from there, nodes within a few thousand units of the origin
            // are all equally far, so the first of them in the file must win.
            if (!std::isfinite(points.back().first) || !std::isfinite(points.back().second)) {
                points.back() = {1e150, -1e150};
            }
        }
        const auto placed = assign(nodes, points);
        for (std::size_t p = 0; p < points.size(); ++p) {
            const std::int32_t expected =
                reference_nearest(nodes, points[p].first, points[p].second);
            ASSERT_EQ(placed[p].node_in_file, expected)
                << "round " << round << " point " << p << " at " << points[p].first << ","
                << points[p].second;
            ASSERT_EQ(placed[p].node_number, nodes[expected].number);
        }
    }
}

// Large enough that the index is built, and the points are searched, on two threads.
// Large enough that the top ranges take the wide sample for their split.
TEST(Assignment, MatchesThePlainScanOnALargeMeshOnBothCores) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Node> nodes;
    for (int i = 0; i < 300000; ++i) {
        // The 40 radii go from 0.001 to about 28. One node in three lies on these rings around
        // (700, 300); the others fall on whole-number places of a 2000 by 500 field, where some
        // places are drawn more than once.
        const double radius = 1e-3 * std::pow(1.3, i % 40);  // a refinement, and duplicates
        const bool in_refinement = i % 3 == 0;
        nodes.push_back(
            {i, in_refinement ? 700 + radius * std::cos(i * 0.1) : std::floor(unit(random) * 2000),
             in_refinement ? 300 + radius * std::sin(i * 0.1) : std::floor(unit(random) * 500)});
    }
    std::vector<std::pair<double, double>> points;
    for (int p = 0; p < 1000; ++p) {
        // Odd points crowd into a square of 0.1 at the centre of the refinement, where the nodes
        // are densest. Even ones spread over the field and up to 200 beyond its edges.
        points.emplace_back(p % 2 ? 700 + unit(random) * 0.1 : unit(random) * 2400 - 200,
                            p % 2 ? 300 - unit(random) * 0.1 : unit(random) * 700 - 100);
    }
    const auto placed = assign(nodes, points);
    for (std::size_t p = 0; p < points.size(); ++p) {
        ASSERT_EQ(placed[p].node_in_file,
                  reference_nearest(nodes, points[p].first, points[p].second))
            << "point " << p;
    }
}

// A mesh large enough for the search to reorder its list: the list keeps every node with its
// place in the file, and what a point gets does not depend on the order the list was in.
TEST(Assignment, KeepsEachNodesPlaceInTheFileWhenTheSearchReordersTheList) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1000.0);
    std::vector<Node> nodes;
    // Numbers fall from 100000 while places rise from 0, so a mix-up of number, index and place
    // cannot go unnoticed.
    for (int i = 0; i < 5000; ++i)
        nodes.push_back({100000 - i, std::floor(unit(random)), std::floor(unit(random))});
    const double infinity = std::numeric_limits<double>::infinity();
    // The infinite place is equally, infinitely far from every node and so belongs to the node
    // read first. The last place lies outside the mesh.
    const std::vector<std::pair<double, double>> places = {
        {10.5, 20.5}, {999.0, 0.0}, {infinity, 5.0}, {500.25, 500.75}, {-50.0, 1200.0}};
    // Adds the five places and then one point that gets neither coordinates nor the master data
    // flag. It is used for two tables, so that both searches see the same points.
    const auto located_and_not = [&](MeasuringPointTable& table) {
        for (const auto& [x, y] : places) {
            MeasuringPoint& point = create_measuring_point(table, "P");
            point.x = x;
            point.y = y;
            point.has_master_data = 1;
        }
        create_measuring_point(table, "ohne Stammdaten");
    };
    MeasuringPointTable table;
    located_and_not(table);
    NodeList list = make_nodes(nodes);
    assign_nearest_nodes(table, list, -1.0, Concurrency{});
    ASSERT_EQ(list.file_positions.size(), nodes.size());
    std::size_t moved = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto at = static_cast<std::size_t>(file_position(list, i));
        ASSERT_LT(at, nodes.size());
        // Number, x and y at one index must have moved together: the record put together from the
        // reordered vectors has to equal the original at the place recorded for it.
        EXPECT_EQ(nodes[at], (Node{node_number(list, i), list.node_x[i], list.node_y[i]})) << i;
        moved += at != i ? 1 : 0;
    }
    EXPECT_GT(moved, nodes.size() / 2);  // the order did change
    const auto in_file = [&](std::size_t p) {
        return file_position(list, static_cast<std::size_t>(table.points[p].node_index));
    };
    for (std::size_t p = 0; p < places.size(); ++p) {
        EXPECT_EQ(in_file(p), reference_nearest(nodes, places[p].first, places[p].second)) << p;
    }
    EXPECT_EQ(in_file(places.size()), 0);  // a point without a place: the node read first
    EXPECT_EQ(table.points[places.size()].node_number, nodes[0].number);

    // A second search over the reordered list gives the same nodes.
    MeasuringPointTable again;
    located_and_not(again);
    assign_nearest_nodes(again, list, -1.0, Concurrency{});
    // Compares numbers and not indices, as an index depends on the order of the list; the numbers
    // are unique here and name the node in either order.
    for (std::size_t p = 0; p < table.points.size(); ++p) {
        EXPECT_EQ(node_number(list, static_cast<std::size_t>(again.points[p].node_index)),
                  table.points[p].node_number)
            << p;
    }
    std::vector<std::size_t> visited;
    // The callback receives indices into the reordered list. That the f-th one visited has place
    // f, together with the matching count, shows that each node is visited exactly once.
    for_each_node_in_file_order(list, [&](std::size_t i) { visited.push_back(i); });
    ASSERT_EQ(visited.size(), nodes.size());
    for (std::size_t f = 0; f < visited.size(); ++f)
        ASSERT_EQ(file_position(list, visited[f]), static_cast<std::int32_t>(f));
}

// The map and the check view draw the mesh in file order, whatever order the search left the
// list in: the same bytes as from the list as read, with each point on the same node.
TEST(Assignment, LeavesTheMapAndTheViewAsFromTheListInFileOrder) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1000.0);
    std::vector<Node> nodes;
    for (int i = 0; i < 3000; ++i)
        nodes.push_back({i + 1, std::floor(unit(random)), std::floor(unit(random))});
    std::vector<std::pair<double, double>> places;
    for (int p = 0; p < 20; ++p)
        places.emplace_back(unit(random), unit(random));
    // The table size at the time of the call goes into the name, so the points are called GWM 0,
    // GWM 1 and so on, alike in both tables.
    const auto with_points = [&](MeasuringPointTable& table) {
        for (const auto& [x, y] : places) {
            MeasuringPoint& point =
                create_measuring_point(table, "GWM " + std::to_string(table.points.size()));
            point.x = x;
            point.y = y;
            point.has_master_data = 1;
            append_reading(table, point, "01.01.2000", 1.0);
        }
    };
    MeasuringPointTable searched_table;
    with_points(searched_table);
    NodeList searched = make_nodes(nodes);
    assign_nearest_nodes(searched_table, searched, 200.0, Concurrency{});
    ASSERT_FALSE(searched.file_positions.empty());
    MeasuringPointTable read_table;
    with_points(read_table);
    const NodeList read = make_nodes(nodes);
    // No second search is run. In the list as read the index is the place in the file, so the
    // found index is translated by file_position and the other results are copied. Any difference
    // in the output then comes from the drawing and not from the search.
    for (std::size_t p = 0; p < read_table.points.size(); ++p) {
        const MeasuringPoint& found = searched_table.points[p];
        MeasuringPoint& point = read_table.points[p];
        point.node_index = file_position(searched, static_cast<std::size_t>(found.node_index));
        point.node_number = found.node_number;
        point.too_far = found.too_far;
        point.outside_network = found.outside_network;
    }
    const testing::TempDir folder;
    // Writes both files for one table and list and returns their contents joined, so one
    // comparison covers both. The two calls use different names, so neither overwrites the other,
    // and the file name must not appear in the output for the bytes to match.
    const auto drawn = [&](const MeasuringPointTable& table, const NodeList& list,
                           const std::string& name) {
        const PointHints hints = point_hints(table, list);
        const PointStatistics statistics = no_statistics(table);
        const ShownRun run{table, list, hints, 0, statistics};
        EXPECT_TRUE(write_map(run, open_output_file((folder / (name + ".svg")).c_str())));
        EXPECT_TRUE(write_check_view(run, open_output_file((folder / (name + ".html")).c_str())));
        return testing::read_file(folder / (name + ".svg")) +
               testing::read_file(folder / (name + ".html"));
    };
    const std::string from_searched = drawn(searched_table, searched, "gesucht");
    EXPECT_EQ(from_searched, drawn(read_table, read, "gelesen"));
    EXPECT_GT(from_searched.size(), 3000u * 10);  // the mesh is drawn
}

// A regular grid of 300 x 300 nodes thinned to 50,000: every second node in file order would
// keep the even columns of every row alone, stripes; an even sample keeps nodes of both kinds,
// spread evenly over the grid.
TEST(NodeSample, IsEvenInSpaceAndLeavesNoStripes) {
    constexpr int kSide = 300;
    NodeList nodes;
    Box box;
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            nodes.node_numbers.push_back(nodes.node_count + 1);
            nodes.node_x.push_back(column * 10.0);
            nodes.node_y.push_back(row * 10.0);
            box.include(column * 10.0, row * 10.0);
            ++nodes.node_count;
        }
    }
    // The 100 blocks are 10 by 10 squares of 30 by 30 nodes each, 900 nodes per block.
    std::vector<int> per_column(kSide), per_row(kSide), per_block(100);
    std::size_t kept = 0;
    for_each_node_evenly(nodes, box, 50000, [&](std::size_t i) {
        const auto column = static_cast<int>(nodes.node_x[i] / 10.0);
        const auto row = static_cast<int>(nodes.node_y[i] / 10.0);
        ++per_column[static_cast<std::size_t>(column)];
        ++per_row[static_cast<std::size_t>(row)];
        // Integer division finds the block: row 95 and column 210 give 3 * 10 + 7 = 37.
        ++per_block[static_cast<std::size_t>(row / 30 * 10 + column / 30)];
        ++kept;
    });
    // The upper bound is the number asked for and must not be exceeded. The lower one leaves room
    // for a sample that falls short of it, but not for one that drops two thirds of the nodes.
    EXPECT_LE(kept, 50000u);
    EXPECT_GE(kept, 30000u);
    const auto empty = [](const std::vector<int>& counts) {
        return std::count(counts.begin(), counts.end(), 0);
    };
    // Fewer than 75 of the 300 columns may be empty. Taking every second node in file order would
    // leave 150 empty, since 300 is even and each row would start on the same column parity.
    EXPECT_LT(empty(per_column), kSide / 4);
    EXPECT_LT(empty(per_row), kSide / 4);
    const auto [fewest, most] = std::minmax_element(per_block.begin(), per_block.end());
    // The fullest block may hold at most half as many nodes again as the emptiest: with 400 in the
    // one, up to 600 in the other.
    EXPECT_LE(*most, *fewest * 3 / 2) << *fewest << " to " << *most;
    // Few enough nodes are all kept, in file order.
    std::vector<std::size_t> all;
    // The limit equals the number of nodes, 300 * 300, so this is the edge at which nothing is
    // left out.
    for_each_node_evenly(nodes, box, 90000, [&](std::size_t i) { all.push_back(i); });
    EXPECT_EQ(all.size(), 90000u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST(LargeMemory, MovesAListToTheEndOfAnotherPieceByPiece) {
    // The counts cover an empty source, a small one of 4000 bytes and one of 10 million bytes.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1000}, std::size_t{2500000}}) {
        LargeVector<std::int32_t> to = {-1, -2, -3};
        LargeVector<std::int32_t> from(count);
        for (std::size_t i = 0; i < count; ++i)
            from[i] = static_cast<std::int32_t>(i);
        // The target already has three elements, which must stay in front, so element i of the
        // source ends up at i + 3. The source is empty afterwards, which is why the expected
        // values are computed anew and not read from it.
        move_to_end(to, from);
        EXPECT_TRUE(from.empty());
        ASSERT_EQ(to.size(), count + 3);
        EXPECT_EQ(to[2], -3);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(to[i + 3], static_cast<std::int32_t>(i)) << i;
    }
}

}  // namespace
}  // namespace knotpeg
