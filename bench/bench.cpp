// Benchmark: generates large inputs in a temporary folder and times each stage against the
// input-output floor measured in the same run (cat of the same file, writing a file of the same
// size). Each measurement runs in a child process, so that its peak memory can be read alone.
//
//   knotpeg_bench [all|text|readers|network|run] [folder]
//   knotpeg_bench huge [folder] [gigabytes]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "knotpeg/assignment.hpp"
#include "knotpeg/master_data.hpp"
#include "knotpeg/network.hpp"
#include "knotpeg/readings.hpp"
#include "knotpeg/run.hpp"
#include "knotpeg/text_input.hpp"

namespace {

using namespace knotpeg;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRowPoints = 5000;
constexpr int kRowReadings = 3650;
constexpr int kColumnPoints = 200;
constexpr int kColumnRows = 36500;
constexpr int kNetworkNodes = 1000000;
constexpr int kAssignedPoints = 10000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double megabytes(std::uintmax_t bytes) {
    return static_cast<double>(bytes) / 1e6;
}

struct Measurement {
    double seconds = 0.0;
    double peak_rss_mb = 0.0;
};

// Runs `work` in a child process; wall time and the child's peak resident memory.
Measurement in_child(const std::function<void()>& work) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {seconds_since(start), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The fastest of three runs in a child process, with its peak memory.
Measurement best_of_three_in_child(const std::function<void()>& work) {
    Measurement best = in_child(work);
    for (int i = 0; i < 2; ++i) {
        const Measurement m = in_child(work);
        if (m.seconds < best.seconds) best = m;
    }
    return best;
}

// The best of three, so that a cold page cache does not count.
double best_of_three(const std::function<double()>& timed) {
    double best = timed();
    for (int i = 0; i < 2; ++i)
        best = std::min(best, timed());
    return best;
}

double time_shell(const std::string& command) {
    return best_of_three([&] {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
        return seconds_since(start);
    });
}

double time_cat(const std::vector<fs::path>& files) {
    std::string command = "cat";
    for (const fs::path& file : files)
        command += " '" + file.string() + "'";
    return time_shell(command + " > /dev/null");
}

// Writing a file of `bytes` bytes in large blocks, then removing it.
double time_write(const fs::path& path, std::uintmax_t bytes) {
    return best_of_three([&] {
        std::vector<char> block(std::size_t{1} << 20, 'x');
        const auto start = Clock::now();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        for (std::uintmax_t left = bytes; left > 0;) {
            const std::size_t now =
                static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
            std::fwrite(block.data(), 1, now, out);
            left -= now;
        }
        std::fclose(out);
        const double seconds = seconds_since(start);
        fs::remove(path);
        return seconds;
    });
}

struct Writer {
    std::FILE* file;
    std::string buffer;
    explicit Writer(const fs::path& path) : file(std::fopen(path.c_str(), "wb")) {}
    ~Writer() {
        flush();
        std::fclose(file);
    }
    void flush() {
        std::fwrite(buffer.data(), 1, buffer.size(), file);
        buffer.clear();
    }
    void maybe_flush() {
        if (buffer.size() > (1u << 20)) flush();
    }
    void fixed(double value, int decimals, int width = 0, bool comma = false) {
        char text[64];
        const auto end =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
        for (int pad = width - static_cast<int>(end - text); pad > 0; --pad)
            buffer.push_back(' ');
        for (char* c = text; c < end; ++c)
            buffer.push_back(comma && *c == '.' ? ',' : *c);
    }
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
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string date_of(int day) {
    return padded(1 + day % 28, 2) + "." + padded(1 + (day / 28) % 12, 2) + "." +
           padded(1990 + day / 336, 4);
}

std::string point_name(int i) {
    return "GWM " + padded(i, 5);
}

void generate_row_layout(const fs::path& path, int points = kRowPoints,
                         int readings = kRowReadings) {
    std::mt19937 random(1);
    std::normal_distribution<double> step(0.0, 0.05);
    Writer out(path);
    out.buffer += "Messstelle;Datum;Wert\n";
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
            out.buffer += dates[d];
            out.buffer += ';';
            out.fixed(level, 2, 0, true);
            out.buffer += '\n';
            out.maybe_flush();
        }
    }
}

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
void generate_network(const fs::path& path) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double x0 = 3500000.0, y0 = 5900000.0, extent = 100000.0;
    struct Cluster {
        double x, y, spread;
    };
    std::vector<Cluster> clusters;
    for (int c = 0; c < 40; ++c) {
        clusters.push_back({x0 + extent * unit(random), y0 + extent * unit(random),
                            200.0 + 5000.0 * unit(random) * unit(random)});
    }
    Writer out(path);
    out.buffer += "NETZ Benchmark\nINUM 8\nKOOR\n";
    for (int i = 0; i < kNetworkNodes; ++i) {
        double x = 0, y = 0;
        if (i % 10 < 3) {
            x = x0 + extent * unit(random);
            y = y0 + extent * unit(random);
        } else {
            const Cluster& c = clusters[random() % clusters.size()];
            x = c.x + c.spread * normal(random);
            y = c.y + c.spread * normal(random);
        }
        out.integer(i + 1, 8);
        out.fixed(x, 1, 10);
        out.fixed(y, 1, 10);
        if (i % 3 == 2) out.buffer += '\n';
        out.maybe_flush();
    }
    out.buffer += "\nELEM\n";
}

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

