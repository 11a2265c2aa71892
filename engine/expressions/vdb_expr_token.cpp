// The expression token: value buffer rule, copies, comparisons and the
// parameter hand-over. Assumes the engine exists when field names are
// compared (the comparison uses the engine's user locale).
#include "engine/expressions/vdb_expr_token.h"

#include <cstdlib>
#include <new>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_sparse_bitmap.h"
#include "engine/expressions/vdb_param_record.h"

namespace vdb::expressions {

using namespace core;

namespace {

// Strings longer than this travel to the statement layer as memos.
constexpr Integer MaxParamStringLength = 512;

bool IsMemoType(Byte DataType, Byte SubType) {
  return DataType == dtBlob && SubType == sdtMemo;
}

template <class T>
T Load(const void* P) {
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

}  // namespace

void TVDBExprToken::TFreeDeleter::operator()(void* P) const {
  std::free(P);
}

TVDBExprToken::TVDBExprToken() = default;

TVDBExprToken::~TVDBExprToken() = default;

void* TVDBExprToken::Value() {
  return const_cast<void*>(static_cast<const TVDBExprToken*>(this)->Value());
}

const void* TVDBExprToken::Value() const {
  if (!FValue && FValueBufferSize > 0) {
    void* p = std::calloc(static_cast<std::size_t>(FValueBufferSize), 1);
    if (p == nullptr) throw std::bad_alloc();
    FValue.reset(p);
  }
  return FValue.get();
}

void TVDBExprToken::ApplyBufferRule(Integer Size) {
  Integer target;
  if (Size <= 0) {
    FValue.reset();
    FValueBufferSize = 0;
    return;
  }
  if (Size <= TokenValueBufferSize) target = TokenValueBufferSize;
  else if (Size > FValueBufferSize) target = Size;
  else return;
  if (target == FValueBufferSize) return;
  if (FValue) {
    void* p = std::realloc(FValue.get(), static_cast<std::size_t>(target));
    if (p == nullptr) throw std::bad_alloc();
    (void)FValue.release();
    FValue.reset(p);
    if (target > FValueBufferSize)
      std::memset(static_cast<char*>(p) + FValueBufferSize, 0, static_cast<std::size_t>(target - FValueBufferSize));
  }
  // A buffer not yet taken reads as zeros at any size.
  FValueBufferSize = target;
}

void TVDBExprToken::SetDataSize(Integer NewValue) {
  if (NewValue == FDataSize) return;
  ApplyBufferRule(NewValue);
  FDataSize = NewValue;
}

void TVDBExprToken::SetStringValue(const AnsiString& Text) {
  FDataType = dtString;
  SetDataSize(static_cast<Integer>(Text.size()) + 1);
  char* p = ValueAsChars();
  std::memcpy(p, Text.data(), Text.size());
  p[Text.size()] = '\0';
}

void TVDBExprToken::CopyBuffer(const TVDBExprToken& Source) {
  if (&Source == this) return;
  ApplyBufferRule(Source.FValueBufferSize);
  if (Source.FValueBufferSize <= 0) return;
  if (Source.FValue) std::memcpy(Value(), Source.FValue.get(), static_cast<std::size_t>(Source.FValueBufferSize));
  else if (FValue) std::memset(FValue.get(), 0, static_cast<std::size_t>(Source.FValueBufferSize));
}

void TVDBExprToken::Copy(const TVDBExprToken& Src) {
  if (&Src == this) return;
  FTokenLiteral = Src.FTokenLiteral;
  FTokenType = Src.FTokenType;
  FTokenOperator = Src.FTokenOperator;
  FOptimizeLevel = Src.FOptimizeLevel;
  FOptimizeCount = Src.FOptimizeCount;
  FOptimizeCost = Src.FOptimizeCost;
  FLevel = Src.FLevel;
  FFieldName = Src.FFieldName;
  FFieldNumber = Src.FFieldNumber;
  FSourceAlias = Src.FSourceAlias;
  FDataSource = Src.FDataSource;
  FSourceObject = Src.FSourceObject;
  FIsParameter = Src.FIsParameter;
  CopyValue(Src);
  FPartialLength = Src.FPartialLength;
  FCaseInsensitive = Src.FCaseInsensitive;
  FDescending = Src.FDescending;
  FLeftExpToken = Src.FLeftExpToken;
  FRightExpToken = Src.FRightExpToken;
  FUpperExpToken = Src.FUpperExpToken;
  FArgumentExpTokens.Assign(Src.FArgumentExpTokens);
}

void TVDBExprToken::CopyValue(const TVDBExprToken& Src) {
  if (&Src == this) return;
  CopyBuffer(Src);
  FIsNull = Src.FIsNull;
  FInvalidValue = Src.FInvalidValue;
  FDataType = Src.FDataType;
  FSubType = Src.FSubType;
  FDataSize = Src.FDataSize;
  FDataDecimals = Src.FDataDecimals;
}

void TVDBExprToken::CopyAttributes(const TVDBExprToken& Src) {
  FIsNull = true;
  FInvalidValue = Src.FInvalidValue;
  FDataType = Src.FDataType;
  FSubType = Src.FSubType;
  FDataDecimals = Src.FDataDecimals;
  SetDataSize(FDataType == dtString || IsMemoType(FDataType, FSubType) ? 1 : 0);
  if (FValue) std::memset(FValue.get(), 0, static_cast<std::size_t>(FValueBufferSize));
}

bool TVDBExprToken::ValueBytesEqual(const TVDBExprToken& Other, Integer Count) const {
  if (Count <= 0) return true;
  if (Count > FValueBufferSize || Count > Other.FValueBufferSize) return false;
  if (!FValue && !Other.FValue) return true;
  return std::memcmp(Value(), Other.Value(), static_cast<std::size_t>(Count)) == 0;
}

bool TVDBExprToken::Compare(const TVDBExprToken& Other) const {
  if (FTokenType != Other.FTokenType || FTokenOperator != Other.FTokenOperator) return false;
  if (FPartialLength != Other.FPartialLength || FCaseInsensitive != Other.FCaseInsensitive ||
      FDescending != Other.FDescending || FDataType != Other.FDataType || FSubType != Other.FSubType ||
      FDataSize != Other.FDataSize || FDataDecimals != Other.FDataDecimals)
    return false;
  if (FFieldName != Other.FFieldName && CompareTextAnsi(FFieldName, Other.FFieldName) != 0) return false;
  if (FSourceAlias != Other.FSourceAlias && CompareTextAnsi(FSourceAlias, Other.FSourceAlias) != 0)
    return false;
  if (FTokenType == etCONST)
    return FIsNull == Other.FIsNull && ValueBytesEqual(Other, FDataSize);
  return true;
}

bool TVDBExprToken::CompareValue(const void* Buffer, Integer BufferDataSize) const {
  if (Buffer == nullptr) return false;
  const void* own = Value();
  if (own == nullptr) return false;
  switch (FDataType) {
    case dtString:
    case dtBlob:
      if (BufferDataSize != FDataSize || FDataSize > FValueBufferSize) return false;
      return FDataSize <= 0 || std::memcmp(own, Buffer, static_cast<std::size_t>(FDataSize)) == 0;
    case dtDate:
    case dtInteger:
      return Load<Integer>(own) == Load<Integer>(Buffer);
    case dtBoolean:
      return (Load<Word>(own) != 0) == (Load<Word>(Buffer) != 0);
    case dtSmallInt:
    case dtWord:
      return Load<Word>(own) == Load<Word>(Buffer);
    case dtFloat:
    case dtTimeStamp:
      return Load<double>(own) == Load<double>(Buffer);
    case dtBCD: {
      Currency a = 0;
      Currency b = 0;
      return TryBcdFieldToCurr(own, a) && TryBcdFieldToCurr(Buffer, b) && a == b;
    }
    case dtLargeInt:
      return Load<Int64>(own) == Load<Int64>(Buffer);
    default:
      return false;
  }
}

namespace {

bool ReportedAsMemo(Byte DataType, Integer DataSize) {
  return DataType == dtString && DataSize - 1 > MaxParamStringLength;
}

}  // namespace

Byte TVDBExprToken::GetParamDataType() const {
  return ReportedAsMemo(FDataType, FDataSize) ? dtBlob : FDataType;
}

Byte TVDBExprToken::GetParamSubType() const {
  return ReportedAsMemo(FDataType, FDataSize) ? sdtMemo : FSubType;
}

Integer TVDBExprToken::GetParamDataSize() const {
  if (ReportedAsMemo(FDataType, FDataSize) || FDataType == dtBlob) return ParamBlobValueSize;
  return FDataSize;
}

void TVDBExprToken::GetParamData(void* Buffer) const {
  if (ReportedAsMemo(FDataType, FDataSize) || FDataType == dtBlob) {
    if (FIsNull) {
      WriteParamBlobValue(Buffer, 0, nullptr);
      return;
    }
    Integer length = FSubType == sdtMemo ? FDataSize - 1 : FDataSize;
    if (length > FValueBufferSize) length = FValueBufferSize;
    if (length < 0) length = 0;
    void* copy = std::malloc(length > 0 ? static_cast<std::size_t>(length) : 1);
    if (copy == nullptr) throw std::bad_alloc();
    if (length > 0) std::memcpy(copy, Value(), static_cast<std::size_t>(length));
    WriteParamBlobValue(Buffer, length, copy);
    return;
  }
  if (FDataSize <= 0) return;
  const Integer n = FDataSize <= FValueBufferSize ? FDataSize : FValueBufferSize;
  if (n > 0) std::memcpy(Buffer, Value(), static_cast<std::size_t>(n));
}

bool TVDBExprToken::CheckBitmap() {
  if (FBitmap) return false;
  FBitmap = std::make_unique<TVDBSparseBitmap>(false, false);
  return true;
}

void TVDBExprToken::FreeBitmap() {
  FBitmap.reset();
}

TVDBExprToken* TVDBExprToken::GetArgumentExpToken(Integer Index) const {
  if (Index < 0 || Index >= FArgumentExpTokens.Count()) return nullptr;
  return FArgumentExpTokens.Get<TVDBExprToken>(Index);
}

void TVDBExprToken::SetArgumentExpToken(Integer Index, TVDBExprToken* NewValue) {
  if (Index < 0) return;
  if (Index >= FArgumentExpTokens.Count()) FArgumentExpTokens.SetCount(Index + 1);
  FArgumentExpTokens.SetObject(Index, NewValue);
}

}  // namespace vdb::expressions
