// Shared pieces of the fuzz targets: splitting one input into several files, and settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "knotpeg/core/settings.hpp"

namespace knotpeg::fuzzing {

// The parts of an input separated by the line "----" (missing parts are empty).
inline std::vector<std::string_view> split_files(std::string_view data, std::size_t count) {
    constexpr std::string_view kSeparator = "\n----\n";
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t at = data.find(kSeparator);
        if (at == std::string_view::npos) break;
        parts.push_back(data.substr(0, at + 1));
        data.remove_prefix(at + kSeparator.size());
    }
    parts.push_back(data);
    parts.resize(count);
    return parts;
}

// Takes settings from the first bytes, so that every layout and limit is reached.
inline RunSettings take_settings(std::string_view& data) {
    RunSettings settings;
    if (data.size() < 3) return settings;
    settings.readings_layout = data[0] & 1 ? ReadingsLayout::kColumns : ReadingsLayout::kRows;
    // -fehlwert from the first byte's higher bits: -9999, or a small whole number.
    if (data[0] & 2) {
        settings.missing_code = (data[0] & 4) ? -9999.0 : static_cast<double>(data[0] >> 3);
        settings.missing_code_text = "-fehlwert";
    }
    settings.node_offset = static_cast<std::int8_t>(data[1]) * 1000003;
    settings.distance_given = (data[2] & 0x80) == 0;
    settings.max_distance = settings.distance_given ? static_cast<double>(data[2]) : -1.0;
    data.remove_prefix(3);
    return settings;
}

// An in-memory output file; its text is there once the file is closed.
struct MemoryFile {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&text, &size);
    ~MemoryFile() { std::free(text); }
    std::string_view written() const { return {text, size}; }
    MemoryFile() = default;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
};

}  // namespace knotpeg::fuzzing
