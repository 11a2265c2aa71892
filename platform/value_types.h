// The basic value types of the class library and of the engine above it:
// fixed-size integers, 8-bit text, currency amounts and the extended float,
// and the constants of the stored date, time and decimal forms.
#pragma once

#include <cstdint>
#include <string>

namespace vdb::platform {

using Byte = std::uint8_t;
using Word = std::uint16_t;
using SmallInt = std::int16_t;
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using Int64 = std::int64_t;

// 8-bit text (Windows-1252).
using AnsiString = std::string;

// A currency amount: a signed 64-bit count of ten-thousandths.
using Currency = Int64;
inline constexpr Int64 CurrencyScale = 10000;

// The extended float (80-bit on x86-64).
using Extended = long double;

// Size of the stored decimal (BCD) value.
inline constexpr Integer BcdFieldSize = 34;

// Stored date and time forms: a date is a day number with 1 January of year 1
// as day 1; a time is milliseconds since midnight; a timestamp is day number
// x MSecsPerDay + milliseconds of the day, held in a double.
inline constexpr Integer MSecsPerDay = 86400000;
// Day number of the host's zero date-time value (30 December 1899).
inline constexpr Integer DateDelta = 693594;

}  // namespace vdb::platform
