// Function tokens: the built-in functions and custom-function calls.
// Assumes a verified tree: every function token carries the arguments its
// syntax gives it and the result type the verifier settled. Text is handled
// through lengths (a value need not be terminated inside its size), results
// are written into the function token's own buffer, and every size is
// computed in 64 bits and bounded before a buffer grows. Float to integer
// conversions are range-checked before they are made.
#include "engine/expressions/vdb_expr_functions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/expressions/vdb_expr_cast.h"
#include "engine/expressions/vdb_function_catalogue.h"
#include "engine/expressions/vdb_param_record.h"

namespace vdb::expressions {

using namespace core;

namespace {

std::atomic<TVDBDataSourceHooks*> GDataSourceHooks{nullptr};

// The largest parameter record of a custom-function call (the offsets of
// its definitions are 16-bit).
constexpr std::size_t MaxParamRecordSize = 65535;

[[noreturn]] void RaiseFunctionError(const TVDBExprToken& T, const AnsiString& What) {
  GetEngineManager().RaiseError(11950, {.Message = What + " in the function " + T.FTokenLiteral,
                                        .Line = T.FLine,
                                        .Column = T.FColumn});
}

TVDBExprToken& Arg(TVDBExprToken& T, Integer Index) { return RequiredArgument(T, Index); }

struct TContext {
  const Byte* Record;
  Integer LocaleID;
  const TVDBEvaluateFieldEvent& Loader;

