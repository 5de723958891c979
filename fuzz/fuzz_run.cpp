// A whole run: three in-memory inputs, diagnostics, and all four outputs in memory.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "knotpeg/run/run.hpp"

namespace {

// The attributes of the map that hold a number.
constexpr std::string_view kNumberAttributes[] = {" x=\"",  " y=\"",  " x1=\"", " y1=\"",
                                                  " x2=\"", " y2=\"", " cx=\"", " cy=\""};

bool finite_number_at(std::string_view text, std::size_t at) {
    double value = 0.0;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    return result.ec == std::errc{} && std::isfinite(value);
}

// The map is XML with no control byte but LF (and tab, which names may hold), and every number
// in its coordinates, its node path and its scale bar is finite.
void check_map(std::string_view map) {
    for (const char c : map) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\n' && byte != '\t') __builtin_trap();
    }
    for (const std::string_view attribute : kNumberAttributes) {
        for (std::size_t at = map.find(attribute); at != std::string_view::npos;
             at = map.find(attribute, at + 1)) {
            if (!finite_number_at(map, at + attribute.size())) __builtin_trap();
        }
    }
    const std::size_t path = map.find(" d=\"");
    if (path == std::string_view::npos) __builtin_trap();
    for (std::size_t at = path + 4; map[at] != '"'; ++at) {
        if ((map[at] == 'M' || map[at] == ' ') && !finite_number_at(map, at + 1)) __builtin_trap();
    }
    const std::size_t bar = map.find("<text x=\"700\" y=\"905\">");
    if (bar == std::string_view::npos || !finite_number_at(map, bar + 22)) __builtin_trap();
}

// The check view: its data is one JSON text that no name can end early, with every control byte
// escaped, as JSON.parse needs it.
void check_view(std::string_view view) {
    constexpr std::string_view kDataStart = "<script type=\"application/json\" id=\"data\">";
    const std::size_t start = view.find(kDataStart);
    if (start == std::string_view::npos || !view.ends_with("</html>\n")) __builtin_trap();
    const std::size_t end = view.find("</script>", start);
    const std::string_view data =
        view.substr(start + kDataStart.size(), end - start - kDataStart.size());
    if (data.front() != '{' || data.back() != '}') __builtin_trap();
    for (const char c : data) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '<') __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace knotpeg;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RunSettings settings = fuzzing::take_settings(bytes);
    // -mittel from one byte more: none, tag or monat.
    if (!bytes.empty()) {
        settings.mean_period = static_cast<MeanPeriod>(static_cast<unsigned char>(bytes[0]) % 3);
        bytes.remove_prefix(1);
    }
    const auto texts = fuzzing::split_files(bytes, 3);
    fuzzing::MemoryFile console, time_series, batch_list, report, map, view;
    RunFiles files;
    files.readings.text = texts[0];
    files.master_data.text = texts[1];
    files.network.text = texts[2];
    files.time_series.file.reset(time_series.file);
    files.batch_list.file.reset(batch_list.file);
    files.report.file.reset(report.file);
    files.map.file.reset(map.file);
    files.view.file.reset(view.file);
    const int status = run_on_files(std::move(files), settings, console.file);
    std::fclose(console.file);
    // The report may start with a UTF-8 byte order mark (names in UTF-8 beyond ASCII).
    std::string_view report_text = report.written();
    if (report_text.starts_with("\xEF\xBB\xBF")) report_text.remove_prefix(3);
    if (report_text.substr(0, 10) != "Messstelle") __builtin_trap();
    check_map(map.written());
    check_view(view.written());

    // A run with no point to write is refused, says why, and writes neither output.
    const std::string_view said = console.written();
    const bool refused = said.find("\nNichts geschrieben: ") != std::string_view::npos;
    if (refused != (status != kExitSuccess)) __builtin_trap();
    if (refused) {
        if (said.back() != '\n' || !time_series.written().empty() || !batch_list.written().empty())
            __builtin_trap();
        return 0;
    }

    // Header and trailer always; a block for each batch-list line.
    const std::string_view written = time_series.written();
    if (written.substr(0, 18) != "DATUM 24.10.1648\r\n") __builtin_trap();
    if (written.size() < 32 ||
        written.substr(written.size() - 14) != "\r\n\r\n\r\n\r\n\r\n\r\n\r\n") {
        __builtin_trap();
    }
    if (batch_list.written().empty() || written.size() == 32) __builtin_trap();
    // With -mittel, every line of a block after its node line is a mean: TT.MM.JJJJ, then its
    // field.
    if (settings.mean_period != MeanPeriod::kNone) {
        std::size_t at = 18;
        while (at + 14 < written.size()) {
            const std::size_t end = written.find("\r\n", at);
            const std::string_view line = written.substr(at, end - at);
            at = end + 2;
            if (line.empty() || line.find("     # ") != std::string_view::npos) continue;
            if (line.size() < 20 || line[2] != '.' || line[5] != '.') __builtin_trap();
        }
    }
    return 0;
}
