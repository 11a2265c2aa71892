#include "platform/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/convert_error.h"
#include "platform/currency.h"

namespace vdb::platform {

namespace {

std::string Trimmed(const String& S) {
  std::string A = HostToAnsi(S);
  const std::size_t First = A.find_first_not_of(" \t\r\n");
  if (First == std::string::npos) return {};
  return A.substr(First, A.find_last_not_of(" \t\r\n") - First + 1);
}

[[noreturn]] void NotValid(const String& S, const char16_t* What) {
  throw EConvertError(u"'" + S + u"' is not a valid " + What);
}

bool ParseInt64(const std::string& A, Int64& Value) {
  const char* Begin = A.data();
  if (!A.empty() && A[0] == '+') ++Begin;
  const auto R = std::from_chars(Begin, A.data() + A.size(), Value);
  return !A.empty() && R.ec == std::errc() && R.ptr == A.data() + A.size();
}

bool ParseDouble(const std::string& A, double& Value) {
  const char* Begin = A.data();
  if (!A.empty() && A[0] == '+') ++Begin;
  const auto R = std::from_chars(Begin, A.data() + A.size(), Value);
  return !A.empty() && R.ec == std::errc() && R.ptr == A.data() + A.size() && std::isfinite(Value);
}

String CurrencyText(Currency Value) {
  const bool Negative = Value < 0;
  const std::uint64_t Magnitude = Negative ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
  std::string Text = std::to_string(Magnitude / CurrencyScale);
  std::string Fraction = std::to_string(Magnitude % CurrencyScale);
  Fraction.insert(0, 4 - Fraction.size(), '0');
  while (!Fraction.empty() && Fraction.back() == '0') Fraction.pop_back();
  if (!Fraction.empty()) Text += "." + Fraction;
  return AnsiToHost((Negative ? "-" : "") + Text);
}

}  // namespace

String TVariant::TypeName() const {
  static const char16_t* const Names[] = {u"Empty",  u"Null",   u"Boolean",  u"SmallInt", u"Integer",
                                          u"Int64",  u"Double", u"Currency", u"Date",     u"String"};
  return Names[FType];
}

void TVariant::CannotConvert(const char16_t* Target) const {
  throw EVariantError(u"Could not convert variant of type (" + TypeName() + u") into type (" + Target + u")");
}

Int64 TVariant::AsInt64() const {
  switch (FType) {
    case varEmpty: return 0;
    case varNull: CannotConvert(u"Int64");
    case varBoolean:
    case varSmallInt:
    case varInteger:
    case varInt64: return std::get<std::int64_t>(FValue);
    case varCurrency: return std::get<std::int64_t>(FValue) / CurrencyScale;
    case varDouble:
    case varDate: {
      const double D = std::nearbyint(std::get<double>(FValue));
      if (!(D >= -9.2233720368547758e18 && D < 9.2233720368547758e18)) CannotConvert(u"Int64");
      return static_cast<Int64>(D);
    }
    case varString: {
      Int64 Value;
      if (!ParseInt64(Trimmed(std::get<String>(FValue)), Value)) NotValid(std::get<String>(FValue), u"integer value");
      return Value;
    }
  }
  CannotConvert(u"Int64");
}

Integer TVariant::AsInteger() const {
  const Int64 Value = AsInt64();
  if (Value < std::numeric_limits<Integer>::min() || Value > std::numeric_limits<Integer>::max())
    throw EConvertError(AsString() + u" is not a valid 32-bit integer");
  return static_cast<Integer>(Value);
}

bool TVariant::AsBoolean() const {
  if (FType == varString) {
    const std::string A = Trimmed(std::get<String>(FValue));
    std::string Upper;
    for (char C : A) Upper += static_cast<char>(C >= 'a' && C <= 'z' ? C - 32 : C);
    if (Upper == "TRUE") return true;
    if (Upper == "FALSE") return false;
    double D;
    if (ParseDouble(A, D)) return D != 0;
    NotValid(std::get<String>(FValue), u"boolean");
  }
  if (FType == varNull) CannotConvert(u"Boolean");
  if (FType == varDouble || FType == varDate) return std::get<double>(FValue) != 0;
  return AsInt64() != 0;
}

double TVariant::AsDouble() const {
  switch (FType) {
    case varNull: CannotConvert(u"Double");
    case varDouble:
    case varDate: return std::get<double>(FValue);
    case varCurrency: return CurrencyToDouble(std::get<std::int64_t>(FValue));
    case varString: {
      double D;
      if (!ParseDouble(Trimmed(std::get<String>(FValue)), D)) NotValid(std::get<String>(FValue), u"floating point value");
      return D;
    }
    default: return static_cast<double>(AsInt64());
  }
}

Currency TVariant::AsCurrency() const {
  switch (FType) {
    case varNull: CannotConvert(u"Currency");
    case varCurrency: return std::get<std::int64_t>(FValue);
    case varDouble:
    case varDate:
    case varString: return DoubleToCurrency(AsDouble());
    default: {
      const Int64 Value = AsInt64();
      if (Value > std::numeric_limits<Int64>::max() / CurrencyScale ||
          Value < std::numeric_limits<Int64>::min() / CurrencyScale)
        CannotConvert(u"Currency");
      return Value * CurrencyScale;
    }
  }
}

TDateTime TVariant::AsDateTime(const TFormatSettings& Settings) const {
  if (FType == varNull) CannotConvert(u"Date");
  if (FType == varString) {
    const std::string A = Trimmed(std::get<String>(FValue));
    TDateTime Value;
    if (TryStrToDateTime(A, Value, Settings)) return Value;
    NotValid(std::get<String>(FValue), u"date and time");
  }
  return AsDouble();
}

String TVariant::AsString() const {
  switch (FType) {
    case varEmpty: return String();
    case varNull: CannotConvert(u"String");
    case varBoolean: return std::get<std::int64_t>(FValue) ? u"True" : u"False";
    case varSmallInt:
    case varInteger:
    case varInt64: return AnsiToHost(std::to_string(std::get<std::int64_t>(FValue)));
    case varDouble: {
      char Buffer[64];
      const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, std::get<double>(FValue));
      return AnsiToHost(std::string(Buffer, R.ptr));
    }
    case varCurrency: return CurrencyText(std::get<std::int64_t>(FValue));
    case varDate: {
      // A date without a time of day shows the date alone.
      const double D = std::get<double>(FValue);
      return AnsiToHost(FormatDateTime(D == std::trunc(D) ? "ddddd" : "c", D, TFormatSettings()));
    }
    case varString: return std::get<String>(FValue);
  }
  return String();
}

String VarToStr(const TVariant& Value) { return Value.IsNull() ? String() : Value.AsString(); }

}  // namespace vdb::platform
