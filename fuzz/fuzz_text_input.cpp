// The text-input layer: line pieces at any block size, and every conversion on every piece.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "knotpeg/input/text_input.hpp"
#include "knotpeg/outputs/number_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace knotpeg;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t block = bytes.empty() ? 1 : 1 + static_cast<std::uint8_t>(bytes[0]) * 13;
    TextInput input = open_text_input_from_memory(bytes, block);
    Line line;
    std::size_t total = 0;
    while (read_line(input, line)) {
        if (line.length == 0 || line.length > kMaxLineLength) __builtin_trap();
        total += line.length;
        const char* const end = line.end();
        for (const char* start = line.data; start <= end; start += 1 + (end - start) / 3) {
            // A conversion stops inside the text, after the number when it found one.
            const auto number = scan_double(start, end);
            const auto integer = scan_int32(start, end);
            if (number.stop < start || number.stop > end) __builtin_trap();
            if (integer.stop < start || integer.stop > end) __builtin_trap();
            if ((number.value && number.stop == start) || (integer.value && integer.stop == start))
                __builtin_trap();
            // The shortcuts agree with the full conversion.
            if (scan_yields_value(start, end) != number.value.has_value()) __builtin_trap();
            if (const auto decimal = parse_number_text(start, end)) {
                std::string digits, converted;
                if (decimal->stop != number.stop) __builtin_trap();
                if (append_value_field_of_decimal(digits, *decimal)) {
                    if (!number.value) __builtin_trap();
                    append_value_field(converted, *number.value);
                    if (digits != converted) __builtin_trap();
                }
            }
            (void)scan_int16(start, end);
            // The node fields' conversions: atoi as "%d" without a number's 0, atof's plain
            // decimals as the exact path, to the bit.
            if (convert_atoi(start, end) != integer.value.value_or(0)) __builtin_trap();
            const double atof = convert_atof(start, end);
            const double exact = convert_atof_exactly(start, end);
            if (std::memcmp(&atof, &exact, sizeof atof) != 0) __builtin_trap();
            if (start == end) break;
        }
        decimal_commas_to_points(line.data, line.end());
    }
    if (total > size) __builtin_trap();  // the text view never adds characters
    return 0;
}
