// Currency amounts (64-bit counts of ten-thousandths): rounding, and the
// stored decimal (BCD) form of 34 bytes, its one encoder and one decoder.
#pragma once

#include <limits>

#include "platform/value_types.h"

namespace vdb::platform {

// Half away from zero to Decimals places (limited to 4); 0 stays 0. Exact
// for every amount; a result that would lie beyond the 64-bit range is
// rounded toward zero instead.
Currency RoundCurrency(Byte Decimals, Currency Value);
// Toward zero to Decimals places (limited to 4); 0 stays 0.
Currency TruncateCurrency(Byte Decimals, Currency Value);

// A double as an amount, rounded to the nearest ten-thousandth, ties to even,
// on the decimal digits the double shows (its shortest text): 0.00005 gives
// 0 and 0.00025 gives 0.0002. False for a value that is not finite or lies
// beyond the Currency range; the raising form throws EConvertError.
bool TryDoubleToCurrency(double Value, Currency& Result);
Currency DoubleToCurrency(double Value);
// Whether a wide intermediate amount (in ten-thousandths) lies in the
// Currency range.
inline bool FitsCurrency(__int128 Value) {
  return Value >= static_cast<__int128>(std::numeric_limits<Int64>::min()) &&
         Value <= static_cast<__int128>(std::numeric_limits<Int64>::max());
}
// An amount as a double.
inline double CurrencyToDouble(Currency Value) { return static_cast<double>(Value) / CurrencyScale; }

// --- The stored decimal (BCD) value: 34 bytes --------------------------------
// Byte 0 the precision (number of digits, 1 to 64; 0 for an empty value),
// byte 1 the sign (bit 7) and the number of decimal places (bits 0 to 5),
// bytes 2 to 33 the digits, two to a byte, high nibble first, the last
// places digits being the fraction.

// Clears the 34 bytes, then stores Value with precision 32 and Decimals
// places (0 to 4; more is taken as 4). Fewer than 4 places round the amount
// half away from zero.
void CurrToBcdField(Currency Value, void* Buffer, Integer Decimals);
// 0 when the precision byte is 0, otherwise the amount (digits beyond four
// places rounded half away from zero). A value that is not a valid decimal
// (precision above 64, more places than digits, a digit above 9) or lies
// beyond the Currency range raises EConvertError; TryBcdFieldToCurr gives
// false instead.
Currency BcdFieldToCurr(const void* Buffer);
bool TryBcdFieldToCurr(const void* Buffer, Currency& Value);

}  // namespace vdb::platform
