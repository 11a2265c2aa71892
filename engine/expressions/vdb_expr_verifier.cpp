// The verifier's walk, type checks, result types, parameter inference, date
// literals, the boolean rewrite and the function rules. Assumes a tree built
// by the parser (vdb_expr_parser.h): its height is bounded, so the walk's
// recursion is too. The rewrites replace a token's content in place and
// move its operands to a new child, never touching the parent's links.
#include "engine/expressions/vdb_expr_verifier.h"

#include <algorithm>
#include <cstring>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_tree.h"

namespace vdb::expressions {

using namespace core;

namespace {

using Set = TVDBTypeCodeSet;

constexpr Set Range(int First, int Last) {
  Set s;
  s.Range(First, Last);
  return s;
}
constexpr Set operator+(Set A, const Set& B) {
  for (int c = 0; c < 256; ++c)
    if (B.Contains(static_cast<Byte>(c))) A.Include(static_cast<Byte>(c));
  return A;
}

const Set kNoSub{0};
const Set kNumeric{5, 6, 7, 8, 12, 18};
const Set kNumericSubs{0, 21, 29};
const Set kIntegers{5, 6, 12, 18};
const Set kIntegerSubs{0, 29};
const Set kDateTimes{2, 10, 11};
const Set kTextSubs{0, 31, 50};
const Set kNothing{};

bool IsMemo(const TVDBExprToken& T) { return T.FDataType == dtBlob && T.FSubType == sdtMemo; }
bool IsPlainBlob(const TVDBExprToken& T) { return T.FDataType == dtBlob && T.FSubType != sdtMemo; }
bool IsUntypedParameter(const TVDBExprToken* T) { return T != nullptr && T->FIsParameter && T->FDataType == dtNone; }
bool IsNullConstant(const TVDBExprToken& T) {
  return T.FTokenType == etCONST && T.FIsNull && !T.FIsParameter && T.FDataType == dtNone;
}
bool IsStringConstant(const TVDBExprToken& T) {
  return T.FTokenType == etCONST && T.FDataType == dtString && !T.FIsNull && !T.FIsParameter;
}

Integer SizeOfType(Byte Type) {
  switch (Type) {
    case dtDate: case dtInteger: case dtTime: return 4;
    case dtBlob: case dtFloat: case dtTimeStamp: case dtLargeInt: return 8;
    case dtBoolean: case dtSmallInt: case dtWord: return 2;
    case dtBCD: return BcdFieldSize;
    default: return 0;
  }
}

void SetType(TVDBExprToken& T, Byte Type, Integer Size, Byte SubType = 0, Byte Decimals = 0) {
  T.FDataType = Type;
  T.FSubType = SubType;
  T.SetDataSize(Size);
  T.FDataDecimals = Decimals;
}

void TakeAttributes(TVDBExprToken& T, const TVDBExprToken& From) {
  SetType(T, From.FDataType, From.DataSize(), From.FSubType, From.FDataDecimals);
}

// The result of the string functions: a BLOB argument gives a memo, else
// the argument's type; the argument's size.
void TakeStringResult(TVDBExprToken& T, const TVDBExprToken* From) {
  if (From == nullptr) return;
  if (From->FDataType == dtBlob) SetType(T, dtBlob, From->DataSize(), sdtMemo);
  else SetType(T, From->FDataType, From->DataSize(), From->FSubType);
}

Byte LookupResult(TVDBExprOperator Op, Byte A, Byte B) {
  const bool aSmall = A == 5 || A == 6 || A == 12;
  const bool bSmall = B == 5 || B == 6 || B == 12;
  const bool bInt = kIntegers.Contains(B);
  const bool add = Op == eoADD, sub = Op == eoSUB, mul = Op == eoMUL, div = Op == eoDIV;
  if ((Op >= eoEQ && Op <= eoLE) || Op == eoAND || Op == eoOR) return dtBoolean;
  if (add && A == dtString && B == dtString) return dtString;
  if (add && (A == dtString || A == dtBlob) && B == dtBlob) return dtBlob;
  if (add && A == dtDate && bInt) return dtDate;
  if ((add || sub || mul) && aSmall && bSmall) return dtInteger;
  if ((add || sub || mul) && A == dtLargeInt && bInt) return dtLargeInt;
  if ((add || sub || mul || div) && A == dtFloat && (kNumeric.Contains(B))) return dtFloat;
  if ((add || sub || mul || div) && A == dtBCD && (bInt || B == dtBCD)) return dtBCD;
  if ((add || sub) && A == dtTime && bInt) return dtTime;
  if ((add || sub) && A == dtTimeStamp && bInt) return dtTimeStamp;
  if (sub && ((A == dtDate && B == dtDate) || (A == dtTime && B == dtTime))) return dtInteger;
  if (sub && A == dtTimeStamp && kDateTimes.Contains(B)) return dtFloat;
  if (sub && A == dtDate && bInt) return dtDate;
  if (div && kIntegers.Contains(A) && bInt) return dtFloat;
  if (Op == eoMOD && aSmall && bSmall) return dtInteger;
  if (Op == eoMOD && A == dtLargeInt && bInt) return dtLargeInt;
  return dtNone;
}

// The type names of an expected-types list, in the order they are listed.
struct TTypeName {
  const char* Name;
  Byte DataType;
  int SubType;  // -1: any
};
constexpr TTypeName kTypeNames[] = {
    {"FixedChar", 1, 31}, {"GUID", 1, 50},      {"String", 1, 0},   {"Bytes", 9, -1},   {"VarBytes", 15, -1},
    {"Boolean", 4, -1},   {"SmallInt", 5, -1},  {"Word", 12, -1},   {"AutoInc", 6, 29}, {"Integer", 6, 0},
    {"LargeInt", 18, -1}, {"Currency", 7, 21},  {"Float", 7, 0},    {"BCD", 8, -1},     {"Date", 2, -1},
    {"Time", 10, -1},     {"Timestamp", 11, -1}, {"Memo", 3, 22},   {"Graphic", 3, 26}, {"BLOB", 3, 0},
};

AnsiString JoinWithOr(AnsiString Text, Integer Count) {
  if (Count > 1) {
    const std::size_t blank = Text.rfind(' ');
    if (blank != AnsiString::npos) Text.replace(blank, 1, " or ");
  }
  return Text;
}

}  // namespace

Byte BinaryResultType(TVDBExprOperator Op, Byte LeftType, Byte RightType) {
  const Byte r = LookupResult(Op, LeftType, RightType);
  return r != dtNone ? r : LookupResult(Op, RightType, LeftType);
}

AnsiString ExpectedTypesText(const TVDBDataTypeSet& DataTypes, const TVDBSubTypeSet& SubTypes) {
  AnsiString text = "NULL";
  Integer added = 0;
  for (const TTypeName& n : kTypeNames) {
    if (!DataTypes.Contains(n.DataType)) continue;
    if (n.SubType >= 0 && !SubTypes.Contains(static_cast<Byte>(n.SubType))) continue;
    text += ", ";
    text += n.Name;
    ++added;
  }
  return JoinWithOr(text, added) + " expression";
}

AnsiString ExpectedTokenTypesText(TVDBExprTokenTypeSet Types) {
  static constexpr struct {
    TVDBExprTokenType Type;
    const char* Name;
  } kNames[] = {{etUNARY, "unary operator"}, {etBINARY, "binary operator"},
                {etCOMPARE, "compare operator"}, {etEXTBINARY, "extended binary operator"},
                {etFIELD, "column name"}, {etCONST, "constant value"}, {etFUNC, "function name"}};
  AnsiString text;
  Integer count = 0;
  for (const auto& n : kNames) {
    if (!Types.Contains(n.Type)) continue;
    if (count++ > 0) text += ", ";
    text += n.Name;
  }
  // The names hold blanks themselves: "or" goes after the last comma.
  if (count > 1) text.insert(text.rfind(", ") + 2, "or ");
  return text;
}

// --- Errors ------------------------------------------------------------------------

void TVDBExprVerifier::GeneralError(Integer Line, Integer Column, const AnsiString& ErrorMessage) {
  RaiseAt(Line, Column, ErrorMessage + " in " + FErrorContext);
}

void TVDBExprVerifier::GeneralError(const TVDBExprToken& ExpToken, const AnsiString& ErrorMessage) {
  const TVDBExprToken* at = LastPositionToken(&ExpToken);
  GeneralError(at->FLine, at->FColumn, ErrorMessage);
}

void TVDBExprVerifier::ExpectedTypesError(const TVDBExprToken& T, const TVDBDataTypeSet& DataTypes,
                                          const TVDBSubTypeSet& SubTypes) {
  GeneralError(T.FLine, T.FColumn,
               "Expected " + ExpectedTypesText(DataTypes, SubTypes) + " but instead found " + T.FTokenLiteral);
}

void TVDBExprVerifier::ExpectedExpressionError(const TVDBExprToken& T, const AnsiString& ExpectedExpression) {
  GeneralError(T.FLine, T.FColumn, "Expected " + ExpectedExpression + " but instead found " + T.FTokenLiteral);
}

void TVDBExprVerifier::ExpectedTokenTypesError(const TVDBExprToken& T, TVDBExprTokenTypeSet Types) {
  GeneralError(T.FLine, T.FColumn, "Expected " + ExpectedTokenTypesText(Types) + " but instead found " + T.FTokenLiteral);
}

// --- Checks -------------------------------------------------------------------------

void TVDBExprVerifier::CheckTypes(const TVDBExprToken& T, const TVDBDataTypeSet& Types, const TVDBSubTypeSet& Subs,
                                  bool AllowUnknownTypes) {
  if (AllowUnknownTypes && T.FDataType == dtNone) return;
  if (Types.Contains(T.FDataType) && Subs.Contains(T.FSubType)) return;
  ExpectedTypesError(T, Types, Subs);
}

void TVDBExprVerifier::CheckStringTypes(const TVDBExprToken& T) {
  if (T.FDataType == dtString) CheckTypes(T, {1}, kTextSubs, FAllowUnknownTypes);
  else CheckTypes(T, {3}, {22}, FAllowUnknownTypes);
}
void TVDBExprVerifier::CheckBlobTypes(const TVDBExprToken& T) { CheckTypes(T, {3}, {0, 22, 26}, FAllowUnknownTypes); }
void TVDBExprVerifier::CheckStringNumericDateTimeTypes(const TVDBExprToken& T) {
  CheckTypes(T, {1, 2, 5, 6, 7, 8, 10, 11, 12, 18}, {0, 21, 29, 31, 50}, FAllowUnknownTypes);
}
void TVDBExprVerifier::CheckBooleanTypes(const TVDBExprToken& T) {
  CheckTypes(T, {4, 5, 6, 12, 18}, kIntegerSubs, FAllowUnknownTypes);
}
void TVDBExprVerifier::CheckNumericTypes(const TVDBExprToken& T) { CheckTypes(T, kNumeric, kNumericSubs, FAllowUnknownTypes); }
void TVDBExprVerifier::CheckNumericDateTimeTypes(const TVDBExprToken& T) {
  CheckTypes(T, {2, 5, 6, 7, 8, 10, 11, 12, 18}, kNumericSubs, FAllowUnknownTypes);
}
void TVDBExprVerifier::CheckIntegerTypes(const TVDBExprToken& T) { CheckTypes(T, kIntegers, kIntegerSubs, FAllowUnknownTypes); }
void TVDBExprVerifier::CheckDateTimeTypes(const TVDBExprToken& T) { CheckTypes(T, kDateTimes, kNoSub, FAllowUnknownTypes); }

void TVDBExprVerifier::CheckUnaryTypes(const TVDBExprToken& T) {
  const TVDBExprToken* operand = T.FLeftExpToken;
  if (operand == nullptr) return;
  if (T.FTokenOperator == eoNOT) CheckTypes(*operand, {4}, kNoSub, FAllowUnknownTypes);
  else if (T.FTokenOperator == eoMINUS || T.FTokenOperator == eoPLUS) CheckNumericTypes(*operand);
}

void TVDBExprVerifier::CheckBinaryParamTypes(TVDBExprToken& L, TVDBExprToken& R) {
  const bool l = IsUntypedParameter(&L);
  const bool r = IsUntypedParameter(&R);
  if (l && r) GeneralError(L, "Cannot infer parameter type");
  if (l) L.CopyAttributes(R);
  else if (r) R.CopyAttributes(L);
}

void TVDBExprVerifier::CheckArgumentParamTypes(TVDBExprToken& L, TVDBExprToken& R) {
  if (IsUntypedParameter(&L) && !IsUntypedParameter(&R)) L.CopyAttributes(R);
}

void TVDBExprVerifier::CheckBinaryTypes(TVDBExprOperator Op, TVDBExprToken& L, TVDBExprToken& R, bool Allow,
                                        bool SetupParameters) {
  if (SetupParameters) CheckBinaryParamTypes(L, R);
  const Byte lt = L.FDataType;
  const bool textLeft = lt == dtString || IsMemo(L);
  auto textRight = [&] {
    if (R.FDataType == dtString) CheckTypes(R, {1}, kTextSubs, Allow);
    else CheckTypes(R, {1, 3}, {0, 22, 31, 50}, Allow);
  };
  switch (Op) {
    case eoEQ:
    case eoNE:
      CheckTypes(L, Range(1, 12) + Set{15, 18}, {0, 21, 22, 26, 29, 31, 50}, Allow);
      if (lt == dtDate || lt == dtTimeStamp) CheckTypes(R, {2, 11}, kNoSub, Allow);
      else if (IsPlainBlob(L)) CheckTypes(R, kNothing, kNothing, Allow);
      else if (textLeft) textRight();
      else if (lt == dtBoolean) CheckTypes(R, {4, 5, 6, 12, 18}, kIntegerSubs, Allow);
      else if (kIntegers.Contains(lt)) CheckTypes(R, {4, 5, 6, 7, 8, 12, 18}, kNumericSubs, Allow);
      else if (lt == dtFloat || lt == dtBCD) CheckTypes(R, kNumeric, kNumericSubs, Allow);
      else if (lt == dtBytes || lt == dtVarBytes) CheckTypes(R, {9, 15}, kNoSub, Allow);
      else if (lt == dtTime) CheckTypes(R, {10}, kNoSub, Allow);
      break;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      CheckTypes(L, Set{1, 2, 3, 15, 18} + Range(5, 12), {0, 21, 22, 29, 31, 50}, Allow);
      if (lt == dtDate || lt == dtTimeStamp) CheckTypes(R, {2, 11}, kNoSub, Allow);
      else if (IsPlainBlob(L)) CheckTypes(R, kNothing, kNothing, Allow);
      else if (textLeft) textRight();
      else if (kNumeric.Contains(lt)) CheckTypes(R, kNumeric, kNumericSubs, Allow);
      else if (lt == dtTime) CheckTypes(R, {10}, kNoSub, Allow);
      break;
    case eoAND:
    case eoOR:
      CheckTypes(L, {4}, kNoSub, Allow);
      if (lt == dtBoolean) CheckTypes(R, {4}, kNoSub, Allow);
      break;
    case eoADD:
      CheckTypes(L, Set{1, 2, 3, 10, 11, 12, 18} + Range(5, 8), {0, 21, 22, 29, 31, 50}, Allow);
      if (kDateTimes.Contains(lt)) CheckTypes(R, kIntegers, kIntegerSubs, Allow);
      else if (IsPlainBlob(L)) CheckTypes(R, kNothing, kNothing, Allow);
      else if (textLeft) textRight();
      else if (kIntegers.Contains(lt)) CheckTypes(R, Set{2, 10, 11, 12, 18} + Range(5, 8), kNumericSubs, Allow);
      else if (lt == dtFloat || lt == dtBCD) CheckTypes(R, kNumeric, kNumericSubs, Allow);
      break;
    case eoSUB:
      CheckTypes(L, Set{2, 10, 11, 12, 18} + Range(5, 8), kNumericSubs, Allow);
      if (lt == dtDate) CheckTypes(R, {2, 5, 6, 12, 18}, kIntegerSubs, Allow);
      else if (kNumeric.Contains(lt)) CheckTypes(R, kNumeric, kNumericSubs, Allow);
      else if (lt == dtTime) CheckTypes(R, {5, 6, 10, 12, 18}, kIntegerSubs, Allow);
      else if (lt == dtTimeStamp) CheckTypes(R, {2, 5, 6, 10, 11, 12, 18}, kIntegerSubs, Allow);
      break;
    case eoMUL:
    case eoDIV:
      CheckTypes(L, kNumeric, kNumericSubs, Allow);
      if (kNumeric.Contains(lt)) CheckTypes(R, kNumeric, kNumericSubs, Allow);
      break;
    case eoMOD:
      CheckTypes(L, kIntegers, kIntegerSubs, Allow);
      if (kIntegers.Contains(lt)) CheckTypes(R, kIntegers, kIntegerSubs, Allow);
      break;
    default:
      break;
  }
}

void TVDBExprVerifier::CheckArgumentTypes(TVDBExprToken& L, TVDBExprToken& R, bool Allow, bool SetupParameters) {
  if (SetupParameters) CheckArgumentParamTypes(L, R);
  if (IsMemo(L)) {
    CheckTypes(L, Range(1, 12) + Set{15, 18}, {0, 21, 22, 26, 29, 31, 50}, Allow);
    if (R.FDataType == dtString) CheckTypes(R, {1}, kTextSubs, Allow);
    else CheckTypes(R, {3}, {22}, Allow);
    return;
  }
  if (IsPlainBlob(L)) {
    CheckTypes(L, Range(1, 12) + Set{15, 18}, {0, 21, 22, 26, 29, 31, 50}, Allow);
    CheckTypes(R, {3}, {0, 22, 26}, Allow);
    return;
  }
  CheckBinaryTypes(eoEQ, L, R, Allow, false);
}

void TVDBExprVerifier::CheckCastTypes(const TVDBExprToken& Source, const TVDBExprToken& Dest, bool Allow) {
  // Wide strings (sub-type 32) are a target like any other string.
  CheckTypes(Dest, Range(1, 12) + Set{15, 18}, {0, 21, 22, 26, 29, 31, 32, 50}, false);
  switch (Dest.FDataType) {
    case dtDate:
      CheckTypes(Source, {1, 2, 9, 11, 15}, {0, 31}, Allow);
      break;
    case dtBoolean: case dtSmallInt: case dtInteger: case dtFloat: case dtBCD: case dtWord: case dtLargeInt:
      CheckTypes(Source, Set{1, 12, 15, 18} + Range(4, 9), {0, 21, 29, 31}, Allow);
      break;
    case dtTime:
      CheckTypes(Source, {1, 9, 10, 11, 15}, {0, 31}, Allow);
      break;
    case dtTimeStamp:
      CheckTypes(Source, {1, 2, 9, 10, 11, 15}, {0, 31}, Allow);
      break;
    default:
      break;
  }
}

void TVDBExprVerifier::CheckFieldTokenType(const TVDBExprToken& T) {
  if (T.FTokenType != etFIELD) ExpectedTokenTypesError(T, {etFIELD});
}
void TVDBExprVerifier::CheckConstantTokenType(const TVDBExprToken& T) {
  if (T.FTokenType != etCONST) ExpectedTokenTypesError(T, {etCONST});
}
void TVDBExprVerifier::CheckFieldConstantTokenType(const TVDBExprToken& T) {
  if (T.FTokenType != etFIELD && T.FTokenType != etCONST) ExpectedTokenTypesError(T, {etFIELD, etCONST});
}

// --- Data types and literals ------------------------------------------------------------

void TVDBExprVerifier::VerifyDataTypeToken(TVDBExprToken& T) {
  static const AnsiString kLengthError = "Length argument must be greater than 0 and less than or equal to 512";
  const TVDBExprToken* source = T.GetArgumentExpToken(0);
  const TVDBExprToken* length = T.GetArgumentExpToken(1);
  const TVDBExprToken* scale = T.GetArgumentExpToken(2);
  auto lengthValue = [&](Integer Max) {
    CheckIntegerTypes(*length);
    const Integer n = TypedValueToInteger(length->FDataType, length->Value());
    if (n < 1 || n > Max) GeneralError(*length, kLengthError);
    return n;
  };
  auto withoutLength = [&] { T.SetDataSize(source != nullptr ? source->DataSize() : 10); };
  switch (T.FDataType) {
    case dtString:
      if (T.FSubType == sdtGUID) T.SetDataSize(39);
      else if (length != nullptr) T.SetDataSize(lengthValue(T.FSubType == sdtWideString ? 256 : 512) + 1);
      else withoutLength();
      break;
    case dtBytes:
    case dtVarBytes:
      if (length != nullptr) T.SetDataSize(lengthValue(512));
      else withoutLength();
      break;
    case dtBlob:
      if (source != nullptr) T.SetDataSize(source->DataSize());
      break;
    case dtBCD:
      T.SetDataSize(BcdFieldSize);
      if (scale != nullptr) {
        CheckIntegerTypes(*scale);
        const Integer places = TypedValueToInteger(scale->FDataType, scale->Value());
        if (places < 0 || places > 4)
          GeneralError(*scale, "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
        T.FDataDecimals = static_cast<Byte>(places);
      }
      break;
    default:
      if (SizeOfType(T.FDataType) > 0) T.SetDataSize(SizeOfType(T.FDataType));
      break;
  }
}

namespace {

// Converts the text of a string constant to the stored form of Type into
// Buffer (at least 8 bytes); false when it does not convert.
bool ConvertLiteral(const TVDBExprToken& Constant, Byte Type, char (&Buffer)[514]) {
  std::memset(Buffer, 0, sizeof Buffer);
  std::memcpy(Buffer, Constant.Value(), std::clamp<std::size_t>(static_cast<std::size_t>(Constant.DataSize()), 0, 513));
  return ConvertDateTimeLiteral(Buffer, Type);
}

void MakeDateTimeConstant(TVDBExprToken& Constant, Byte Type, const char* Stored) {
  const Integer size = Type == dtTimeStamp ? 8 : 4;
  SetType(Constant, Type, size);
  std::memcpy(Constant.Value(), Stored, static_cast<std::size_t>(size));
}

}  // namespace

void TVDBExprVerifier::VerifyDateTimeLiteral(const TVDBExprToken& L, TVDBExprToken& R) {
  if (!kDateTimes.Contains(L.FDataType) || !IsStringConstant(R)) return;
  char buffer[514];
  if (!ConvertLiteral(R, L.FDataType, buffer)) ExpectedTypesError(R, kDateTimes, kNoSub);
  MakeDateTimeConstant(R, L.FDataType, buffer);
  R.FDataDecimals = L.FDataDecimals;
}

// --- Recognisers ---------------------------------------------------------------------------

bool TVDBExprVerifier::IsUpperLowerFunction(const TVDBExprToken& T) {
  return T.FTokenType == etFUNC && (T.FTokenOperator == eoUPPER || T.FTokenOperator == eoLOWER);
}

bool TVDBExprVerifier::IsUpperLowerOfField(const TVDBExprToken& T) {
  if (!IsUpperLowerFunction(T) || T.ArgumentCount() != 1) return false;
  const TVDBExprToken* a = T.GetArgumentExpToken(0);
  return a != nullptr && a->FTokenType == etFIELD;
}

bool TVDBExprVerifier::IsTextSearchToken(const TVDBExprToken& T) {
  return T.FTokenType == etFUNC && T.FTokenOperator == eoTEXTSEARCH;
}

// --- The walk ------------------------------------------------------------------------------------

void TVDBExprVerifier::VerifyExpression(TVDBExprToken& Expression, bool TransformBooleans, bool AllowUnknownTypes,
                                        bool SetupParameters) {
  FTransformBooleans = TransformBooleans;
  FAllowUnknownTypes = AllowUnknownTypes;
  FSetupParameters = SetupParameters;
  VerifyToken(Expression, nullptr);
}

void TVDBExprVerifier::TransformBoolean(TVDBExprToken& T) {
  if (!FTransformBooleans) return;
  bool eligible = T.FTokenType == etFIELD || T.FTokenType == etCONST;
  if (T.FTokenType == etFUNC) {
    switch (T.FTokenOperator) {
      case eoCAST: case eoIF: case eoCOALESCE: case eoIFNULL: case eoNULLIF: case eoCASE: case eoTEXTSEARCH:
      case eoCUSTOMFUNC:
        eligible = true;
        break;
      default:
        break;
    }
  }
  if (!eligible || !Set{4, 5, 6, 12, 18}.Contains(T.FDataType)) return;
  const TVDBExprToken* parent = T.FUpperExpToken;
  if (parent != nullptr && parent->FTokenOperator != eoNOT && parent->FTokenOperator != eoAND &&
      parent->FTokenOperator != eoOR)
    return;

  // The token's content moves to a new left operand.
  auto moved = std::make_unique<TVDBExprToken>();
  moved->Copy(T);
  moved->FLine = T.FLine;
  moved->FColumn = T.FColumn;
  moved->FParamExpToken = T.FParamExpToken;
  moved->FFunctionDefinition = T.FFunctionDefinition;
  moved->FUpperExpToken = &T;
  auto truth = std::make_unique<TVDBExprToken>();
  truth->FTokenType = etCONST;
  truth->FTokenLiteral = "TRUE";
  SetType(*truth, dtBoolean, 2);
  truth->SetValueAs<Word>(1);
  truth->FLine = T.FLine;
  truth->FColumn = T.FColumn;
  truth->FUpperExpToken = &T;
  TVDBExprToken* left = moved.release();
  for (TVDBExprToken* child : {left->FLeftExpToken, left->FRightExpToken})
    if (child != nullptr) child->FUpperExpToken = left;
  for (Integer i = 0; i < left->ArgumentCount(); ++i)
    if (TVDBExprToken* a = left->GetArgumentExpToken(i)) a->FUpperExpToken = left;

  core::TVDBObjectList& args = T.ArgumentExpTokens();
  while (args.Count() > 0) args.Extract(args.Count() - 1);
  T.FTokenType = etBINARY;
  T.FTokenOperator = eoEQ;
  T.FTokenLiteral = "=";
  T.FFieldName.clear();
  T.FSourceAlias.clear();
  T.FDataSource = nullptr;
  T.FIsParameter = false;
  T.FIsNull = false;
  T.FParamExpToken = nullptr;
  T.FFunctionDefinition = nullptr;
  SetType(T, dtBoolean, 2);
  T.FLeftExpToken = left;
  T.FRightExpToken = truth.release();
}

void TVDBExprVerifier::SetParameterType(TVDBExprToken* T, Byte DataType, Integer DataSize) {
  if (!FSetupParameters || !IsUntypedParameter(T)) return;
  SetType(*T, DataType, DataSize);
}

void TVDBExprVerifier::VerifyToken(TVDBExprToken& T, TVDBExprToken* Parent) {
  T.FUpperExpToken = Parent;
  switch (T.FTokenType) {
    case etUNARY: {
      if (T.FLeftExpToken == nullptr) return;
      VerifyToken(*T.FLeftExpToken, &T);
      CheckUnaryTypes(T);
      const TVDBExprToken& operand = *T.FLeftExpToken;
      if (T.FTokenOperator == eoNOT) SetType(T, dtBoolean, 2);
      else SetType(T, operand.FDataType, operand.DataSize(), operand.FSubType, operand.FDataDecimals);
      return;
    }
    case etBINARY:
      VerifyBinary(T);
      return;
    case etEXTBINARY:
      VerifyExtendedBinary(T);
      return;
    case etFIELD:
      if (T.FFieldName != "*" && FOnVerifyField) {
        if (!FOnVerifyField(T)) ExpectedTokenTypesError(T, {etFIELD});
        TransformBoolean(T);
      }
      return;
    case etCONST:
      TransformBoolean(T);
      return;
    case etFUNC:
      VerifyFunction(T);
      return;
    default:
      return;
  }
}

void TVDBExprVerifier::VerifyBinary(TVDBExprToken& T) {
  if (T.FLeftExpToken == nullptr || T.FRightExpToken == nullptr) return;
  VerifyToken(*T.FLeftExpToken, &T);
  VerifyToken(*T.FRightExpToken, &T);
  TVDBExprToken& l = *T.FLeftExpToken;
  TVDBExprToken& r = *T.FRightExpToken;
  VerifyDateTimeLiteral(l, r);
  VerifyDateTimeLiteral(r, l);
  CheckBinaryTypes(T.FTokenOperator, l, r, FAllowUnknownTypes, FSetupParameters);
  const TVDBExprOperator op = T.FTokenOperator;
  const Byte type = BinaryResultType(op, l.FDataType, r.FDataType);
  Byte sub = 0;
  if (op == eoADD && (l.FDataType == dtBlob || (l.FDataType == dtString && r.FDataType == dtBlob))) {
    sub = sdtMemo;
  } else if ((op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV) && kNumeric.Contains(l.FDataType) &&
             kNumeric.Contains(r.FDataType) && (l.FSubType == sdtMoney || r.FSubType == sdtMoney)) {
    sub = sdtMoney;
  }
  const bool textual = [](const TVDBExprToken& X) { return X.FDataType == dtString || X.FDataType == dtBlob; }(l) &&
                       (r.FDataType == dtString || r.FDataType == dtBlob);
  if (op == eoADD && textual) {
    SetType(T, type, l.DataSize() + r.DataSize() - 1, sub);
    return;
  }
  Integer size = SizeOfType(type);
  Byte decimals = 0;
  if (type == dtString) size = std::max(l.DataSize(), r.DataSize());
  if (type == dtBCD) decimals = std::max(l.FDataDecimals, r.FDataDecimals);
  SetType(T, type, size, sub, decimals);
}

void TVDBExprVerifier::VerifyExtendedBinary(TVDBExprToken& T) {
  auto verify = [&](Integer I) -> TVDBExprToken* {
    TVDBExprToken* a = T.GetArgumentExpToken(I);
    if (a != nullptr) VerifyToken(*a, &T);
    return a;
  };
  TVDBExprToken* value = verify(0);
  switch (T.FTokenOperator) {
    case eoLIKE:
    case eoNOTLIKE: {
      TVDBExprToken* pattern = verify(1);
      TVDBExprToken* escape = verify(2);
      if (FSetupParameters && value != nullptr && pattern != nullptr) CheckBinaryParamTypes(*value, *pattern);
      for (TVDBExprToken* a : {value, pattern, escape})
        if (a != nullptr) CheckStringTypes(*a);
      break;
    }
    case eoBETWEEN:
    case eoNOTBETWEEN:
    case eoIN:
    case eoNOTIN:
    case eoSUBIN:
    case eoNOTSUBIN:
      for (Integer i = 1; i < T.ArgumentCount(); ++i) {
        TVDBExprToken* a = verify(i);
        if (a == nullptr || value == nullptr) continue;
        VerifyDateTimeLiteral(*value, *a);
        VerifyDateTimeLiteral(*a, *value);
        CheckBinaryTypes(eoEQ, *value, *a, FAllowUnknownTypes, FSetupParameters);
      }
      break;
    default:
      break;
  }
  SetType(T, dtBoolean, 2);
}

void TVDBExprVerifier::VerifyResultArguments(TVDBExprToken& Target, TVDBExprToken& Holder, Integer First,
                                             const AnsiString& Name) {
  const Integer count = Holder.ArgumentCount();
  bool anyValue = false;
  for (Integer i = First; i < count; ++i) {
    const TVDBExprToken* a = Holder.GetArgumentExpToken(i);
    if (a != nullptr && !IsNullConstant(*a)) anyValue = true;
  }
  if (!anyValue) {
    const TVDBExprToken* at = Holder.GetArgumentExpToken(First);
    GeneralError(at != nullptr ? *at : Target,
                 "At least one of the " + Name + " expression arguments must be a non-NULL value");
  }
  for (Integer i = First; i + 1 < count; ++i) {
    TVDBExprToken* a = Holder.GetArgumentExpToken(i);
    TVDBExprToken* b = Holder.GetArgumentExpToken(i + 1);
    if (a == nullptr || b == nullptr) continue;
    VerifyDateTimeLiteral(*a, *b);
    VerifyDateTimeLiteral(*b, *a);
    CheckArgumentTypes(*a, *b, true, FSetupParameters);
  }
  if (const TVDBExprToken* a = Holder.GetArgumentExpToken(First)) TakeAttributes(Target, *a);
  for (Integer i = First + 1; i < count; ++i) {
    const TVDBExprToken* a = Holder.GetArgumentExpToken(i);
    if (a != nullptr && (a->DataSize() > Target.DataSize() || a->FDataDecimals > Target.FDataDecimals))
      TakeAttributes(Target, *a);
  }
  TransformBoolean(Target);
}

void TVDBExprVerifier::VerifyFunction(TVDBExprToken& T) {
  for (Integer i = 0; i < T.ArgumentCount(); ++i) {
    TVDBExprToken* a = T.GetArgumentExpToken(i);
    if (a == nullptr) continue;
    if (a->FTokenType == etFUNC && (a->FTokenOperator == eoCASEOPTION || a->FTokenOperator == eoCASERESULT)) {
      a->FUpperExpToken = &T;
      for (Integer j = 0; j < a->ArgumentCount(); ++j)
        if (TVDBExprToken* b = a->GetArgumentExpToken(j)) VerifyToken(*b, a);
    } else {
      VerifyToken(*a, &T);
    }
  }
  TVDBExprToken* a0 = T.GetArgumentExpToken(0);
  TVDBExprToken* a1 = T.GetArgumentExpToken(1);
  TVDBExprToken* a2 = T.GetArgumentExpToken(2);
  auto check = [&](void (TVDBExprVerifier::*Check)(const TVDBExprToken&), std::initializer_list<TVDBExprToken*> Tokens) {
    for (TVDBExprToken* t : Tokens)
      if (t != nullptr) (this->*Check)(*t);
  };
  auto strings = [&](std::initializer_list<TVDBExprToken*> Tokens) {
    for (TVDBExprToken* t : Tokens) SetParameterType(t, dtString, 512);
    check(&TVDBExprVerifier::CheckStringTypes, Tokens);
  };
  auto sumLike = [&](bool KeepSubType) {
    if (a0 == nullptr || a0->FDataType == dtNone) return SetType(T, dtFloat, 8);
    if (a0->FDataType == dtSmallInt || a0->FDataType == dtWord) return SetType(T, dtInteger, 4);
    if (a0->FDataType == dtInteger) return SetType(T, dtLargeInt, 8);
    SetType(T, a0->FDataType, a0->DataSize(), KeepSubType ? a0->FSubType : 0, a0->FDataDecimals);
  };
  switch (T.FTokenOperator) {
    case eoSUM:
    case eoRUNSUM:
      check(&TVDBExprVerifier::CheckNumericTypes, {a0});
      sumLike(true);
      break;
    case eoAVG:
      check(&TVDBExprVerifier::CheckNumericDateTimeTypes, {a0});
      sumLike(true);
      break;
    case eoCOUNT:
      SetType(T, dtInteger, 4);
      break;
    case eoMIN:
    case eoMAX:
      check(&TVDBExprVerifier::CheckStringNumericDateTimeTypes, {a0});
      if (a0 == nullptr || a0->FDataType == dtNone) SetType(T, dtFloat, 8);
      else SetType(T, a0->FDataType, a0->DataSize(), a0->FSubType == sdtAutoInc ? 0 : a0->FSubType, a0->FDataDecimals);
      break;
    case eoSTDDEV:
      check(&TVDBExprVerifier::CheckNumericTypes, {a0});
      SetType(T, dtFloat, 8);
      break;
    case eoLIST:
      check(&TVDBExprVerifier::CheckStringTypes, {a0, a1});
      T.FDataType = dtBlob;
      T.FSubType = sdtMemo;
      T.FDataDecimals = 0;
      break;
    case eoUPPER:
    case eoLOWER:
      strings({a0});
      TakeStringResult(T, a0);
      break;
    case eoSUBSTRING:
      strings({a0});
      SetParameterType(a1, dtInteger, 4);
      SetParameterType(a2, dtInteger, 4);
      check(&TVDBExprVerifier::CheckIntegerTypes, {a1, a2});
      TakeStringResult(T, a0);
      break;
    case eoREPLACE:
      strings({a0, a1, a2});
      TakeStringResult(T, a2);
      break;
    case eoPOS:
    case eoOCCURS:
      strings({a0, a1});
      SetType(T, dtInteger, 4);
      break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      strings({a0, a1});
      TakeStringResult(T, a1);
      break;
    case eoLENGTH:
      strings({a0});
      SetType(T, dtInteger, 4);
      break;
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
      strings({a0});
      SetParameterType(a1, dtInteger, 4);
      check(&TVDBExprVerifier::CheckIntegerTypes, {a1});
      TakeStringResult(T, a0);
      if (T.FTokenOperator == eoREPEAT && a0 != nullptr && a1 != nullptr && a1->FTokenType == etCONST &&
          !a1->FIsNull) {
        const Int64 n = std::max<Integer>(TypedValueToInteger(a1->FDataType, a1->Value()), 0);
        const Int64 size = static_cast<Int64>(std::max<Integer>(a0->DataSize() - 1, 0)) * n + 1;
        T.SetDataSize(static_cast<Integer>(std::min<Int64>(size, std::numeric_limits<Integer>::max())));
      }
      break;
    case eoCONCAT:
      strings({a0, a1});
      if (a0 != nullptr && a1 != nullptr) {
        const Byte sub = a0->FDataType == dtBlob || (a0->FDataType == dtString && a1->FDataType == dtBlob) ? sdtMemo : 0;
        SetType(T, BinaryResultType(eoADD, a0->FDataType, a1->FDataType), a0->DataSize() + a1->DataSize() - 1, sub);
      }
      break;
    case eoCAST:
      if (a0 != nullptr && !a0->FIsParameter && !IsNullConstant(*a0)) CheckCastTypes(*a0, T, FAllowUnknownTypes);
      VerifyDataTypeToken(T);
      TransformBoolean(T);
      break;
    case eoEXTRACTYEAR: case eoEXTRACTMONTH: case eoEXTRACTWEEK: case eoEXTRACTDAY: case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR: case eoEXTRACTHOUR: case eoEXTRACTMINUTE: case eoEXTRACTSECOND: case eoEXTRACTMSECOND:
      SetParameterType(a0, dtTimeStamp, 8);
      if (a0 != nullptr && a0->FDataType == dtString) {
        bool converted = false;
        if (IsStringConstant(*a0)) {
          for (Byte type : {dtDate, dtTime, dtTimeStamp}) {
            char buffer[514];
            if (ConvertLiteral(*a0, type, buffer)) {
              MakeDateTimeConstant(*a0, type, buffer);
              converted = true;
              break;
            }
          }
        }
        if (!converted) ExpectedTypesError(*a0, kDateTimes, kNoSub);
      }
      check(&TVDBExprVerifier::CheckDateTimeTypes, {a0});
      SetType(T, dtInteger, 4);
      break;
    case eoMSECSYEARS: case eoMSECSDAYS: case eoMSECSHOURS: case eoMSECSMINS: case eoMSECSSECS: case eoMSECSMSECS:
      SetParameterType(a0, dtLargeInt, 8);
      check(&TVDBExprVerifier::CheckNumericTypes, {a0});
      SetType(T, dtInteger, 4);
      break;
    case eoABS:
    case eoROUND:
    case eoTRUNCATE:
      SetParameterType(a0, dtFloat, 8);
      SetParameterType(a1, dtInteger, 4);
      check(&TVDBExprVerifier::CheckNumericTypes, {a0});
      if (T.FTokenOperator != eoABS) check(&TVDBExprVerifier::CheckIntegerTypes, {a1});
      if (a0 != nullptr) TakeAttributes(T, *a0);
      break;
    case eoMOD:
      check(&TVDBExprVerifier::CheckIntegerTypes, {a0, a1});
      if (a0 != nullptr && a1 != nullptr) {
        CheckBinaryTypes(eoMOD, *a0, *a1, FAllowUnknownTypes, FSetupParameters);
        const Byte type = BinaryResultType(eoMOD, a0->FDataType, a1->FDataType);
        SetType(T, type, SizeOfType(type));
      }
      break;
    case eoACOS: case eoASIN: case eoATAN: case eoCOS: case eoCOT: case eoDEGREES: case eoEXP: case eoLOG:
    case eoLOG10: case eoRADIANS: case eoSIN: case eoSQRT: case eoTAN: case eoATAN2: case eoPOWER:
      SetParameterType(a0, dtFloat, 8);
      SetParameterType(a1, dtFloat, 8);
      check(&TVDBExprVerifier::CheckNumericTypes, {a0, a1});
      SetType(T, dtFloat, 8);
      break;
    case eoCEILING:
    case eoFLOOR:
      SetParameterType(a0, dtFloat, 8);
      check(&TVDBExprVerifier::CheckNumericTypes, {a0});
      SetType(T, dtLargeInt, 8);
      break;
    case eoPI:
      SetType(T, dtFloat, 8);
      break;
    case eoRAND:
      SetParameterType(a0, dtInteger, 4);
      check(&TVDBExprVerifier::CheckIntegerTypes, {a0});
      SetType(T, dtFloat, 8);
      break;
    case eoSIGN:
      SetParameterType(a0, dtFloat, 8);
      check(&TVDBExprVerifier::CheckNumericTypes, {a0});
      SetType(T, dtInteger, 4);
      break;
    case eoIF:
      check(&TVDBExprVerifier::CheckBooleanTypes, {a0});
      VerifyResultArguments(T, T, 1, "IF");
      break;
    case eoIFNULL:
      VerifyResultArguments(T, T, 1, "IFNULL");
      break;
    case eoNULLIF:
      VerifyResultArguments(T, T, 0, "NULLIF");
      if (T.ArgumentCount() == 2) {
        // The evaluator's work token for the comparison of the two values.
        auto work = std::make_unique<TVDBExprToken>();
        work->FTokenType = etCONST;
        SetType(*work, dtBoolean, 2);
        work->FUpperExpToken = &T;
        T.AddArgumentExpToken(work.release());
      }
      break;
    case eoCOALESCE:
      VerifyResultArguments(T, T, 0, "COALESCE");
      break;
    case eoCASE:
      if (a0 != nullptr)
        for (Integer j = 0; j < a0->ArgumentCount(); ++j)
          if (const TVDBExprToken* c = a0->GetArgumentExpToken(j)) CheckBooleanTypes(*c);
      if (a1 != nullptr) VerifyResultArguments(T, *a1, 0, "CASE..THEN");
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      strings({a0, a1});
      if (a1 != nullptr) CheckFieldTokenType(*a1);
      if (T.FTokenOperator == eoTEXTSEARCH) {
        SetType(T, dtBoolean, 2);
        TransformBoolean(T);
      } else {
        SetType(T, dtInteger, 4);
      }
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      strings({a0});
      if (a0 != nullptr) CheckConstantTokenType(*a0);
      SetType(T, dtInteger, 4);
      break;
    case eoCUSTOMFUNC:
      TransformBoolean(T);
      break;
    default:
      break;
  }
}

}  // namespace vdb::expressions