TextInput open_input(const fs::path& path, std::FILE*& file) {
    file = std::fopen(path.c_str(), "rb");
    std::setvbuf(file, nullptr, _IONBF, 0);
    return open_text_input(file);
}

void bench_text(const fs::path& folder) {
    const fs::path file = folder / "gang_zeilen.csv";
    if (!fs::exists(file)) generate_row_layout(file);
    const double size = megabytes(fs::file_size(file));
    const double cat = time_cat({file});
    std::size_t lines = 0;
    const double read = best_of_three([&] {
        const auto start = Clock::now();
        std::FILE* f = nullptr;
        TextInput input = open_input(file, f);
        Line line;
        lines = 0;
        while (read_line(input, line))
            ++lines;
        std::fclose(f);
        return seconds_since(start);
    });
    double sum = 0.0;
    const double convert = best_of_three([&] {
        const auto start = Clock::now();
        std::FILE* f = nullptr;
        TextInput input = open_input(file, f);
        Line line;
        sum = 0.0;
        while (read_line(input, line)) {
            char* value = line.data + 21;  // "GWM 00000;dd.mm.yyyy;"
            if (line.length > 21) {
                decimal_commas_to_points(value, line.end());
                sum += scan_double(value, line.end()).value.value_or(0.0);
            }
        }
        std::fclose(f);
        return seconds_since(start);
    });
    std::printf("text input on %.0f MB (%zu lines):\n", size, lines);
    std::printf("  cat             %7.3f s  %7.0f MB/s\n", cat, size / cat);
    std::printf("  read_line       %7.3f s  %7.0f MB/s  (%.1f x cat)\n", read, size / read,
                read / cat);
    std::printf("  read_line + %%lf %7.3f s  %7.0f MB/s  (%.1f x cat; %.1f M values/s)\n", convert,
                size / convert, convert / cat, static_cast<double>(lines) / convert / 1e6);
}

using Reader = void (*)(TextInput&, MeasuringPointTable&);

// Reads `file` into a fresh table with `reader`, best of three in a child process.
Measurement time_reader(const fs::path& file, Reader reader) {
    return best_of_three_in_child([&] {
        std::FILE* f = nullptr;
        TextInput input = open_input(file, f);
        MeasuringPointTable table;
        reader(input, table);
        std::fclose(f);
    });
}

void report_reader(const char* label, const fs::path& file, std::size_t readings, Reader reader) {
    const double cat = time_cat({file});
    const Measurement baseline = in_child([] {});
    const Measurement best = time_reader(file, reader);
    const double bytes_per_reading =
        (best.peak_rss_mb - baseline.peak_rss_mb) * 1024.0 * 1024.0 / static_cast<double>(readings);
    std::printf("%s, %.0f MB, %zu readings:\n", label, megabytes(fs::file_size(file)), readings);
    std::printf(
        "  cat %.3f s, reader %.3f s: %.1f x cat; peak RSS %.0f MB (%.1f bytes per reading)\n", cat,
        best.seconds, best.seconds / cat, best.peak_rss_mb, bytes_per_reading);
}

void bench_readers(const fs::path& folder) {
    const fs::path rows = folder / "gang_zeilen.csv";
    const fs::path columns = folder / "gang_spalten.csv";
    if (!fs::exists(rows)) generate_row_layout(rows);
    if (!fs::exists(columns)) generate_column_layout(columns);
    report_reader("row layout", rows, std::size_t{kRowPoints} * kRowReadings,
                  read_readings_row_layout);
    report_reader("column layout", columns, std::size_t{kColumnPoints} * kColumnRows,
                  read_readings_column_layout);
}