  TVDBExprToken& Evaluate(TVDBExprToken& T, Integer Index) const {
    TVDBExprToken& a = Arg(T, Index);
    EvaluateExpression(a, Record, LocaleID, Loader);
    return a;
  }
};

std::string_view TextView(const TVDBExprToken& T) { return {TokenText(T), TokenTextLength(T)}; }

// Grows the token's size to Size (a text's length + 1) when it is smaller;
// a size beyond the largest function text raises 11950.
void ReserveText(TVDBExprToken& T, Int64 Size) {
  if (Size > MaxFunctionTextSize)
    RaiseFunctionError(T, "The result of " + std::to_string(Size - 1) + " characters is longer than the " +
                              std::to_string(MaxFunctionTextSize - 1) + " characters a text may hold");
  if (T.DataSize() < Size) T.SetDataSize(static_cast<Integer>(Size));
}

// Ends the text that the first Length bytes of the token's buffer hold: the
// rest of its size zeroed; an empty text is NULL.
void FinishText(TVDBExprToken& T, std::size_t Length) {
  char* out = T.ValueAsChars();
  const auto size = static_cast<std::size_t>(std::max<Integer>(T.DataSize(), 0));
  if (Length < size) std::memset(out + Length, 0, size - Length);
  T.FIsNull = Length == 0;
}

void StoreText(TVDBExprToken& T, std::string_view Text) {
  if (Text.empty()) return SetNullValue(T);
  ReserveText(T, static_cast<Int64>(Text.size()) + 1);
  std::memmove(T.ValueAsChars(), Text.data(), Text.size());
  FinishText(T, Text.size());
}

// An integer result in the token's own width.
void StoreInteger(TVDBExprToken& T, Int64 V) {
  switch (T.FDataType) {
    case dtSmallInt: T.SetValueAs<SmallInt>(static_cast<SmallInt>(std::clamp<Int64>(V, -32768, 32767))); break;
    case dtWord: T.SetValueAs<Word>(static_cast<Word>(std::clamp<Int64>(V, 0, 65535))); break;
    case dtLargeInt: T.SetValueAs<Int64>(V); break;
    case dtFloat: T.SetValueAs<double>(static_cast<double>(V)); break;
    default:
      T.SetValueAs<Integer>(static_cast<Integer>(
          std::clamp<Int64>(V, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max())));
      break;
  }
  T.FIsNull = false;
}

void StoreFloat(TVDBExprToken& T, double V) {
  T.SetValueAs<double>(V);
  T.FIsNull = false;
}

Integer IntegerOf(const TVDBExprToken& T) { return T.FIsNull ? 0 : TypedValueToInteger(T.FDataType, T.Value()); }

Extended FloatOf(const TVDBExprToken& T) { return TypedValueToFloat(T.FDataType, T.Value()); }

// --- Text functions ----------------------------------------------------------

void Substring(TVDBExprToken& T, const TContext& C) {
  const std::string_view s = TextView(C.Evaluate(T, 0));
  const Int64 start = std::max<Integer>(IntegerOf(C.Evaluate(T, 1)), 1);
  Int64 n = static_cast<Int64>(s.size()) - start + 1;
  if (T.ArgumentCount() > 2) n = std::min<Int64>(n, IntegerOf(C.Evaluate(T, 2)));
  if (n <= 0) return SetNullValue(T);
  StoreText(T, s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

std::size_t CountOccurrences(std::string_view Sub, std::string_view S) {
  if (Sub.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t at = S.find(Sub); at != std::string_view::npos; at = S.find(Sub, at + Sub.size())) ++count;
  return count;
}

void Replace(TVDBExprToken& T, const TContext& C) {
  const std::string_view s = TextView(C.Evaluate(T, 2));
  const std::string_view by = TextView(C.Evaluate(T, 1));
  const std::string_view find = TextView(C.Evaluate(T, 0));
  const std::size_t count = find == by ? 0 : CountOccurrences(find, s);
  const Int64 length = static_cast<Int64>(s.size()) +
                       static_cast<Int64>(count) * (static_cast<Int64>(by.size()) - static_cast<Int64>(find.size()));
  if (length <= 0) return SetNullValue(T);
  ReserveText(T, length + 1);
  char* out = T.ValueAsChars();
  std::size_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = s.find(find, from);
    std::memcpy(out, s.data() + from, at - from);
    out += at - from;
    std::memcpy(out, by.data(), by.size());
    out += by.size();
    from = at + find.size();
  }
  std::memcpy(out, s.data() + from, s.size() - from);
  FinishText(T, static_cast<std::size_t>(length));
}

void Trim(TVDBExprToken& T, const TContext& C) {
  // The character may be any primary, a column too: it is evaluated like
  // the text.
  const TVDBExprToken& character = C.Evaluate(T, 0);
  const char ch = TokenTextLength(character) > 0 ? TokenText(character)[0] : '\0';
  std::string_view s = TextView(C.Evaluate(T, 1));
  if (T.FTokenOperator != eoTRIMTRAILING) {
    const std::size_t first = s.find_first_not_of(ch);
    s.remove_prefix(first == std::string_view::npos ? s.size() : first);
  }
  if (T.FTokenOperator != eoTRIMLEADING) {
    const std::size_t last = s.find_last_not_of(ch);
    s = s.substr(0, last == std::string_view::npos ? 0 : last + 1);
  }
  StoreText(T, s);
}

void LeftRight(TVDBExprToken& T, const TContext& C) {
  const std::string_view s = TextView(C.Evaluate(T, 0));
  const auto n = static_cast<std::size_t>(std::max<Integer>(IntegerOf(C.Evaluate(T, 1)), 0));
  if (T.FTokenOperator == eoLEFT) return StoreText(T, s.substr(0, std::min(n, s.size())));
  if (s.size() < n) return SetNullValue(T);
  StoreText(T, s.substr(s.size() - n));
}

void Repeat(TVDBExprToken& T, const TContext& C) {
  const TVDBExprToken& text = C.Evaluate(T, 0);
  const std::string_view s = TextView(text);
  const Int64 n = std::max<Integer>(IntegerOf(C.Evaluate(T, 1)), 0);
  if (n == 0 || s.empty()) return SetNullValue(T);
  const Int64 length = n * static_cast<Int64>(s.size());
  ReserveText(T, length + 1);
  // The size of the text's type n times, as long as that stays in bounds.
  const Int64 typeSize = n * std::max<Int64>(text.DataSize() - 1, 0) + 1;
  if (typeSize <= MaxFunctionTextSize) ReserveText(T, typeSize);
  char* out = T.ValueAsChars();
  for (Int64 i = 0; i < n; ++i) std::memcpy(out + i * static_cast<Int64>(s.size()), s.data(), s.size());
  FinishText(T, static_cast<std::size_t>(length));
}

void UpperLower(TVDBExprToken& T, const TContext& C) {
  T.CopyValue(C.Evaluate(T, 0));
  if (T.FIsNull) return;
  const std::size_t length = TokenTextLength(T);
  if (T.FTokenOperator == eoUPPER) LocaleUpperCase(C.LocaleID, T.ValueAsChars(), length);
  else LocaleLowerCase(C.LocaleID, T.ValueAsChars(), length);
}

// --- Dates -------------------------------------------------------------------

// Whole milliseconds of the float of a value, truncated and saturated to 64
// bits; false for a value that is not a number.
bool MillisecondCount(Extended V, Int64& Out) {
  if (std::isnan(V)) return false;
  const Extended t = std::trunc(V);
  if (t <= -9.2233720368547758e18L) Out = std::numeric_limits<Int64>::min();
  else if (t >= 9.2233720368547758e18L) Out = std::numeric_limits<Int64>::max();
  else Out = static_cast<Int64>(t);
  return true;
}

void MillisecondParts(TVDBExprToken& T, const TContext& C) {
  const TVDBExprToken& a = C.Evaluate(T, 0);
  Int64 ms = 0;
  if (a.FIsNull || !MillisecondCount(FloatOf(a), ms)) return SetNullValue(T);
  Int64 v = 0;
  switch (T.FTokenOperator) {
    case eoMSECSYEARS: v = YearsFromMSecs(ms); break;
    case eoMSECSDAYS: v = DaysFromMSecs(ms); break;
    case eoMSECSHOURS: v = HoursFromMSecs(ms); break;
    case eoMSECSMINS: v = MinsFromMSecs(ms); break;
    case eoMSECSSECS: v = SecsFromMSecs(ms); break;
    default: v = MSecsFromMSecs(ms); break;
  }
  T.SetValueAs<Integer>(static_cast<Integer>(static_cast<std::uint32_t>(v)));
  T.FIsNull = false;
}

Integer CurrentDayNumber(TTimeStamp& Stamp) {
  Stamp = DateTimeToTimeStamp(CurrentDateTime());
  return Stamp.Date;
}

// --- Numbers -----------------------------------------------------------------

template <class T>
T Read(const void* P) {
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

template <class T>
void WriteBuffer(TVDBExprToken& Token, T V) {
  Token.SetValueAs<T>(V);
  Token.FIsNull = false;
}

void Absolute(TVDBExprToken& T, const TVDBExprToken& A) {
  const void* v = A.Value();
  switch (A.FDataType) {
    case dtSmallInt: {
      const auto x = Read<std::uint16_t>(v);
      return WriteBuffer<std::uint16_t>(T, static_cast<std::uint16_t>((x & 0x8000u) ? 0u - x : x));
    }
    case dtInteger: {
      const auto x = Read<std::uint32_t>(v);
      return WriteBuffer<std::uint32_t>(T, (x & 0x80000000u) ? 0u - x : x);
    }
    case dtLargeInt: {
      const auto x = Read<std::uint64_t>(v);
      return WriteBuffer<std::uint64_t>(T, (x >> 63) ? 0u - x : x);
    }
    case dtFloat:
      return WriteBuffer<double>(T, std::fabs(Read<double>(v)));
    case dtBCD: {
      Currency c = 0;
      if (!TryBcdFieldToCurr(v, c) || c == std::numeric_limits<Currency>::min()) return SetNullValue(T);
      CurrToBcdField(c < 0 ? -c : c, T.Value(), v != nullptr ? (static_cast<const Byte*>(v)[1] & 0x3F) : 0);
      T.FIsNull = false;
      return;
    }
    default:
      T.CopyValue(A);
      return;
  }
}

// ROUND and TRUNCATE.
void RoundOrTruncate(TVDBExprToken& T, const TContext& C) {
  const TVDBExprToken& a = C.Evaluate(T, 0);
  const Integer places = T.ArgumentCount() > 1 ? IntegerOf(C.Evaluate(T, 1)) : 0;
  if (a.FIsNull) return SetNullValue(T);
  const bool round = T.FTokenOperator == eoROUND;
  // Negative places round to a whole number; the routines stop at 20.
  const auto n = static_cast<Byte>(std::clamp<Integer>(places, 0, 20));
  switch (a.FDataType) {
    case dtFloat: {
      const Extended v = Read<double>(a.Value());
      return WriteBuffer<double>(T, static_cast<double>(round ? RoundToDecimals(n, v) : TruncateToDecimals(n, v)));
    }
    case dtBCD: {
      Currency c = 0;
      if (!TryBcdFieldToCurr(a.Value(), c)) return SetNullValue(T);
      const Byte places4 = std::min<Byte>(n, 4);
      const Integer scale = round ? T.FDataDecimals : (static_cast<const Byte*>(a.Value())[1] & 0x3F);
      CurrToBcdField(round ? RoundCurrency(places4, c) : TruncateCurrency(places4, c), T.Value(), scale);
      T.FIsNull = false;
      return;
    }
    default:
      T.CopyValue(a);
      return;
  }
}

enum class TMathErrors { Null, Raise };

// A function of one float: NULL in, NULL out; a result that is not a finite
// number is a failure of the computation.
void UnaryMath(TVDBExprToken& T, const TContext& C, double (*F)(double), TMathErrors Errors,
               bool (*InDomain)(double) = nullptr) {
  const TVDBExprToken& a = C.Evaluate(T, 0);
  if (a.FIsNull) return SetNullValue(T);
  const auto x = static_cast<double>(FloatOf(a));
  const bool ok = InDomain == nullptr || InDomain(x);
  const double r = ok ? F(x) : std::numeric_limits<double>::quiet_NaN();
  if (std::isfinite(r)) return StoreFloat(T, r);
  if (Errors == TMathErrors::Null) return SetNullValue(T);
  RaiseFunctionError(T, "Invalid argument " + FloatToSQLText(x));
}

void BinaryMath(TVDBExprToken& T, const TContext& C, double (*F)(double, double)) {
  const TVDBExprToken& a = C.Evaluate(T, 0);
  const TVDBExprToken& b = C.Evaluate(T, 1);
  if (a.FIsNull || b.FIsNull) return SetNullValue(T);
  const auto x = static_cast<double>(FloatOf(a));
  const auto y = static_cast<double>(FloatOf(b));
  const double r = F(x, y);
  if (!std::isfinite(r)) RaiseFunctionError(T, "Invalid arguments " + FloatToSQLText(x) + " and " + FloatToSQLText(y));
  StoreFloat(T, r);
}

void CeilingFloor(TVDBExprToken& T, const TContext& C) {
  const TVDBExprToken& a = C.Evaluate(T, 0);
  if (a.FIsNull) return SetNullValue(T);
  const Extended x = FloatOf(a);
  const Extended r = T.FTokenOperator == eoCEILING ? std::ceil(x) : std::floor(x);
  // The 64-bit range is [-2^63, 2^63).
  if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
    RaiseFunctionError(T, "The value " + FloatToSQLText(static_cast<double>(x)) +
                              " lies outside the range of a large integer");
  StoreInteger(T, static_cast<Int64>(r));
}

std::mt19937_64& RandomGenerator() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

void Random(TVDBExprToken& T, const TContext& C) {
  const TVDBExprToken* range = T.ArgumentCount() > 0 ? &C.Evaluate(T, 0) : nullptr;
  if (range == nullptr || range->FIsNull)
    return StoreFloat(T, std::uniform_real_distribution<double>(0.0, 1.0)(RandomGenerator()));
  const Integer n = IntegerOf(*range);
  if (n <= 1) return StoreFloat(T, 0.0);
  StoreFloat(T, static_cast<double>(std::uniform_int_distribution<Integer>(0, n - 1)(RandomGenerator())));
}

// --- Choices -------------------------------------------------------------------

void Assign(TVDBExprToken& T, const TContext& C, Integer Index) { AssignConvertedValue(T, C.Evaluate(T, Index)); }

bool IsTrue(const TVDBExprToken& T) { return T.ValueAs<Word>() != 0; }

void Case(TVDBExprToken& T, const TContext& C) {
  TVDBExprToken& conditions = Arg(T, 0);
  TVDBExprToken& results = Arg(T, 1);
  const Integer count = conditions.ArgumentCount();
  for (Integer i = 0; i < count; ++i) {
    if (IsTrue(C.Evaluate(conditions, i))) return AssignConvertedValue(T, C.Evaluate(results, i));
  }
  if (results.ArgumentCount() == count + 1) return AssignConvertedValue(T, C.Evaluate(results, count));
  SetNullValue(T);
}

// --- Tables behind columns -----------------------------------------------------

void TextSearchOrOccurs(TVDBExprToken& T, const TContext& C) {
  const TVDBExprToken& search = C.Evaluate(T, 0);
  const TVDBExprToken& column = C.Evaluate(T, 1);
  const std::string_view words = TextView(search);
  const std::string_view value = TextView(column);
  TVDBDataSourceHooks* hooks = DataSourceHooks();
  const bool occurs = T.FTokenOperator == eoTEXTOCCURS;
  bool found = false;
  Integer count = 0;
  if (hooks != nullptr && column.FDataSource != nullptr) {
    const auto searchSize = static_cast<Integer>(words.size());
    const auto valueSize = static_cast<Integer>(value.size());
    if (occurs) {
      if (!hooks->TextOccurs(column.FDataSource, column.FFieldNumber, column.FFieldName, words.data(), searchSize,
                             value.data(), valueSize, count))
        count = 0;
    } else if (!hooks->TextSearch(column.FDataSource, column.FFieldNumber, column.FFieldName, words.data(),
                                  searchSize, value.data(), valueSize, found)) {
      found = false;
    }
  }
  if (occurs) return StoreInteger(T, count);
  WriteBuffer<Word>(T, found ? 1 : 0);
}

void LastAutoInc(TVDBExprToken& T) {
  Integer value = 0;
  TVDBDataSourceHooks* hooks = DataSourceHooks();
  if (hooks == nullptr || T.FDataSource == nullptr || !hooks->LastAutoIncValue(T.FDataSource, value)) value = 0;
  StoreInteger(T, value);
}

// --- Custom functions --------------------------------------------------------------

// Everything a call hands to the hook, freed on every path.
struct TParamRecord {
  std::vector<std::unique_ptr<Byte[]>> Definitions;
  std::vector<void*> DefinitionPointers;
  std::vector<Byte> Buffer;
  std::vector<void*> BlobCopies;

  ~TParamRecord() {
    for (void* p : BlobCopies) std::free(p);
  }
};

struct TFreeResult {
  void operator()(void* P) const { std::free(P); }
};

AnsiString ParameterName(const TVDBExprToken& Function, const TVDBExprToken& Argument, Integer Position) {
  const AnsiString position = std::to_string(Position);
  if (Argument.FTokenType != etFIELD) return "Param_" + position;
  AnsiString table;
  TVDBDataSourceHooks* hooks = DataSourceHooks();
  if (hooks == nullptr || Function.FDataSource == nullptr || !hooks->TableName(Function.FDataSource, table))
    table = Argument.FSourceAlias;
  return table + "_" + Argument.FFieldName + "_" + position;
}

void AddParameter(TParamRecord& R, const TVDBExprToken& Function, const TVDBExprToken& A, Integer Position) {
  TVDBFieldDefinition d;
  d.FieldNum = static_cast<Word>(Position);
  d.FieldName = ParameterName(Function, A, Position).substr(0, FieldNameCapacity);
  d.DataType = A.GetParamDataType();
  d.SubType = A.GetParamSubType();
  const Integer size = std::max<Integer>(A.GetParamDataSize(), 0);
  const std::size_t offset = R.Buffer.size();
  if (offset + 1 + static_cast<std::size_t>(size) > MaxParamRecordSize)
    RaiseFunctionError(Function, "The parameters are too large");
  d.DataSize = static_cast<Word>(size);
  d.DataDecimals = A.FDataDecimals;
  d.Offset = static_cast<Word>(offset);

  R.Buffer.resize(offset + 1 + static_cast<std::size_t>(size), 0);
  Byte* value = R.Buffer.data() + offset + 1;
  bool present = !A.FIsNull;
  if (present) {
    A.GetParamData(value);
    if (d.DataType == dtBlob) {
      Integer length = 0;
      void* copy = nullptr;
      ReadParamBlobValue(value, length, copy);
      if (copy != nullptr) R.BlobCopies.push_back(copy);
    } else if (d.DataType == dtString && d.SubType != sdtFixedChar) {
      std::size_t length = strnlen(reinterpret_cast<const char*>(value), static_cast<std::size_t>(size));
      while (length > 0 && value[length - 1] == ' ') value[--length] = 0;
      present = length > 0;
    }
  }
  R.Buffer[offset] = present ? 1 : 0;

  auto block = std::make_unique<Byte[]>(FieldDefinitionSize);
  WriteFieldDefinition(d, TVDBByteSpan(block.get(), FieldDefinitionSize));
  R.DefinitionPointers.push_back(block.get());
  R.Definitions.push_back(std::move(block));
}

void CallHook(TVDBExprToken& T, const TContext& C) {
  if (T.FFunctionDefinition == nullptr)
    T.FFunctionDefinition = GetEngineManager().GetFunctionDefinitionByName(T.FTokenLiteral);
  const auto* definition = static_cast<const Byte*>(T.FFunctionDefinition);
  if (definition == nullptr) return SetNullValue(T);
  const Integer count = std::min<Integer>(definition[FunctionParamCountOffset], T.ArgumentCount());
  TParamRecord record;
  for (Integer i = 0; i < count; ++i) AddParameter(record, T, C.Evaluate(T, i), i + 1);
  if (record.Buffer.empty()) record.Buffer.push_back(0);

  Integer size = 0;
  void* result = nullptr;
  GetEngineManager().CustomFunction(AsciiUpperCase(T.FTokenLiteral), static_cast<Word>(count),
                                    record.DefinitionPointers.data(), record.Buffer.data(), T.FDataType,
                                    T.FSubType, size, result);
  std::unique_ptr<void, TFreeResult> owned(result);
  if (result == nullptr || size <= 0) return SetNullValue(T);
  T.SetDataSize(size);
  std::memcpy(T.Value(), result, static_cast<std::size_t>(size));
  // A text comes back with room for its terminator, which is not written.
  if (T.FDataType == dtString || (T.FDataType == dtBlob && T.FSubType == sdtMemo)) T.ValueAsChars()[size - 1] = '\0';
  T.FIsNull = false;
}

}  // namespace

void SetDataSourceHooks(TVDBDataSourceHooks* Hooks) { GDataSourceHooks.store(Hooks, std::memory_order_release); }

TVDBDataSourceHooks* DataSourceHooks() { return GDataSourceHooks.load(std::memory_order_acquire); }

void CallCustomFunction(TVDBExprToken& Token, const Byte* RecordBuffer, Integer LocaleID,
                        const TVDBEvaluateFieldEvent& FieldLoader) {
  try {
    CallHook(Token, TContext{RecordBuffer, LocaleID, FieldLoader});
  } catch (...) {
    // A failing custom function is a missing value, never a failed query.
    SetNullValue(Token);
  }
}

void ExtractDatePart(const TVDBExprToken& A, TVDBExprToken& T) {
  if (A.FIsNull) return SetNullValue(T);
  Int64 day = 0;  // 0: no date part
  Int64 ms = -1;  // -1: no time part
  switch (A.FDataType) {
    case dtDate:
      day = Read<Integer>(A.Value());
      break;
    case dtTime:
      ms = Read<Integer>(A.Value());
      break;
    case dtTimeStamp: {
      const double stamp = std::nearbyint(Read<double>(A.Value()));
      const double days = std::floor(stamp / MSecsPerDay);
      if (!std::isfinite(stamp) || std::fabs(days) > 1e12) return SetNullValue(T);
      day = static_cast<Int64>(days);
      ms = static_cast<Int64>(stamp - days * MSecsPerDay);
      break;
    }
    default:
      return SetNullValue(T);
  }
  Int64 year = 0;
  Integer month = 0;
  Integer dayOfMonth = 0;
  const bool hasDate = A.FDataType != dtTime;
  if (hasDate) DateFromDayNumber(day, year, month, dayOfMonth);
  const TDateTime date = static_cast<TDateTime>(day - DateDelta);
  const Int64 msOfDay = ms < 0 ? 0 : ms;
  Int64 v = 0;
  switch (T.FTokenOperator) {
    case eoEXTRACTYEAR: v = year; break;
    case eoEXTRACTMONTH: v = month; break;
    case eoEXTRACTDAY: v = dayOfMonth; break;
    case eoEXTRACTWEEK: v = hasDate ? ISOWeekOfYear(date) : 0; break;
    case eoEXTRACTDAYOFWEEK: v = hasDate ? ISODayOfWeek(date) : 0; break;
    case eoEXTRACTDAYOFYEAR: v = hasDate ? DayOfYear(date) : 0; break;
    case eoEXTRACTHOUR: v = msOfDay / 3600000; break;
    case eoEXTRACTMINUTE: v = msOfDay / 60000 % 60; break;
    case eoEXTRACTSECOND: v = msOfDay / 1000 % 60; break;
    default: v = msOfDay % 1000; break;
  }
  StoreInteger(T, v);
}

void EvaluateFunction(TVDBExprToken& T, const Byte* Record, Integer LocaleID, const TVDBEvaluateFieldEvent& Loader) {
  const TContext c{Record, LocaleID, Loader};
  switch (T.FTokenOperator) {
    case eoSUM: case eoRUNSUM: case eoCOUNT: case eoMIN: case eoMAX: case eoAVG: case eoSTDDEV:
      // Accumulation over rows belongs to the query; one row is its value.
      if (T.ArgumentCount() > 0 && T.GetArgumentExpToken(0) != nullptr) T.CopyValue(c.Evaluate(T, 0));
      return;
    case eoLIST:
      if (T.ArgumentCount() > 0 && T.GetArgumentExpToken(0) != nullptr) T.CopyValue(c.Evaluate(T, 0));
      if (T.GetArgumentExpToken(1) != nullptr) c.Evaluate(T, 1);
      return;
    case eoUPPER: case eoLOWER: return UpperLower(T, c);
    case eoSUBSTRING: return Substring(T, c);
    case eoREPLACE: return Replace(T, c);
    case eoPOS: {
      const std::string_view sub = TextView(c.Evaluate(T, 0));
      const std::string_view s = TextView(c.Evaluate(T, 1));
      const std::size_t at = sub.empty() ? std::string_view::npos : s.find(sub);
      return StoreInteger(T, at == std::string_view::npos ? 0 : static_cast<Int64>(at) + 1);
    }
    case eoOCCURS: {
      const std::string_view sub = TextView(c.Evaluate(T, 0));
      return StoreInteger(T, static_cast<Int64>(CountOccurrences(sub, TextView(c.Evaluate(T, 1)))));
    }
    case eoTRIMLEADING: case eoTRIMTRAILING: case eoTRIMBOTH: return Trim(T, c);
    case eoLENGTH: return StoreInteger(T, static_cast<Int64>(TokenTextLength(c.Evaluate(T, 0))));
    case eoLEFT: case eoRIGHT: return LeftRight(T, c);
    case eoREPEAT: return Repeat(T, c);
    case eoCONCAT: {
      const TVDBExprToken& a = c.Evaluate(T, 0);
      const TVDBExprToken& b = c.Evaluate(T, 1);
      // The sizes of both texts; a larger result grows as it is written.
      const Int64 size = static_cast<Int64>(a.DataSize()) + b.DataSize() - 1;
      if (size > 0 && size <= MaxFunctionTextSize) T.SetDataSize(static_cast<Integer>(size));
      T.FDataDecimals = 0;
      return ApplyBinaryOperator(eoADD, a, b, LocaleID, T);
    }
    case eoCAST: return Assign(T, c, 0);
    case eoEXTRACTYEAR: case eoEXTRACTMONTH: case eoEXTRACTWEEK: case eoEXTRACTDAY: case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR: case eoEXTRACTHOUR: case eoEXTRACTMINUTE: case eoEXTRACTSECOND: case eoEXTRACTMSECOND:
      return ExtractDatePart(c.Evaluate(T, 0), T);
    case eoMSECSYEARS: case eoMSECSDAYS: case eoMSECSHOURS: case eoMSECSMINS: case eoMSECSSECS: case eoMSECSMSECS:
      return MillisecondParts(T, c);
    case eoIF: return Assign(T, c, IsTrue(c.Evaluate(T, 0)) ? 1 : 2);
    case eoIFNULL: return Assign(T, c, c.Evaluate(T, 0).FIsNull ? 1 : 2);
    case eoCOALESCE:
      for (Integer i = 0; i < T.ArgumentCount(); ++i) {
        const TVDBExprToken& a = c.Evaluate(T, i);
        if (!a.FIsNull) return AssignConvertedValue(T, a);
      }
      return SetNullValue(T);
    case eoNULLIF: {
      const TVDBExprToken& a = c.Evaluate(T, 0);
      const TVDBExprToken& b = c.Evaluate(T, 1);
      TVDBExprToken& scratch = Arg(T, 2);
      ApplyBinaryOperator(eoEQ, a, b, LocaleID, scratch);
      if (IsTrue(scratch)) return SetNullValue(T);
      return T.CopyValue(a);
    }
    case eoCASE: return Case(T, c);
    case eoCASEOPTION: case eoCASERESULT:
      for (Integer i = 0; i < T.ArgumentCount(); ++i) c.Evaluate(T, i);
      return;
    case eoABS: {
      const TVDBExprToken& a = c.Evaluate(T, 0);
      if (a.FIsNull) return SetNullValue(T);
      return Absolute(T, a);
    }
    case eoROUND: case eoTRUNCATE: return RoundOrTruncate(T, c);
    case eoMOD: {
      const TVDBExprToken& a = c.Evaluate(T, 0);
      return ApplyBinaryOperator(eoMOD, a, c.Evaluate(T, 1), LocaleID, T);
    }
    case eoACOS: return UnaryMath(T, c, [](double x) { return std::acos(x); }, TMathErrors::Null);
    case eoASIN: return UnaryMath(T, c, [](double x) { return std::asin(x); }, TMathErrors::Null);
    case eoCOT: return UnaryMath(T, c, [](double x) { return 1.0 / std::tan(x); }, TMathErrors::Null);
    case eoEXP: return UnaryMath(T, c, [](double x) { return std::exp(x); }, TMathErrors::Null);
    case eoLOG: return UnaryMath(T, c, [](double x) { return std::log(x); }, TMathErrors::Null);
    case eoLOG10: return UnaryMath(T, c, [](double x) { return std::log10(x); }, TMathErrors::Null);
    case eoATAN: return UnaryMath(T, c, [](double x) { return std::atan(x); }, TMathErrors::Raise);
    case eoCOS: return UnaryMath(T, c, [](double x) { return std::cos(x); }, TMathErrors::Raise);
    case eoSIN: return UnaryMath(T, c, [](double x) { return std::sin(x); }, TMathErrors::Raise);
    case eoTAN: return UnaryMath(T, c, [](double x) { return std::tan(x); }, TMathErrors::Raise);
    case eoSQRT:
      return UnaryMath(T, c, [](double x) { return std::sqrt(x); }, TMathErrors::Raise,
                       [](double x) { return x >= 0; });
    case eoATAN2: return BinaryMath(T, c, [](double y, double x) { return std::atan2(y, x); });
    case eoPOWER: return BinaryMath(T, c, [](double x, double y) { return std::pow(x, y); });
    case eoCEILING: case eoFLOOR: return CeilingFloor(T, c);
    case eoDEGREES: return UnaryMath(T, c, [](double x) { return x * 57.295779513082320877; }, TMathErrors::Raise);
    case eoRADIANS: return UnaryMath(T, c, [](double x) { return x * 0.017453292519943295769; }, TMathErrors::Raise);
    case eoPI: return StoreFloat(T, 3.141592653589793);
    case eoRAND: return Random(T, c);
    case eoSIGN: {
      const TVDBExprToken& a = c.Evaluate(T, 0);
      if (a.FIsNull) return SetNullValue(T);
      const Extended x = FloatOf(a);
      return StoreInteger(T, x < 0 ? -1 : (x > 0 ? 1 : 0));
    }
    case eoTEXTSEARCH: case eoTEXTOCCURS: return TextSearchOrOccurs(T, c);
    case eoLASTAUTOINC: case eoIDENTCURRENT: return LastAutoInc(T);
    case eoCUSTOMFUNC: return CallCustomFunction(T, Record, LocaleID, Loader);
    case eoCURDATE: {
      TTimeStamp stamp;
      return StoreInteger(T, CurrentDayNumber(stamp));
    }
    case eoCURTIME: {
      TTimeStamp stamp;
      CurrentDayNumber(stamp);
      return StoreInteger(T, stamp.Time);
    }
    case eoCURTIMESTAMP: {
      TTimeStamp stamp;
      const Integer day = CurrentDayNumber(stamp);
      return StoreFloat(T, static_cast<double>(day) * MSecsPerDay + stamp.Time);
    }
    case eoCURGUID: return StoreText(T, CreateGUIDString());
    default:
      // Other operators (EXISTS sub-selects among them) have no value here:
      // the buffer keeps what it holds.
      return;
  }
}

}  // namespace vdb::expressions
