#include "platform/currency.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <limits>

#include "platform/convert_error.h"

namespace vdb::platform {

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

constexpr Int64 Pow10(int N) {
  Int64 r = 1;
  for (int i = 0; i < N; ++i) r *= 10;
  return r;
}

}  // namespace

bool TryDoubleToCurrency(double Value, Currency& Result) {
  Result = 0;
  if (!std::isfinite(Value)) return false;
  if (Value == 0) return true;
  // The shortest text that reads back as Value: d.ddde[+-]x.
  char Text[64];
  const auto Written = std::to_chars(Text, Text + sizeof Text, Value, std::chars_format::scientific);
  if (Written.ec != std::errc()) return false;
  const std::string_view S(Text, static_cast<std::size_t>(Written.ptr - Text));
  const bool Negative = S[0] == '-';
  const std::size_t E = S.find('e');
  std::string Digits;
  for (std::size_t I = Negative ? 1 : 0; I < E; ++I)
    if (S[I] != '.') Digits += S[I];
  int Exponent = 0;
  std::from_chars(S.data() + E + (S[E + 1] == '+' ? 2 : 1), S.data() + S.size(), Exponent);
  // Value x 10^4 = 0.Digits x 10^(Exponent + 5): its first Kept digits are the
  // whole ten-thousandths.
  const int Kept = Exponent + 5;
  if (Kept > 20) return false;
  UInt128 Whole = 0;
  for (int I = 0; I < Kept; ++I)
    Whole = Whole * 10 + static_cast<unsigned>(I < static_cast<int>(Digits.size()) ? Digits[static_cast<std::size_t>(I)] - '0' : 0);
  // The digits after them decide the rounding; exactly half rounds to even.
  const std::size_t First = Kept < 0 ? 0 : static_cast<std::size_t>(Kept);
  if (Kept >= 0 && First < Digits.size()) {
    const int Next = Digits[First] - '0';
    const bool MoreAfter = Digits.find_first_not_of('0', First + 1) != std::string::npos;
    if (Next > 5 || (Next == 5 && (MoreAfter || (Whole & 1) != 0))) ++Whole;
  }
  const Int128 Signed = Negative ? -static_cast<Int128>(Whole) : static_cast<Int128>(Whole);
  if (!FitsCurrency(Signed)) return false;
  Result = static_cast<Currency>(Signed);
  return true;
}

Currency DoubleToCurrency(double Value) {
  Currency Result;
  if (!TryDoubleToCurrency(Value, Result)) throw EConvertError("Invalid currency value");
  return Result;
}

Currency RoundCurrency(Byte Decimals, Currency Value) {
  if (Value == 0) return 0;
  const int n = Decimals > 4 ? 4 : Decimals;
  const Int64 unit = Pow10(4 - n);  // the amount of one unit of the last place kept
  const Int128 half = Value > 0 ? unit / 2 : -(unit / 2);
  Int128 result = ((static_cast<Int128>(Value) + (unit > 1 ? half : 0)) / unit) * unit;
  if (!FitsCurrency(result)) result = (static_cast<Int128>(Value) / unit) * unit;
  return static_cast<Currency>(result);
}

Currency TruncateCurrency(Byte Decimals, Currency Value) {
  if (Value == 0) return 0;
  const int n = Decimals > 4 ? 4 : Decimals;
  const Int64 unit = Pow10(4 - n);
  return (Value / unit) * unit;
}

// --- BCD ---------------------------------------------------------------------

void CurrToBcdField(Currency Value, void* Buffer, Integer Decimals) {
  Byte* b = static_cast<Byte*>(Buffer);
  std::memset(b, 0, BcdFieldSize);
  const int places = Decimals < 0 ? 0 : (Decimals > 4 ? 4 : Decimals);
  const Currency rounded = places < 4 ? RoundCurrency(static_cast<Byte>(places), Value) : Value;
  std::uint64_t magnitude = rounded < 0 ? 0 - static_cast<std::uint64_t>(rounded)
                                        : static_cast<std::uint64_t>(rounded);
  magnitude /= static_cast<std::uint64_t>(Pow10(4 - places));
  constexpr int precision = 32;
  b[0] = precision;
  b[1] = static_cast<Byte>(places | (rounded < 0 && magnitude != 0 ? 0x80 : 0));
  for (int k = precision - 1; k >= 0 && magnitude != 0; --k) {
    const Byte digit = static_cast<Byte>(magnitude % 10);
    magnitude /= 10;
    Byte& cell = b[2 + k / 2];
    cell = static_cast<Byte>(k % 2 == 0 ? (cell | (digit << 4)) : (cell | digit));
  }
}

bool TryBcdFieldToCurr(const void* Buffer, Currency& Value) {
  const Byte* b = static_cast<const Byte*>(Buffer);
  Value = 0;
  const int precision = b[0];
  if (precision == 0) return true;
  const int places = b[1] & 0x3F;
  if (precision > 64 || places > precision) return false;
  const bool negative = (b[1] & 0x80) != 0;
  const int kept = precision - places + (places < 4 ? places : 4);  // digits down to 1/10000
  UInt128 acc = 0;
  int roundDigit = 0;
  for (int k = 0; k < precision; ++k) {
    const Byte cell = b[2 + k / 2];
    const int digit = k % 2 == 0 ? cell >> 4 : cell & 0x0F;
    if (digit > 9) return false;
    if (k < kept) {
      acc = acc * 10 + static_cast<unsigned>(digit);
      if (acc > static_cast<UInt128>(1) << 64) return false;
    } else if (k == kept) {
      roundDigit = digit;
    }
  }
  for (int p = places; p < 4; ++p) acc *= 10;
  if (roundDigit >= 5) acc += 1;
  const Int128 signedValue = negative ? -static_cast<Int128>(acc) : static_cast<Int128>(acc);
  if (acc > static_cast<UInt128>(1) << 64 || !FitsCurrency(signedValue)) return false;
  Value = static_cast<Currency>(signedValue);
  return true;
}

Currency BcdFieldToCurr(const void* Buffer) {
  Currency value;
  if (!TryBcdFieldToCurr(Buffer, value)) throw EConvertError("Invalid BCD value");
  return value;
}

}  // namespace vdb::platform
