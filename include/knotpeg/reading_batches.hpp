// What the writing pass hands to the outputs that need the readings: each point's readings in
// batches. Includes nothing of the program but the number grammar, so that an output knows
// neither the readings file nor where its readings are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "knotpeg/number_text.hpp"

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

// The reading's value: the double its number reads as.
inline double value_of(const PointReading& reading) {
    bool overflow = false;
    return reading.number ? number_value(*reading.number, overflow) : reading.kept_value;
}

// Readings of one point, in file order.
struct ReadingBatch {
    std::int32_t point = 0;          // its index in the table
    std::int64_t first_reading = 0;  // the index of the batch's first reading within the point
    std::span<const PointReading> readings;
};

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
