// Benchmark: generates large inputs in a temporary folder and times each stage against the
// input-output floor measured in the same run (cat of the same file, writing a file of the same
// size), wall time beside CPU time. Whole runs and readers run in a child process, so that their
// peak memory can be read alone. Ends with status 1 when a compared output differs. Inputs come
// from generators.cpp, the measuring helpers from measure.cpp.
//
//   knotpeg_bench [all|text|readers|network|run|mesh] [folder]
//   knotpeg_bench huge [folder] [gigabytes]
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "generators.hpp"
#include "knotpeg/input/master_data.hpp"
#include "knotpeg/input/readings.hpp"
#include "knotpeg/input/text_input.hpp"
#include "knotpeg/network/assignment.hpp"
#include "knotpeg/network/network.hpp"
#include "knotpeg/outputs/time_series.hpp"
#include "knotpeg/run/run.hpp"
#include "measure.hpp"

namespace {

using namespace knotpeg;
using namespace knotpeg::bench;

// Set when a compared output differs: the benchmark then ends with status 1.
bool outputs_differ = false;

// A difference only sets the flag, and nothing clears it again. The remaining stages still run and
// print their figures, and main turns the flag into the exit status at the very end.
void compare(bool same, const char* what) {
    if (!same) {
        outputs_differ = true;
        std::printf("  DIFFERENT: %s\n", what);
    }
}

// Hands the opened file back through `file`, because the TextInput reads from it while the caller
// has to close it. Close it only once the input is no longer read. Stdio's own buffering is turned
// off before the first read, as setvbuf must come before any other operation on the stream.
TextInput open_input(const fs::path& path, std::FILE*& file) {
    file = std::fopen(path.c_str(), "rb");
    std::setvbuf(file, nullptr, _IONBF, 0);
    return open_text_input(file);
}

// The generated file stays in the folder and is taken up again by the next run and by
// bench_readers. After a change to its generator, delete it by hand, or the old data is measured.
void bench_text(const fs::path& folder) {
    const fs::path file = folder / "gang_zeilen.csv";
    if (!fs::exists(file)) generate_row_layout(file);
    const double size = megabytes(fs::file_size(file));
    const Measurement cat = time_cat({file});
    std::size_t lines = 0;
    const Measurement read = best_of_three_here([&] {
        std::FILE* f = nullptr;
        TextInput input = open_input(file, f);
        Line line;
        // The lambda runs several times, so the count starts again at zero each time. The last
        // value is then the divisor for all three per-line figures below, cat's included.
        lines = 0;
        while (read_line(input, line))
            ++lines;
        std::fclose(f);
    });
    double sum = 0.0;
    const Measurement convert = best_of_three_here([&] {
        std::FILE* f = nullptr;
        TextInput input = open_input(file, f);
        Line line;
        sum = 0.0;
        while (read_line(input, line)) {
            // The name and its semicolon take 10 characters, the date and its semicolon 11, so the
            // value starts at offset 21. This holds while point_name gives nine characters. The
            // header "Messstelle;Datum;Wert" is itself 21 characters long, so the length test
            // below passes over it.
            char* value = line.data + 21;  // "GWM 00000;dd.mm.yyyy;"
            if (line.length > 21) {
                // The commas are changed in place in the line's own memory, so "20,05" becomes
                // "20.05" before scan_double sees it. A value that does not scan counts as 0.0 and
                // does not end the loop.
                decimal_commas_to_points(value, line.end());
                sum += scan_double(value, line.end()).value.value_or(0.0);
            }
        }
        std::fclose(f);
    });
    // CPU seconds to nanoseconds per line: 0.5 s over 10,000,000 lines gives 50 ns. It reads
    // `lines` when it is called, so the read_line measurement has to come first.
    const auto per_line = [&](const Measurement& m) {
        return m.cpu_seconds * 1e9 / static_cast<double>(lines);
    };
    std::printf("text input on %.0f MB (%zu lines):\n", size, lines);
    std::printf("  cat             %s  %7.0f MB/s  %.1f ns CPU per line\n",
                wall_and_cpu(cat).c_str(), size / cat.seconds, per_line(cat));
    std::printf("  read_line       %s  %7.0f MB/s  %.1f ns CPU per line (%.1f x cat)\n",
                wall_and_cpu(read).c_str(), size / read.seconds, per_line(read),
                read.seconds / cat.seconds);
    std::printf("  read_line + %%lf %s  %7.0f MB/s  %.1f ns CPU per line (%.1f x cat)\n",
                wall_and_cpu(convert).c_str(), size / convert.seconds, per_line(convert),
                convert.seconds / cat.seconds);
}

using Reader = void (*)(TextInput&, MeasuringPointTable&);

// Reads `file` into a fresh table with `reader`, best of three in a child process.
Measurement time_reader(const fs::path& file, Reader reader) {
    // Opening the file and building the table belong to the timed work. The table is made inside
    // the lambda, so no run finds points or readings left by an earlier one.
    return best_of_three_in_child([&] {
        std::FILE* f = nullptr;
        TextInput input = open_input(file, f);
        MeasuringPointTable table;
        // Set before the reader fills the table, the same way report_passes prepares the table for
        // its count.
        table.reading_room = time_series_room();
        reader(input, table);
        std::fclose(f);
    });
}

// An empty child gives the memory that a child holds before it does any work, and this is taken
// off the reader's peak. With a peak of 300 MB, a baseline of 20 MB and 10,000,000 readings, 280 x
// 1048576 / 10,000,000 gives 29.4 bytes per reading.
void report_reader(const char* label, const fs::path& file, std::size_t readings, Reader reader) {
    const Measurement cat = time_cat({file});
    const Measurement baseline = in_child([] {});
    const Measurement best = time_reader(file, reader);
    const double bytes_per_reading =
        (best.peak_rss_mb - baseline.peak_rss_mb) * 1024.0 * 1024.0 / static_cast<double>(readings);
    std::printf("%s, %.0f MB, %zu readings:\n", label, megabytes(fs::file_size(file)), readings);
    std::printf("  cat %s, reader %s: %.1f x cat; peak RSS %.0f MB (%.1f bytes per reading)\n",
                wall_and_cpu(cat).c_str(), wall_and_cpu(best).c_str(), best.seconds / cat.seconds,
                best.peak_rss_mb, bytes_per_reading);
}

void bench_readers(const fs::path& folder) {
    const fs::path rows = folder / "gang_zeilen.csv";
    const fs::path columns = folder / "gang_spalten.csv";
    if (!fs::exists(rows)) generate_row_layout(rows);
    if (!fs::exists(columns)) generate_column_layout(columns);
    // One factor is made a std::size_t first, so the product is formed in that type and not in
    // int.
    report_reader("row layout", rows, std::size_t{kRowPoints} * kRowReadings,
                  read_readings_row_layout);
    report_reader("column layout", columns, std::size_t{kColumnPoints} * kColumnRows,
                  read_readings_column_layout);
}

constexpr int kRunPoints = 10000;

// One mesh of the assignment benchmark: its heading, its file name inside the folder, the
// generator called when that file is missing, and the maker of the points to assign. The members
// are filled by position in bench_network.
struct Mesh {
    const char* label;
    const char* file;
    void (*generate)(const fs::path&);
    Points (*points)();
};

// Reads on one thread unless told otherwise. bench_model_meshes passes a default Concurrency to
// have the same nodes read in two parts.
NodeList read_nodes(const fs::path& network, const Concurrency& concurrency = one_thread()) {
    std::FILE* f = nullptr;
    TextInput input = open_input(network, f);
    NodeList nodes = read_network_nodes(input, concurrency);
    std::fclose(f);
    return nodes;
}

// Builds the table that the assignment works on without reading any master data: the flag is set
// by hand and the coordinates come straight from `points`. The names from point_name differ for
// each index, so no two entries fall on the same point.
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
    // Measured in the same way as the child below, so that the subtraction leaves only what
    // reading and assigning add.
    const Measurement baseline = in_child([] {});
    const Measurement assigned = in_child([&] {
        NodeList nodes = read_nodes(network);
        // The node list and the table are both alive while the assignment runs, so the peak covers
        // them together with whatever the assignment itself needs.
        MeasuringPointTable table = located_points(points);
        assign_nearest_nodes(table, nodes, -1.0);
    });
    // Divides by kNetworkNodes whatever the file holds, so the function suits only meshes
    // generated with that many nodes.
    return (assigned.peak_rss_mb - baseline.peak_rss_mb) * 1048576.0 / kNetworkNodes;
}