// The refined mesh: refinements around wells, whose node spacing grows geometrically from 5 cm
// at the centre to 1 km, on a background grid over 80 km x 80 km.
constexpr double kAreaX = 3500000.0, kAreaY = 5900000.0, kAreaSize = 80000.0;
constexpr int kRefinements = 20;
constexpr int kNodesPerRing = 128;
constexpr double kInnerSpacing = 0.05, kOuterSpacing = 1000.0;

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
    if (number % 3 == 0) out.buffer += '\n';
    out.maybe_flush();
}

void generate_refined_network(const fs::path& path) {
    const double pi = std::acos(-1.0);
    const double growth = 1.0 + 2.0 * pi / kNodesPerRing;  // spacing along a ring = between rings
    Writer out(path);
    out.buffer += "NETZ verfeinert\nINUM 8\nKOOR\n";
    int number = 0;
    for (const auto& [cx, cy] : refinement_centres()) {
        double spacing = kInnerSpacing;
        for (int ring = 0; spacing <= kOuterSpacing * growth; ++ring, spacing *= growth) {
            const double radius = spacing / (growth - 1.0);
            for (int k = 0; k < kNodesPerRing; ++k) {
                const double angle = 2.0 * pi * k / kNodesPerRing + ring * 2.39996;
                node_record(out, ++number, cx + radius * std::cos(angle),
                            cy + radius * std::sin(angle));
            }
        }
    }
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
        if (number % 100 == 0) x = kAreaX + 1000.0, y = kAreaY + kAreaSize / 2;
        node_record(out, number, x, y);
    }
    out.buffer += "\nELEM\n";
}

using Points = std::vector<std::pair<double, double>>;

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
            const auto& [cx, cy] = centres[static_cast<std::size_t>(p / 2) % centres.size()];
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

struct Mesh {
    const char* label;
    const char* file;
    void (*generate)(const fs::path&);
    Points (*points)();
};

NodeList read_nodes(const fs::path& network) {
    std::FILE* f = nullptr;
    TextInput input = open_input(network, f);
    NodeList nodes = read_network_nodes(input);
    std::fclose(f);
    return nodes;
}

MeasuringPointTable located_points(const Points& points) {
    MeasuringPointTable table;
    for (std::size_t p = 0; p < points.size(); ++p) {
        MeasuringPoint& point = create_measuring_point(table, point_name(static_cast<int>(p)));
        point.has_master_data = 1;
        std::tie(point.x, point.y) = points[p];
    }
    return table;
}

// The peak memory of reading a mesh and assigning its points, per node, each in a child of its
// own; measured before the parent has held any mesh.
double bytes_per_node(const fs::path& network, const Points& points) {
    const Measurement baseline = in_child([] {});
    const Measurement assigned = in_child([&] {
        const NodeList nodes = read_nodes(network);
        MeasuringPointTable table = located_points(points);
        assign_nearest_nodes(table, nodes, -1.0);
    });
    return (assigned.peak_rss_mb - baseline.peak_rss_mb) * 1048576.0 / kNetworkNodes;
}

// The assignment alone against the plain scan in the same run, and the index's build against
// reading the file.
void bench_mesh(const fs::path& network, const char* label, const Points& points,
                double memory_per_node) {
    const double read_seconds = best_of_three([&] {
        const auto start = Clock::now();
        const NodeList nodes = read_nodes(network);
        return seconds_since(start);
    });
    const NodeList nodes = read_nodes(network);
    // With one point, the assignment is the index's build and one search.
    const double build_seconds = best_of_three([&] {
        MeasuringPointTable table = located_points({points.front()});
        const auto start = Clock::now();
        assign_nearest_nodes(table, nodes, -1.0);
        return seconds_since(start);
    });
    MeasuringPointTable table = located_points(points);
    const double index_seconds = best_of_three([&] {
        const auto start = Clock::now();
        assign_nearest_nodes(table, nodes, -1.0);
        return seconds_since(start);
    });
    std::size_t mismatches = 0;
    const auto start = Clock::now();
    for (const MeasuringPoint& point : table.points) {
        if (nearest_node_by_scan(nodes, point.x, point.y) != point.node_index) ++mismatches;
    }
    const double scan_seconds = seconds_since(start);
    std::printf("%s, %d nodes, %d points:\n", label, nodes.node_count, kAssignedPoints);
    std::printf("  plain scan %.3f s, assignment %.4f s: %.0f x faster; %zu differences\n",
                scan_seconds, index_seconds, scan_seconds / index_seconds, mismatches);
    std::printf(
        "  index build %.3f s, reading the network %.3f s; reading and assigning: %.1f "
        "bytes per node at the peak\n",
        build_seconds, read_seconds, memory_per_node);
}

