// CAST, value assignment between types and constant folding. Assumes values
// in the evaluator's stored forms (vdb_expr_evaluator.h). Every float to
// integer conversion is range-checked before it is made, so no input gives
// undefined behaviour; a float that is not a number saturates to 0.
#include "engine/expressions/vdb_expr_cast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"

namespace vdb::expressions {

using namespace core;

namespace {

// Scratch space of a conversion: the largest value a conversion handles
// (a 512-character string and its terminator) and a zero byte after it.
constexpr std::size_t ScratchSize = 513;

template <class T>
T Read(const void* Buffer) {
  T v;
  std::memcpy(&v, Buffer, sizeof(T));
  return v;
}

template <class T>
void Write(void* Buffer, T Value) {
  std::memcpy(Buffer, &Value, sizeof(T));
}

Int64 IntegerValue(Byte Type, const void* P) {
  switch (Type) {
    case dtBoolean: case dtWord: return Read<Word>(P);
    case dtSmallInt: return Read<SmallInt>(P);
    case dtInteger: return Read<Integer>(P);
    case dtLargeInt: return Read<Int64>(P);
    default: return 0;
  }
}

bool IsIntegerSource(Byte Type) { return Type == dtBoolean || IsIntegerKind(Type); }

// The source value truncated toward zero and saturated to Low ... High.
// False when the source type has no integer value.
bool SaturatedInteger(Byte Type, const void* P, Int64 Low, Int64 High, Int64& Out, Byte& Overflow) {
  auto clamp = [&](Int64 V) {
    Out = std::clamp(V, Low, High);
    if (Out != V) Overflow = 1;
  };
  if (IsIntegerSource(Type)) {
    clamp(IntegerValue(Type, P));
    return true;
  }
  if (Type == dtBCD) {
    Currency c = 0;
    if (!TryBcdFieldToCurr(P, c)) c = 0;
    clamp(c / CurrencyScale);
    return true;
  }
  if (Type == dtFloat) {
    const Extended d = std::trunc(static_cast<Extended>(Read<double>(P)));
    if (std::isnan(d)) {
      Out = 0;
      Overflow = 1;
    } else if (d < static_cast<Extended>(Low)) {
      Out = Low;
      Overflow = 1;
    } else if (d > static_cast<Extended>(High)) {
      Out = High;
      Overflow = 1;
    } else {
      Out = static_cast<Int64>(d);
    }
    return true;
  }
  return false;
}

// The amount of a float in ten-thousandths, rounded to a whole unit and
// saturated to the currency range.
Currency FloatToAmount(double V, Byte& Overflow) {
  const Extended scaled = std::nearbyint(static_cast<Extended>(V) * CurrencyScale);
  constexpr Int64 lo = std::numeric_limits<Int64>::min();
  constexpr Int64 hi = std::numeric_limits<Int64>::max();
  if (std::isnan(scaled)) {
    Overflow = 1;
    return 0;
  }
  if (scaled < static_cast<Extended>(lo)) {
    Overflow = 1;
    return lo;
  }
  if (scaled > static_cast<Extended>(hi)) {
    Overflow = 1;
    return hi;
  }
  return static_cast<Int64>(scaled);
}

// Whether a value converted into another type still is the value it came
// from. Between a float and a BCD value: when the float is the double
// nearest to the BCD value's decimal, as the constant 0.29 is to the BCD
// value 0.29 (no double holds 0.29 exactly, so the two never compare equal
// digit for digit). A float with digits below a currency unit, 0.00001
// say, has no BCD form. Every other pair compares exactly.
bool SameValue(Byte ConvertedType, const void* Converted, Integer ConvertedSize, Byte OwnType, const void* Own) {
  if ((ConvertedType == dtBCD && OwnType == dtFloat) || (ConvertedType == dtFloat && OwnType == dtBCD)) {
    const void* bcd = ConvertedType == dtBCD ? Converted : Own;
    const double real = Read<double>(ConvertedType == dtBCD ? Own : Converted);
    Currency amount = 0;
    Byte overflow = 0;
    return TryBcdFieldToCurr(bcd, amount) && FloatToAmount(real, overflow) == amount && overflow == 0 &&
           static_cast<double>(amount) / CurrencyScale == real;
  }
  bool equalityOnly = false;
  return CompareTypedValues(ConvertedType, Converted, ConvertedSize, OwnType, Own, equalityOnly) == 0;
}

}  // namespace

bool CastValue(Byte SourceType, const void* Source, Byte TargetType, Byte& Overflow, void* Target,
               Byte TargetDecimals) {
  Overflow = 0;
  Int64 v = 0;
  switch (TargetType) {
    case dtDate: {
      if (SourceType != dtTimeStamp) return false;
      const double ms = std::nearbyint(Read<double>(Source));
      const double day = std::floor(ms / MSecsPerDay);
      Integer result = 0;
      if (std::isnan(day)) Overflow = 1;
      else if (day < std::numeric_limits<Integer>::min()) Overflow = 1, result = std::numeric_limits<Integer>::min();
      else if (day > std::numeric_limits<Integer>::max()) Overflow = 1, result = std::numeric_limits<Integer>::max();
      else result = static_cast<Integer>(day);
      Write<Integer>(Target, result);
      return true;
    }
    case dtBoolean:
      if (!IsIntegerKind(SourceType)) return false;
      Write<Word>(Target, IntegerValue(SourceType, Source) != 0 ? 1 : 0);
      return true;
    case dtSmallInt:
      if (!SaturatedInteger(SourceType, Source, -32768, 32767, v, Overflow)) return false;
      Write<SmallInt>(Target, static_cast<SmallInt>(v));
      return true;
    case dtWord:
      if (!SaturatedInteger(SourceType, Source, 0, 65535, v, Overflow)) return false;
      Write<Word>(Target, static_cast<Word>(v));
      return true;
    case dtInteger:
      if (!SaturatedInteger(SourceType, Source, std::numeric_limits<Integer>::min(),
                            std::numeric_limits<Integer>::max(), v, Overflow))
        return false;
      Write<Integer>(Target, static_cast<Integer>(v));
      return true;
    case dtLargeInt:
      if (!SaturatedInteger(SourceType, Source, std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max(),
                            v, Overflow))
        return false;
      Write<Int64>(Target, v);
      return true;
    case dtFloat:
      if (IsIntegerKind(SourceType)) {
        Write<double>(Target, static_cast<double>(IntegerValue(SourceType, Source)));
        return true;
      }
      if (SourceType == dtBCD) {
        Write<double>(Target, static_cast<double>(TypedValueToFloat(dtBCD, Source)));
        return true;
      }
      return false;
    case dtBCD: {
      Currency amount = 0;
      if (IsIntegerKind(SourceType)) {
        const Int64 n = IntegerValue(SourceType, Source);
        if (__builtin_mul_overflow(n, CurrencyScale, &amount)) {
          Overflow = 1;
          amount = n < 0 ? std::numeric_limits<Int64>::min() : std::numeric_limits<Int64>::max();
        }
      } else if (SourceType == dtFloat) {
        amount = FloatToAmount(Read<double>(Source), Overflow);
      } else {
        return false;
      }
      CurrToBcdField(amount, Target, TargetDecimals);
      return true;
    }
    case dtTimeStamp:
      if (SourceType != dtDate) return false;
      Write<double>(Target, static_cast<double>(Read<Integer>(Source)) * MSecsPerDay);
      return true;
    default:
      return false;
  }
}

void AssignConvertedValue(TVDBExprToken& Target, const TVDBExprToken& Source) {
  auto clear = [&] {
    if (Target.DataSize() > 0) std::memset(Target.Value(), 0, static_cast<std::size_t>(Target.DataSize()));
  };
  if (Source.FIsNull) {
    if (Target.FDataType == dtBlob) Target.SetDataSize(1);
    clear();
    Target.FIsNull = true;
    return;
  }
  const Integer sourceSize = std::max<Integer>(Source.DataSize(), 0);
  if (Target.FDataType != dtBlob && Source.FDataType != dtBlob) {
    char scratch[ScratchSize + 1] = {};
    std::memcpy(scratch, Source.Value(), std::min<std::size_t>(static_cast<std::size_t>(sourceSize), ScratchSize));
    const Integer targetSize = std::clamp<Integer>(Target.DataSize(), 0, static_cast<Integer>(ScratchSize));
    if (!ConvertFieldValue(Source.FDataType, sourceSize, Source.FDataDecimals, scratch, Target.FDataDecimals,
                           targetSize, Target.FDataType)) {
      clear();
      Target.FIsNull = true;
      return;
    }
    clear();
    std::memcpy(Target.Value(), scratch, static_cast<std::size_t>(targetSize));
    if (Target.FDataType == dtString && targetSize > 0) Target.ValueAsChars()[targetSize - 1] = '\0';
  } else if (Target.FDataType == dtString) {
    clear();
    const Integer room = std::max<Integer>(Target.DataSize() - 1, 0);
    std::memcpy(Target.Value(), Source.Value(), static_cast<std::size_t>(std::min(room, sourceSize)));
  } else {
    const bool addTerminator = Target.FSubType == sdtMemo && !IsTextToken(Source);
    const Integer size = sourceSize + (addTerminator ? 1 : 0);
    Target.SetDataSize(size);
    if (size > 0) {
      std::memset(Target.Value(), 0, static_cast<std::size_t>(size));
      std::memcpy(Target.Value(), Source.Value(), static_cast<std::size_t>(sourceSize));
      if (Target.FSubType == sdtMemo) Target.ValueAsChars()[size - 1] = '\0';
    }
  }
  Target.FIsNull = false;
  if (Target.FDataType == dtBoolean) Target.SetValueAs<Word>(NormalizeBoolean(Target.ValueAs<Word>()));
}

TVDBExprTree EvaluateToConstant(const TVDBExprToken& Reference, TVDBExprToken& Expression, const Byte* RecordBuffer,
                                Integer LocaleID, const TVDBEvaluateFieldEvent& FieldLoader) {
  TVDBExprTree constant(new TVDBExprToken());
  constant->FTokenType = etCONST;
  constant->FTokenLiteral = ExpressionToText(&Expression);
  constant->FLine = Expression.FLine;
  constant->FColumn = Expression.FColumn;
  EvaluateExpression(Expression, RecordBuffer, LocaleID, FieldLoader);
  constant->CopyValue(Expression);
  constant->FInvalidValue = false;
  const Byte own = constant->FDataType;
  if (own == dtString || own == Reference.FDataType) return constant;

  auto takeReferenceType = [&] {
    constant->FDataType = Reference.FDataType;
    constant->FSubType = Reference.FSubType;
    constant->SetDataSize(Reference.DataSize());
    constant->FDataDecimals = Reference.FDataDecimals;
  };
  if (constant->FIsNull) {
    takeReferenceType();
    if (constant->DataSize() > 0) std::memset(constant->Value(), 0, static_cast<std::size_t>(constant->DataSize()));
    return constant;
  }
  Byte scratch[64] = {};
  Byte overflow = 0;
  if (!CastValue(own, constant->Value(), Reference.FDataType, overflow, scratch, Reference.FDataDecimals))
    return constant;
  const bool exact = overflow == 0 && SameValue(Reference.FDataType, scratch, Reference.DataSize(), own,
                                                constant->Value());
  if (!exact) {
    // The value has no exact form in the reference's type: it stays as it
    // is, so that comparing with it keeps its meaning.
    constant->FInvalidValue = true;
    return constant;
  }
  takeReferenceType();
  const auto size = static_cast<std::size_t>(std::clamp<Integer>(Reference.DataSize(), 0, sizeof scratch));
  std::memset(constant->Value(), 0, static_cast<std::size_t>(std::max<Integer>(constant->DataSize(), 0)));
  std::memcpy(constant->Value(), scratch, size);
  return constant;
}

}  // namespace vdb::expressions