// The assignment alone against the plain scan in the same run, and the index's build against
// reading the file.
void bench_mesh(const fs::path& network, const char* label, const Points& points,
                double memory_per_node) {
    const Measurement read =
        best_of_three_here([&] { const NodeList nodes = read_nodes(network); });
    // The assignment puts the list in its tree's order: each run starts from the file's.
    const NodeList in_file_order = read_nodes(network);
    // One list serves the build and the assignment. from_the_file copies the file's order back
    // into it before a run, because a list already reordered by an earlier run would be a
    // different input.
    NodeList nodes;
    const auto from_the_file = [&] { nodes = in_file_order; };
    // With one point, the assignment is the index's build and one search.
    const Measurement build = best_of_three_here(
        [&] {
            // front() needs at least one point in `points`.
            MeasuringPointTable table = located_points({points.front()});
            assign_nearest_nodes(table, nodes, -1.0);
        },
        from_the_file);
    MeasuringPointTable table = located_points(points);
    // After the last run `nodes` is left in the order to which the table's node_index values
    // refer. The scan below compares indices into this same list, so the list must not be reset or
    // read again in between.
    const Measurement index =
        best_of_three_here([&] { assign_nearest_nodes(table, nodes, -1.0); }, from_the_file);
    // Counted afresh in each repeat, or the total would grow with the number of repeats. Indices
    // are compared, not distances, so where several nodes share a place both searches have to
    // settle on the same one.
    std::size_t mismatches = 0;
    const Measurement scan = best_of_three_here([&] {
        mismatches = 0;
        for (const MeasuringPoint& point : table.points) {
            if (nearest_node_by_scan(nodes, point.x, point.y) != point.node_index) ++mismatches;
        }
    });
    std::printf("%s, %d nodes, %d points:\n", label, nodes.node_count, kAssignedPoints);
    std::printf("  plain scan %s, assignment %s: %.0f x faster; %zu differences\n",
                wall_and_cpu(scan).c_str(), wall_and_cpu(index).c_str(),
                scan.seconds / index.seconds, mismatches);
    compare(mismatches == 0, "the assignment against the plain scan");
    std::printf(
        "  index build %s, reading the network %s; reading and assigning: %.1f bytes per node at "
        "the peak\n",
        wall_and_cpu(build).c_str(), wall_and_cpu(read).c_str(), memory_per_node);
}

