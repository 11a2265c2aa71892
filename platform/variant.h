// TVariant: a value of one of the types fields, keys and record appends
// exchange: unassigned, null, Boolean, 16-, 32- and 64-bit integers, double,
// currency, date-time and host string.
//
// Unassigned reads as 0, False or the empty string; null converts to
// nothing (EVariantError) and is told apart by IsNull. A string converts to a
// number, a Boolean or a date-time when its text denotes one (numbers with
// "." as the decimal point, dates in the format settings' forms), else
// EConvertError. As a string, a date-time shows the short date format, then
// the long time format unless the time of day is 0.
#pragma once

#include <cstdint>
#include <variant>

#include "platform/date_time.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/host_string.h"
#include "platform/value_types.h"

namespace vdb::platform {

class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

enum TVarType { varEmpty, varNull, varBoolean, varSmallInt, varInteger, varInt64, varDouble, varCurrency, varDate,
                varString };

// Wraps a currency amount (ten-thousandths) or a date-time (a double), so
// that they are told from plain integers and doubles.
struct TVarCurrency {
  Currency Value;
};
struct TVarDate {
  TDateTime Value;
};
struct TVarNull {};

class TVariant {
 public:
  TVariant() = default;
  TVariant(TVarNull) : FType(varNull) {}
  TVariant(bool Value) : FType(varBoolean), FValue(static_cast<std::int64_t>(Value)) {}
  TVariant(SmallInt Value) : FType(varSmallInt), FValue(static_cast<std::int64_t>(Value)) {}
  TVariant(Integer Value) : FType(varInteger), FValue(static_cast<std::int64_t>(Value)) {}
  TVariant(Int64 Value) : FType(varInt64), FValue(Value) {}
  TVariant(double Value) : FType(varDouble), FValue(Value) {}
  TVariant(TVarCurrency Value) : FType(varCurrency), FValue(Value.Value) {}
  TVariant(TVarDate Value) : FType(varDate), FValue(Value.Value) {}
  TVariant(String Value) : FType(varString), FValue(std::move(Value)) {}
  TVariant(const char16_t* Value) : TVariant(String(Value)) {}

  static TVariant Null() { return TVariant(TVarNull{}); }

  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }

  bool AsBoolean() const;
  Integer AsInteger() const;  // EConvertError beyond the 32-bit range
  Int64 AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;  // a double rounds to nearest, ties to even
  TDateTime AsDateTime(const TFormatSettings& Settings = TFormatSettings()) const;
  String AsString() const;

  bool operator==(const TVariant& Other) const { return FType == Other.FType && FValue == Other.FValue; }

 private:
  [[noreturn]] void CannotConvert(const char16_t* Target) const;
  String TypeName() const;

  TVarType FType = varEmpty;
  std::variant<std::monostate, std::int64_t, double, String> FValue;
};

// The text of Value, empty for a null or unassigned variant.
String VarToStr(const TVariant& Value);

}  // namespace vdb::platform
