/*
 * Converts text between Windows-1252 and UTF-8, one character at a time by way of its code point.
 * The two converters return a text only when every character could be converted and at least one
 * lies beyond ASCII, so no result can also mean that there was nothing to change. For display
 * there is a conversion that always yields a text, with a replacement character for bytes that
 * have no meaning.
 */
#include "knotpeg/core/character_sets.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace knotpeg {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page leaves a byte unused. From 0xA0 on, the
// byte is its own code point.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Gives 0 for an unused byte such as 0x81 as well as for a real NUL, so callers must look at the
// byte to tell them apart.
char32_t code_point_of(unsigned char byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    return kHighControls[byte - 0x80];
}

std::optional<unsigned char> windows_1252_byte_of(char32_t code_point) {
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
        return static_cast<unsigned char>(code_point);
    }
    // Code points 0x80 to 0x9F get here too and find no match, since the table holds only the
    // characters that the code page puts at those bytes.
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == code_point && code_point != 0) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return std::nullopt;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        // U+00FC, for example, becomes 0xC3 0xBC: the upper bits give 3, the lower six 0x3C.
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {  // Windows-1252 reaches no further than three bytes
        // U+20AC, for example, becomes 0xE2 0x82 0xAC.
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// The next UTF-8 character from `at`, which moves past it; none for a malformed sequence.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int continuation = 0;
    char32_t code_point = lead;
    // 0xC0 and 0xC1 could only begin overlong spellings of ASCII. They fall through to the refusal
    // below, as does a continuation byte without a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        code_point = lead & 0x0F;
    } else if (lead >= 0x80) {
        return std::nullopt;  // four-byte characters are beyond Windows-1252 anyway
    }
    ++at;
    for (int i = 0; i < continuation; ++i, ++at) {
        if (at >= text.size()) return std::nullopt;
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    // 0xE0 0x80 0xAF, for example, would decode to 0x2F, a second spelling of the slash.
    if (continuation == 2 && code_point < 0x800) return std::nullopt;  // overlong
    return code_point;
}

}  // namespace

std::optional<std::string> utf8_to_windows_1252(std::string_view text) {
    std::string out;
    bool beyond_ascii = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto code_point = next_utf8(text, at);
        if (!code_point) return std::nullopt;
        const auto byte = windows_1252_byte_of(*code_point);
        if (!byte) return std::nullopt;
        beyond_ascii = beyond_ascii || *byte >= 0x80;
        out.push_back(static_cast<char>(*byte));
    }
    // Pure ASCII has the same bytes in both encodings, so the caller can go on using its own text.
    if (!beyond_ascii) return std::nullopt;
    return out;
}

bool is_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (!next_utf8(text, at)) return false;
    }
    return true;
}

bool beyond_ascii(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::optional<std::string> windows_1252_to_utf8(std::string_view text) {
    std::string out;
    bool beyond_ascii = false;
    for (const char c : text) {
        const char32_t code_point = code_point_of(static_cast<unsigned char>(c));
        // An unused byte fails the whole conversion, while a NUL in the text is kept.
        if (code_point == 0 && c != '\0') return std::nullopt;
        beyond_ascii = beyond_ascii || code_point >= 0x80;
        append_utf8(out, code_point);
    }
    if (!beyond_ascii) return std::nullopt;
    return out;
}

std::string shown_in_utf8(std::string_view text) {
    // UTF-8 is tried first because Windows-1252 text with umlauts rarely forms valid sequences: a
    // lone 0xFC is refused and then read as U+00FC. Bytes that do form UTF-8 are returned as they
    // are.
    if (is_utf8(text)) return std::string(text);
    std::string out;
    for (const char c : text) {
        const char32_t code_point = code_point_of(static_cast<unsigned char>(c));
        append_utf8(out, code_point == 0 && c != '\0' ? U'\uFFFD' : code_point);
    }
    return out;
}

}  // namespace knotpeg