// Three stages: the reader on the standard network, the reader on a larger one, and then the
// assignment on three meshes of different shape. The files are made once and kept in the folder.
void bench_network(const fs::path& folder) {
    const fs::path network = folder / "netz.net";
    if (!fs::exists(network)) generate_network(network);
    const Measurement cat = time_cat({network});
    const Measurement baseline = in_child([] {});
    // The list is dropped as soon as it is read, and each repeat reads the file from its start in
    // a child.
    const Measurement read =
        best_of_three_in_child([&] { const NodeList nodes = read_nodes(network); });
    std::printf("network, %.0f MB, %d nodes:\n", megabytes(fs::file_size(network)), kNetworkNodes);
    std::printf("  cat %s, reader %s: %.1f x cat; peak RSS %.0f MB (%.1f bytes per node)\n",
                wall_and_cpu(cat).c_str(), wall_and_cpu(read).c_str(), read.seconds / cat.seconds,
                read.peak_rss_mb,
                (read.peak_rss_mb - baseline.peak_rss_mb) * 1048576.0 / kNetworkNodes);
    // A network of the size large models reach, read alone against cat of its file.
    const fs::path large = folder / "netz_5m.net";
    if (!fs::exists(large)) generate_network(large, kLargeNetworkNodes);
    const Measurement large_cat = time_cat({large});
    const Measurement large_read =
        best_of_three_in_child([&] { const NodeList nodes = read_nodes(large); });
    std::printf("network, %.0f MB, %d nodes:\n", megabytes(fs::file_size(large)),
                kLargeNetworkNodes);
    std::printf("  cat %s, reader %s: %.1f x cat's wall, %.1f x its CPU; peak RSS %.0f MB\n",
                wall_and_cpu(large_cat).c_str(), wall_and_cpu(large_read).c_str(),
                large_read.seconds / large_cat.seconds,
                large_read.cpu_seconds / large_cat.cpu_seconds, large_read.peak_rss_mb);
    // The first generator is wrapped in a lambda because its further parameters have default
    // values, and a function pointer does not carry those. A lambda without captures converts to
    // the plain pointer that Mesh holds.
    const Mesh meshes[] = {
        {"irregular mesh", "netz.net", [](const fs::path& path) { generate_network(path); },
         irregular_mesh_points},
        {"refined mesh (20 wells, 5 cm to 1 km)", "netz_verfeinert.net", generate_refined_network,
         refined_mesh_points},
        {"degenerate mesh (4 lines, duplicates)", "netz_linien.net", generate_line_network,
         line_mesh_points},
    };
    // Filled for all meshes before bench_mesh runs for the first one. bench_mesh reads meshes into
    // this process, and children forked after that could count inherited pages in their peak, so
    // the two loops must stay apart. Entry m belongs to meshes[m].
    std::vector<double> memory;
    for (const Mesh& mesh : meshes) {
        const fs::path file = folder / mesh.file;
        if (!fs::exists(file)) mesh.generate(file);
        memory.push_back(bytes_per_node(file, mesh.points()));
    }
    for (std::size_t m = 0; m < std::size(meshes); ++m)
        bench_mesh(folder / meshes[m].file, meshes[m].label, meshes[m].points(), memory[m]);
}

// The figures of the fastest run and the size of both outputs together. report_run uses that size
// for the write half of its floor, so it still works after the output files are gone.
struct RunFigures {
    Measurement run;
    std::uintmax_t output_bytes = 0;
};

