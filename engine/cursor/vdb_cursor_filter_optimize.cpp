// Filter optimisation: which conditions of a filter tree the cursor's
// indexes can answer, what each costs, the reordering of AND chains, the key
// ranges of the current index that answer one comparison, and the record
// sets and counts of such ranges.
//
// Everything here works on the cursor's current index (its key layout, as
// vdb_cursor_keys.cpp describes it) and the table's locale; the level and
// cost routines switch indexes without refresh and put the cursor's own
// slot back on every exit. The trees come prepared: a constant folded
// against its column has the column's type, unless it has no exact form in
// it (70000 for a smallint, 2.5 for an integer), in which case it keeps its
// own type and value. Such a constant is never narrowed into a key: its key
// is the nearest value of the column's type, and the range of a comparison
// moves to the side the constant lies on, so that an index answer holds
// exactly the records that comparing each record with the constant keeps.
// The level routines leave conditions on such constants to the record test.
//
// Ranges are built in the order of the first key field's values (NULL
// lowest) and turned round for a descending field. The next value above or
// below a key is found in its bytes, except for texts compared by a locale's
// collation, whose neighbours are taken from the index itself (the nearest
// key that compares above or below), so that a strict comparison keeps the
// collation's own order.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_slot_restore.h"
#include "engine/cursor/vdb_cursor_page_hold.h"
#include "engine/expressions/vdb_expr_cast.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/expressions/vdb_expr_verifier.h"

