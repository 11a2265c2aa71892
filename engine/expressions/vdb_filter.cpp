// The filter object: its record set, built from the cached record sets of
// the tree's tokens, and the re-binding of its parameter constants.
//
// Assumes a prepared tree (vdb_expr_filter_prepare.h) whose tokens the
// cursor's optimiser has given their levels. A condition is answered from an
// index only when the index gives exactly what evaluating it would: a
// constant that has no exact form in the column's type, a constant of
// another type, or a shape the key ranges do not cover is answered by
// reading the records instead. Every token bitmap takes the bit count of the
// filter bitmap.
#include "engine/expressions/vdb_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_locale_string_list.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/expressions/vdb_expr_cast.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/expressions/vdb_expr_verifier.h"

namespace vdb::expressions {

using core::TVDBSparseBitmap;

namespace {

// Bytes of a key buffer (the longest key of an index).
constexpr std::size_t KeyBufferSize = core::MaxIndexKeySize;
using TKeyBuffer = std::array<Byte, KeyBufferSize>;

bool IsComparison(TVDBExprOperator Op) { return Op >= eoEQ && Op <= eoLE; }

// The column of a condition's left side: the column itself or, for a
// case-insensitive condition, the column inside UPPER or LOWER.
const TVDBExprToken* ConditionColumn(const TVDBExprToken* Left, bool CaseInsensitive) {
  if (Left == nullptr) return nullptr;
  if (Left->FTokenType == etFIELD) return Left;
  if (CaseInsensitive && TVDBExprVerifier::IsUpperLowerOfField(*Left)) return Left->GetArgumentExpToken(0);
  return nullptr;
}

// Whether an index answers "Column op Constant" as evaluation does: a
// constant (or NULL) of the column's own type, never one the preparation
// kept in another type because it has no exact form in the column's.
bool KeyableConstant(const TVDBExprToken* Constant, const TVDBExprToken& Column) {
  if (Constant == nullptr) return true;
  if (Constant->FTokenType != etCONST || Constant->FInvalidValue) return false;
  return Constant->FIsNull || Constant->FDataType == Column.FDataType;
}

// NULL bounds: only "exactly one NULL bound of a non-string column" (no
// record) has a key-range answer.
bool BetweenKeyable(const TVDBExprToken& Lower, const TVDBExprToken& Upper, const TVDBExprToken& Column) {
  if (!Lower.FIsNull && !Upper.FIsNull) return true;
  return Column.FDataType != core::dtString && Lower.FIsNull != Upper.FIsNull;
}

bool BooleanTrue(const TVDBExprToken& Token) {
  return !Token.FIsNull && Token.FDataType == core::dtBoolean && Token.ValueAs<Word>() != 0;
}

// Selects an index slot for one build and puts the cursor's slot back.
class TIndexSlot {
 public:
  explicit TIndexSlot(TVDBFilterCursor& Cursor) : FCursor(Cursor), FSaved(Cursor.FilterIndexPos()) {}
  ~TIndexSlot() {
    try {
      FCursor.SetFilterIndexPos(FSaved);
    } catch (...) {
    }
  }
  TIndexSlot(const TIndexSlot&) = delete;
  TIndexSlot& operator=(const TIndexSlot&) = delete;

 private:
  TVDBFilterCursor& FCursor;
  Byte FSaved;
};

// A token's record set while the records or an index fill it: one that an
// error leaves half-built goes with the error, so that the next build
// starts it again rather than take it for the answer.
class TBitmapBuild {
 public:
  explicit TBitmapBuild(TVDBExprToken& Token) : FToken(Token) {}
  ~TBitmapBuild() {
    if (!FBuilt) FToken.FreeBitmap();
  }
  TBitmapBuild(const TBitmapBuild&) = delete;
  TBitmapBuild& operator=(const TBitmapBuild&) = delete;
  void Built() { FBuilt = true; }