// The whole program through run_on_files in a child, the readings from `readings` (a file or a
// named pipe), best of `repeats`.
RunFigures time_whole_run(
    const fs::path& readings, const fs::path& master, const fs::path& network,
    const fs::path& time_series, const fs::path& batch_list, int repeats,
    const std::function<void()>& before_each = [] {}, const Concurrency& concurrency = {},
    MeanPeriod means = MeanPeriod::kNone) {
    // The layout is fixed to rows, so `readings` has to be a file or pipe in the row layout.
    RunSettings settings;
    settings.readings_layout = ReadingsLayout::kRows;
    settings.concurrency = concurrency;
    settings.mean_period = means;
    // Each call forks a new child, so no repeat inherits memory or open files from the one before.
    const auto once = [&] {
        return in_child([&] {
            // The path comes in by reference because the RunInput keeps pointers into its
            // characters. Taken by value, the copy would be gone on return and the pointers would
            // dangle.
            const auto input = [](const fs::path& path) {
                return RunInput{path.c_str(), path.c_str(), {}};
            };
            RunFiles files;
            files.readings = input(readings);
            files.master_data = input(master);
            files.network = input(network);
            files.time_series.label = files.time_series.path = time_series.c_str();
            files.batch_list.label = files.batch_list.path = batch_list.c_str();
            // The run's console output goes to /dev/null, so it does not mix with the benchmark's
            // report.
            File console = open_output_file("/dev/null");
            // The run's result becomes the child's exit status. _exit skips exit handlers and the
            // flushing of stdio buffers copied from the parent, and the tidying up is left to the
            // system.
            _exit(run_on_files(std::move(files), settings, console.get()));
        });
    };
    RunFigures figures;
    // The run with the shortest wall time is kept whole, so CPU time and peak memory belong to
    // that run and are not the best of each. The first run is taken without comparison, as there
    // is nothing measured to compare it with.
    for (int i = 0; i < repeats; ++i) {
        // Called before the fork, once per repeat, for whatever a run uses up. The pipe run starts
        // its writer here.
        before_each();
        const Measurement m = once();
        if (i == 0 || m.seconds < figures.run.seconds) figures.run = m;
    }
    // Every repeat writes to the same two paths, so these are the sizes after the last one.
    figures.output_bytes = fs::file_size(time_series) + fs::file_size(batch_list);
    return figures;
}

// A writer child that copies `file` into the named pipe `pipe`; returns its process.
pid_t feed_pipe(const fs::path& file, const fs::path& pipe) {
    // Opening a named pipe for writing blocks until something opens it for reading. In a child of
    // its own the writer can wait there while the parent goes on to start the reader.
    const pid_t writer = fork();
    if (writer == 0) {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        std::FILE* out = std::fopen(pipe.c_str(), "wb");
        // Copies in blocks of 1 MiB. The last block is usually shorter, so `got` bytes are written
        // and not the whole block.
        std::vector<char> block(std::size_t{1} << 20);
        for (std::size_t got;
             in && out && (got = std::fread(block.data(), 1, block.size(), in)) > 0;)
            std::fwrite(block.data(), 1, got, out);
        // Closing writes out what stdio still holds, which _exit would drop, and gives the reader
        // its end of file.
        if (out != nullptr) std::fclose(out);
        // _exit and not exit, so that report text inherited in the parent's stdout buffer is not
        // printed a second time.
        _exit(0);
    }
    return writer;
}

// The floor is the sum of reading the three inputs and writing as many bytes as the run wrote,
// both measured now in the same folder. The inputs must therefore still exist and be regular
// files, while the outputs may already be removed.
void report_run(const char* label, const fs::path& rows, const fs::path& master,
                const fs::path& network, const RunFigures& figures, const fs::path& folder) {
    const Measurement cat = time_cat({rows, master, network});
    const Measurement write = time_write(folder / "floor.out", figures.output_bytes);
    const Measurement floor{cat.seconds + write.seconds, cat.cpu_seconds + write.cpu_seconds, 0.0};
    // In MB: 64 fixed, 48 bytes for each of kNetworkNodes and 256 bytes for each of kRunPoints.
    // With 10,000 points the last part is 2.4 MB. The budget is printed beside the peak and not
    // compared with it, so going over it leaves the exit status alone.
    const double budget = 64.0 + 48.0 * kNetworkNodes / 1048576.0 + 256.0 * kRunPoints / 1048576.0;
    std::printf("%s (%.0f MB in, %.0f MB out):\n", label,
                megabytes(fs::file_size(rows) + fs::file_size(master) + fs::file_size(network)),
                megabytes(figures.output_bytes));
    std::printf("  floor %s (cat %s + write and rename %s)\n", wall_and_cpu(floor).c_str(),
                wall_and_cpu(cat).c_str(), wall_and_cpu(write).c_str());
    std::printf(
        "  run %s: %.1f x the floor's wall, %.1f x its CPU; peak RSS %.0f MB (budget "
        "%.0f MB)\n",
        wall_and_cpu(figures.run).c_str(), figures.run.seconds / floor.seconds,
        figures.run.cpu_seconds / floor.cpu_seconds, figures.run.peak_rss_mb, budget);
}

