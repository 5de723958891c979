// What the writing pass hands to the outputs that need the readings: each point's readings in
// batches. Includes nothing of the program but the number grammar, so that an output knows
// neither the readings file nor where its readings are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "knotpeg/core/number_text.hpp"

namespace knotpeg {

// One reading as the writing pass hands it out; the views hold until the next batch.
struct PointReading {
    std::string_view date;  // as stored: at most 10 characters, up to a NUL
    // As the file has it, which may be longer (a time of day); readings kept in memory keep only
    // the stored date.
    std::string_view written_date;
    // The value field's number, from which the time series writes its field; none for readings
    // kept in memory, which have only their double.
    std::optional<NumberText> number;
    double kept_value = 0.0;  // the double of a reading kept in memory
};

// Nearly every reading has at most four digits before its decimal point and two after, and no
// exponent: such a number's size in hundredths, read digit by digit without a loop; false for
// any other number.
inline bool short_decimal_hundredths(const NumberText& number, std::int32_t& hundredths) {
    if (number.integer_digits.size() > 4 || number.fraction_digits.size() > 2 ||
        number.has_exponent) [[unlikely]] {
        return false;
    }
    const char* const whole = number.integer_digits.data();
    const char* const fraction = number.fraction_digits.data();
    const auto digit = [](char c) { return static_cast<std::int32_t>(c - '0'); };
    hundredths = 0;
    switch (number.integer_digits.size()) {
        case 1:
            hundredths = digit(whole[0]) * 100;
            break;
        case 2:
            hundredths = digit(whole[0]) * 1000 + digit(whole[1]) * 100;
            break;
        case 3:
            hundredths = digit(whole[0]) * 10000 + digit(whole[1]) * 1000 + digit(whole[2]) * 100;
            break;
        case 4:
            hundredths = digit(whole[0]) * 100000 + digit(whole[1]) * 10000 +
                         digit(whole[2]) * 1000 + digit(whole[3]) * 100;
            break;
        default:
            break;
    }
    switch (number.fraction_digits.size()) {
        case 1:
            hundredths += digit(fraction[0]) * 10;
            break;
        case 2:
            hundredths += digit(fraction[0]) * 10 + digit(fraction[1]);
            break;
        default:
            break;
    }
    return true;
}

// The value of a reading's number: the double it reads as. For a short decimal, its hundredths
// divided by 100, which is the double number_value gives: both are the nearest double to one and
// the same fraction.
inline double value_of_number(const NumberText& number) {
    std::int32_t hundredths = 0;
    if (!short_decimal_hundredths(number, hundredths)) [[unlikely]] {
        bool overflow = false;
        return number_value(number, overflow);
    }
    const double magnitude = static_cast<double>(hundredths) / 100.0;
    return number.negative ? -magnitude : magnitude;
}
inline double value_of(const PointReading& reading) {
    return reading.number ? value_of_number(*reading.number) : reading.kept_value;
}

// Readings of one point, in file order.
struct ReadingBatch {
    std::int32_t point = 0;          // its index in the table
    std::int64_t first_reading = 0;  // the index of the batch's first reading within the point
    std::span<const PointReading> readings;
    // The readings' signed hundredths, read once for every output that needs values, when every
    // reading of the batch is a short decimal; empty otherwise.
    std::span<const std::int32_t> hundredths = {};
};

// The batch with its readings' hundredths in `room` (one per reading), when every reading is a
// short decimal; otherwise the batch as it is.
inline ReadingBatch with_hundredths(const ReadingBatch& batch, std::span<std::int32_t> room) {
    if (room.size() < batch.readings.size()) return batch;
    for (std::size_t i = 0; i < batch.readings.size(); ++i) {
        const PointReading& reading = batch.readings[i];
        std::int32_t hundredths = 0;
        if (!reading.number || !short_decimal_hundredths(*reading.number, hundredths)) return batch;
        room[i] = reading.number->negative ? -hundredths : hundredths;
    }
    ReadingBatch read = batch;
    read.hundredths = room.first(batch.readings.size());
    return read;
}

// An output fed by the writing pass. Within one pass over the file, a point's batches come in
// file order; batches of different points may interleave, as a file sorted by date has them.
class ReadingsConsumer {
  public:
    virtual void take(const ReadingBatch& batch) = 0;
    // Every point's readings have been handed out.
    virtual void all_points_done() = 0;

  protected:
    ~ReadingsConsumer() = default;
};

}  // namespace knotpeg
