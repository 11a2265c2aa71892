// The evaluator's walk, the NULL rules, comparisons, arithmetic and
// predicates. Assumes a verified tree: operands are present where the token
// kind needs them and every token's data type is settled. Integer results
// are formed in unsigned arithmetic so that overflow wraps without undefined
// behaviour; decimal amounts are formed in 128 bits.
#include "engine/expressions/vdb_expr_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/expressions/vdb_expr_functions.h"

namespace vdb::expressions {

using namespace core;

namespace {

using Int128 = __int128;

Currency BcdAmount(const void* Buffer) {
  Currency c = 0;
  if (!TryBcdFieldToCurr(Buffer, c)) return 0;
  return c;
}

Integer BcdScale(const void* Buffer) {
  const Integer scale = static_cast<const Byte*>(Buffer)[1] & 0x3F;
  return scale > 4 ? 4 : scale;
}

Int64 IntegerKindValue(Byte DataType, const void* Buffer) {
  switch (DataType) {
    case dtSmallInt: { SmallInt v; std::memcpy(&v, Buffer, 2); return v; }
    case dtWord: { Word v; std::memcpy(&v, Buffer, 2); return v; }
    case dtInteger: { Integer v; std::memcpy(&v, Buffer, 4); return v; }
    case dtLargeInt: { Int64 v; std::memcpy(&v, Buffer, 8); return v; }
    case dtBoolean: { Word v; std::memcpy(&v, Buffer, 2); return v; }
    default: return 0;
  }
}

template <class T>
T Read(const void* Buffer) {
  T v;
  std::memcpy(&v, Buffer, sizeof(T));
  return v;
}

// Rounds N / D to the nearest integer, ties to even.
Int128 DivideRoundEven(Int128 N, Int128 D) {
  Int128 q = N / D;
  const Int128 r = N % D;
  if (r == 0) return q;
  const Int128 twice = 2 * (r < 0 ? -r : r);
  const Int128 absD = D < 0 ? -D : D;
  if (twice > absD || (twice == absD && (q & 1) != 0)) q += ((N < 0) != (D < 0)) ? -1 : 1;
  return q;
}

void StoreBoolean(TVDBExprToken& Result, bool Value) { Result.SetValueAs<Word>(Value ? 1 : 0); }

void StoreBcd(TVDBExprToken& Result, Int128 Amount, Integer Scale) {
  if (!FitsCurrency(Amount)) {
    SetNullValue(Result);
    return;
  }
  CurrToBcdField(static_cast<Currency>(Amount), Result.Value(), Scale);
}

// The amount of a decimal or integer operand in ten-thousandths.
Int128 AmountOf(const TVDBExprToken& T) {
  if (T.FDataType == dtBCD) return BcdAmount(T.Value());
  return static_cast<Int128>(IntegerKindValue(T.FDataType, T.Value())) * CurrencyScale;
}

bool Decide(TVDBExprOperator Op, Integer C) {
  switch (Op) {
    case eoEQ: return C == 0;
    case eoNE: return C != 0;
    case eoGT: return C > 0;
    case eoLT: return C < 0;
    case eoGE: return C >= 0;
    case eoLE: return C <= 0;
    default: return false;
  }
}

template <class T>
Integer Order(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

bool IsComparison(TVDBExprOperator Op) { return Op >= eoEQ && Op <= eoLE; }

void Compare(TVDBExprOperator Op, const TVDBExprToken& L, const TVDBExprToken& R, Integer LocaleID,
             TVDBExprToken& Result) {
  // A bare NULL beside a text counts as an empty text.
  auto textOrBareNull = [](const TVDBExprToken& T) { return IsTextToken(T) || (T.FIsNull && T.FDataType == dtNone); };
  const bool textPair = (IsTextToken(L) || IsTextToken(R)) && textOrBareNull(L) && textOrBareNull(R);
  if ((!textPair || Op == eoEQ || Op == eoNE) && (L.FIsNull || R.FIsNull)) {
    const bool both = L.FIsNull && R.FIsNull;
    switch (Op) {
      case eoEQ: case eoGE: case eoLE: StoreBoolean(Result, both); break;
      case eoNE: StoreBoolean(Result, !both); break;
      default: StoreBoolean(Result, false); break;
    }
    return;
  }
  if (textPair) {
    StoreBoolean(Result, Decide(Op, LocaleCompareStr(LocaleID, TokenText(L), TokenText(R), false, 0)));
    return;
  }
  bool equalityOnly = false;
  const Integer c = CompareTypedValues(L.FDataType, L.Value(), L.DataSize(), R.FDataType, R.Value(), equalityOnly);
  if (c == cmpNone) return;
  if (equalityOnly && Op != eoEQ && Op != eoNE) return;
  StoreBoolean(Result, Decide(Op, c));
}

void Concatenate(const TVDBExprToken& L, const TVDBExprToken& R, TVDBExprToken& Result) {
  const std::size_t ln = TokenTextLength(L);
  const std::size_t rn = TokenTextLength(R);
  const Integer needed = static_cast<Integer>(ln + rn + 1);
  if (Result.DataSize() < needed) Result.SetDataSize(needed);
  char* out = Result.ValueAsChars();
  // Either operand may be the previous value of a longer text: copy through
  // the lengths only.
  std::memmove(out, TokenText(L), ln);
  std::memmove(out + ln, TokenText(R), rn);
  out[ln + rn] = '\0';
  Result.FIsNull = false;
}

// The value of a date, time, timestamp or integer operand in milliseconds
// (dates at their midnight).
double MillisecondsOf(const TVDBExprToken& T) {
  switch (T.FDataType) {
    case dtDate: return static_cast<double>(Read<Integer>(T.Value())) * MSecsPerDay;
    case dtTime: return Read<Integer>(T.Value());
    case dtTimeStamp: return Read<double>(T.Value());
    default: return static_cast<double>(IntegerKindValue(T.FDataType, T.Value()));
  }
}

// The 32-bit form of a date, time or integer operand.
std::uint32_t Word32Of(const TVDBExprToken& T) {
  if (T.FDataType == dtDate || T.FDataType == dtTime) return static_cast<std::uint32_t>(Read<Integer>(T.Value()));
  return static_cast<std::uint32_t>(IntegerKindValue(T.FDataType, T.Value()));
}

template <class U>
U Combine(TVDBExprOperator Op, U A, U B) {
  switch (Op) {
    case eoADD: return static_cast<U>(A + B);
    case eoSUB: return static_cast<U>(A - B);
    default: return static_cast<U>(A * B);
  }
}

bool IsDateTime(Byte T) { return T == dtDate || T == dtTime || T == dtTimeStamp; }

void Arithmetic(TVDBExprOperator Op, const TVDBExprToken& L, const TVDBExprToken& R, TVDBExprToken& Result) {
  if (Op == eoADD && IsTextToken(L) && IsTextToken(R)) {
    Concatenate(L, R, Result);
    return;
  }
  if (L.FIsNull || R.FIsNull) {
    SetNullValue(Result);
    return;
  }
  Result.FIsNull = false;
  const Byte lt = L.FDataType;
  const Byte rt = R.FDataType;
  const bool bcd = lt == dtBCD || rt == dtBCD;
  const bool flt = lt == dtFloat || rt == dtFloat;
  const Integer scale = lt == dtBCD ? BcdScale(L.Value()) : rt == dtBCD ? BcdScale(R.Value()) : 4;

  if (Op == eoDIV) {
    if (bcd && !flt) {
      const Int128 divisor = AmountOf(R);
      if (divisor == 0) return SetNullValue(Result);
      const Int128 q = DivideRoundEven(AmountOf(L) * CurrencyScale, divisor);
      if (Result.FDataType == dtBCD) return StoreBcd(Result, q, scale);
      Result.SetValueAs<double>(static_cast<double>(static_cast<Extended>(q) / CurrencyScale));
      return;
    }
    const Extended divisor = TypedValueToFloat(rt, R.Value());
    if (divisor == 0) return SetNullValue(Result);
    const Extended q = TypedValueToFloat(lt, L.Value()) / divisor;
    if (Result.FDataType == dtBCD) {
      const Extended scaled = std::nearbyint(q * CurrencyScale);
      if (!(std::fabs(scaled) < 9.2e18L)) return SetNullValue(Result);
      return StoreBcd(Result, static_cast<Int128>(scaled), scale);
    }
    Result.SetValueAs<double>(static_cast<double>(q));
    return;
  }

  if (Op == eoMOD) {
    if (lt == dtLargeInt || rt == dtLargeInt) {
      const Int64 a = IntegerKindValue(lt, L.Value());
      const Int64 b = IntegerKindValue(rt, R.Value());
      if (b == 0) return SetNullValue(Result);
      Result.SetValueAs<Int64>(b == -1 ? 0 : a % b);
    } else {
      const Integer a = TypedValueToInteger(lt, L.Value());
      const Integer b = TypedValueToInteger(rt, R.Value());
      if (b == 0) return SetNullValue(Result);
      Result.SetValueAs<Integer>(b == -1 ? 0 : a % b);
    }
    return;
  }

  if (IsDateTime(lt) || IsDateTime(rt)) {
    if (lt == dtTimeStamp || rt == dtTimeStamp) {
      const double a = MillisecondsOf(L);
      const double b = MillisecondsOf(R);
      Result.SetValueAs<double>(Op == eoSUB ? a - b : a + b);
    } else {
      Result.SetValueAs<Integer>(static_cast<Integer>(Combine<std::uint32_t>(Op, Word32Of(L), Word32Of(R))));
    }
    return;
  }

  if (bcd && !flt) {
    Int128 v;
    if (Op == eoMUL) {
      if (lt == dtBCD && rt == dtBCD)
        v = DivideRoundEven(static_cast<Int128>(BcdAmount(L.Value())) * BcdAmount(R.Value()), CurrencyScale);
      else if (lt == dtBCD)
        v = static_cast<Int128>(BcdAmount(L.Value())) * IntegerKindValue(rt, R.Value());
      else
        v = static_cast<Int128>(IntegerKindValue(lt, L.Value())) * BcdAmount(R.Value());
    } else {
      v = Op == eoADD ? AmountOf(L) + AmountOf(R) : AmountOf(L) - AmountOf(R);
    }
    return StoreBcd(Result, v, scale);
  }

  if (flt || bcd) {
    const Extended a = TypedValueToFloat(lt, L.Value());
    const Extended b = TypedValueToFloat(rt, R.Value());
    Result.SetValueAs<double>(static_cast<double>(Combine<Extended>(Op, a, b)));
    return;
  }

  if (lt == dtLargeInt || rt == dtLargeInt || Result.FDataType == dtLargeInt) {
    const auto a = static_cast<std::uint64_t>(IntegerKindValue(lt, L.Value()));
    const auto b = static_cast<std::uint64_t>(IntegerKindValue(rt, R.Value()));
    Result.SetValueAs<Int64>(static_cast<Int64>(Combine<std::uint64_t>(Op, a, b)));
    return;
  }
  const auto a = static_cast<std::uint32_t>(TypedValueToInteger(lt, L.Value()));
  const auto b = static_cast<std::uint32_t>(TypedValueToInteger(rt, R.Value()));
  Result.SetValueAs<Integer>(static_cast<Integer>(Combine<std::uint32_t>(Op, a, b)));
}

TVDBExprToken& Argument(TVDBExprToken& Token, Integer Index) { return RequiredArgument(Token, Index); }

void EvaluatePredicate(TVDBExprToken& T, const Byte* Record, Integer LocaleID, const TVDBEvaluateFieldEvent& Loader) {
  StoreBoolean(T, false);
  bool result = false;
  switch (T.FTokenOperator) {
    case eoLIKE:
    case eoNOTLIKE: {
      TVDBExprToken& value = Argument(T, 0);
      TVDBExprToken& pattern = Argument(T, 1);
      EvaluateExpression(value, Record, LocaleID, Loader);
      EvaluateExpression(pattern, Record, LocaleID, Loader);
      const TVDBExprToken* escape = T.GetArgumentExpToken(2);
      const char esc = escape != nullptr && !escape->FIsNull ? TokenText(*escape)[0] : '\0';
      if (!value.FIsNull && !pattern.FIsNull) result = LikeMatch(LocaleID, TokenText(value), TokenText(pattern), esc);
      if (T.FTokenOperator == eoNOTLIKE) result = !result;
      break;
    }
    case eoIN:
    case eoNOTIN: {
      TVDBExprToken& value = Argument(T, 0);
      EvaluateExpression(value, Record, LocaleID, Loader);
      for (Integer i = 1; i < T.ArgumentCount() && !result; ++i) {
        TVDBExprToken& item = Argument(T, i);
        EvaluateExpression(item, Record, LocaleID, Loader);
        StoreBoolean(T, false);
        Compare(eoEQ, value, item, LocaleID, T);
        result = T.ValueAs<Word>() != 0;
      }
      if (T.FTokenOperator == eoNOTIN) result = !result;
      break;
    }
    case eoBETWEEN:
    case eoNOTBETWEEN: {
      TVDBExprToken& value = Argument(T, 0);
      TVDBExprToken& low = Argument(T, 1);
      TVDBExprToken& high = Argument(T, 2);
      EvaluateExpression(value, Record, LocaleID, Loader);
      EvaluateExpression(low, Record, LocaleID, Loader);
      EvaluateExpression(high, Record, LocaleID, Loader);
      Compare(eoGE, value, low, LocaleID, T);
      if (T.ValueAs<Word>() != 0) {
        StoreBoolean(T, false);
        Compare(eoLE, value, high, LocaleID, T);
        result = T.ValueAs<Word>() != 0;
      }
      if (T.FTokenOperator == eoNOTBETWEEN) result = !result;
      break;
    }
    case eoSUBIN:
    case eoNOTSUBIN: {
      auto* owner = dynamic_cast<TVDBSubSelectEvaluator*>(T.FSourceObject);
      if (owner == nullptr) RaiseIllegalExpression(T, "Sub-select");
      result = owner->SubSelectHasRecords(T);
      if (T.FTokenOperator == eoNOTSUBIN) result = !result;
      break;
    }
    default:
      break;
  }
  StoreBoolean(T, result);
}

TVDBExprToken& Operand(TVDBExprToken* P, const TVDBExprToken& Owner) {
  if (P == nullptr) RaiseIllegalExpression(Owner, "Operand of " + Owner.FTokenLiteral);
  return *P;
}

}  // namespace

void RaiseIllegalExpression(const TVDBExprToken& Token, const AnsiString& What) {
  GetEngineManager().RaiseError(11949, {.Message = "Internal error: " + What + " specified illegally",
                                        .Line = Token.FLine,
                                        .Column = Token.FColumn});
}

TVDBExprToken& RequiredArgument(TVDBExprToken& Token, Integer Index) {
  TVDBExprToken* a = Token.GetArgumentExpToken(Index);
  if (a == nullptr) RaiseIllegalExpression(Token, "Argument of " + Token.FTokenLiteral);
  return *a;
}

void SetNullValue(TVDBExprToken& Result) {
  const Integer size = Result.DataSize();
  if (size > 0) std::memset(Result.Value(), 0, static_cast<std::size_t>(size));
  Result.FIsNull = true;
}

const char* TokenText(const TVDBExprToken& T) {
  if (T.FIsNull) return "";
  const char* p = static_cast<const char*>(T.Value());
  return p != nullptr ? p : "";
}

std::size_t TokenTextLength(const TVDBExprToken& T) {
  if (T.FIsNull || T.DataSize() <= 0) return 0;
  const Integer limit = std::min(T.DataSize(), T.ValueBufferSize());
  return strnlen(TokenText(T), static_cast<std::size_t>(std::max<Integer>(limit, 0)));
}

bool IsIntegerKind(Byte DataType) {
  return DataType == dtSmallInt || DataType == dtInteger || DataType == dtWord || DataType == dtLargeInt;
}

bool IsTextToken(const TVDBExprToken& Token) {
  return Token.FDataType == dtString || (Token.FDataType == dtBlob && Token.FSubType == sdtMemo);
}

Word NormalizeBoolean(Word Value) { return Value <= 1 ? Value : 1; }

Integer SignOfInt(Integer Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

Integer TypedValueToInteger(Byte DataType, const void* Buffer) {
  switch (DataType) {
    case dtSmallInt: case dtWord: case dtInteger:
      return static_cast<Integer>(IntegerKindValue(DataType, Buffer));
    case dtLargeInt:
      return static_cast<Integer>(static_cast<std::uint32_t>(Read<std::uint64_t>(Buffer)));
    default:
      return 0;
  }
}

Extended TypedValueToFloat(Byte DataType, const void* Buffer) {
  switch (DataType) {
    case dtSmallInt: case dtWord: case dtInteger: case dtLargeInt:
      return static_cast<Extended>(IntegerKindValue(DataType, Buffer));
    case dtFloat:
      return Read<double>(Buffer);
    case dtBCD:
      return static_cast<Extended>(BcdAmount(Buffer)) / CurrencyScale;
    default:
      return 0;
  }
}

Integer CompareTypedValues(Byte LT, const void* L, Integer LeftSize, Byte RT, const void* R, bool& EqualityOnly) {
  EqualityOnly = false;
  // Two floats, the commonest pair, as the numeric comparison at the end orders them.
  if (LT == dtFloat && RT == dtFloat) return Order(Read<double>(L), Read<double>(R));
  if (LT == dtNone || RT == dtNone) {
    EqualityOnly = true;
    return 1;
  }
  if ((LT == dtBoolean && (RT == dtBoolean || IsIntegerKind(RT))) || (RT == dtBoolean && IsIntegerKind(LT))) {
    EqualityOnly = true;
    return (IntegerKindValue(LT, L) != 0) == (IntegerKindValue(RT, R) != 0) ? 0 : 1;
  }
  if ((LT == dtBytes || LT == dtVarBytes) && (RT == dtBytes || RT == dtVarBytes)) {
    EqualityOnly = true;
    return LeftSize <= 0 || std::memcmp(L, R, static_cast<std::size_t>(LeftSize)) == 0 ? 0 : 1;
  }
  if (LT == dtDate && RT == dtDate) return Order(Read<Integer>(L), Read<Integer>(R));
  if (LT == dtTime && RT == dtTime) return Order(Read<Integer>(L), Read<Integer>(R));
  if ((LT == dtDate || LT == dtTimeStamp) && (RT == dtDate || RT == dtTimeStamp)) {
    auto ms = [](Byte T, const void* P) {
      return T == dtDate ? static_cast<double>(Read<Integer>(P)) * MSecsPerDay : Read<double>(P);
    };
    return Order(ms(LT, L), ms(RT, R));
  }
  if (IsIntegerKind(LT) && IsIntegerKind(RT)) return Order(IntegerKindValue(LT, L), IntegerKindValue(RT, R));
  const bool ln = IsIntegerKind(LT) || LT == dtFloat || LT == dtBCD;
  const bool rn = IsIntegerKind(RT) || RT == dtFloat || RT == dtBCD;
  if (!ln || !rn) return cmpNone;
  if (LT == dtBCD || RT == dtBCD) {
    if (LT != dtFloat && RT != dtFloat) {
      auto amount = [](Byte T, const void* P) -> Int128 {
        return T == dtBCD ? BcdAmount(P) : static_cast<Int128>(IntegerKindValue(T, P)) * CurrencyScale;
      };
      return Order(amount(LT, L), amount(RT, R));
    }
    auto scaled = [](Byte T, const void* P) -> Extended {
      return T == dtBCD ? static_cast<Extended>(BcdAmount(P)) : static_cast<Extended>(Read<double>(P)) * CurrencyScale;
    };
    return Order(scaled(LT, L), scaled(RT, R));
  }
  return Order(TypedValueToFloat(LT, L), TypedValueToFloat(RT, R));
}

void ApplyUnaryOperator(TVDBExprOperator Op, const TVDBExprToken& Operand, TVDBExprToken& Result) {
  if (Op == eoNOT) {
    StoreBoolean(Result, Operand.ValueAs<Word>() == 0);
    return;
  }
  if (Op != eoMINUS && Op != eoPLUS) return;
  if (Operand.FIsNull) {
    SetNullValue(Result);
    return;
  }
  Result.FIsNull = false;
  const bool minus = Op == eoMINUS;
  const void* v = Operand.Value();
  switch (Operand.FDataType) {
    case dtDate: case dtTime: case dtInteger: {
      const auto x = Read<std::uint32_t>(v);
      Result.SetValueAs<std::uint32_t>(minus ? 0u - x : x);
      break;
    }
    case dtSmallInt: case dtWord: {
      const auto x = Read<std::uint16_t>(v);
      Result.SetValueAs<std::uint16_t>(static_cast<std::uint16_t>(minus ? 0u - x : x));
      break;
    }
    case dtFloat: case dtTimeStamp: {
      const auto x = Read<double>(v);
      Result.SetValueAs<double>(minus ? -x : x);
      break;
    }
    case dtLargeInt: {
      const auto x = Read<std::uint64_t>(v);
      Result.SetValueAs<std::uint64_t>(minus ? 0u - x : x);
      break;
    }
    case dtBCD: {
      const Int128 x = BcdAmount(v);
      StoreBcd(Result, minus ? -x : x, BcdScale(v));
      break;
    }
    default:
      break;
  }
}

void ApplyBinaryOperator(TVDBExprOperator Op, const TVDBExprToken& Left, const TVDBExprToken& Right,
                         Integer LocaleID, TVDBExprToken& Result) {
  if (IsComparison(Op)) {
    Compare(Op, Left, Right, LocaleID, Result);
  } else if (Op == eoAND || Op == eoOR) {
    const bool l = Left.ValueAs<Word>() != 0;
    const bool r = Right.ValueAs<Word>() != 0;
    StoreBoolean(Result, Op == eoAND ? l && r : l || r);
  } else if (Op >= eoADD && Op <= eoDIV) {
    Arithmetic(Op, Left, Right, Result);
  } else if (Op == eoMOD) {
    Arithmetic(Op, Left, Right, Result);
  }
}

void ApplyExtendedCompare(TVDBExprOperator Op, Integer PartialLength, bool CaseInsensitive, Integer LocaleID,
                          TVDBExprToken& Result, const TVDBExprToken& Right, const TVDBExprToken& Left) {
  if (Op != eoEQ && Op != eoNE) return;
  if (Left.FIsNull || Right.FIsNull) {
    const bool both = Left.FIsNull && Right.FIsNull;
    StoreBoolean(Result, Op == eoEQ ? both : !both);
    return;
  }
  const Word partial = PartialLength <= 0 ? 0 : PartialLength > 65535 ? 65535 : static_cast<Word>(PartialLength);
  const bool equal = LocaleCompareStr(LocaleID, TokenText(Left), TokenText(Right), CaseInsensitive, partial) == 0;
  StoreBoolean(Result, Op == eoEQ ? equal : !equal);
}

void EvaluateExpression(TVDBExprToken& T, const Byte* Record, Integer LocaleID, const TVDBEvaluateFieldEvent& Loader) {
  // A constant keeps its mark: it tells that the constant could not take
  // the type of the column it is compared with.
  if (T.FTokenType != etCONST) T.FInvalidValue = false;
  switch (T.FTokenType) {
    case etNULL:
    case etCONST:
    case etTUPLE:
      return;
    case etUNARY: {
      T.FIsNull = false;
      TVDBExprToken& operand = Operand(T.FLeftExpToken, T);
      EvaluateExpression(operand, Record, LocaleID, Loader);
      ApplyUnaryOperator(T.FTokenOperator, operand, T);
      return;
    }
    case etBINARY: {
      T.FIsNull = false;
      TVDBExprToken& left = Operand(T.FLeftExpToken, T);
      TVDBExprToken& right = Operand(T.FRightExpToken, T);
      EvaluateExpression(left, Record, LocaleID, Loader);
      if (T.FTokenOperator == eoAND || T.FTokenOperator == eoOR) {
        const Word l = left.ValueAs<Word>();
        if ((T.FTokenOperator == eoAND) == (l == 0)) {
          T.SetValueAs<Word>(NormalizeBoolean(l));
          return;
        }
        EvaluateExpression(right, Record, LocaleID, Loader);
        ApplyBinaryOperator(T.FTokenOperator, left, right, LocaleID, T);
        return;
      }
      EvaluateExpression(right, Record, LocaleID, Loader);
      if (T.FTokenOperator == eoADD && IsTextToken(left) && IsTextToken(right)) {
        T.SetDataSize(left.DataSize() + right.DataSize() - 1);
        T.FDataDecimals = 0;
      }
      ApplyBinaryOperator(T.FTokenOperator, left, right, LocaleID, T);
      return;
    }
    case etCOMPARE: {
      T.FIsNull = false;
      TVDBExprToken& left = Operand(T.FLeftExpToken, T);
      TVDBExprToken& right = Operand(T.FRightExpToken, T);
      EvaluateExpression(left, Record, LocaleID, Loader);
      EvaluateExpression(right, Record, LocaleID, Loader);
      if ((left.FDataType == dtString || left.FDataType == dtBlob) && (right.FIsNull || IsTextToken(right)))
        ApplyExtendedCompare(T.FTokenOperator, T.FPartialLength, T.FCaseInsensitive, LocaleID, T, right, left);
      else
        ApplyBinaryOperator(T.FTokenOperator, left, right, LocaleID, T);
      return;
    }
    case etEXTBINARY:
      T.FIsNull = false;
      EvaluatePredicate(T, Record, LocaleID, Loader);
      return;
    case etFIELD:
      T.FIsNull = false;
      if (!Loader) RaiseIllegalExpression(T, "Column \"" + T.FFieldName + "\"");
      Loader(Record, T);
      return;
    case etFUNC:
      T.FIsNull = false;
      EvaluateFunction(T, Record, LocaleID, Loader);
      return;
  }
}

}  // namespace vdb::expressions
