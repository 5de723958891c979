/*
 * Writes the benchmark's input files and makes the point sets that are assigned to the meshes.
 * Random draws start from fixed seeds, so repeated calls in one build give the same data and a
 * file on disk can be used again. The file generators append text to a Writer, which passes it on
 * in blocks of about 1 MiB and writes the rest when it is destroyed. Readings and master data
 * match through point_name, and the refined mesh and its points through refinement_centres, so a
 * change there reaches both sides.
 */
#include "generators.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace knotpeg::bench {

namespace {

// Owns the open file and collects text in `buffer`, to which the generators also append directly.
// Pass it by reference, as node_record does: a copy would close the same file a second time.
struct Writer {
    std::FILE* file;
    std::string buffer;
    explicit Writer(const fs::path& path) : file(std::fopen(path.c_str(), "wb")) {}
    // The rest of the buffer is written before the file is closed, so a file is complete only once
    // its Writer has gone out of scope.
    ~Writer() {
        flush();
        std::fclose(file);
    }
    void flush() {
        std::fwrite(buffer.data(), 1, buffer.size(), file);
        buffer.clear();
    }
    // Called after each record, which keeps the buffer near 1 MiB however large the file grows.
    // Without it the whole file would gather in memory until the end.
    void maybe_flush() {
        if (buffer.size() > (1u << 20)) flush();
    }
    // Right-aligns the number in `width` characters: 12.5 with 3 decimals and width 12 becomes six
    // blanks and "12.500". A longer number is written in full and not cut. to_chars ignores the
    // locale and writes a point, which `comma` turns into a comma, so 20.05 becomes "20,05".
    void fixed(double value, int decimals, int width = 0, bool comma = false) {
        char text[64];
        const auto end =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
        for (int pad = width - static_cast<int>(end - text); pad > 0; --pad)
            buffer.push_back(' ');
        for (char* c = text; c < end; ++c)
            buffer.push_back(comma && *c == '.' ? ',' : *c);
    }
    // 42 with width 8 gives six blanks and "42". A number wider than the field is written in full,
    // which would shift the columns after it.
    void integer(long value, int width) {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        for (int pad = width - static_cast<int>(end - text); pad > 0; --pad)
            buffer.push_back(' ');
        buffer.append(text, end);
    }
};

// Zero-padded to `width` digits.
std::string padded(int value, std::size_t width) {
    // padded(7, 2) gives "07", while padded(123, 2) stays "123", as nothing is cut off.
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// Every month has 28 days here, so each date exists and a year has 12 x 28 = 336 days. Day 400
// gives day 400 % 28 + 1 = 9, month 14 % 12 + 1 = 3 and year 1990 + 1, so "09.03.1991". A greater
// `day` gives a later date.
std::string date_of(int day) {
    return padded(1 + day % 28, 2) + "." + padded(1 + (day / 28) % 12, 2) + "." +
           padded(1990 + day / 336, 4);
}

}  // namespace

// point_name(42) is "GWM 00042". Up to 99999 the name has nine characters, on which the fixed
// value offset in bench_text relies.
std::string point_name(int i) {
    return "GWM " + padded(i, 5);
}

// Each point's level is a random walk from 20 + p % 300, and each point's lines stand together.
// `descending` reverses only the dates: the values are drawn in line order either way, so the
// first value then belongs to the last date.
void generate_row_layout(const fs::path& path, int points, int readings, bool descending) {
    std::mt19937 random(1);
    std::normal_distribution<double> step(0.0, 0.05);
    Writer out(path);
    out.buffer += "Messstelle;Datum;Wert\n";
    // All points share the same dates, so the strings are made once and not for every line.
    std::vector<std::string> dates;
    for (int d = 0; d < readings; ++d)
        dates.push_back(date_of(d));
    for (int p = 0; p < points; ++p) {
        const std::string name = point_name(p);
        double level = 20.0 + p % 300;
        for (int d = 0; d < readings; ++d) {
            level += step(random);
            out.buffer += name;
            out.buffer += ';';
            out.buffer += dates[descending ? readings - 1 - d : d];
            out.buffer += ';';
            out.fixed(level, 2, 0, true);
            out.buffer += '\n';
            out.maybe_flush();
        }
    }
}

void generate_logger_row_layout(const fs::path& path, int points, int days) {
    std::mt19937 random(3);
    std::normal_distribution<double> step(0.0, 0.005);
    Writer out(path);
    out.buffer += "Messstelle;Datum;Wert\n";
    std::vector<std::string> dates;
    for (int d = 0; d < days; ++d) {
        // 1 March 2024 on: March has 31 days, April 30, May 31.
        int day = d + 1;
        int month = 3;
        // Takes off whole months until the day fits. d = 31 starts as day 32, which becomes day 1
        // of month 4, "01.04.2024". What remains after the four lengths falls in July, so the
        // dates are valid for up to 153 days.
        for (const int length : {31, 30, 31, 30}) {
            if (day <= length) break;
            day -= length;
            ++month;
        }
        const std::string date = padded(day, 2) + "." + padded(month, 2) + ".2024 ";
        // Four readings an hour: q = 7 gives hour 7 / 4 = 1 and minute 7 % 4 x 15 = 45, so
        // "01:45".
        for (int q = 0; q < kLoggerReadingsPerDay; ++q)
            dates.push_back(date + padded(q / 4, 2) + ":" + padded(q % 4 * 15, 2));
    }
    for (int p = 0; p < points; ++p) {
        const std::string name = point_name(p);
        double level = 20.0 + p % 300;
        for (const std::string& date : dates) {
            level += step(random);
            out.buffer += name;
            out.buffer += ';';
            out.buffer += date;
            out.buffer += ';';
            out.fixed(level, 2, 0, true);
            out.buffer += '\n';
            out.maybe_flush();
        }
    }
}

// Deals the lines out in turn: A1 A2 B1 B2 becomes A1 B1 A2 B2. The result is sorted by date only
// if each point's lines stand together, ascend by date and cover the same dates, as the generators
// above write them by default. The whole source file is held in memory.
void generate_interleaved_row_layout(const fs::path& grouped, const fs::path& path) {
    std::string text;
    {
        std::FILE* in = std::fopen(grouped.c_str(), "rb");
        text.resize(fs::file_size(grouped));
        const std::size_t got = std::fread(text.data(), 1, text.size(), in);
        std::fclose(in);
        text.resize(got);
    }
    // Where each point's block starts: after the header, wherever the name changes.
    std::vector<std::size_t> next_line;
    // A view into `text`, so `text` must not be changed while the blocks are searched.
    std::string_view previous;
    for (std::size_t at = text.find('\n') + 1; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string_view name(text.data() + at, text.find(';', at) - at);
        if (next_line.empty() || name != previous) next_line.push_back(at);
        previous = name;
        at = end + 1;
    }
    // A block ends where the next one starts, and the last one at the end of the text. The source
    // needs at least one reading, as begin() + 1 must exist.
    std::vector<std::size_t> block_end(next_line.begin() + 1, next_line.end());
    block_end.push_back(text.size());
    Writer out(path);
    out.buffer.append(text, 0, text.find('\n') + 1);
    // Every point's next line in turn, until every block is used up.
    for (bool any = true; any;) {
        any = false;
        for (std::size_t p = 0; p < next_line.size(); ++p) {
            // A reference, so that moving `at` on is remembered for this point's next turn.
            std::size_t& at = next_line[p];
            if (at >= block_end[p]) continue;
            const std::size_t end = text.find('\n', at) + 1;
            out.buffer.append(text, at, end - at);
            at = end;
            any = true;
            out.maybe_flush();
        }
    }
}

// One line per date with a value for every point, in the order of the names in the header. The
// values are drawn independently, not as a walk.
void generate_column_layout(const fs::path& path) {
    std::mt19937 random(2);
    std::uniform_real_distribution<double> level(10.0, 99.0);
    Writer out(path);
    out.buffer += "Datum";
    for (int p = 0; p < kColumnPoints; ++p) {
        out.buffer += ';';
        out.buffer += point_name(p);
    }
    out.buffer += '\n';
    for (int r = 0; r < kColumnRows; ++r) {
        out.buffer += date_of(r);
        for (int p = 0; p < kColumnPoints; ++p) {
            out.buffer += ';';
            out.fixed(level(random), 2, 0, true);
        }
        out.buffer += '\n';
        out.maybe_flush();
    }
}

// Irregular density in UTM-like coordinates: a thin background and clusters of varying spread.
void generate_network(const fs::path& path, int nodes, int decimals, bool with_elements) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double x0 = 3500000.0, y0 = 5900000.0, extent = 100000.0;
    struct Cluster {
        double x, y, spread;
    };
    std::vector<Cluster> clusters;
    // The spread runs from 200 to 5200. The product of two draws favours small values, so tight
    // clusters are more frequent than wide ones. Braced values are evaluated from left to right,
    // which fixes the order of the draws.
    for (int c = 0; c < 40; ++c) {
        clusters.push_back({x0 + extent * unit(random), y0 + extent * unit(random),
                            200.0 + 5000.0 * unit(random) * unit(random)});
    }
    Writer out(path);
    out.buffer += "NETZ Benchmark\nINUM 8\nKOOR\n";
    for (int i = 0; i < nodes; ++i) {
        double x = 0, y = 0;
        // Three nodes in ten go to the even background and seven to a cluster picked at random.
        if (i % 10 < 3) {
            x = x0 + extent * unit(random);
            y = y0 + extent * unit(random);
        } else {
            const Cluster& c = clusters[random() % clusters.size()];
            x = c.x + c.spread * normal(random);
            y = c.y + c.spread * normal(random);
        }
        // Fixed columns: 8 characters for the number and 10 for each coordinate. A value such as
        // 3512345.67 fills its 10 exactly, so no blank separates it from the one before, and the
        // file can only be read by column. Three nodes share a line.
        out.integer(i + 1, 8);
        out.fixed(x, decimals, 10);
        out.fixed(y, decimals, 10);
        if (i % 3 == 2) out.buffer += '\n';
        out.maybe_flush();
    }
    out.buffer += "\nELEM\n";
    if (!with_elements) return;
    // Two lines per node, as a triangle mesh has about two elements per node: the element's number
    // and its three nodes, then its material and five parameters. Then the sections that follow
    // them in a model's file, which the reader never reaches.
    std::uniform_int_distribution<int> node(1, nodes);
    for (int e = 1; e <= nodes; ++e) {
        out.integer(e, 8);
        for (int k = 0; k < 3; ++k)
            out.integer(node(random), 8);
        out.buffer += "\n";
        out.integer(e % 7 + 1, 8);
        for (int k = 0; k < 5; ++k)
            out.integer(node(random) % 1000, 8);
        out.buffer += "\n";
        out.maybe_flush();
    }
    for (const char* section : {"RAND\n", "MATE\n", "ENDE\n"}) {
        out.buffer += section;
        for (int line = 0; line < nodes / 50; ++line) {
            out.integer(line + 1, 8);
            out.fixed(unit(random) * 100.0, 3, 12);
            out.buffer += "\n";
            out.maybe_flush();
        }
    }
}

