/*
 * Writes the text's bytes unchanged to a stream, including any embedded null bytes.
 */
#include "knotpeg/platform/console.hpp"

#include "knotpeg/platform/system.hpp"

namespace knotpeg {

namespace system_detail {

void print_bytes(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace system_detail

}  // namespace knotpeg