void bench_network(const fs::path& folder) {
    const fs::path network = folder / "netz.net";
    if (!fs::exists(network)) generate_network(network);
    const double cat = time_cat({network});
    const Measurement baseline = in_child([] {});
    const Measurement read =
        best_of_three_in_child([&] { const NodeList nodes = read_nodes(network); });
    std::printf("network, %.0f MB, %d nodes:\n", megabytes(fs::file_size(network)), kNetworkNodes);
    std::printf("  cat %.3f s, reader %.3f s: %.1f x cat; peak RSS %.0f MB (%.1f bytes per node)\n",
                cat, read.seconds, read.seconds / cat, read.peak_rss_mb,
                (read.peak_rss_mb - baseline.peak_rss_mb) * 1048576.0 / kNetworkNodes);
    const Mesh meshes[] = {
        {"irregular mesh", "netz.net", generate_network, irregular_mesh_points},
        {"refined mesh (20 wells, 5 cm to 1 km)", "netz_verfeinert.net", generate_refined_network,
         refined_mesh_points},
        {"degenerate mesh (4 lines, duplicates)", "netz_linien.net", generate_line_network,
         line_mesh_points},
    };
    std::vector<double> memory;
    for (const Mesh& mesh : meshes) {
        const fs::path file = folder / mesh.file;
        if (!fs::exists(file)) mesh.generate(file);
        memory.push_back(bytes_per_node(file, mesh.points()));
    }
    for (std::size_t m = 0; m < std::size(meshes); ++m)
        bench_mesh(folder / meshes[m].file, meshes[m].label, meshes[m].points(), memory[m]);
}

constexpr int kRunPoints = 10000;

struct RunFigures {
    Measurement run;
    std::uintmax_t output_bytes = 0;
};

// The whole program through run_on_files in a child, the readings from `readings` (a file or a
// named pipe), best of `repeats`.
RunFigures time_whole_run(
    const fs::path& readings, const fs::path& master, const fs::path& network,
    const fs::path& time_series, const fs::path& batch_list, int repeats,
    const std::function<void()>& before_each = [] {}) {
    RunSettings settings;
    settings.readings_layout = 2;
    const auto once = [&] {
        return in_child([&] {
            const auto input = [](const fs::path& path) {
                return RunInput{path.c_str(), path.c_str(), {}};
            };
            RunFiles files;
            files.readings = input(readings);
            files.master_data = input(master);
            files.network = input(network);
            files.time_series.label = files.time_series.path = time_series.c_str();
            files.batch_list.label = files.batch_list.path = batch_list.c_str();
            File console = open_output_file("/dev/null");
            _exit(run_on_files(std::move(files), settings, console.get()));
        });
    };
    RunFigures figures;
    for (int i = 0; i < repeats; ++i) {
        before_each();
        const Measurement m = once();
        if (i == 0 || m.seconds < figures.run.seconds) figures.run = m;
    }
    figures.output_bytes = fs::file_size(time_series) + fs::file_size(batch_list);
    return figures;
}

