/*
 * Turns the bytes of a stream, a file read by position or a text in memory into lines, converted
 * as a text-mode read would: CR LF becomes LF, and 0x1A ends the text. Raw bytes come in through
 * read_raw, append_block converts them in place inside the block, refill keeps enough text there
 * for one whole piece, and read_line hands out pieces that point into that same block. A piece
 * therefore holds only until the next read_line. The other functions work on text already in
 * memory: they find separators, remove quotes and scan numbers, the scans also telling where they
 * stopped.
 */
#include "knotpeg/input/text_input.hpp"

#include <algorithm>
#include <cstring>

#include "knotpeg/input/read_ahead.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

namespace {

std::size_t read_raw(TextInput& input, char* destination, std::size_t size) {
    ByteSource& source = input.source;
    // The limit counts raw bytes taken: with a limit of 1000 and 900 taken, a request for 256
    // becomes 100. The inner min keeps the unsigned subtraction from wrapping once more than the
    // limit has been taken.
    size = static_cast<std::size_t>(std::min<std::uint64_t>(
        size, input.byte_limit - std::min(source.taken(), input.byte_limit)));
    if (size == 0) return 0;
    bool failed = false;
    const std::size_t count = source.read(destination, size, failed);
    // With a read ahead the copy is made there, so its failure has to be carried over to the
    // input, where callers look for it.
    if (const ReadAhead* ahead = source.read_ahead()) {
        input.copy_failed = input.copy_failed || ahead->copy_failed();
    }
    // A short read is normal on a pipe; only an error ends the text early.
    if (count < size && failed) {
        // Bytes that arrived before the error are still returned and delivered; source_ended only
        // keeps refill from asking for more.
        input.read_failed = true;
        input.source_ended = true;
    }
    // The copy gets the raw bytes, before the byte order mark, CRs or anything after 0x1A is
    // dropped. After one failed write no more is written, but the reading goes on.
    if (input.copy_to != nullptr && !input.copy_failed &&
        std::fwrite(destination, 1, count, input.copy_to) != count) {
        input.copy_failed = true;
    }
    if (input.progress != nullptr) {
        // With two parts, 300 bytes taken here are reported as 600, as if the other part had come
        // equally far.
        report_progress(*input.progress, source.taken() * input.progress_parts);
    }
    return count;
}

// Drops a UTF-8 byte order mark from the first `count` bytes of the source at `start` (spreadsheet
// programs write one before "CSV UTF-8"); returns the bytes left. Tiny blocks are read on to the
// mark's length, for which the block always has room at the start.
std::size_t drop_byte_order_mark(TextInput& input, char* start, std::size_t count) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // A pipe may deliver the mark in pieces, so a first read of one byte must not decide the
    // matter.
    while (count > 0 && count < kMark.size()) {
        const std::size_t more = read_raw(input, start + count, kMark.size() - count);
        if (more == 0) break;
        count += more;
    }
    if (std::string_view(start, count).substr(0, kMark.size()) != kMark) return count;
    count -= kMark.size();
    std::memmove(start, start + kMark.size(), count);
    // If the mark was all that was read, another block is fetched: a count of zero would make
    // append_block end the text.
    return count > 0 ? count : read_raw(input, start, input.raw_block_size);
}

// Appends one raw block in its text-mode form: cut at the first 0x1A, CR LF turned into LF.
void append_block(TextInput& input) {
    char* const block = input.block.data();
    const std::size_t region_begin = input.end;
    std::size_t write = input.end;
    // A block ending in "12\r" followed by one starting with "\n": the CR goes back in front of
    // the new bytes, so that the loop below sees the pair and leaves one LF.
    if (input.held_carriage_return) {
        block[write++] = '\r';
        input.held_carriage_return = false;
    }
    std::size_t count = read_raw(input, block + write, input.raw_block_size);
    if (input.at_file_start) {
        input.at_file_start = false;
        count = drop_byte_order_mark(input, block + write, count);
    }
    if (count == 0) {
        input.source_ended = true;
        input.end = write;  // a CR held back from the last block is data
        return;
    }
    if (const void* eof_mark = std::memchr(block + write, 0x1A, count)) {
        count = static_cast<std::size_t>(static_cast<const char*>(eof_mark) - (block + write));
        input.source_ended = true;
        input.end_mark_seen = true;
    }
    // Starts at the held CR, not at the new bytes. Converting in place is possible because the
    // output is never longer than the input, so `out` does not overtake `read`.
    const char* read = block + region_begin;
    const char* const region_end = block + write + count;
    char* out = block + region_begin;
    for (;;) {
        const auto* cr = static_cast<const char*>(std::memchr(read, '\r', region_end - read));
        const char* stop = cr != nullptr ? cr : region_end;
        if (out != read) std::memmove(out, read, static_cast<std::size_t>(stop - read));
        out += stop - read;
        if (cr == nullptr) break;
        if (cr + 1 < region_end) {
            // A CR before LF is left out, and the LF is copied with the next stretch; any other CR
            // stays. "a\r\nb\rc" becomes "a\nb\rc", and "\r\r\n" becomes "\r\n".
            if (cr[1] != '\n') *out++ = '\r';
            read = cr + 1;
            continue;
        }
        // A CR at the end of the block: whether it is data depends on the next byte.
        if (input.source_ended) {
            *out++ = '\r';
        } else {
            input.held_carriage_return = true;
        }
        break;
    }
    input.end = static_cast<std::size_t>(out - block);
}