// Only the readings per point vary. Points and nodes come from the constants, so the label is
// right only for runs on the standard network with kRunPoints points.
std::string run_label(int readings) {
    return "whole run, row layout " + std::to_string(kRunPoints) + " x " +
           std::to_string(readings) + " onto " + std::to_string(kNetworkNodes) + " nodes";
}

// The counting pass and the writing pass each alone on `rows`, in nanoseconds of CPU per line
// beside cat's.
void report_passes(const fs::path& rows, const fs::path& folder) {
    const Measurement cat = time_cat({rows});
    // The line count is taken from the constants and not from the file, so `rows` has to hold
    // kRunPoints x kRowReadings readings. The file sorted by date qualifies, as it has the same
    // lines in another order.
    const double lines = static_cast<double>(kRunPoints) * kRowReadings;
    const auto per_line = [&](const Measurement& m) { return m.cpu_seconds * 1e9 / lines; };
    // As the program counts: in two parts on two threads.
    const auto count = [&](MeasuringPointTable& table) {
        File file = open_input_file(rows.c_str());
        TextInput input = open_text_input(file.get());
        table.reading_room = time_series_room();
        count_readings_row_layout_of_file(input, *regular_file_state(file.get()), table);
    };
    const Measurement counted = best_of_three_in_child([&] {
        MeasuringPointTable table;
        count(table);
    });
    // The writing pass alone, every point on a node of its own, to new files.
    MeasuringPointTable table;
    // The counts made in the children are lost when they end, so the parent counts once more,
    // untimed, to have a filled table to hand to the writing pass.
    count(table);
    // Stands in for the master data and the assignment, neither of which is read here. Index i
    // gets number i + 1, so no two points share a node.
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        table.points[i].has_master_data = 1;
        table.points[i].node_index = static_cast<std::int32_t>(i);
        table.points[i].node_number = static_cast<std::int32_t>(i + 1);
    }
    const fs::path pass_series = folder / "pass2.txt";
    const fs::path pass_list = folder / "pass2.bzl";
    // Each child starts from its inherited copy of the counted table, and what the pass changes in
    // it never reaches the parent. All repeats therefore begin from the same state, with the
    // readings opened again at their start.
    const Measurement written = best_of_three_in_child([&] {
        fs::remove(pass_series);
        File file = open_input_file(rows.c_str());
        TextInput input = open_text_input(file.get());
        write_outputs_from(table, 0, &input, open_output_file(pass_series.c_str()),
                           open_output_file(pass_list.c_str()));
    });
    fs::remove(pass_series);
    fs::remove(pass_list);
    std::printf("  cat of the readings %s: %.1f ns CPU per line\n", wall_and_cpu(cat).c_str(),
                per_line(cat));
    std::printf("  pass 1 alone %s: %.1f ns CPU per line; %.1f x cat's wall\n",
                wall_and_cpu(counted).c_str(), per_line(counted), counted.seconds / cat.seconds);
    std::printf("  pass 2 alone %s: %.1f ns CPU per line\n", wall_and_cpu(written).c_str(),
                per_line(written));
}

// The inputs of the deep run, made where they are missing.
struct DeepRunInputs {
    // Callers unpack the three paths by position with structured bindings. All have the same type,
    // so a changed order here would compile and quietly swap the files.
    fs::path rows;
    fs::path network;
    fs::path master;
};
// bench_run and bench_means call this, and other stages use some of the same file names, so
// whichever runs first makes the files for the rest.
DeepRunInputs deep_run_inputs(const fs::path& folder) {
    DeepRunInputs inputs{folder / "gang_zeilen_10000.csv", folder / "netz.net",
                         folder / "stamm_lauf_10000.csv"};
    if (!fs::exists(inputs.rows)) generate_row_layout(inputs.rows, kRunPoints, kRowReadings);
    if (!fs::exists(inputs.network)) generate_network(inputs.network);
    if (!fs::exists(inputs.master)) generate_master_data(inputs.master, kRunPoints);
    return inputs;
}