// A writer child that copies `file` into the named pipe `pipe`; returns its process.
pid_t feed_pipe(const fs::path& file, const fs::path& pipe) {
    const pid_t writer = fork();
    if (writer == 0) {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        std::FILE* out = std::fopen(pipe.c_str(), "wb");
        std::vector<char> block(std::size_t{1} << 20);
        for (std::size_t got;
             in && out && (got = std::fread(block.data(), 1, block.size(), in)) > 0;)
            std::fwrite(block.data(), 1, got, out);
        if (out != nullptr) std::fclose(out);
        _exit(0);
    }
    return writer;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

void report_run(const char* label, const fs::path& rows, const fs::path& master,
                const fs::path& network, const RunFigures& figures, const fs::path& folder) {
    const double cat = time_cat({rows, master, network});
    const double write = time_write(folder / "floor.out", figures.output_bytes);
    const double floor = cat + write;
    const double budget = 64.0 + 48.0 * kNetworkNodes / 1048576.0 + 256.0 * kRunPoints / 1048576.0;
    std::printf("%s (%.0f MB in, %.0f MB out):\n", label,
                megabytes(fs::file_size(rows) + fs::file_size(master) + fs::file_size(network)),
                megabytes(figures.output_bytes));
    std::printf(
        "  floor %.3f s (cat %.3f s + write %.3f s), run %.3f s: %.1f x floor; peak RSS %.0f "
        "MB (budget %.0f MB)\n",
        floor, cat, write, figures.run.seconds, figures.run.seconds / floor,
        figures.run.peak_rss_mb, budget);
}

std::string run_label(int readings) {
    return "whole run, row layout " + std::to_string(kRunPoints) + " x " +
           std::to_string(readings) + " onto " + std::to_string(kNetworkNodes) + " nodes";
}

void bench_run(const fs::path& folder) {
    const fs::path rows = folder / "gang_zeilen_10000.csv";
    const fs::path network = folder / "netz.net";
    const fs::path master = folder / "stamm_lauf_10000.csv";
    if (!fs::exists(rows)) generate_row_layout(rows, kRunPoints, kRowReadings);
    if (!fs::exists(network)) generate_network(network);
    if (!fs::exists(master)) generate_master_data(master, kRunPoints);
    const fs::path time_series = folder / "knotpeg.txt";
    const fs::path batch_list = folder / "knotpeg.bzl";

    const RunFigures streamed = time_whole_run(rows, master, network, time_series, batch_list, 3);
    report_run(run_label(kRowReadings).c_str(), rows, master, network, streamed, folder);

    const double cat = time_cat({rows});
    // As the program counts: in two parts on two threads.
    const Measurement counted = best_of_three_in_child([&] {
        File file = open_input_file(rows.c_str());
        TextInput input = open_text_input(file.get());
        MeasuringPointTable table;
        count_readings_row_layout_of_file(input, *regular_file_state(file.get()), rows.c_str(),
                                          table);
    });
    std::printf("  pass 1 alone %.3f s: %.1f x cat of the readings (%.3f s)\n", counted.seconds,
                counted.seconds / cat, cat);

    // The same readings through a pipe: kept in memory, and the same bytes.
    const fs::path pipe = folder / "gang.fifo";
    const fs::path piped_series = folder / "knotpeg_pipe.txt";
    const fs::path piped_list = folder / "knotpeg_pipe.bzl";
    fs::remove(pipe);
    mkfifo(pipe.c_str(), 0600);
    pid_t writer = 0;
    const RunFigures piped = time_whole_run(pipe, master, network, piped_series, piped_list, 1,
                                            [&] { writer = feed_pipe(rows, pipe); });
    waitpid(writer, nullptr, 0);
    std::printf("  from a pipe: run %.3f s, peak RSS %.0f MB; outputs %s\n", piped.run.seconds,
                piped.run.peak_rss_mb,
                same_bytes(time_series, piped_series) && same_bytes(batch_list, piped_list)
                    ? "byte-identical"
                    : "DIFFERENT");
    fs::remove(pipe);
    if (std::getenv("KNOTPEG_BENCH_KEEP") == nullptr) {
        fs::remove(piped_series);
        fs::remove(piped_list);
    }
}

// A readings file of at least `gigabytes` GB, run once and removed afterwards.
void bench_huge(const fs::path& folder, double gigabytes) {
    const fs::path network = folder / "netz.net";
    const fs::path master = folder / "stamm_lauf_10000.csv";
    if (!fs::exists(network)) generate_network(network);
    if (!fs::exists(master)) generate_master_data(master, kRunPoints);
    // About 27.7 bytes per reading line.
    const int readings = static_cast<int>(gigabytes * 1e9 / 27.7 / kRunPoints) + 1;
    const fs::path rows = folder / "gang_riesig.csv";
    generate_row_layout(rows, kRunPoints, readings);
    const fs::path time_series = folder / "knotpeg_riesig.txt";
    const fs::path batch_list = folder / "knotpeg_riesig.bzl";
    const RunFigures figures = time_whole_run(rows, master, network, time_series, batch_list, 1);
    report_run(run_label(readings).c_str(), rows, master, network, figures, folder);
    fs::remove(rows);
    fs::remove(time_series);
    fs::remove(batch_list);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "all";
    fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "knotpeg-bench";
    fs::create_directories(folder);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (which == "all" || which == "text") bench_text(folder);
    if (which == "all" || which == "readers") bench_readers(folder);
    if (which == "all" || which == "network") bench_network(folder);
    if (which == "all" || which == "run") bench_run(folder);
    // Not part of "all": it writes and removes some 20 GB.
    if (which == "huge") bench_huge(folder, argc > 3 ? std::atof(argv[3]) : 10.0);
    return 0;
}