// Moves the undelivered text to the front and reads until a whole line piece is available.
void refill(TextInput& input) {
    // Moving the text invalidates every Line handed out before. The block cannot overflow:
    // append_block is called only with fewer than kMaxLineLength bytes kept, and adds at most one
    // held CR and one raw block.
    const std::size_t remaining = input.end - input.position;
    std::memmove(input.block.data(), input.block.data() + input.position, remaining);
    input.position = 0;
    input.end = remaining;
    while (!input.source_ended && input.end < kMaxLineLength)
        append_block(input);
}

TextInput make_input(ByteSource source, std::size_t block_size) {
    TextInput input;
    // A small text in memory needs no large block.
    if (source.file() == nullptr)
        block_size = std::min<std::size_t>(block_size, source.memory().size());
    input.source = source;
    // An empty text in memory would otherwise give a block size of zero, and read_raw could not
    // tell such a request from the end.
    input.raw_block_size = std::max<std::size_t>(block_size, 1);
    // Room for an undelivered piece, a held CR and one raw block.
    input.block.resize(kMaxLineLength + 1 + input.raw_block_size);
    return input;
}

// Decimal digits after optional white space and sign, kept modulo 2^32.
Scanned<std::uint32_t> parse_integer_modulo(const char* begin, const char* end) noexcept {
    const char* p = skip_white_space(begin, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Without a digit the stop is `begin`, not the place after the white space or sign, so nothing
    // counts as consumed.
    if (p >= end || !is_decimal_digit(*p)) return {std::nullopt, begin};
    std::uint32_t value = 0;
    for (; p < end && is_decimal_digit(*p); ++p)
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    // Unsigned arithmetic wraps by definition: "-1" gives 4294967295, which scan_int32 turns back
    // into -1.
    return {negative ? 0u - value : value, p};
}

}  // namespace

TextInput open_text_input(std::FILE* file, std::size_t block_size) {
    return make_input(ByteSource::of_stream(file), block_size);
}

TextInput open_text_input_from_memory(std::string_view bytes, std::size_t block_size) {
    return make_input(ByteSource::of_memory(bytes), block_size);
}

TextInput open_second_part(std::FILE* file) {
    TextInput input = open_text_input(file);
    // This part starts inside the text, where the bytes of a byte order mark would be data.
    input.at_file_start = false;
    return input;
}

TextInput open_text_input_at(std::FILE* file, std::uint64_t start) {
    TextInput input = make_input(ByteSource::of_file_at(file, start), kDefaultBlockSize);
    input.at_file_start = start == 0;
    return input;
}

TextInput open_second_part_from_memory(std::string_view bytes) {
    TextInput input = open_text_input_from_memory(bytes);
    input.at_file_start = false;
    return input;
}

void end_first_part_at(TextInput& input, std::uint64_t end) {
    // Takes effect on later raw reads only; bytes already in the block are still delivered, so it
    // has to be set before the reading gets past `end`.
    input.byte_limit = end;
    // Both parts read one file through one handle: by position.
    input.source.read_by_position();
    input.progress_parts = 2;
}

// A line longer than kMaxLineLength comes in several pieces, of which only the last can end in a
// line feed. Refilling as soon as less than a full piece is left ensures that a piece without line
// feed is either full or the last of the text. False is returned after a read error too, which
// read_failed tells apart.
bool read_line(TextInput& input, Line& line) {
    if (input.end - input.position < kMaxLineLength && !input.source_ended) refill(input);
    if (input.position == input.end) return false;
    char* const start = input.block.data() + input.position;
    const std::size_t available = std::min(input.end - input.position, kMaxLineLength);
    const void* line_feed = std::memchr(start, '\n', available);
    const std::size_t length =
        line_feed != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - start) + 1
            : available;
    line.data = start;
    line.length = length;
    input.position += length;
    return true;
}

// A semicolon anywhere settles it, and '\0' then means the same as for a line with no separator.
// The tab is tried before the comma because commas may stand inside numbers: "1,5\t2,5" gives the
// tab.
char foreign_separator(std::string_view first_line) noexcept {
    if (first_line.find(';') != std::string_view::npos) return '\0';
    if (first_line.find('\t') != std::string_view::npos) return '\t';
    if (first_line.find(',') != std::string_view::npos) return ',';
    return '\0';
}