// The first run's two outputs are the reference for the three variants that follow: the writing
// pass whole, the readings sorted by date, and the readings through a pipe. They must stay
// untouched until the last comparison, and they remain in the folder afterwards.
void bench_run(const fs::path& folder) {
    const auto [rows, network, master] = deep_run_inputs(folder);
    const fs::path time_series = folder / "knotpeg.txt";
    const fs::path batch_list = folder / "knotpeg.bzl";

    const RunFigures streamed = time_whole_run(rows, master, network, time_series, batch_list, 3);
    report_run(run_label(kRowReadings).c_str(), rows, master, network, streamed, folder);
    // The same run with its writing pass whole, on one thread beside its block writer.
    Concurrency pass_whole;
    // No file reaches this size, so the writing pass is never split into halves.
    pass_whole.readings_bytes_for_two_halves = UINT64_MAX;
    const fs::path whole_series = folder / "knotpeg_ganz.txt";
    const fs::path whole_list = folder / "knotpeg_ganz.bzl";
    // The empty function only fills the place of before_each, so that the concurrency after it can
    // be given.
    const RunFigures whole = time_whole_run(
        rows, master, network, whole_series, whole_list, 3, [] {}, pass_whole);
    const bool same_as_whole =
        same_bytes(time_series, whole_series) && same_bytes(batch_list, whole_list);
    std::printf(
        "  writing pass whole: run %s; in two halves %.2f x its wall, %.2f x its CPU; outputs "
        "%s\n",
        wall_and_cpu(whole.run).c_str(), streamed.run.seconds / whole.run.seconds,
        streamed.run.cpu_seconds / whole.run.cpu_seconds,
        same_as_whole ? "byte-identical" : "DIFFERENT");
    compare(same_as_whole, "the outputs of the writing pass in two halves against it whole");
    fs::remove(whole_series);
    fs::remove(whole_list);
    report_passes(rows, folder);

    // The same lines sorted by date: every point's first line, then every point's second line...
    const fs::path interleaved = folder / "gang_zeilen_10000_nach_datum.csv";
    // Made from the grouped file and kept. If the grouped file is generated anew with other
    // content, this one has to be deleted too, or the comparison below sets two different inputs
    // against each other.
    if (!fs::exists(interleaved)) generate_interleaved_row_layout(rows, interleaved);
    const fs::path interleaved_series = folder / "knotpeg_nach_datum.txt";
    const fs::path interleaved_list = folder / "knotpeg_nach_datum.bzl";
    const RunFigures by_date =
        time_whole_run(interleaved, master, network, interleaved_series, interleaved_list, 3);
    report_run((run_label(kRowReadings) + ", sorted by date").c_str(), interleaved, master, network,
               by_date, folder);
    const bool same_as_grouped =
        same_bytes(time_series, interleaved_series) && same_bytes(batch_list, interleaved_list);
    std::printf("  %.2f x the grouped run's wall, %.2f x its CPU; outputs %s\n",
                by_date.run.seconds / streamed.run.seconds,
                by_date.run.cpu_seconds / streamed.run.cpu_seconds,
                same_as_grouped ? "byte-identical" : "DIFFERENT");
    compare(same_as_grouped, "the outputs of the file sorted by date against the grouped one's");
    report_passes(interleaved, folder);
    fs::remove(interleaved_series);
    fs::remove(interleaved_list);

    // The same readings through a pipe: copied beside the time series, and the same bytes.
    const fs::path pipe = folder / "gang.fifo";
    const fs::path piped_series = folder / "knotpeg_pipe.txt";
    const fs::path piped_list = folder / "knotpeg_pipe.bzl";
    // mkfifo fails when the path already exists, so a pipe left by an interrupted run is removed
    // first.
    fs::remove(pipe);
    mkfifo(pipe.c_str(), 0600);
    pid_t writer = 0;
    // One repeat only: `writer` holds a single process, and the one waitpid below collects just
    // that one. More repeats would need a wait for each writer.
    const RunFigures piped = time_whole_run(pipe, master, network, piped_series, piped_list, 1,
                                            [&] { writer = feed_pipe(rows, pipe); });
    waitpid(writer, nullptr, 0);
    const bool same = same_bytes(time_series, piped_series) && same_bytes(batch_list, piped_list);
    std::printf("  from a pipe: run %s, %.2f x the file's wall, peak RSS %.0f MB; outputs %s\n",
                wall_and_cpu(piped.run).c_str(), piped.run.seconds / streamed.run.seconds,
                piped.run.peak_rss_mb, same ? "byte-identical" : "DIFFERENT");
    // What the pipe itself costs: the readings through a pipe into a reader that does nothing
    // with them, beside reading the file.
    const Measurement through_pipe = time_shell("cat '" + rows.string() + "' | cat > /dev/null");
    const Measurement rows_cat = time_cat({rows});
    std::printf("  the readings through a pipe alone (cat | cat) %s against cat %s: %+.2f s\n",
                wall_and_cpu(through_pipe).c_str(), wall_and_cpu(rows_cat).c_str(),
                through_pipe.seconds - rows_cat.seconds);
    compare(same, "the outputs from a pipe against those from the file");
    fs::remove(pipe);
    // Only whether the variable is set counts, so an empty value also keeps the two outputs. The
    // pipe itself is removed in either case.
    if (std::getenv("KNOTPEG_BENCH_KEEP") == nullptr) {
        fs::remove(piped_series);
        fs::remove(piped_list);
    }
}