 private:
  TVDBExprToken& FToken;
  bool FBuilt = false;
};

}  // namespace

// --- Life ---------------------------------------------------------------------------

TVDBFilter::TVDBFilter(TVDBFilterCursor* Owner, const AnsiString& Expression, TVDBExprToken* NextToken,
                       bool FreeTokens, bool UseExisting, bool CalculateCosts, TVDBFilterEvent FilterHandler)
    : FCursor(Owner), FFilterBitmap(std::make_unique<TVDBSparseBitmap>(false, true, 0)) {
  if (FilterHandler) {
    FOnFilter = std::move(FilterHandler);
    FIsCallbackFilter = true;
  } else {
    FFilterExpr = Expression;
    FFilterTokens = NextToken;
    FFreeFilterTokens = FreeTokens;
    FCosts = CalculateCosts;
  }
  FUseExistingBitmaps = UseExisting;
}

TVDBFilter::~TVDBFilter() {
  if (FCursor != nullptr) FCursor->RemoveFilterHandle(this);
  if (FFreeFilterTokens) FreeExpression(FFilterTokens);
  FIsActive = false;
  FOptimizeLevel = olNone;
}

void TVDBFilter::SetOptimizeLevel() {
  if (FIsCallbackFilter || FFilterTokens == nullptr) return;
  FOptimizeLevel = FCursor->GetExpressionOptimizeLevel(FFilterTokens, FCosts);
  FRewritten = FCursor->RewriteExpression(FFilterTokens, FCosts);
  if (FRewritten) FOptimizeLevel = FCursor->GetExpressionOptimizeLevel(FFilterTokens, FCosts);
}

// --- The filter's record set ----------------------------------------------------------

void TVDBFilter::Update(TVDBExprOperator UpperOperator) {
  if (FIsCallbackFilter) {
    FOptimizeLevel = olNone;
    FCursor->EvaluateBitmapRecords(*FFilterBitmap, nullptr, &FOnFilter, UpperOperator);
    return;
  }
  if (FFilterTokens == nullptr) {
    // No condition: every record in use passes.
    if (UpperOperator != eoAND) SetAllActiveBits(*FFilterBitmap);
    return;
  }
  if (UpperOperator == eoAND) {
    BuildTokenBitmap(*FFilterTokens, FFilterBitmap.get());
    FFilterBitmap->AndBits(*FFilterTokens->Bitmap());
  } else {
    BuildTokenBitmap(*FFilterTokens, nullptr);
    FFilterBitmap->Assign(*FFilterTokens->Bitmap());
  }
}

void TVDBFilter::Reset() {
  if (FIsCallbackFilter) return;
  ResetToken(FFilterTokens, nullptr, true, TVDBEvaluateFieldEvent{}, 0);
}

bool TVDBFilter::VerifyRecord(Integer RecordToVerify, const Byte* RecordBuffer) {
  FFilterBitmap->SetBitCount(FCursor->FilterRecordsUsed());
  FFilterBitmap->SetBit(RecordToVerify);
  return FCursor->TestBitmapRecord(RecordBuffer, RecordToVerify, FIsCallbackFilter ? &FOnFilter : nullptr,
                                   FIsCallbackFilter ? nullptr : FFilterTokens, *FFilterBitmap);
}

TVDBSparseBitmap& TVDBFilter::TokenBitmap(TVDBExprToken& Token, bool& IsNew) {
  IsNew = Token.CheckBitmap();
  TVDBSparseBitmap& bitmap = *Token.Bitmap();
  if (IsNew) bitmap.SetBitCount(FFilterBitmap->BitCount());
  return bitmap;
}

void TVDBFilter::SetAllActiveBits(TVDBSparseBitmap& Bitmap) {
  Bitmap.SetBits();
  FCursor->ClearDeletedRecordBits(Bitmap);
}

// The result tells whether the token's bitmap was computed now (new, or
// rebuilt for the given candidates), so that the tokens above it combine
// their operands again.
bool TVDBFilter::BuildTokenBitmap(TVDBExprToken& Token, const TVDBSparseBitmap* Input) {
  if (!ExpressionContainsField(&Token)) return BuildConstantBitmap(Token, Input);
  if (Token.FOptimizeLevel == olNone) return BuildScannedBitmap(Token, Input, true);
  return BuildOptimizedBitmap(Token, Input);
}

bool TVDBFilter::BuildConstantBitmap(TVDBExprToken& Token, const TVDBSparseBitmap* Input) {
  bool isNew = false;
  TVDBSparseBitmap& bitmap = TokenBitmap(Token, isNew);
  if (!isNew && Input == nullptr && !WasPartial(Token)) return false;
  MarkPartial(Token, Input != nullptr);
  bitmap.SetBitCount(FFilterBitmap->BitCount());
  EvaluateExpression(Token, nullptr, FCursor->FilterLocaleID(), TVDBEvaluateFieldEvent{});
  if (Token.FIsNull || Token.ValueAs<Word>() == 0) {
    bitmap.ClearBits();
  } else if (Input != nullptr) {
    bitmap.Assign(*Input);
  } else {
    SetAllActiveBits(bitmap);
  }
  return true;
}

// UseInput false: every physical record is read, so that the bitmap holds
// the whole answer and can be cached like an index answer.
bool TVDBFilter::BuildScannedBitmap(TVDBExprToken& Token, const TVDBSparseBitmap* Input, bool UseInput) {
  bool isNew = false;
  TVDBSparseBitmap& bitmap = TokenBitmap(Token, isNew);
  if (!UseInput) Input = nullptr;
  if (!isNew && Input == nullptr && !WasPartial(Token)) return false;
  TBitmapBuild build(Token);
  if (Input != nullptr) {
    bitmap.Assign(*Input);
    bitmap.SetBitCount(FFilterBitmap->BitCount());
    FCursor->EvaluateBitmapRecords(bitmap, &Token, nullptr, eoAND);
  } else {
    bitmap.SetBitCount(FFilterBitmap->BitCount());
    FCursor->EvaluateBitmapRecords(bitmap, &Token, nullptr, eoNOTDEFINED);
  }
  MarkPartial(Token, Input != nullptr);
  build.Built();
  return true;
}

void TVDBFilter::MarkPartial(const TVDBExprToken& Token, bool Partial) {
  if (Partial) {
    FPartialBitmaps.insert(&Token);
  } else {
    FPartialBitmaps.erase(&Token);
  }
}

bool TVDBFilter::BuildOptimizedBitmap(TVDBExprToken& Token, const TVDBSparseBitmap* Input) {
  TVDBExprToken* left = Token.FLeftExpToken;
  TVDBExprToken* right = Token.FRightExpToken;
  if (Token.FTokenType == etUNARY && Token.FTokenOperator == eoNOT && left != nullptr) {
    const bool built = BuildTokenBitmap(*left, nullptr);
    bool isNew = false;
    TVDBSparseBitmap& bitmap = TokenBitmap(Token, isNew);
    if (!built && !isNew) return false;
    bitmap.Assign(*left->Bitmap());
    bitmap.NotBits();
    FCursor->ClearDeletedRecordBits(bitmap);
    return true;
  }
  if (Token.FTokenType == etBINARY && (Token.FTokenOperator == eoAND || Token.FTokenOperator == eoOR) &&
      left != nullptr && right != nullptr) {
    const bool isAnd = Token.FTokenOperator == eoAND;
    const bool a = BuildTokenBitmap(*left, Input);
    const bool b = BuildTokenBitmap(*right, isAnd ? left->Bitmap() : nullptr);
    bool isNew = false;
    TVDBSparseBitmap& bitmap = TokenBitmap(Token, isNew);
    if (!a && !b && !isNew) return false;
    bitmap.Assign(*left->Bitmap());
    if (isAnd) {
      bitmap.AndBits(*right->Bitmap());
    } else {
      bitmap.OrBits(*right->Bitmap());
    }
    return true;
  }
  if (Token.Bitmap() != nullptr) return false;
  {
    bool isNew = false;
    TVDBSparseBitmap& bitmap = TokenBitmap(Token, isNew);
    bitmap.ClearBits();
    TBitmapBuild build(Token);
    if (BuildColumnBitmap(Token, bitmap)) {
      build.Built();
      return true;
    }
  }
  // No index answers this shape: the records give the answer.
  return BuildScannedBitmap(Token, Input, false);
}

bool TVDBFilter::SelectIndexFor(TVDBExprToken& Token, const TVDBExprToken& Column) {
  if (Token.FOptimizeNumber >= 0) {
    FCursor->SetFilterIndexPos(static_cast<Byte>(Token.FOptimizeNumber));
    return true;
  }
  if (!FCursor->ChangeToIndexForFields(Column.FFieldNumber, Token.FCaseInsensitive, false)) return false;
  Token.FOptimizeNumber = FCursor->FilterIndexPos();
  return true;
}

bool TVDBFilter::BuildColumnBitmap(TVDBExprToken& Token, TVDBSparseBitmap& Bitmap) {
  TVDBExprToken* left = Token.FLeftExpToken;
  TVDBExprToken* right = Token.FRightExpToken;
  TIndexSlot slot(*FCursor);
  if (Token.FTokenType == etBINARY && IsComparison(Token.FTokenOperator) && left != nullptr &&
      TVDBExprVerifier::IsTextSearchToken(*left)) {
    // TEXTSEARCH(words IN column) = TRUE over the full-text index.
    const TVDBExprToken* words = left->GetArgumentExpToken(0);
    const TVDBExprToken* column = left->GetArgumentExpToken(1);
    if (Token.FTokenOperator != eoEQ || right == nullptr || right->FTokenType != etCONST || !BooleanTrue(*right) ||
        words == nullptr || words->FTokenType != etCONST || column == nullptr || column->FTokenType != etFIELD)
      return false;
    FCursor->SetFilterIndexPos(core::TextIndexPos);
    BuildTextSearchBitmap(Bitmap, column->FFieldNumber, column->FFieldName,
                          words->FIsNull ? AnsiString() : AnsiString(TokenText(*words), TokenTextLength(*words)));
    return true;
  }
  if ((Token.FTokenType == etBINARY && IsComparison(Token.FTokenOperator)) || Token.FTokenType == etCOMPARE) {
    const TVDBExprToken* column = ConditionColumn(left, Token.FCaseInsensitive);
    if (column == nullptr || !KeyableConstant(right, *column)) return false;
    if (Token.FTokenType == etCOMPARE && Token.FTokenOperator != eoEQ && Token.FTokenOperator != eoNE) return false;
    if (!SelectIndexFor(Token, *column)) return false;
    const Integer partial = Token.FTokenType == etCOMPARE ? Token.FPartialLength : 0;
    BuildOperatorBitmap(Bitmap, Token.FTokenOperator, partial, right, *column);
    return true;
  }
  if (Token.FTokenType != etEXTBINARY) return false;
  const TVDBExprToken* column = ConditionColumn(Token.GetArgumentExpToken(0), Token.FCaseInsensitive);
  if (column == nullptr) return false;
  for (Integer i = 1; i < Token.ArgumentCount(); ++i)
    if (!KeyableConstant(Token.GetArgumentExpToken(i), *column) || Token.GetArgumentExpToken(i) == nullptr)
      return false;
  switch (Token.FTokenOperator) {
    case eoIN:
    case eoNOTIN: {
      if (Token.ArgumentCount() < 2 || !SelectIndexFor(Token, *column)) return false;
      const bool in = Token.FTokenOperator == eoIN;
      for (Integer i = 1; i < Token.ArgumentCount(); ++i) {
        TVDBExprToken& element = *Token.GetArgumentExpToken(i);
        bool isNew = false;
        TVDBSparseBitmap& elementBitmap = TokenBitmap(element, isNew);
        if (isNew) {
          TBitmapBuild build(element);
          BuildOperatorBitmap(elementBitmap, in ? eoEQ : eoNE, 0, &element, *column);
          build.Built();
        }
        if (i == 1) {
          Bitmap.Assign(elementBitmap);
        } else if (in) {
          Bitmap.OrBits(elementBitmap);
        } else {
          Bitmap.AndBits(elementBitmap);
        }
      }
      return true;
    }
    case eoBETWEEN:
    case eoNOTBETWEEN:
      if (Token.ArgumentCount() != 3) return false;
      if (!BetweenKeyable(*Token.GetArgumentExpToken(1), *Token.GetArgumentExpToken(2), *column)) return false;
      if (!SelectIndexFor(Token, *column)) return false;
      BuildBetweenBitmap(Bitmap, Token.FTokenOperator, Token.GetArgumentExpToken(2), Token.GetArgumentExpToken(1),
                         *column);
      return true;
    default:
      return false;
  }
}

// --- Key ranges ---------------------------------------------------------------------------

void TVDBFilter::SetRangeBits(Byte* LowerKey, Byte* UpperKey, TVDBExprOperator Operator,
                              const TVDBExprToken& Column, bool NullConstant, bool KeepNulls, Word PartialLength,
                              TVDBSparseBitmap& Bitmap) {
  FCursor->BuildOperatorRangeKeys(Operator, Column.FDataType, KeepNulls, NullConstant, UpperKey, LowerKey,
                                  PartialLength, FCursor->FilterFieldKeySize(Column.FFieldNumber));
  FCursor->SetIndexRangeBits(LowerKey, UpperKey, Bitmap);
}

void TVDBFilter::BuildOperatorBitmap(TVDBSparseBitmap& Bitmap, TVDBExprOperator Operator, Integer PartialLength,
                                     const TVDBExprToken* Constant, const TVDBExprToken& Column) {
  Bitmap.SetBitCount(FFilterBitmap->BitCount());
  Bitmap.ClearBits();
  const bool isString = Column.FDataType == core::dtString;
  const bool nullConstant = Constant == nullptr || Constant->FIsNull;
  // Nothing is below NULL, and no value of a non-string column above it.
  if (nullConstant && (Operator == eoLT || (!isString && Operator == eoGT))) return;
  TKeyBuffer lower{};
  TKeyBuffer upper{};
  const bool null = FCursor->EncodeConstantKey(Column, Constant, lower.data());
  const Word partial = static_cast<Word>(std::clamp<Integer>(PartialLength, 0, 0xFFFF));
  if (Operator == eoNE && !null && partial > 0) {
    SetRangeBits(lower.data(), upper.data(), eoEQ, Column, false, false, partial, Bitmap);
    Bitmap.NotBits();
    FCursor->ClearDeletedRecordBits(Bitmap);
  } else if (Operator == eoNE && !null) {
    // Below the value (NULL keys among them) and above it.
    TKeyBuffer lowerAbove = lower;
    TKeyBuffer upperAbove{};
    SetRangeBits(lower.data(), upper.data(), eoLT, Column, false, true, 0, Bitmap);
    SetRangeBits(lowerAbove.data(), upperAbove.data(), eoGT, Column, false, true, 0, Bitmap);
  } else {
    SetRangeBits(lower.data(), upper.data(), Operator, Column, null, false, partial, Bitmap);
  }
}

void TVDBFilter::BuildBetweenBitmap(TVDBSparseBitmap& Bitmap, TVDBExprOperator Operator,
                                    const TVDBExprToken* UpperConstant, const TVDBExprToken* LowerConstant,
                                    const TVDBExprToken& Column) {
  Bitmap.SetBitCount(FFilterBitmap->BitCount());
  Bitmap.ClearBits();
  const bool lowerNull = LowerConstant == nullptr || LowerConstant->FIsNull;
  const bool upperNull = UpperConstant == nullptr || UpperConstant->FIsNull;
  if (Column.FDataType != core::dtString && lowerNull != upperNull) return;
  TKeyBuffer lower{};
  TKeyBuffer upper{};
  FCursor->EncodeConstantKey(Column, LowerConstant, lower.data());
  FCursor->EncodeConstantKey(Column, UpperConstant, upper.data());
  if (Operator == eoNOTBETWEEN) {
    // Below the lower bound (NULL keys among them) and above the upper one.
    TKeyBuffer belowUpper{};
    TKeyBuffer aboveUpper{};
    SetRangeBits(lower.data(), belowUpper.data(), eoLT, Column, false, true, 0, Bitmap);
    SetRangeBits(upper.data(), aboveUpper.data(), eoGT, Column, false, true, 0, Bitmap);
    return;
  }
  SetRangeBits(lower.data(), upper.data(), eoBETWEEN, Column, false, false, 0, Bitmap);
}

void TVDBFilter::BuildTextSearchBitmap(TVDBSparseBitmap& Bitmap, Word FieldNum, const AnsiString& FieldName,
                                       const AnsiString& SearchText) {
  Bitmap.SetBitCount(FFilterBitmap->BitCount());
  Bitmap.ClearBits();
  core::TVDBLocaleStringList words;
  words.SetLocaleID(FCursor->FilterLocaleID());
  FCursor->FilterSearchWords(FieldName, SearchText.data(), static_cast<Integer>(SearchText.size()), words);
  TVDBSparseBitmap wordBitmap(false, true, 0);
  bool used = false;
  for (int i = 0; i < words.Count(); ++i) {
    AnsiString word = words.Strings(i);
    // As a value is searched: a word ending in "*" is a prefix (never a stop
    // word), and stop words are left out.
    const bool prefix = !word.empty() && word.back() == '*';
    if (prefix) {
      word.pop_back();
    } else if (FCursor->FilterIsStopWord(word)) {
      continue;
    }
    core::LocaleUpperCase(FCursor->FilterLocaleID(), word);
    TKeyBuffer lower{};
    TKeyBuffer upper{};
    FCursor->BuildTextWordRangeKeys(FieldNum, word, prefix, lower.data(), upper.data());
    wordBitmap.SetBitCount(Bitmap.BitCount());
    wordBitmap.ClearBits();
    FCursor->SetIndexRangeBits(lower.data(), upper.data(), wordBitmap);
    if (used) {
      Bitmap.AndBits(wordBitmap);
    } else {
      Bitmap.Assign(wordBitmap);
    }
    used = true;
  }
  // A search without a word to look for passes every record, as evaluating
  // TEXTSEARCH does.
  if (!used) SetAllActiveBits(Bitmap);
}

// --- Re-binding ------------------------------------------------------------------------------

bool TVDBFilter::ResetFilterExpression(const Byte* /*RecordBuffer*/,
                                       const TVDBEvaluateFieldEvent& FieldEvaluationHandler, Integer LocaleID,
                                       bool ForceReset) {
  if (FIsCallbackFilter) return ForceReset;
  return ResetToken(FFilterTokens, nullptr, ForceReset, FieldEvaluationHandler, LocaleID) || ForceReset;
}

bool TVDBFilter::ResetToken(TVDBExprToken* Token, const TVDBExprToken* Reference, bool Force,
                            const TVDBEvaluateFieldEvent& Handler, Integer LocaleID) {
  if (Token == nullptr) return false;
  bool changed = false;
  switch (Token->FTokenType) {
    case etUNARY:
      changed = ResetToken(Token->FLeftExpToken, nullptr, Force, Handler, LocaleID);
      break;
    case etBINARY: {
      const bool left = ResetToken(Token->FLeftExpToken, Token->FRightExpToken, Force, Handler, LocaleID);
      const bool right = ResetToken(Token->FRightExpToken, Token->FLeftExpToken, Force || left, Handler, LocaleID);
      changed = left || right;
      break;
    }
    case etEXTBINARY:
    case etFUNC: {
      // The values of IN and BETWEEN are compared with argument 0.
      const TVDBExprToken* first = Token->FTokenType == etEXTBINARY ? Token->GetArgumentExpToken(0) : nullptr;
      for (Integer i = 0; i < Token->ArgumentCount(); ++i)
        if (ResetToken(Token->GetArgumentExpToken(i), i > 0 ? first : nullptr, Force, Handler, LocaleID))
          changed = true;
      break;
    }
    case etCONST:
      if (Token->FParamExpToken != nullptr && Handler)
        changed = RebindConstant(*Token, Reference, Force, Handler, LocaleID);
      break;
    default:
      break;
  }
  if (changed || Force) Token->FreeBitmap();
  return changed;
}

bool TVDBFilter::RebindConstant(TVDBExprToken& Constant, const TVDBExprToken* Reference, bool Force,
                                const TVDBEvaluateFieldEvent& Handler, Integer LocaleID) {
  // The new value takes the type of what the constant is compared with when
  // it converts exactly; otherwise it keeps its own type and is marked, so
  // that a value is never narrowed to the column's type (70000 for a
  // smallint column, 2.5 for an integer one).
  const TVDBExprToken& reference = Reference != nullptr && Reference->FDataType != 0 ? *Reference : Constant;
  TVDBExprTree value = EvaluateToConstant(reference, *Constant.FParamExpToken, nullptr, LocaleID, Handler);
  bool changed = Force || value->FIsNull != Constant.FIsNull;
  if (!changed && !value->FIsNull) {
    changed = value->FDataType != Constant.FDataType || value->FInvalidValue != Constant.FInvalidValue ||
              !Constant.CompareValue(value->Value(), value->DataSize());
  }
  if (changed) Constant.CopyValue(*value);
  return changed;
}

}  // namespace vdb::expressions