// Uses the same seed and formulas as irregular_mesh_points. The names come from point_name, so
// they match those in the readings files.
void generate_master_data(const fs::path& path, int points) {
    std::mt19937 random(4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Writer out(path);
    out.buffer += "Rechtswert;Hochwert;Art;Messstelle\n";
    for (int p = 0; p < points; ++p) {
        // Mostly inside the mesh, a few far outside it.
        const double spread = p % 100 == 0 ? 400000.0 : 100000.0;
        const double x = 3500000.0 - (spread - 100000.0) / 2 + spread * unit(random);
        const double y = 5900000.0 - (spread - 100000.0) / 2 + spread * unit(random);
        out.fixed(x, 2, 0, true);
        out.buffer += ';';
        out.fixed(y, 2, 0, true);
        out.buffer += ";G;";
        out.buffer += point_name(p);
        out.buffer += '\n';
    }
}

// The refined mesh: refinements around wells, whose node spacing grows geometrically from 5 cm
// at the centre to 1 km, on a background grid over 80 km x 80 km.
namespace {

constexpr double kAreaX = 3500000.0, kAreaY = 5900000.0, kAreaSize = 80000.0;
constexpr int kRefinements = 20;
constexpr int kNodesPerRing = 128;
constexpr double kInnerSpacing = 0.05, kOuterSpacing = 1000.0;

// The mesh and refined_mesh_points each call this and get the same centres from the same seed. The
// range 0.1 to 0.9 keeps a centre at least 8 km from the edge of the area.
std::vector<std::pair<double, double>> refinement_centres() {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> inside(0.1, 0.9);
    std::vector<std::pair<double, double>> centres;
    for (int c = 0; c < kRefinements; ++c)
        centres.emplace_back(kAreaX + kAreaSize * inside(random),
                             kAreaY + kAreaSize * inside(random));
    return centres;
}

// Appends one node record of the 8-digit-number layout, coordinates with two decimals.
void node_record(Writer& out, int number, double x, double y) {
    out.integer(number, 8);
    out.fixed(x, 2, 10);
    out.fixed(y, 2, 10);
    // Breaks the line after every third number, which gives three records to a line only if the
    // caller numbers from 1 without gaps.
    if (number % 3 == 0) out.buffer += '\n';
    out.maybe_flush();
}

}  // namespace

void generate_refined_network(const fs::path& path) {
    const double pi = std::acos(-1.0);
    const double growth = 1.0 + 2.0 * pi / kNodesPerRing;  // spacing along a ring = between rings
    Writer out(path);
    out.buffer += "NETZ verfeinert\nINUM 8\nKOOR\n";
    int number = 0;
    for (const auto& [cx, cy] : refinement_centres()) {
        double spacing = kInnerSpacing;
        // The spacing grows by about 4.9 percent per ring, which gives 208 rings per centre, or
        // 532,480 nodes for all 20.
        for (int ring = 0; spacing <= kOuterSpacing * growth; ++ring, spacing *= growth) {
            // Chosen so that the nodes on the ring lie `spacing` apart: the circumference over 128
            // is radius x (growth - 1). The first ring has a radius of about 1 m, the outermost
            // about 20 km, so rings can reach past the area.
            const double radius = spacing / (growth - 1.0);
            for (int k = 0; k < kNodesPerRing; ++k) {
                // Each ring is turned against the one before, so nodes of neighbouring rings do
                // not line up along rays from the centre.
                const double angle = 2.0 * pi * k / kNodesPerRing + ring * 2.39996;
                node_record(out, ++number, cx + radius * std::cos(angle),
                            cy + radius * std::sin(angle));
            }
        }
    }
    // The grid fills up to kNetworkNodes in total, so the rings must leave some nodes over. The
    // side is rounded up: 10 nodes would get side 4 and fill two rows and half of a third.
    const int background = kNetworkNodes - number;
    const int side = static_cast<int>(std::ceil(std::sqrt(background)));
    for (int k = 0; k < background; ++k) {
        node_record(out, ++number, kAreaX + kAreaSize * (k % side) / side,
                    kAreaY + kAreaSize * (k / side) / side);
    }
    out.buffer += "\nELEM\n";
}

// The degenerate mesh: four lines across the area, nodes on a 1 m raster along them, so that
// about three share each place, and one place that holds a hundredth of all nodes.
void generate_line_network(const fs::path& path) {
    std::mt19937 random(6);
    std::uniform_int_distribution<int> metre(0, static_cast<int>(kAreaSize) - 1);
    Writer out(path);
    out.buffer += "NETZ Linien\nINUM 8\nKOOR\n";
    for (int number = 1; number <= kNetworkNodes; ++number) {
        const double along = metre(random);
        double x = kAreaX + along, y = kAreaY + along;  // the diagonal
        // A remainder of 3 keeps the diagonal; the others move the node to the horizontal, the
        // vertical or the falling diagonal.
        switch (number % 4) {
            case 0:
                y = kAreaY + kAreaSize / 2;
                break;
            case 1:
                x = kAreaX + kAreaSize / 2;
                break;
            case 2:
                y = kAreaY + kAreaSize - along;
                break;
            default:
                break;
        }
        // Comes after the switch because it overrides it: a multiple of 100 is also a multiple of
        // 4. The crowded place lies on the horizontal line, 1 km from its left end.
        if (number % 100 == 0) x = kAreaX + 1000.0, y = kAreaY + kAreaSize / 2;
        node_record(out, number, x, y);
    }
    out.buffer += "\nELEM\n";
}

// The master data's points: mostly inside the mesh, a few far outside it.
Points irregular_mesh_points() {
    std::mt19937 random(4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Points points;
    for (int p = 0; p < kAssignedPoints; ++p) {
        const double spread = p % 100 == 0 ? 400000.0 : 100000.0;
        points.emplace_back(3500000.0 - (spread - 100000.0) / 2 + spread * unit(random),
                            5900000.0 - (spread - 100000.0) / 2 + spread * unit(random));
    }
    return points;
}

// Half of them within 50 m of a refinement's centre, where the wells are.
Points refined_mesh_points() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto centres = refinement_centres();
    Points points;
    for (int p = 0; p < kAssignedPoints; ++p) {
        if (p % 2 == 0) {
            // Goes through the centres in turn: p = 0 takes the first, p = 2 the second, and with
            // 20 centres p = 40 the first again.
            const auto& [cx, cy] = centres[static_cast<std::size_t>(p / 2) % centres.size()];
            // The square root spreads the points evenly over the disc. A draw of 0.25 gives 25 m,
            // and a quarter of the disc's area lies within half its radius.
            const double radius = 50.0 * std::sqrt(unit(random));
            const double angle = 2.0 * std::acos(-1.0) * unit(random);
            points.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
        } else {
            points.emplace_back(kAreaX + kAreaSize * unit(random),
                                kAreaY + kAreaSize * unit(random));
        }
    }
    return points;
}

// Half of them within 100 m of a line, some on the crowded place, the rest anywhere.
Points line_mesh_points() {
    std::mt19937 random(8);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Points points;
    for (int p = 0; p < kAssignedPoints; ++p) {
        const double along = kAreaSize * unit(random);
        const double off = 200.0 * unit(random) - 100.0;
        // Tested before the even case, since every multiple of 50 is even as well. These points
        // lie within 1 m of the crowded place, as `off` is divided by 100.
        if (p % 50 == 0) {
            points.emplace_back(kAreaX + 1000.0 + off / 100, kAreaY + kAreaSize / 2);
        } else if (p % 2 == 0) {
            points.emplace_back(kAreaX + along, kAreaY + kAreaSize / 2 + off);
        } else {
            points.emplace_back(kAreaX + kAreaSize * unit(random),
                                kAreaY + kAreaSize * unit(random));
        }
    }
    return points;
}

}  // namespace knotpeg::bench