// -mittel: the deep run with daily means against it without; logger data (15-minute readings)
// with daily means against it without, and the same file sorted by date; the deep file with its
// dates descending, whose groups are held point by point.
void bench_means(const fs::path& folder) {
    const auto [deep, network, master] = deep_run_inputs(folder);
    const fs::path series = folder / "mittel.txt";
    const fs::path list = folder / "mittel.bzl";
    const fs::path means_series = folder / "mittel_tag.txt";
    const fs::path means_list = folder / "mittel_tag.bzl";
    // Runs the same readings without and with daily means and returns the figures with them. The
    // floor is that of the plain run. Its means output stays at means_series, where the caller can
    // take it up before the next run writes there.
    const auto side_by_side = [&](const char* label, const fs::path& readings) {
        const RunFigures plain = time_whole_run(readings, master, network, series, list, 3);
        const RunFigures daily = time_whole_run(
            readings, master, network, means_series, means_list, 3, [] {}, {}, MeanPeriod::kDay);
        report_run(label, readings, master, network, plain, folder);
        std::printf(
            "  with -mittel tag: run %s, peak RSS %.0f MB, %.0f MB out: %.2f x the wall without, "
            "%.2f x its CPU\n",
            wall_and_cpu(daily.run).c_str(), daily.run.peak_rss_mb, megabytes(daily.output_bytes),
            daily.run.seconds / plain.run.seconds, daily.run.cpu_seconds / plain.run.cpu_seconds);
        return daily;
    };
    side_by_side((run_label(kRowReadings) + ", a reading a day").c_str(), deep);

    // The logger file names its points from point_name(0) on, as the master data does, so the
    // master file of the deep run serves it as well.
    const fs::path logger = folder / "gang_logger_1000.csv";
    if (!fs::exists(logger)) generate_logger_row_layout(logger);
    const std::string logger_label = "logger data, " + std::to_string(kLoggerPoints) +
                                     " points every 15 minutes over " +
                                     std::to_string(kLoggerDays) + " days";
    const RunFigures grouped = side_by_side(logger_label.c_str(), logger);
    const fs::path grouped_means = folder / "mittel_tag_gruppiert.txt";
    // The next run writes to means_series again, so the grouped result is moved aside first to
    // have something to compare with.
    fs::rename(means_series, grouped_means);

    const fs::path sorted = folder / "gang_logger_1000_nach_datum.csv";
    if (!fs::exists(sorted)) generate_interleaved_row_layout(logger, sorted);
    const RunFigures by_date = time_whole_run(
        sorted, master, network, means_series, means_list, 3, [] {}, {}, MeanPeriod::kDay);
    // Only the time series are compared here, not the batch lists.
    const bool same = same_bytes(means_series, grouped_means);
    std::printf(
        "  sorted by date, with -mittel tag: run %s, peak RSS %.0f MB: %.2f x the grouped run's "
        "wall, %.2f x its CPU; outputs %s\n",
        wall_and_cpu(by_date.run).c_str(), by_date.run.peak_rss_mb,
        by_date.run.seconds / grouped.run.seconds,
        by_date.run.cpu_seconds / grouped.run.cpu_seconds, same ? "byte-identical" : "DIFFERENT");
    compare(same, "the daily means of the logger file sorted by date against the grouped one's");

    const fs::path descending = folder / "gang_zeilen_10000_absteigend.csv";
    if (!fs::exists(descending)) generate_row_layout(descending, kRunPoints, kRowReadings, true);
    // Run once and only reported: no output is compared, as this file pairs the dates with other
    // values than the ascending one.
    const RunFigures back = time_whole_run(
        descending, master, network, means_series, means_list, 1, [] {}, {}, MeanPeriod::kDay);
    std::printf(
        "deep file, each point's dates descending, with -mittel tag: run %s, peak RSS %.0f "
        "MB\n",
        wall_and_cpu(back.run).c_str(), back.run.peak_rss_mb);
    for (const fs::path& output : {series, list, means_series, means_list, grouped_means})
        fs::remove(output);
}