// Reads the input to its end and counts the lines with content after the short one. If there are
// none, the short line was simply the last, and nothing is reported.
std::optional<EarlyEnd> read_on_after(TextInput& input, const Line& short_line, std::int64_t line,
                                      std::size_t shortest_data_line) {
    // Taken from short_line before the loop, whose first read_line may move the text it points to.
    EarlyEnd end{line, short_line.length_without_line_feed() == 0, 0, shortest_data_line};
    bool at_line_start = short_line.length_without_line_feed() < short_line.length;
    Line rest;
    while (read_line(input, rest)) {
        // A line is empty when its first piece is: only a full piece goes on in the next.
        if (at_line_start && rest.length_without_line_feed() > 0) ++end.lines_after;
        at_line_start = rest.length_without_line_feed() < rest.length;
    }
    if (end.lines_after == 0) return std::nullopt;
    return end;
}

void decimal_commas_to_points(char* begin, char* end) {
    std::replace(begin, end, ',', '.');
}

// Works in place and returns a span inside the given text: "a ""b""" in its outer quotes shrinks
// to a "b". Text without a quote at both ends comes back unchanged.
std::span<char> unquote_field(char* begin, char* end) noexcept {
    const auto length = static_cast<std::size_t>(end - begin);
    if (length < 2 || begin[0] != '"' || end[-1] != '"') return {begin, length};
    char* const content = begin + 1;
    char* const content_end = end - 1;
    char* out = content;
    for (const char* in = content; in < content_end; ++in) {
        *out++ = *in;
        // The bound keeps the closing quote from being taken as the second of a pair.
        if (*in == '"' && in + 1 < content_end && in[1] == '"') ++in;
    }
    return {content, static_cast<std::size_t>(out - content)};
}

bool holds_text(const char* begin, const char* end) noexcept {
    return skip_white_space(begin, end) < end;
}

std::string_view cut_to(std::string_view text, std::size_t limit) {
    return text.substr(0, std::min(text.size(), limit));
}

Scanned<double> scan_double(const char* begin, const char* end) noexcept {
    const auto number = parse_number_text(begin, end);
    if (!number) return {std::nullopt, begin};
    bool overflow = false;
    const double value = number_value(*number, overflow);
    // Overflow gives no value but a stop after the number, unlike text that holds no number, where
    // the stop is `begin`.
    if (overflow) return {std::nullopt, number->stop};
    return {value, number->stop};
}

std::vector<std::string> leading_fields(std::string_view line, std::size_t count) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    std::vector<std::string> fields;
    // `<=` lets a separator at the end open one more, empty field: "a;b;" gives "a", "b" and "". A
    // short line gives fewer than `count` fields.
    for (std::size_t start = 0; fields.size() < count && start <= line.size();) {
        const std::size_t separator = std::min(line.find(';', start), line.size());
        std::string field(line.substr(start, separator - start));
        const std::span<char> content = unquote_field(field.data(), field.data() + field.size());
        fields.emplace_back(text_of(content));
        start = separator + 1;
    }
    return fields;
}

// Takes its own copy because both steps write into the text. Thousands come first, while points
// and commas can still be told apart.
bool field_holds_number(std::string field) {
    read_thousands_number(field.data(), field.data() + field.size(), nullptr);
    decimal_commas_to_points(field.data(), field.data() + field.size());
    return scan_yields_value(field.data(), field.data() + field.size());
}

bool scan_yields_value(const char* begin, const char* end) noexcept {
    const auto number = parse_number_text(begin, end);
    return number && number_has_value(*number);
}

Scanned<std::int32_t> scan_int32(const char* begin, const char* end) noexcept {
    const auto scanned = parse_integer_modulo(begin, end);
    if (!scanned.value) return {std::nullopt, scanned.stop};
    return {static_cast<std::int32_t>(*scanned.value), scanned.stop};
}

// Keeps the low 16 bits instead of refusing large numbers: "65537" gives 1 and "40000" gives
// -25536.
Scanned<std::int16_t> scan_int16(const char* begin, const char* end) noexcept {
    const auto scanned = parse_integer_modulo(begin, end);
    if (!scanned.value) return {std::nullopt, scanned.stop};
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(*scanned.value & 0xFFFFu)),
            scanned.stop};
}

double convert_atof_exactly(const char* begin, const char* end) noexcept {
    const auto number = parse_number_text(begin, end, true);
    if (!number) return 0.0;
    bool overflow = false;
    // The overflow flag is ignored, so the caller gets whatever number_value returns then, where
    // scan_double would give no value.
    return number_value(*number, overflow);
}

}  // namespace knotpeg
