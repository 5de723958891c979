// Fixed-width number fields, as the network's node records have them: millions of fields of 6 to
// 16 characters, nearly all one right-aligned number. Such a field is read 16 characters at once
// with the processor's byte compares (SSE2, which every x86-64 processor has); any other field,
// and every field elsewhere, goes to atof and atoi of text_input, which give the same values.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "knotpeg/text_input.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace knotpeg {

// Room that must be readable before a field's end: fields are read as the 16 bytes that end there.
inline constexpr std::size_t kFieldWindow = 16;

// A field that holds one number that runs to its last character: blanks, a sign, then digits
// with at most one '.' among them and at least one digit. Its digits as one whole number, and how
// many of them follow the '.'.
struct RightAlignedNumber {
    std::uint64_t digits = 0;
    int fraction_count = 0;
    bool negative = false;
    bool has_point = false;
};

// The field's number when the field is such a one of at most 16 characters; none otherwise, and
// none where the processor lacks the 16-byte compares that make this pay (the callers then take
// the conversions of text_input). The 16 bytes that end at `end` must be readable; those before
// `begin` do not count.
[[gnu::always_inline]] inline std::optional<RightAlignedNumber> right_aligned_number(
    [[maybe_unused]] const char* begin, [[maybe_unused]] const char* end) {
#if defined(__SSE2__)
    const auto width = static_cast<unsigned>(end - begin);
    if (width == 0 || width > kFieldWindow) return std::nullopt;
    const char* const window = end - kFieldWindow;
    // Byte k of the window is character k of the field right-aligned in 16; bit k of each mask
    // tells of byte k, the bytes before the field counted as blanks.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i inside =
        _mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(kFieldWindow - width - 1)));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i is_digit =
        _mm_and_si128(inside, _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values));
    const auto mask = [](__m128i bits) { return static_cast<unsigned>(_mm_movemask_epi8(bits)); };
    const unsigned outside = ~mask(inside) & 0xFFFFu;
    const unsigned digits = mask(is_digit);
    const unsigned points = mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))) & ~outside;
    const unsigned blanks = mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))) | outside;
    // Blanks first, then perhaps a sign, then digits and one '.' to the end.
    unsigned first = static_cast<unsigned>(std::countr_one(blanks));
    if (first >= kFieldWindow) return std::nullopt;
    RightAlignedNumber number;
    const char sign = window[first];
    if (sign == '-' || sign == '+') {
        number.negative = sign == '-';
        ++first;
    }
    const unsigned rest = 0xFFFFu & (0xFFFFu << first);
    if ((digits | points) != rest || (points & (points - 1)) != 0 || digits == 0) {
        return std::nullopt;
    }
    // The digits' values, everything else 0; the '.' taken out by moving what stands before it
    // one byte on.
    __m128i digit_values = _mm_and_si128(values, is_digit);
    if (points != 0) {
        const int point = std::countr_zero(points);
        const __m128i up_to_point =
            _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(point + 1)), index);
        digit_values = _mm_or_si128(_mm_and_si128(up_to_point, _mm_slli_si128(digit_values, 1)),
                                    _mm_andnot_si128(up_to_point, digit_values));
        number.has_point = true;
        number.fraction_count = static_cast<int>(kFieldWindow) - 1 - point;
    }
    // Pairs of digits, then groups of four, then of eight: each step one multiply-add.
    const __m128i pairs = _mm_add_epi16(
        _mm_mullo_epi16(_mm_and_si128(digit_values, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(10)),
        _mm_srli_epi16(digit_values, 8));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100, 1
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10000, 1
    const auto head = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto tail = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    number.digits = std::uint64_t{head} * 100000000 + tail;
    return number;
#else
    return std::nullopt;
#endif
}

// atof of a fixed-width field, with the 16 bytes that end at `end` readable: the double
// convert_atof gives.
[[gnu::always_inline]] inline double field_atof(const char* begin, const char* end) noexcept {
    if (const auto number = right_aligned_number(begin, end);
        number && number->digits <= (std::uint64_t{1} << 53)) [[likely]] {
        const double magnitude =
            static_cast<double>(number->digits) / kExactPowersOfTen[number->fraction_count];
        return number->negative ? -magnitude : magnitude;
    }
    return convert_atof(begin, end);
}

// atoi of a fixed-width field, with the 16 bytes that end at `end` readable: the number
// convert_atoi gives.
[[gnu::always_inline]] inline std::int32_t field_atoi(const char* begin, const char* end) noexcept {
    if (const auto number = right_aligned_number(begin, end); number && !number->has_point)
        [[likely]] {
        const auto value = static_cast<std::uint32_t>(number->digits);  // modulo 2^32, as "%d"
        return static_cast<std::int32_t>(number->negative ? 0u - value : value);
    }
    return convert_atoi(begin, end);
}

}  // namespace knotpeg