// Model meshes as modellers' files have them: the nodes three to a line after "INUM 8", then an
// element section and further sections that the reader never reaches. The node section read alone
// in ns of CPU per node, the search tree's build, and the whole run with 10,000 points beside cat
// of its three files, with its peak memory per node.
void bench_model_meshes(const fs::path& folder) {
    const fs::path master = folder / "stamm_lauf_10000.csv";
    const fs::path rows = folder / "gang_zeilen_10000_kurz.csv";
    if (!fs::exists(master)) generate_master_data(master, kRunPoints);
    // Ten readings per point make only 100,000 lines, so the mesh makes up most of the input in
    // the whole run.
    if (!fs::exists(rows)) generate_row_layout(rows, kRunPoints, 10);
    for (const int node_count : {kLargeNetworkNodes, kHugeNetworkNodes}) {
        // The name carries whole millions: 5,000,000 nodes give netz_modell_5m.net. Two counts
        // with the same number of whole millions would share one file.
        const fs::path mesh =
            folder / ("netz_modell_" + std::to_string(node_count / 1000000) + "m.net");
        if (!fs::exists(mesh)) generate_network(mesh, node_count, 2, true);
        const double nodes = node_count;
        const Measurement cat = time_cat({mesh});
        const Measurement read =
            best_of_three_in_child([&] { const NodeList list = read_nodes(mesh); });
        const Measurement read_in_two =
            best_of_three_in_child([&] { const NodeList list = read_nodes(mesh, Concurrency{}); });
        // Called on the spot, so both lists are freed before the next measurement. The coordinates
        // are compared exactly, without a tolerance, and the nodes also have to come in the same
        // order.
        const bool same_nodes = [&] {
            const NodeList one = read_nodes(mesh);
            const NodeList two = read_nodes(mesh, Concurrency{});
            return one.node_count == two.node_count && one.node_numbers == two.node_numbers &&
                   one.node_x == two.node_x && one.node_y == two.node_y;
        }();
        // Gone before the whole run, whose child would count its pages.
        const Measurement build = [&] {
            const NodeList in_file_order = read_nodes(mesh);
            NodeList list;
            return best_of_three_here(
                [&] {
                    // One point in the middle of the generated square, 50 km from its lower left
                    // corner in each direction. With a single point the time is nearly all the
                    // build of the tree.
                    MeasuringPointTable table = located_points({{3550000.0, 5950000.0}});
                    assign_nearest_nodes(table, list, -1.0);
                },
                [&] { list = in_file_order; });
        }();
        const fs::path time_series = folder / "knotpeg_modell.txt";
        const fs::path batch_list = folder / "knotpeg_modell.bzl";
        const RunFigures run = time_whole_run(rows, master, mesh, time_series, batch_list, 3);
        const Measurement cat_all = time_cat({rows, master, mesh});
        std::printf("model mesh, %.0f MB, %d nodes:\n", megabytes(fs::file_size(mesh)), node_count);
        std::printf(
            "  cat %s; node section in one part %s: %.1f ns CPU per node, peak RSS %.0f MB\n",
            wall_and_cpu(cat).c_str(), wall_and_cpu(read).c_str(), read.cpu_seconds * 1e9 / nodes,
            read.peak_rss_mb);
        std::printf("  node section in two parts %s: %.1f ns CPU per node; nodes %s\n",
                    wall_and_cpu(read_in_two).c_str(), read_in_two.cpu_seconds * 1e9 / nodes,
                    same_nodes ? "identical" : "DIFFERENT");
        compare(same_nodes, "the nodes read in two parts against those read in one");
        std::printf("  search tree build %s: %.1f ns CPU per node\n", wall_and_cpu(build).c_str(),
                    build.cpu_seconds * 1e9 / nodes);
        // Here the whole peak is divided by the nodes, with no baseline taken off, so the figure
        // is not directly comparable with that of bytes_per_node.
        std::printf(
            "  whole run, %d points: %s against cat of its three files %s: %.1f x its wall; "
            "peak RSS %.0f MB, %.1f bytes per node\n",
            kRunPoints, wall_and_cpu(run.run).c_str(), wall_and_cpu(cat_all).c_str(),
            run.run.seconds / cat_all.seconds, run.run.peak_rss_mb,
            run.run.peak_rss_mb * 1048576.0 / nodes);
        fs::remove(time_series);
        fs::remove(batch_list);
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
    // Written anew each time, without looking for an existing file, because its size depends on
    // the argument.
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

// Runs the stages named by the first argument one after the other in the folder given by the
// second. A name that matches no stage measures nothing and ends with status 0.
int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "all";
    fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "knotpeg-bench";
    fs::create_directories(folder);
    // Line buffering sends each finished line out at once, so a long benchmark shows its progress
    // and a forked child does not inherit finished lines still waiting in the buffer.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (which == "all" || which == "text") bench_text(folder);
    if (which == "all" || which == "readers") bench_readers(folder);
    if (which == "all" || which == "network") bench_network(folder);
    if (which == "all" || which == "run") bench_run(folder);
    if (which == "all" || which == "mesh") bench_model_meshes(folder);
    if (which == "all" || which == "means") bench_means(folder);
    // The two passes of the deep run alone, for a quick look at their CPU per line.
    if (which == "passes") {
        // The same file name and size as in deep_run_inputs, so both share one file. report_passes
        // counts on that size.
        const fs::path rows = folder / "gang_zeilen_10000.csv";
        if (!fs::exists(rows)) generate_row_layout(rows, kRunPoints, kRowReadings);
        report_passes(rows, folder);
    }
    // Not part of "all": it writes and removes some 20 GB.
    if (which == "huge") bench_huge(folder, argc > 3 ? std::atof(argv[3]) : 10.0);
    return outputs_differ ? 1 : 0;
}