namespace vdb::cursor {

using core::TVDBFieldDefinition;
using core::TVDBIndexDefinition;
using core::TVDBPage;
using expressions::eoAND;
using expressions::eoBETWEEN;
using expressions::eoEQ;
using expressions::eoGE;
using expressions::eoGT;
using expressions::eoIN;
using expressions::eoLE;
using expressions::eoLT;
using expressions::eoNE;
using expressions::eoNOT;
using expressions::eoNOTBETWEEN;
using expressions::eoNOTIN;
using expressions::eoOR;
using expressions::eoTEXTSEARCH;
using expressions::etBINARY;
using expressions::etCOMPARE;
using expressions::etCONST;
using expressions::etEXTBINARY;
using expressions::etFIELD;
using expressions::etFUNC;
using expressions::etUNARY;
using expressions::olFull;
using expressions::olNone;
using expressions::olPartial;
using expressions::TVDBExprOperator;
using expressions::TVDBExprToken;
using expressions::TVDBExprVerifier;
using expressions::TVDBOptimizeLevel;

namespace {

using TKey = std::array<Byte, MaxKeyBufferSize>;

// The text index key: flag and field number, the word, the RecordID.
constexpr Integer TextKeyWordOffset = 3;
constexpr Integer TextKeyWordLength = 61;
constexpr Integer TextKeyRecordIDOffset = 64;
constexpr Integer TextKeySize = 68;

bool IsComparison(TVDBExprOperator Op) { return Op >= eoEQ && Op <= eoLE; }

bool IsConstant(const TVDBExprToken* T) { return T != nullptr && T->FTokenType == etCONST; }

bool IsAndToken(const TVDBExprToken* T) {
  return T != nullptr && T->FTokenType == etBINARY && T->FTokenOperator == eoAND;
}

// The column a condition compares: the operand itself, or the column inside
// UPPER or LOWER when the condition ignores case (UpperLower then true).
const TVDBExprToken* ConditionColumn(const TVDBExprToken* Operand, bool CaseInsensitive, bool& UpperLower) {
  UpperLower = false;
  if (Operand == nullptr) return nullptr;
  if (Operand->FTokenType == etFIELD) return Operand;
  if (CaseInsensitive && TVDBExprVerifier::IsUpperLowerOfField(*Operand)) {
    UpperLower = true;
    return Operand->GetArgumentExpToken(0);
  }
  return nullptr;
}

bool IsTrueConstant(const TVDBExprToken* T) {
  return IsConstant(T) && !T->FIsNull && T->FDataType == core::dtBoolean && T->ValueAs<Word>() != 0;
}

bool StrictChangeDetection(const core::TVDBDatabaseManager* Database) {
  const core::TVDBSessionManager* session = Database != nullptr ? Database->SessionManager() : nullptr;
  return session != nullptr && session->StrictChangeDetection();
}

}  // namespace

// --- Levels ------------------------------------------------------------------------------

TVDBOptimizeLevel TVDBCursor::EvaluateAndOptimizeLevels(TVDBOptimizeLevel LeftLevel, TVDBOptimizeLevel RightLevel) {
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  if (LeftLevel == olNone && RightLevel == olNone) return olNone;
  return olPartial;
}

TVDBOptimizeLevel TVDBCursor::EvaluateOrOptimizeLevels(TVDBOptimizeLevel LeftLevel, TVDBOptimizeLevel RightLevel) {
  if (LeftLevel == olNone || RightLevel == olNone) return olNone;
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  return olPartial;
}

Int64 TVDBCursor::IndexCost(Integer Count) const {
  const Int64 bytes = static_cast<Int64>(Count) * FKeySize;
  const double share = FKeyCompressionType != 0 ? 0.3 : 0.4;
  return bytes + static_cast<Int64>(static_cast<double>(bytes) * share);
}

TVDBOptimizeLevel TVDBCursor::GetExpressionOptimizeLevel(TVDBExprToken* NextToken, bool CalculateCosts) {
  if (NextToken == nullptr) return olNone;
  TVDBExprToken& T = *NextToken;
  TSlotRestore restore(*this);
  const Int64 recordSize = PhysicalRecordSize();
  const Integer records = FTableManager != nullptr ? PhysicalRecordsUsed() : 0;
  if (CalculateCosts) {
    T.FOptimizeCount = records;
    T.FOptimizeCost = static_cast<Int64>(records) * recordSize;
  }
  if (!expressions::ExpressionContainsField(&T)) {
    // A constant condition: inside an AND the other side decides.
    T.FOptimizeLevel = IsAndToken(T.FUpperExpToken) ? olNone : olFull;
    return T.FOptimizeLevel;
  }
  T.FOptimizeLevel = olNone;

  // The index for Column (case-insensitive as asked), its slot noted; false
  // when there is none or a constant has no exact key form in the column.
  std::vector<Byte> scratch;
  auto chooseIndex = [&](const TVDBExprToken& Column, bool CaseInsensitive,
                         std::initializer_list<const TVDBExprToken*> Constants) {
    const TVDBFieldDefinition* definition = GetPhysicalFieldDefinitionByNumber(Column.FFieldNumber);
    if (definition == nullptr || definition->DataType == core::dtBlob) return false;
    for (const TVDBExprToken* constant : Constants) {
      if (!IsConstant(constant)) return false;
      if (!constant->FIsNull && FitOfConstant(*definition, *constant, scratch) != TConstantFit::Exact) return false;
    }
    if (!ChangeToIndexForFields(Column.FFieldNumber, CaseInsensitive, false)) return false;
    T.FOptimizeNumber = FIndexPos;
    return true;
  };
  auto countOf = [&](TVDBExprOperator Op, const TVDBExprToken& Column, const TVDBExprToken* Constant,
                     Word Partial) -> Integer {
    return FNoKeyStatistics ? 0 : GetOptimizationCount(Op, Column, Constant, Partial);
  };
  auto setIndexAnswer = [&](TVDBOptimizeLevel Level, Integer Count, bool TestsRecords) {
    T.FOptimizeLevel = Level;
    if (!CalculateCosts) return;
    T.FOptimizeCount = Count;
    T.FOptimizeCost = IndexCost(Count) + (TestsRecords ? static_cast<Int64>(Count) * recordSize : 0);
  };

  switch (T.FTokenType) {
    case etBINARY: {
      TVDBExprToken* left = T.FLeftExpToken;
      TVDBExprToken* right = T.FRightExpToken;
      if (T.FTokenOperator == eoAND || T.FTokenOperator == eoOR) {
        const TVDBOptimizeLevel l = GetExpressionOptimizeLevel(left, CalculateCosts);
        const TVDBOptimizeLevel r = GetExpressionOptimizeLevel(right, CalculateCosts);
        if (left == nullptr || right == nullptr) break;
        if (!CalculateCosts) {
          T.FOptimizeLevel = T.FTokenOperator == eoAND ? EvaluateAndOptimizeLevels(l, r) : EvaluateOrOptimizeLevels(l, r);
          break;
        }
        if (T.FTokenOperator == eoOR) {
          T.FOptimizeLevel = EvaluateOrOptimizeLevels(l, r);
          if (T.FOptimizeLevel != olNone) {
            T.FOptimizeCount = static_cast<Integer>(
                std::min<Int64>(static_cast<Int64>(left->FOptimizeCount) + right->FOptimizeCount,
                                std::numeric_limits<Integer>::max()));
            T.FOptimizeCost = left->FOptimizeCost + right->FOptimizeCost;
          }
          break;
        }
        // Testing the records of the cheaper side can beat the other side's
        // index: that side is then left to the record test.
        auto demote = [&](TVDBExprToken& Cheap, TVDBExprToken& Dear) {
          const Int64 testing = static_cast<Int64>(Cheap.FOptimizeCount) * recordSize;
          if (testing < Dear.FOptimizeCost) {
            Dear.FOptimizeLevel = olNone;
            Dear.FOptimizeCount = Cheap.FOptimizeCount;
            Dear.FOptimizeCost = testing;
          }
        };
        if (left->FOptimizeCost == right->FOptimizeCost) {
          T.FOptimizeCount = std::min(left->FOptimizeCount, right->FOptimizeCount);
          T.FOptimizeCost = left->FOptimizeCost;
          T.FOptimizeLevel = EvaluateAndOptimizeLevels(l, r);
          break;
        }
        if (left->FOptimizeCost < right->FOptimizeCost) {
          demote(*left, *right);
        } else {
          demote(*right, *left);
        }
        T.FOptimizeCount = std::min(left->FOptimizeCount, right->FOptimizeCount);
        T.FOptimizeCost = left->FOptimizeCost + right->FOptimizeCost;
        T.FOptimizeLevel = EvaluateAndOptimizeLevels(left->FOptimizeLevel, right->FOptimizeLevel);
        break;
      }
      if (!IsComparison(T.FTokenOperator) || !IsConstant(right) || left == nullptr) break;
      if (left->FTokenType == etFUNC && left->FTokenOperator == eoTEXTSEARCH) {
        // The index answers "the words are there": = TRUE only.
        const TVDBExprToken* words = left->GetArgumentExpToken(0);
        const TVDBExprToken* column = left->GetArgumentExpToken(1);
        if (T.FTokenOperator != eoEQ || !IsTrueConstant(right) || !IsConstant(words) || words->FIsNull ||
            column == nullptr || column->FTokenType != etFIELD || !IsTextIndexField(column->FFieldNumber)) {
          break;
        }
        InternalSetIndexPos(core::TextIndexPos);
        bool anyWord = false;
        const Integer count = TextSearchCount(column->FFieldNumber, column->FFieldName, expressions::TokenText(*words),
                                              static_cast<Integer>(expressions::TokenTextLength(*words)),
                                              CalculateCosts && !FNoKeyStatistics, anyWord);
        // Stop words alone keep every record, and a prefix of a stop word
        // finds records the index cannot show: the record test says so.
        if (!anyWord) break;
        setIndexAnswer(olFull, FNoKeyStatistics ? 0 : count, false);
        break;
      }
      bool upperLower = false;
      const TVDBExprToken* column = ConditionColumn(left, T.FCaseInsensitive, upperLower);
      if (column == nullptr || !chooseIndex(*column, upperLower, {right})) break;
      setIndexAnswer(olFull, CalculateCosts ? countOf(T.FTokenOperator, *column, right, 0) : 0, false);
      break;
    }
    case etCOMPARE: {
      bool upperLower = false;
      const TVDBExprToken* column = ConditionColumn(T.FLeftExpToken, T.FCaseInsensitive, upperLower);
      const TVDBExprToken* constant = T.FRightExpToken;
      if (column == nullptr || (T.FTokenOperator != eoEQ && T.FTokenOperator != eoNE)) break;
      const Word partial = static_cast<Word>(std::clamp<Integer>(T.FPartialLength, 0, 65535));
      // A collation orders texts by their letters before their case: the
      // texts that begin with a prefix of this case do not stand together.
      if (partial > 0 && !T.FCaseInsensitive && FLocaleID != 0) break;
      if (!chooseIndex(*column, upperLower || T.FCaseInsensitive, {constant})) break;
      const Integer count = CalculateCosts ? countOf(T.FTokenOperator, *column, constant, partial) : 0;
      // Everything but a prefix: the index gives the prefix, the records
      // the rest.
      if (T.FTokenOperator == eoNE && partial > 0) {
        setIndexAnswer(olPartial, count, true);
      } else {
        setIndexAnswer(olFull, count, false);
      }
      break;
    }
    case etEXTBINARY: {
      const TVDBExprOperator op = T.FTokenOperator;
      bool upperLower = false;
      const TVDBExprToken* column = ConditionColumn(T.GetArgumentExpToken(0), T.FCaseInsensitive, upperLower);
      if (column == nullptr) break;
      if (op == eoIN || op == eoNOTIN) {
        if (T.ArgumentCount() < 2) break;
        bool constants = true;
        for (Integer i = 1; i < T.ArgumentCount(); ++i) constants = constants && IsConstant(T.GetArgumentExpToken(i));
        if (!constants) break;
        bool usable = true;
        for (Integer i = 1; i < T.ArgumentCount() && usable; ++i) {
          const TVDBFieldDefinition* definition = GetPhysicalFieldDefinitionByNumber(column->FFieldNumber);
          const TVDBExprToken* element = T.GetArgumentExpToken(i);
          usable = definition != nullptr &&
                   (element->FIsNull || FitOfConstant(*definition, *element, scratch) == TConstantFit::Exact);
        }
        if (!usable || !chooseIndex(*column, upperLower, {})) break;
        Int64 sum = 0;
        if (CalculateCosts && !FNoKeyStatistics) {
          for (Integer i = 1; i < T.ArgumentCount(); ++i)
            sum += GetOptimizationCount(op == eoIN ? eoEQ : eoNE, *column, T.GetArgumentExpToken(i), 0);
        }
        setIndexAnswer(olFull, static_cast<Integer>(std::min<Int64>(sum, std::numeric_limits<Integer>::max())), false);
      } else if (op == eoBETWEEN || op == eoNOTBETWEEN) {
        const TVDBExprToken* lower = T.GetArgumentExpToken(1);
        const TVDBExprToken* upper = T.GetArgumentExpToken(2);
        // Outside a range with a NULL bound: the record test (the index
        // answer takes the complement of the keys below and above it).
        if (op == eoNOTBETWEEN && ((IsConstant(lower) && lower->FIsNull) || (IsConstant(upper) && upper->FIsNull)))
          break;
        if (!chooseIndex(*column, upperLower, {lower, upper})) break;
        Integer count = 0;
        if (CalculateCosts && !FNoKeyStatistics) {
          count = std::min(GetOptimizationCount(eoGE, *column, lower, 0), GetOptimizationCount(eoLE, *column, upper, 0));
        }
        setIndexAnswer(olFull, count, false);
      }
      break;
    }
    case etUNARY: {
      if (T.FTokenOperator != eoNOT || T.FLeftExpToken == nullptr) break;
      TVDBExprToken& operand = *T.FLeftExpToken;
      const TVDBOptimizeLevel level = GetExpressionOptimizeLevel(&operand, CalculateCosts);
      if (level == olNone) break;
      T.FOptimizeLevel = olPartial;
      if (CalculateCosts) {
        T.FOptimizeCount = operand.FOptimizeCount;
        T.FOptimizeCost = operand.FOptimizeCost + static_cast<Int64>(operand.FOptimizeCount) * recordSize;
      }
      break;
    }
    default:
      break;
  }
  return T.FOptimizeLevel;
}

// --- Rewriting AND chains ------------------------------------------------------------

TVDBExprToken* TVDBCursor::CompareCosts(TVDBExprToken* LeftToken, TVDBExprToken* RightToken, bool UseCosts) {
  if (LeftToken == nullptr) return RightToken;
  if (RightToken == nullptr) return LeftToken;
  const TVDBOptimizeLevel l = LeftToken->FOptimizeLevel;
  const TVDBOptimizeLevel r = RightToken->FOptimizeLevel;
  if (UseCosts && LeftToken->FOptimizeCost != RightToken->FOptimizeCost) {
    const bool cheaper = RightToken->FOptimizeCost < LeftToken->FOptimizeCost;
    return cheaper && (r != olNone || l == olNone) ? RightToken : LeftToken;
  }
  if ((l == olNone && r != olNone) || (l == olPartial && r == olFull)) return RightToken;
  return LeftToken;
}

TVDBExprToken* TVDBCursor::GetSmallestCost(TVDBExprToken* UpperToken, TVDBExprToken* NextToken, bool UseCosts) {
  if (NextToken == nullptr) return nullptr;
  if (!IsAndToken(NextToken)) {
    NextToken->FUpperExpToken = UpperToken;
    return NextToken;
  }
  NextToken->FUpperExpToken = UpperToken;
  for (TVDBExprToken* operand : {NextToken->FLeftExpToken, NextToken->FRightExpToken}) {
    if (operand == nullptr) continue;
    operand->FUpperExpToken = NextToken;
    operand->FLevel = NextToken->FLevel + 1;
  }
  TVDBExprToken* left = GetSmallestCost(NextToken, NextToken->FLeftExpToken, UseCosts);
  TVDBExprToken* right = GetSmallestCost(NextToken, NextToken->FRightExpToken, UseCosts);
  return CompareCosts(left, right, UseCosts);
}

bool TVDBCursor::RewriteExpression(TVDBExprToken* NextToken, bool UseCosts) {
  if (NextToken == nullptr) return false;
  NextToken->FLevel = 1;
  if (!IsAndToken(NextToken) || NextToken->FLeftExpToken == nullptr || NextToken->FRightExpToken == nullptr)
    return false;
  for (TVDBExprToken* operand : {NextToken->FLeftExpToken, NextToken->FRightExpToken}) {
    operand->FUpperExpToken = NextToken;
    operand->FLevel = NextToken->FLevel + 1;
  }
  TVDBExprToken* left = GetSmallestCost(NextToken, NextToken->FLeftExpToken, UseCosts);
  TVDBExprToken* right = GetSmallestCost(NextToken, NextToken->FRightExpToken, UseCosts);
  TVDBExprToken* chosen = CompareCosts(left, right, UseCosts);
  bool rewritten = false;
  if (chosen == left && right->FLevel < left->FLevel) {
    expressions::ExchangeExpTokens(left, right);
    expressions::SwapLeftRightExpTokens(*NextToken);
    rewritten = true;
  } else if (chosen == right && chosen != left) {
    if (left->FLevel < right->FLevel) {
      expressions::ExchangeExpTokens(left, right);
    } else {
      expressions::SwapLeftRightExpTokens(*NextToken);
    }
    rewritten = true;
  }
  const bool leftRewritten = RewriteExpression(NextToken->FLeftExpToken, UseCosts);
  const bool rightRewritten = RewriteExpression(NextToken->FRightExpToken, UseCosts);
  // The operands keep their parent and depth for the bitmap build.
  for (TVDBExprToken* operand : {NextToken->FLeftExpToken, NextToken->FRightExpToken}) {
    if (operand != nullptr) operand->FUpperExpToken = NextToken;
  }
  return rewritten || leftRewritten || rightRewritten;
}

// --- Choosing an index -------------------------------------------------------------------

bool TVDBCursor::ChangeToIndexForFields(Word FieldNum, bool IsCaseInsensitive, bool AnyIndex) {
  if (FTableManager == nullptr) return false;
  const TVDBFieldDefinition* field = GetPhysicalFieldDefinitionByNumber(FieldNum);
  const bool isString = field != nullptr && field->DataType == core::dtString;
  const Integer last = std::min<Integer>(Table().IndexCount(), core::TextIndexPos - 1);
  Integer best = -1;
  Integer bestSize = 0;
  for (Integer slot = 0; slot <= last; ++slot) {
    const TVDBIndexDefinition* definition = GetIndexDefinition(static_cast<Byte>(slot));
    if (definition == nullptr || definition->KeyFieldCount == 0 || definition->KeyFields[0] != FieldNum) continue;
    if (!AnyIndex && definition->KeyCaseInsensitive != IsCaseInsensitive && isString) continue;
    if (best < 0 || definition->KeySize < bestSize) {
      best = slot;
      bestSize = definition->KeySize;
    }
  }
  if (best < 0) return false;
  InternalSetIndexPos(static_cast<Byte>(best));
  return true;
}

// --- Constants as keys ---------------------------------------------------------------------

TVDBCursor::TConstantFit TVDBCursor::FitOfConstant(const TVDBFieldDefinition& Column, const TVDBExprToken& Constant,
                                                   std::vector<Byte>& Value) const {
  Value.assign(std::max<std::size_t>(Column.DataSize, core::BcdFieldSize) + 1u, 0);
  const Byte own = Constant.FDataType;
  if (Column.DataType == core::dtString) {
    if (own != core::dtString) return TConstantFit::NoValue;
    const std::size_t length = expressions::TokenTextLength(Constant);
    std::memcpy(Value.data(), expressions::TokenText(Constant), std::min<std::size_t>(length, Column.DataSize));
    // A longer text than the column holds sorts just above its first part.
    return length > Column.DataSize ? TConstantFit::AboveKey : TConstantFit::Exact;
  }
  if (own == core::dtString || own == core::dtNone || own == core::dtBlob) return TConstantFit::NoValue;
  if (own == Column.DataType) {
    std::memcpy(Value.data(), Constant.Value(), std::min<std::size_t>(Column.DataSize, 1024));
    return TConstantFit::Exact;
  }
  Byte converted[64] = {};
  Byte overflow = 0;
  if (!expressions::CastValue(own, Constant.Value(), Column.DataType, overflow, converted, Column.Decimals))
    return TConstantFit::NoValue;
  bool equalityOnly = false;
  const Integer order = expressions::CompareTypedValues(Column.DataType, converted, Column.DataSize, own,
                                                        Constant.Value(), equalityOnly);
  if (order == expressions::cmpNone || (equalityOnly && order != 0)) return TConstantFit::NoValue;
  std::memcpy(Value.data(), converted, std::min<std::size_t>(Column.DataSize, sizeof converted));
  if (order == 0) return TConstantFit::Exact;
  return order < 0 ? TConstantFit::AboveKey : TConstantFit::BelowKey;
}

void TVDBCursor::RememberConstantFit(const Byte* Key, TConstantFit Fit) {
  const Integer size = FKeyFieldCount > 0 && FKeyFieldDefinitions[0] != nullptr
                           ? core::GetFieldKeySize(*FKeyFieldDefinitions[0]) + 1
                           : 1;
  // An exact key forgets an inexact one with the same bytes.
  for (TEncodedConstant& entry : FEncodedConstants) {
    if (entry.Segment.size() == static_cast<std::size_t>(size) &&
        std::equal(entry.Segment.begin(), entry.Segment.end(), Key))
      entry.Segment.clear();
  }
  TEncodedConstant& entry = FEncodedConstants[static_cast<std::size_t>(FNextEncodedConstant)];
  FNextEncodedConstant = (FNextEncodedConstant + 1) % static_cast<Integer>(FEncodedConstants.size());
  entry.Segment.assign(Key, Key + size);
  entry.Fit = Fit;
}

TVDBCursor::TConstantFit TVDBCursor::RememberedConstantFit(const Byte* Key) const {
  for (const TEncodedConstant& entry : FEncodedConstants) {
    if (!entry.Segment.empty() && std::equal(entry.Segment.begin(), entry.Segment.end(), Key)) return entry.Fit;
  }
  return TConstantFit::Exact;
}

bool TVDBCursor::EncodeConstantKey(const TVDBExprToken& FieldToken, const TVDBExprToken* ConstantToken, Byte* Key) {
  std::fill_n(Key, MaxKeyBufferSize, Byte{0});
  const TVDBFieldDefinition* column =
      FKeyFieldCount > 0 && FKeyFieldDefinitions[0] != nullptr && FKeyFieldDefinitions[0]->FieldNum == FieldToken.FFieldNumber
          ? FKeyFieldDefinitions[0]
          : GetPhysicalFieldDefinitionByNumber(FieldToken.FFieldNumber);
  if (column == nullptr) {
    RaiseTableError(11949, {.FieldName = FieldToken.FFieldName,
                            .Message = "Internal error: Column \"" + FieldToken.FFieldName + "\" specified illegally"});
  }
  const bool isNull = ConstantToken == nullptr || ConstantToken->FIsNull;
  std::vector<Byte> value(std::max<std::size_t>(column->DataSize, core::BcdFieldSize) + 1u, 0);
  TConstantFit fit = TConstantFit::Exact;
  if (!isNull) fit = FitOfConstant(*column, *ConstantToken, value);
  // A NULL key is built as the key of a blank field is: flag 0, the key
  // form of zero bytes.
  Key[0] = isNull ? 0 : 1;
  core::EncodeFieldKey(*column, value.data(), Key, FKeyCaseInsensitive, FLocaleID);
  RememberConstantFit(Key, fit);
  return isNull;
}

// --- Neighbouring key values -----------------------------------------------------------------

bool TVDBCursor::StepKeyBytes(Byte* Key, Integer Position, bool IndexUp) {
  // The carry runs left through the value bytes; the null flag of the first
  // field ends it.
  Integer consumed = 0;
  std::array<bool, MaxKeyBufferSize> descending{};
  std::array<bool, MaxKeyBufferSize> text{};
  const Integer keySize = std::min<Integer>(FKeySize, MaxKeyBufferSize);
  for (Integer i = 0; i < FKeyFieldCount && consumed < keySize; ++i) {
    const TVDBFieldDefinition* definition = FKeyFieldDefinitions[static_cast<std::size_t>(i)];
    if (definition == nullptr) continue;
    const Integer end = std::min(consumed + core::GetFieldKeySize(*definition) + 1, keySize);
    for (Integer p = consumed; p < end; ++p) {
      descending[static_cast<std::size_t>(p)] = FKeyDescendingFields[static_cast<std::size_t>(i)];
      text[static_cast<std::size_t>(p)] = definition->DataType == core::dtString;
    }
    consumed = end;
  }
  const Byte lowChar = FCharMap != nullptr ? FCharMap[0] : 0x00;
  const Byte highChar = FCharMap != nullptr ? FCharMap[255] : 0xFF;
  for (Integer p = std::min(Position, keySize - 1); p >= 1; --p) {
    const auto at = static_cast<std::size_t>(p);
    // In index order: up raises a byte of an ascending field.
    const bool raise = IndexUp != descending[at];
    Byte& b = Key[at];
    if (text[at] && FLocaleID != 0 && FCharMap != nullptr) {
      const Byte* map = FCharMap;
      Integer index = 0;
      while (index < 256 && map[index] != b) ++index;
      if (index == 256) index = 0;
      Integer next = index;
      do {
        next += raise ? 1 : -1;
      } while (next >= 0 && next < 256 && core::CompareCharLocale(FLocaleID, static_cast<char>(map[next]),
                                                                   static_cast<char>(b)) == 0);
      if (next >= 0 && next < 256) {
        b = map[next];
        return true;
      }
      b = raise ? lowChar : highChar;
      continue;
    }
    if (raise) {
      if (b != 0xFF) {
        ++b;
        return true;
      }
      b = 0x00;
    } else {
      if (b != 0x00) {
        --b;
        return true;
      }
      b = 0xFF;
    }
  }
  return false;
}

void TVDBCursor::IncrementKey(Byte* Key, Integer Position, Integer Length) {
  if (!StepKeyBytes(Key, Position, true)) FillKeyHigh(Key, static_cast<Word>(std::clamp<Integer>(Length, 0, 65535)));
}

void TVDBCursor::DecrementKey(Byte* Key, Integer Position, Integer Length) {
  if (!StepKeyBytes(Key, Position, false)) FillKeyLow(Key, static_cast<Word>(std::clamp<Integer>(Length, 0, 65535)));
}

bool TVDBCursor::IndexNeighbour(Byte* Key, Integer Length, bool Above) {
  TVDBCursor& Cursor = *this;
  TKey probe{};
  std::memcpy(probe.data(), Key, MaxKeyBufferSize);
  const Word length = static_cast<Word>(std::clamp<Integer>(Length, 1, Cursor.KeySize()));
  if (Above) {
    Cursor.FillKeyHigh(probe.data(), length);
  } else {
    Cursor.FillKeyLow(probe.data(), length);
  }
  TRefusals refusals(Cursor);
  while (true) {
    bool retry = false;
    Cursor.FLevelWalkPages = 0;
    TPageHold page(Cursor);
    Integer entry = 0;
    Integer sequence = 0;
    bool found = false;
    if (!Cursor.DescendTree(probe.data(), Cursor.KeySize(), true, false, page.Page(), entry, sequence, found, retry)) {
      if (retry) {
        refusals.Refused();
        continue;
      }
      return false;
    }
    bool got = true;
    if (Above) {
      while (got && Cursor.CompareKeys(page->GetKey(entry), Key, length) <= 0) {
        if (entry < page->NumberOfKeys()) {
          ++entry;
        } else {
          got = Cursor.GetNextPage(page.Page(), retry, entry);
        }
      }
    } else {
      while (got && Cursor.CompareKeys(page->GetKey(entry), Key, length) >= 0) {
        if (entry > 1) {
          --entry;
        } else {
          got = Cursor.GetPriorPage(page.Page(), retry, entry);
        }
      }
    }
    if (retry) {
      refusals.Refused();
      continue;
    }
    if (!got) return false;
    std::memcpy(Key, page->GetKey(entry), static_cast<std::size_t>(Cursor.KeySize()));
    return true;
  }
}

void TVDBCursor::NextKeyAbove(Byte* Key, const Byte* ReferenceKey, Integer Length, bool StringField) {
  if (StringField && FLocaleID != 0) {
    std::memcpy(Key, ReferenceKey, static_cast<std::size_t>(FKeySize));
    if (!IndexNeighbour(Key, Length, true)) KeyHighest(Key);
    return;
  }
  IncrementKey(Key, Length - 1, Length);
}

void TVDBCursor::NextKeyBelow(Byte* Key, const Byte* ReferenceKey, Integer Length, bool StringField) {
  if (StringField && FLocaleID != 0) {
    std::memcpy(Key, ReferenceKey, static_cast<std::size_t>(FKeySize));
    if (!IndexNeighbour(Key, Length, false)) KeyLowest(Key);
    return;
  }
  DecrementKey(Key, Length - 1, Length);
}

bool TVDBCursor::StepKeyValue(Byte* Key, bool Up) {
  const TVDBFieldDefinition* first = FKeyFieldCount > 0 ? FKeyFieldDefinitions[0] : nullptr;
  if (first == nullptr) return false;
  const Integer size = core::GetFieldKeySize(*first);
  const bool indexUp = Up != FKeyDescendingFields[0];
  if (first->DataType == core::dtString && FLocaleID != 0) {
    // The collation's neighbour: the nearest first field of a key.
    if (!IndexNeighbour(Key, size + 1, indexUp)) return false;
    return Key[0] == 1;
  }
  TKey before{};
  std::memcpy(before.data(), Key, static_cast<std::size_t>(size + 1));
  if (!StepKeyBytes(Key, size, indexUp)) return false;
  return Key[0] == before[0];
}

void TVDBCursor::KeyLowest(Byte* Key) {
  std::fill_n(Key, MaxKeyBufferSize, Byte{0});
  FillKeyLow(Key, 0);
  if (FIndexPos == core::TextIndexPos) std::fill_n(Key, TextKeyWordOffset, Byte{0});
}

void TVDBCursor::KeyHighest(Byte* Key) {
  std::fill_n(Key, MaxKeyBufferSize, Byte{0});
  FillKeyHigh(Key, 0);
  if (FIndexPos == core::TextIndexPos) std::fill_n(Key, TextKeyWordOffset, Byte{0xFF});
}

// --- Ranges of one comparison ------------------------------------------------------------------

void TVDBCursor::BuildOperatorRangeKeys(TVDBExprOperator Operator, Byte FieldDataType, bool KeepNulls,
                                        bool NullConstant, Byte* UpperKey, Byte* LowerKey, Word PartialLength,
                                        Word FieldKeySize) {
  const TVDBFieldDefinition* first = FKeyFieldCount > 0 ? FKeyFieldDefinitions[0] : nullptr;
  const Integer size = first != nullptr ? core::GetFieldKeySize(*first) : FieldKeySize;
  const bool descending = FKeyFieldCount > 0 && FKeyDescendingFields[0];
  const bool isString = FieldDataType == core::dtString;
  const Integer last = PartialLength > 0 ? std::min<Integer>(PartialLength, size) : size;
  auto empty = [&] {
    KeyHighest(LowerKey);
    KeyLowest(UpperKey);
  };
  // The bounds in the order of the field's values (NULL lowest): Low and
  // High, each open or a key completed from a position on.
  TKey low{};
  TKey high{};
  std::memcpy(low.data(), LowerKey, MaxKeyBufferSize);
  std::memcpy(high.data(), LowerKey, MaxKeyBufferSize);
  bool lowOpen = false;
  bool highOpen = false;
  Integer lowFrom = NullConstant ? 1 : last + 1;
  Integer highFrom = lowFrom;
  // Every non-NULL key from Low on.
  auto lowestValue = [&] {
    lowOpen = false;
    low[0] = 1;
    lowFrom = 1;
  };
  TVDBExprOperator op = Operator;

  if (op == eoBETWEEN || op == eoNOTBETWEEN) {
    std::memcpy(high.data(), UpperKey, MaxKeyBufferSize);
    const TConstantFit lowFit = low[0] == 0 ? TConstantFit::Exact : RememberedConstantFit(low.data());
    const TConstantFit highFit = high[0] == 0 ? TConstantFit::Exact : RememberedConstantFit(high.data());
    if (lowFit == TConstantFit::NoValue || highFit == TConstantFit::NoValue) return empty();
    lowFrom = low[0] == 0 ? 1 : size + 1;
    highFrom = high[0] == 0 ? 1 : size + 1;
    if (lowFit == TConstantFit::AboveKey && !StepKeyValue(low.data(), true)) return empty();
    if (highFit == TConstantFit::BelowKey && !StepKeyValue(high.data(), false)) return empty();
  } else if (NullConstant) {
    if (!isString && (op == eoGE || op == eoLE)) op = eoEQ;
    switch (op) {
      case eoEQ:
        break;
      case eoNE:
        low[0] = 1;
        high[0] = 1;
        break;
      case eoGT:
        // Every text is above the empty one; no number is above NULL.
        if (!isString) return empty();
        lowestValue();
        highOpen = true;
        break;
      case eoGE:
        lowOpen = true;
        highOpen = true;
        break;
      case eoLE:
        lowOpen = true;
        break;
      default:
        return empty();
    }
  } else {
    const TConstantFit fit = RememberedConstantFit(LowerKey);
    if (fit == TConstantFit::NoValue) return empty();
    const bool excludeNulls = !isString && !KeepNulls;
    switch (op) {
      case eoEQ:
      case eoNE:
        if (fit != TConstantFit::Exact) return empty();
        break;
      case eoGT:
      case eoGE:
        if ((op == eoGT && fit != TConstantFit::BelowKey) || (op == eoGE && fit == TConstantFit::AboveKey)) {
          if (!StepKeyValue(low.data(), true)) return empty();
        }
        highOpen = true;
        break;
      case eoLT:
      case eoLE:
        if ((op == eoLT && fit != TConstantFit::AboveKey) || (op == eoLE && fit == TConstantFit::BelowKey)) {
          if (!StepKeyValue(high.data(), false)) {
            // No value below: NULL keys at most.
            if (excludeNulls) return empty();
            std::fill_n(high.begin(), MaxKeyBufferSize, Byte{0});
            highFrom = 1;
          }
        }
        if (excludeNulls) {
          lowestValue();
        } else {
          lowOpen = true;
        }
        break;
      default:
        return empty();
    }
  }

  auto emit = [&](Byte* Target, const TKey& Bound, bool Open, Integer From, bool IndexLow) {
    if (Open) {
      if (IndexLow) {
        KeyLowest(Target);
      } else {
        KeyHighest(Target);
      }
      return;
    }
    std::memcpy(Target, Bound.data(), MaxKeyBufferSize);
    const Word from = static_cast<Word>(std::clamp<Integer>(From, 0, 65535));
    if (IndexLow) {
      FillKeyLow(Target, from);
    } else {
      FillKeyHigh(Target, from);
    }
  };
  if (!descending) {
    emit(LowerKey, low, lowOpen, lowFrom, true);
    emit(UpperKey, high, highOpen, highFrom, false);
  } else {
    emit(LowerKey, high, highOpen, highFrom, true);
    emit(UpperKey, low, lowOpen, lowFrom, false);
  }
}

void TVDBCursor::BuildTextWordRangeKeys(Word FieldNum, const AnsiString& Word, bool Prefix, Byte* LowerKey,
                                        Byte* UpperKey) {
  const Byte lowChar = FCharMap != nullptr ? FCharMap[0] : 0x00;
  const Byte highChar = FCharMap != nullptr ? FCharMap[255] : 0xFF;
  for (Byte* key : {LowerKey, UpperKey}) {
    std::fill_n(key, MaxKeyBufferSize, Byte{0});
    key[0] = 1;
    core::EncodeWordKey(FieldNum, key + 1);
    const std::size_t length = std::min<std::size_t>(Word.size(), TextKeyWordLength);
    std::memcpy(key + TextKeyWordOffset, Word.data(), length);
    if (Prefix) {
      const Byte fill = key == LowerKey ? lowChar : highChar;
      std::fill(key + TextKeyWordOffset + length, key + TextKeyRecordIDOffset, fill);
    }
  }
  std::fill(UpperKey + TextKeyRecordIDOffset, UpperKey + TextKeySize, Byte{0xFF});
}

// --- Counting -----------------------------------------------------------------------------

bool TVDBCursor::KeyBound(const Byte* Key, bool End, Integer& Result, bool& Retry) {
  Result = 0;
  FLevelWalkPages = 0;
  // Beyond the bound: below the begin key, above the end key.
  const auto outside = [&](const Byte* Entry) {
    const Integer order = CompareKeys(Entry, Key, FKeySize);
    return End ? order > 0 : order < 0;
  };
  TPageHold page(*this);
  Integer entry = 0;
  Integer sequence = 0;
  bool found = false;
  // The begin: the first key not below it; the end: the last not above it.
  if (!DescendTree(Key, FKeySize, !End, false, page.Page(), entry, sequence, found, Retry)) return false;
  if (outside(page->GetKey(entry))) {
    // The whole leaf lies beyond the bound: the nearest key of the sibling.
    const bool got = End ? GetPriorPage(page.Page(), Retry, entry) : GetNextPage(page.Page(), Retry, entry);
    if (!got || outside(page->GetKey(entry))) return false;
    sequence += End ? -1 : 1;
  }
  Result = sequence;
  return true;
}

Integer TVDBCursor::KeyOrdinal(const Byte* Key, bool Last) {
  TRefusals refusals(*this);
  while (true) {
    bool retry = false;
    Integer result = 0;
    KeyBound(Key, Last, result, retry);
    if (!retry) return result;
    refusals.Refused();
  }
}

bool TVDBCursor::CountKeysAlongLeaves(const Byte* LowerKey, const Byte* UpperKey, Integer& Count, bool& Retry) {
  Count = 0;
  FLevelWalkPages = 0;
  TPageHold page(*this);
  Integer entry = 0;
  Integer sequence = 0;
  bool found = false;
  if (!DescendTree(LowerKey, FKeySize, true, false, page.Page(), entry, sequence, found, Retry)) return !Retry;
  while (true) {
    const Byte* key = page->GetKey(entry);
    if (CompareKeys(key, UpperKey, FKeySize) > 0) break;
    if (CompareKeys(key, LowerKey, FKeySize) >= 0) ++Count;
    if (entry < page->NumberOfKeys()) {
      ++entry;
    } else if (!GetNextPage(page.Page(), Retry, entry)) {
      if (Retry) return false;
      break;
    }
  }
  return true;
}

Integer TVDBCursor::CountKeysInRange(const Byte* LowerKey, const Byte* UpperKey) {
  if (FKeySize == 0) return 0;
  if (CompareKeys(LowerKey, UpperKey, FKeySize) > 0) return 0;
  if (FNoKeyStatistics) {
    // No lower-key counts (the full-text index has none): the leaf level.
    TRefusals refusals(*this);
    while (true) {
      bool retry = false;
      Integer count = 0;
      if (CountKeysAlongLeaves(LowerKey, UpperKey, count, retry)) return count;
      refusals.Refused();
    }
  }
  const Integer first = KeyOrdinal(LowerKey, false);
  const Integer last = KeyOrdinal(UpperKey, true);
  if (first == 0 || last == 0 || last < first) return 0;
  return last - first + 1;
}

Integer TVDBCursor::GetOptimizationCount(TVDBExprOperator Operator, const TVDBExprToken& FieldToken,
                                         const TVDBExprToken* ConstantToken, Word PartialLength) {
  return ComparisonCount(Operator, FieldToken, ConstantToken, PartialLength);
}

Integer TVDBCursor::ComparisonCount(TVDBExprOperator Operator, const TVDBExprToken& Column,
                                    const TVDBExprToken* Constant, Word PartialLength) {
  if (FKeySize == 0 || FKeyFieldCount == 0 || FKeyFieldDefinitions[0] == nullptr) return 0;
  const TVDBFieldDefinition& first = *FKeyFieldDefinitions[0];
  const bool isString = first.DataType == core::dtString;
  const Word size = static_cast<Word>(core::GetFieldKeySize(first));
  TKey lower{};
  TKey upper{};
  const bool isNull = EncodeConstantKey(Column, Constant, lower.data());
  if (isNull && ((!isString && (Operator == eoGT || Operator == eoLT)) || (isString && Operator == eoLT))) return 0;
  if (!isNull && Operator == eoNE) {
    if (PartialLength > 0) {
      BuildOperatorRangeKeys(eoEQ, first.DataType, false, false, upper.data(), lower.data(), PartialLength, size);
      return std::max<Integer>(0, PhysicalRecordsUsed() - CountKeysInRange(lower.data(), upper.data()));
    }
    // Below the constant (NULL keys with them) and above it.
    TKey aboveLower = lower;
    TKey aboveUpper{};
    BuildOperatorRangeKeys(eoLT, first.DataType, true, false, upper.data(), lower.data(), 0, size);
    BuildOperatorRangeKeys(eoGT, first.DataType, false, false, aboveUpper.data(), aboveLower.data(), 0, size);
    const Int64 sum = static_cast<Int64>(CountKeysInRange(lower.data(), upper.data())) +
                      CountKeysInRange(aboveLower.data(), aboveUpper.data());
    return static_cast<Integer>(std::min<Int64>(sum, std::numeric_limits<Integer>::max()));
  }
  BuildOperatorRangeKeys(Operator, first.DataType, false, isNull, upper.data(), lower.data(), PartialLength, size);
  return CountKeysInRange(lower.data(), upper.data());
}

Integer TVDBCursor::TextSearchCount(Word FieldNum, const AnsiString& FieldName, const char* WordBuffer,
                                    Integer WordBufferSize, bool Count, bool& AnyWord) {
  AnyWord = false;
  bool exact = true;
  core::TVDBLocaleStringList words;
  words.SetLocaleID(FLocaleID);
  BuildWordList(FTableName, FieldName, WordBuffer, WordBufferSize, words, false, true);
  Integer smallest = 0;
  for (int i = 0; i < words.Count(); ++i) {
    AnsiString word = words.Strings(i);
    const bool prefix = !word.empty() && word.back() == '*';
    // A prefix is searched whatever it is; a whole stop word is not.
    if (!prefix) {
      int index = 0;
      if (TextStopWords().Find(word, index)) continue;
    } else {
      word.pop_back();
      // Stop words are not in the index, but a record's stop word starts
      // with the prefix as well as any other word.
      const core::TVDBLocaleStringList& stops = TextStopWords();
      const Word length = static_cast<Word>(std::min<std::size_t>(word.size(), 65535));
      for (int s = 0; s < stops.Count() && exact; ++s) {
        exact = length > 0 && core::LocaleCompareStr(FLocaleID, stops.Strings(s), word, true, length) != 0;
      }
    }
    core::LocaleUpperCase(FLocaleID, word);
    TKey lower{};
    TKey upper{};
    BuildTextWordRangeKeys(FieldNum, word, prefix, lower.data(), upper.data());
    const Integer count = Count ? CountKeysInRange(lower.data(), upper.data()) : 0;
    smallest = AnyWord ? std::min(smallest, count) : count;
    AnyWord = true;
  }
  AnyWord = AnyWord && exact;
  return smallest;
}

Integer TVDBCursor::GetTextSearchOptimizationCount(Word FieldNum, const AnsiString& FieldName, const char* WordBuffer,
                                                   Integer WordBufferSize) {
  TSlotRestore restore(*this);
  InternalSetIndexPos(core::TextIndexPos);
  bool anyWord = false;
  return TextSearchCount(FieldNum, FieldName, WordBuffer, WordBufferSize, true, anyWord);
}

// --- Record sets ----------------------------------------------------------------------------

void TVDBCursor::SetIndexRangeBits(const Byte* LowerKey, const Byte* UpperKey, core::TVDBSparseBitmap& Bitmap) {
  if (FKeySize == 0) return;
  if (CompareKeys(LowerKey, UpperKey, FKeySize) > 0) return;
  struct TUnlock {
    TVDBCursor& Cursor;
    ~TUnlock() {
      try {
        if (!StrictChangeDetection(Cursor.FDatabaseManager)) Cursor.ReadUnlockTable();
      } catch (...) {
      }
    }
  } unlock{*this};
  TRefusals refusals(*this);
  while (true) {
    bool retry = false;
    FLevelWalkPages = 0;
    TPageHold page(*this);
    Integer entry = 0;
    Integer sequence = 0;
    bool found = false;
    if (!DescendTree(LowerKey, FKeySize, true, false, page.Page(), entry, sequence, found, retry)) {
      if (!retry) return;
      refusals.Refused();
      continue;
    }
    // The leaf's keys may all lie below the lower key: its right sibling
    // starts the range.
    if (CompareKeys(page->GetKey(entry), LowerKey, FKeySize) < 0 && !GetNextPage(page.Page(), retry, entry)) {
      if (!retry) return;
      refusals.Refused();
      continue;
    }
    SetRangeBitsToEndKey(page.Page(), Bitmap, retry, entry, UpperKey);
    if (!retry) return;
    refusals.Refused();
  }
}

}  // namespace vdb::cursor
