// Filter optimisation on prepared trees over small indexed tables: the
// levels and index choices, the costs and the demotion of a dear index, the
// rewrite of AND chains, and the key ranges of every comparison, whose
// records are checked against a record-by-record evaluation of the same
// condition (NULLs, prefixes, descending indexes, collated texts and
// constants that do not fit the column's type among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_sparse_bitmap.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_filter_prepare.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "support/engine_error_code.h"
#include "support/expr_tree_dump.h"
#include "platform/string_list.h"
#include "support/test_cursor_tables.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using namespace vdb::expressions;
using vdb::cursor::MaxKeyBufferSize;
using vdb::cursor::TVDBCursor;
using vdbtest::IndexedTestTable;

// Amount: -50 .. 50 with NULLs; Name: a few words in both cases, with
// NULLs; Small: the whole smallint range at its ends; Code: no index.
const std::vector<vdbtest::TestField> Fields{{"Amount", dtInteger},
                                             {"Name", dtString, sdtNone, 12},
                                             {"Small", dtSmallInt},
                                             {"Code", dtString, sdtNone, 8}};
constexpr Byte ByAmount = 1;
constexpr Byte ByName = 2;
constexpr Byte ByNameCI = 3;
constexpr Byte ByAmountDown = 4;
constexpr Byte ByAmountName = 5;
constexpr Byte BySmall = 6;
constexpr Byte ByNameDown = 7;
const std::vector<vdbtest::TestIndex> Indexes{{"ByAmount", {1}},
                                              {"ByName", {2}},
                                              {"ByNameCI", {2}, false, false, true},
                                              {"ByAmountDown", {1}, false, true},
                                              {"ByAmountName", {1, 2}},
                                              {"BySmall", {3}},
                                              {"ByNameDown", {2}, false, true}};

const char* const Words[] = {"Smith", "smith", "SMITH", "Smithers", "Sm",  "Baker", "baker", "Miller",
                             "Zed",   "Abel",  "Smyth", "zz",       "Mil", "Mills", "ABEL"};
constexpr Integer Records = 420;

void Fill(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer amount = (Number * 37) % 101 - 50;
  if (Number % 13 != 0) Cursor.PutField(1, Buffer, &amount);
  if (Number % 11 != 0) Cursor.PutField(2, Buffer, Words[(Number * 7) % std::size(Words)]);
  const SmallInt smalls[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
  if (Number % 17 != 0) Cursor.PutField(3, Buffer, &smalls[Number % 7]);
  Cursor.PutField(4, Buffer, "c");
}

// A table, a filter preparation over its columns and a record-by-record
// evaluation of a condition.
class FilterTable {
 public:
  explicit FilterTable(Integer LocaleID = 0, const vdbtest::RecordFiller& Filler = Fill, Integer Count = Records,
                       const std::vector<vdbtest::TestIndex>& Secondary = Indexes)
      : FTable(Fields, Secondary, Count, Filler, 16, ByAmount, LocaleID), FCount(Count), FFiller(Filler) {}

  TVDBCursor& Cursor() const { return FTable.Cursor(); }
  IndexedTestTable& Indexed() { return FTable; }

  // Text parsed, verified against the table's columns and prepared as a
  // filter is.
  TVDBExprTree Prepare(const std::string& Text, bool CaseInsensitive = false) {
    TVDBExprParser parser(nullptr);
    vdbtest::SetUpFilterParser(parser);
    TVDBExprTree parsed = vdbtest::ParseWhole(parser, Text, TVDBParseOptions{pmAllowExtPredicates});
    TVDBExprVerifier verifier(nullptr);
    verifier.SetErrorCode(10051);
    verifier.SetErrorTableName("Indexed");
    verifier.SetErrorContext("filter expression");
    verifier.SetOnVerifyField([this](TVDBExprToken& T) {
      const TVDBFieldDefinition* definition = Cursor().GetFieldDefinitionByName(T.FFieldName);
      if (definition == nullptr) return false;
      T.FFieldNumber = definition->FieldNum;
      T.FDataType = definition->DataType;
      T.FSubType = definition->SubType;
      T.SetDataSize(definition->DataSize);
      T.FDataDecimals = definition->Decimals;
      return true;
    });
    verifier.VerifyExpression(*parsed, true, true, false);
    return PrepareFilterExpression(parsed.get(), Cursor().LocaleID(), CaseInsensitive, false, Loader());
  }

  TVDBEvaluateFieldEvent Loader() {
    return [this](const Byte* Record, TVDBExprToken& T) { Cursor().EvaluateFieldValue(Record, T); };
  }

  // The records for which the tree holds.
  std::set<Integer> Scan(TVDBExprToken& Tree) {
    std::set<Integer> result;
    std::vector<Byte> buffer(Cursor().RecordSize());
    for (Integer n = 1; n <= FCount; ++n) {
      Cursor().InitRecord(buffer.data());
      FFiller(Cursor(), n, buffer.data());
      EvaluateExpression(Tree, buffer.data(), Cursor().LocaleID(), Loader());
      if (!Tree.FIsNull && Tree.ValueAs<Word>() != 0) result.insert(n);
    }
    return result;
  }

 private:
  IndexedTestTable FTable;
  Integer FCount;
  vdbtest::RecordFiller FFiller;
};

std::set<Integer> BitsOf(const TVDBSparseBitmap& Bitmap, Integer Count) {
  std::set<Integer> result;
  for (Integer n = 1; n <= Count; ++n)
    if (Bitmap.BitSet(n)) result.insert(n);
  return result;
}

using TKey = std::array<Byte, MaxKeyBufferSize>;

// The index answer of one comparison as the filter's bitmap build gives it:
// the constant encoded, the operator's range (or ranges) set. Also checks
// that each range's key count equals its bits.
std::set<Integer> IndexAnswer(TVDBCursor& Cursor, const TVDBExprToken& Condition, Byte Slot) {
  Cursor.InternalSetIndexPos(Slot);
  const bool between = Condition.FTokenOperator == eoBETWEEN;
  const TVDBExprToken* column = between ? Condition.GetArgumentExpToken(0) : Condition.FLeftExpToken;
  if (column->FTokenType == etFUNC) column = column->GetArgumentExpToken(0);
  const TVDBExprToken* constant = between ? Condition.GetArgumentExpToken(1) : Condition.FRightExpToken;
  const TVDBFieldDefinition& definition = *Cursor.GetPhysicalFieldDefinitionByNumber(column->FFieldNumber);
  const Byte type = definition.DataType;
  const Word size = static_cast<Word>(definition.DataType == dtBCD ? 8 : definition.DataSize);
  const Word partial = static_cast<Word>(Condition.FPartialLength);
  TVDBSparseBitmap bits(false, false);
  bits.SetBitCount(Records);
  auto set = [&](TKey& Lower, TKey& Upper) {
    TVDBSparseBitmap one(false, false);
    one.SetBitCount(Records);
    Cursor.SetIndexRangeBits(Lower.data(), Upper.data(), one);
    EXPECT_EQ(Cursor.CountKeysInRange(Lower.data(), Upper.data()), static_cast<Integer>(BitsOf(one, Records).size()));
    bits.OrBits(one);
  };
  TKey lower{};
  TKey upper{};
  const bool isNull = Cursor.EncodeConstantKey(*column, constant, lower.data());
  const TVDBExprOperator op = Condition.FTokenOperator;
  if (between) {
    const bool upperNull = Cursor.EncodeConstantKey(*column, Condition.GetArgumentExpToken(2), upper.data());
    if (type != dtString && isNull != upperNull) return {};
    Cursor.BuildOperatorRangeKeys(eoBETWEEN, type, false, isNull && upperNull, upper.data(), lower.data(), 0, size);
    set(lower, upper);
  } else if (isNull && ((type != dtString && (op == eoGT || op == eoLT)) || (type == dtString && op == eoLT))) {
    return {};
  } else if (!isNull && op == eoNE && partial > 0) {
    Cursor.BuildOperatorRangeKeys(eoEQ, type, false, false, upper.data(), lower.data(), partial, size);
    set(lower, upper);
    std::set<Integer> rest;
    for (Integer n = 1; n <= Records; ++n)
      if (!bits.BitSet(n)) rest.insert(n);
    return rest;
  } else if (!isNull && op == eoNE) {
    TKey aboveLower = lower;
    TKey aboveUpper{};
    Cursor.BuildOperatorRangeKeys(eoLT, type, true, false, upper.data(), lower.data(), 0, size);
    set(lower, upper);
    Cursor.BuildOperatorRangeKeys(eoGT, type, false, false, aboveUpper.data(), aboveLower.data(), 0, size);
    set(aboveLower, aboveUpper);
  } else {
    Cursor.BuildOperatorRangeKeys(op, type, false, isNull, upper.data(), lower.data(), partial, size);
    set(lower, upper);
  }
  return BitsOf(bits, Records);
}

// The comparisons of the range checks, each on the indexes it can use.
struct RangeCase {
  const char* Text;
  std::vector<Byte> Slots;
  bool CaseInsensitive = false;
};

const std::vector<RangeCase> NumberCases{
    {"Amount = 5", {ByAmount, ByAmountDown}},
    {"Amount <> 5", {ByAmount, ByAmountDown}},
    {"Amount > 5", {ByAmount, ByAmountDown}},
    {"Amount >= 5", {ByAmount, ByAmountDown}},
    {"Amount < 5", {ByAmount, ByAmountDown}},
    {"Amount <= 5", {ByAmount, ByAmountDown}},
    {"Amount > 50", {ByAmount, ByAmountDown}},
    {"Amount < -50", {ByAmount, ByAmountDown}},
    {"Amount = NULL", {ByAmount, ByAmountDown}},
    {"Amount <> NULL", {ByAmount, ByAmountDown}},
    {"Amount > NULL", {ByAmount, ByAmountDown}},
    {"Amount >= NULL", {ByAmount, ByAmountDown}},
    {"Amount < NULL", {ByAmount, ByAmountDown}},
    {"Amount <= NULL", {ByAmount, ByAmountDown}},
    {"Amount BETWEEN -10 AND 10", {ByAmount, ByAmountDown}},
    {"Amount BETWEEN 10 AND -10", {ByAmount, ByAmountDown}},
    {"Amount BETWEEN -2.5 AND 3.5", {ByAmount, ByAmountDown}},
    // Constants without an exact integer form.
    {"Amount = 2.5", {ByAmount, ByAmountDown}},
    {"Amount <> 2.5", {ByAmount, ByAmountDown}},
    {"Amount < 2.5", {ByAmount, ByAmountDown}},
    {"Amount <= -2.5", {ByAmount, ByAmountDown}},
    {"Amount > -2.5", {ByAmount, ByAmountDown}},
    {"Amount >= 2.5", {ByAmount, ByAmountDown}},
    {"Small = 70000", {BySmall}},
    {"Small < 70000", {BySmall}},
    {"Small >= 70000", {BySmall}},
    {"Small > -70000", {BySmall}},
    {"Small <= -70000", {BySmall}},
    {"Small > 32767", {BySmall}},
    {"Small < -32768", {BySmall}},
    {"Small >= 32767", {BySmall}},
    {"Small <= -32768", {BySmall}},
};

const std::vector<RangeCase> TextCases{
    {"Name = 'Smith'", {ByName, ByNameDown}},
    {"Name <> 'Smith'", {ByName, ByNameDown}},
    {"Name > 'Smith'", {ByName, ByNameDown}},
    {"Name >= 'Smith'", {ByName, ByNameDown}},
    {"Name < 'Smith'", {ByName, ByNameDown}},
    {"Name <= 'Smith'", {ByName, ByNameDown}},
    {"Name < 'Abel'", {ByName, ByNameDown}},
    {"Name > 'zz'", {ByName, ByNameDown}},
    {"Name = NULL", {ByName, ByNameDown}},
    {"Name <> NULL", {ByName, ByNameDown}},
    {"Name > NULL", {ByName, ByNameDown}},
    {"Name >= NULL", {ByName, ByNameDown}},
    {"Name < NULL", {ByName, ByNameDown}},
    {"Name <= NULL", {ByName, ByNameDown}},
    {"Name BETWEEN 'B' AND 'Smith'", {ByName, ByNameDown}},
    // Longer than the column holds: no record equals it.
    {"Name = 'Smithersonianx'", {ByName, ByNameDown}},
    {"Name >= 'Smithersonianx'", {ByName, ByNameDown}},
    {"Name < 'Smithersonianx'", {ByName, ByNameDown}},
    {"Name = 'smith'", {ByNameCI}, true},
    {"Name <> 'SMITH'", {ByNameCI}, true},
    {"Name = 'sM*'", {ByNameCI}, true},
    {"UPPER(Name) = UPPER('smith')", {ByNameCI}},
};

// Prefixes of one case: bytewise orders only (a collation orders texts by
// their letters first, and leaves these to the record test).
const std::vector<RangeCase> PrefixCases{
    {"Name = 'Sm*'", {ByName, ByNameDown}},
    {"Name <> 'Sm*'", {ByName, ByNameDown}},
    {"Name = 'Mil*'", {ByName, ByNameDown}},
};

void CheckRanges(FilterTable& Table, const std::vector<RangeCase>& Cases) {
  for (const RangeCase& c : Cases) {
    TVDBExprTree tree = Table.Prepare(c.Text, c.CaseInsensitive);
    const std::set<Integer> expected = Table.Scan(*tree);
    for (Byte slot : c.Slots) {
      EXPECT_EQ(IndexAnswer(Table.Cursor(), *tree, slot), expected) << c.Text << " slot " << int(slot);
      // The estimate of a single comparison is the number of its keys.
      if (tree->FTokenOperator != eoBETWEEN) {
        const TVDBExprToken* column = tree->FLeftExpToken;
        if (column->FTokenType == etFUNC) column = column->GetArgumentExpToken(0);
        EXPECT_EQ(Table.Cursor().GetOptimizationCount(tree->FTokenOperator, *column, tree->FRightExpToken,
                                                      static_cast<Word>(tree->FPartialLength)),
                  static_cast<Integer>(expected.size()))
            << c.Text << " slot " << int(slot);
      }
    }
  }
}

TEST(FilterOptimizeRangeTest, EveryComparisonMatchesTheRecordTest) {
  FilterTable table;
  CheckRanges(table, NumberCases);
  CheckRanges(table, TextCases);
  CheckRanges(table, PrefixCases);
}

TEST(FilterOptimizeRangeTest, CollatedTextsMatchTheRecordTest) {
  FilterTable table(1033);
  CheckRanges(table, TextCases);
  for (const RangeCase& c : PrefixCases) {
    TVDBExprTree tree = table.Prepare(c.Text);
    EXPECT_EQ(table.Cursor().GetExpressionOptimizeLevel(tree.get(), false), olNone) << c.Text;
  }
}

TEST(FilterOptimizeRangeTest, EmptyAndReversedRanges) {
  FilterTable table;
  TVDBCursor& cursor = table.Cursor();
  cursor.InternalSetIndexPos(ByAmount);
  TKey low{};
  TKey high{};
  cursor.KeyLowest(low.data());
  cursor.KeyHighest(high.data());
  EXPECT_EQ(cursor.CountKeysInRange(high.data(), low.data()), 0);
  EXPECT_EQ(cursor.CountKeysInRange(low.data(), high.data()), Records);
  TVDBSparseBitmap bits(false, false);
  bits.SetBitCount(Records);
  cursor.SetIndexRangeBits(high.data(), low.data(), bits);
  EXPECT_EQ(bits.TotalBitsSet(), 0);
  cursor.SetIndexRangeBits(low.data(), high.data(), bits);
  EXPECT_EQ(bits.TotalBitsSet(), Records);
  // The full-text slot has its own lowest and highest keys.
  cursor.InternalSetIndexPos(TextIndexPos);
  cursor.KeyLowest(low.data());
  cursor.KeyHighest(high.data());
  EXPECT_EQ(low[0], 0);
  EXPECT_EQ(high[0], 0xFF);
  EXPECT_EQ(high[67], 0xFF);
}

TEST(FilterOptimizeRangeTest, DamagedTreesEndWithTheCorruptionError) {
  FilterTable table;
  TVDBCursor& cursor = table.Cursor();
  cursor.SetIndexPos(ByAmount);
  const auto entries = table.Indexed().Entries(ByAmount);
  TKey low{};
  TKey high{};
  cursor.KeyLowest(low.data());
  cursor.KeyHighest(high.data());
  TVDBSparseBitmap bits(false, false);
  bits.SetBitCount(Records);
  TVDBExprTree tree = table.Prepare("Amount > 5");
  auto rangeWork = [&] {
    return vdbtest::ErrorCodeOf([&] {
      cursor.SetIndexRangeBits(low.data(), high.data(), bits);
      cursor.CountKeysInRange(low.data(), high.data());
      cursor.GetOptimizationCount(eoGT, *tree->FLeftExpToken, tree->FRightExpToken, 0);
    });
  };
  // A leaf whose right link leads back to itself.
  cursor.SetToFirstKey();
  const Integer leaf = cursor.CurrentPage()->Number();
  table.Indexed().DamagePage(leaf, [&](TVDBPage& P) { P.SetRightNumber(leaf); });
  EXPECT_EQ(rangeWork(), 8965);
  // Random damage: every operation ends, with the error or an answer.
  std::mt19937 rng(31);
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    table.Indexed().Reload(ByAmount, entries, 16);
    std::uniform_int_distribution<Integer> page(1, cursor.PhysicalPagesUsed());
    for (int n = 0; n < 3; ++n) {
      table.Indexed().DamagePage(page(rng), [&](TVDBPage& P) {
        if (P.NumberOfKeys() == 0) return;
        std::uniform_int_distribution<Integer> entry(1, P.NumberOfKeys());
        switch (rng() % 4) {
          case 0: P.SetRecordNumber(entry(rng), static_cast<Integer>(rng() % 700)); break;
          case 1: P.SetRightNumber(static_cast<Integer>(rng() % 700)); break;
          case 2: P.GetKey(entry(rng))[rng() % P.KeySize()] = static_cast<Byte>(rng()); break;
          default: P.SetLowerKeyCount(entry(rng), static_cast<Integer>(rng() % 100)); break;
        }
      });
    }
    const Word code = rangeWork();
    EXPECT_TRUE(code == 0 || code == 8965) << code;
  }
  table.Indexed().Reload(ByAmount, entries, 16);
}

// --- Levels, index choice, costs and the rewrite --------------------------------------------

struct LevelCase {
  const char* Text;
  TVDBOptimizeLevel Level;
  Integer Slot;  // the index chosen for the root condition, -1 for none
  bool CaseInsensitive = false;
  bool WithCosts = true;  // the costs leave the level as it is
};

TEST(FilterOptimizeLevelTest, LevelsAndIndexes) {
  FilterTable table;
  TVDBCursor& cursor = table.Cursor();
  const LevelCase cases[] = {
      {"Amount > 5", olFull, ByAmount},
      {"Code = 'x'", olNone, -1},
      {"Amount > 5 AND Code = 'x'", olPartial, -1},
      {"Amount > 5 OR Code = 'x'", olNone, -1},
      {"(Amount > 5 AND Code = 'x') OR Amount = 3", olPartial, -1},
      {"Amount > 5 AND Name = 'Smith'", olFull, -1, false, false},
      {"NOT (Amount = 5)", olPartial, -1},
      {"NOT (Code = 'x')", olNone, -1},
      {"Amount IN (1, 2, 3)", olFull, ByAmount},
      {"Amount NOT IN (1, 2, 3)", olFull, ByAmount},
      {"Amount BETWEEN 1 AND 5", olFull, ByAmount},
      {"Amount + 1 > 5", olNone, -1},
      {"Name LIKE '%mit%'", olNone, -1},
      {"Name = 'Smith'", olFull, ByName},
      {"Name = 'Sm*'", olFull, ByName},
      {"Name <> 'Sm*'", olPartial, ByName},
      {"Name = 'smith'", olFull, ByNameCI, true},
      {"UPPER(Name) = UPPER('x')", olFull, ByNameCI},
      {"UPPER(Name) = 'X'", olNone, -1},
      {"Small = 5", olFull, BySmall},
      // Constants without an exact form in the column's type are left to
      // the record test.
      {"Amount = 2.5", olNone, -1},
      {"Small = 70000", olNone, -1},
      {"Small < 70000 AND Amount = 3", olPartial, -1},
  };
  for (const LevelCase& c : cases) {
    for (bool costs : {false, true}) {
      if (costs && !c.WithCosts) continue;
      TVDBExprTree tree = table.Prepare(c.Text, c.CaseInsensitive);
      cursor.InternalSetIndexPos(ByAmountName);
      EXPECT_EQ(cursor.GetExpressionOptimizeLevel(tree.get(), costs), c.Level) << c.Text << " costs " << costs;
      EXPECT_EQ(tree->FOptimizeLevel, c.Level) << c.Text;
      EXPECT_EQ(cursor.IndexPos(), ByAmountName) << c.Text;
      if (c.Slot >= 0) {
        EXPECT_EQ(tree->FOptimizeNumber, c.Slot) << c.Text;
      }
    }
  }
  // A case-insensitive UPPER needs a case-insensitive index.
  FilterTable plain(0, Fill, 40, {{"ByName", {2}}});
  TVDBExprTree upper = plain.Prepare("UPPER(Name) = UPPER('x')");
  EXPECT_EQ(plain.Cursor().GetExpressionOptimizeLevel(upper.get(), false), olNone);

  EXPECT_EQ(OptimizeLevelText(olFull), "OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(olPartial), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(olNone), "UN-OPTIMIZED");
}

TEST(FilterOptimizeLevelTest, LevelRules) {
  struct Rule {
    TVDBOptimizeLevel L, R, And, Or;
  };
  const Rule rules[] = {{olFull, olFull, olFull, olFull},       {olFull, olNone, olPartial, olNone},
                        {olNone, olFull, olPartial, olNone},    {olPartial, olFull, olPartial, olPartial},
                        {olPartial, olPartial, olPartial, olPartial}, {olNone, olNone, olNone, olNone},
                        {olPartial, olNone, olPartial, olNone}};
  for (const Rule& r : rules) {
    EXPECT_EQ(TVDBCursor::EvaluateAndOptimizeLevels(r.L, r.R), r.And) << int(r.L) << int(r.R);
    EXPECT_EQ(TVDBCursor::EvaluateOrOptimizeLevels(r.L, r.R), r.Or) << int(r.L) << int(r.R);
  }
}

TEST(FilterOptimizeLevelTest, ConstantConditionsDependOnTheirParent) {
  FilterTable table(0, Fill, 20);
  TVDBExprToken constant;
  constant.FTokenType = etCONST;
  constant.FDataType = dtBoolean;
  constant.SetValueAs<Word>(1);
  EXPECT_EQ(table.Cursor().GetExpressionOptimizeLevel(&constant, true), olFull);
  EXPECT_EQ(constant.FOptimizeCount, 20);
  EXPECT_EQ(constant.FOptimizeCost, Int64{20} * table.Cursor().PhysicalRecordSize());
  TVDBExprToken conjunction;
  conjunction.FTokenType = etBINARY;
  conjunction.FTokenOperator = eoAND;
  constant.FUpperExpToken = &conjunction;
  EXPECT_EQ(table.Cursor().GetExpressionOptimizeLevel(&constant, false), olNone);
  conjunction.FTokenOperator = eoOR;
  EXPECT_EQ(table.Cursor().GetExpressionOptimizeLevel(&constant, false), olFull);
}

// 3 records with Amount 5, 5,000 with Name 'X'.
void CostFill(TVDBCursor& Cursor, Integer Number, Byte* Buffer) {
  const Integer amount = Number <= 3 ? 5 : Number + 10;
  Cursor.PutField(1, Buffer, &amount);
  Cursor.PutField(2, Buffer, Number <= 5000 ? "X" : "Y");
}

TEST(FilterOptimizeCostTest, TheDearIndexIsDemoted) {
  FilterTable table(0, CostFill, 5200, {{"ByAmount", {1}}, {"ByName", {2}}});
  TVDBCursor& cursor = table.Cursor();
  const Int64 recordSize = cursor.PhysicalRecordSize();
  TVDBExprTree tree = table.Prepare("Amount = 5 AND Name = 'X'");
  EXPECT_EQ(cursor.GetExpressionOptimizeLevel(tree.get(), true), olPartial);
  const TVDBExprToken& amount = *tree->FLeftExpToken;
  const TVDBExprToken& name = *tree->FRightExpToken;
  cursor.InternalSetIndexPos(1);
  const Int64 keySize = cursor.KeySize();
  EXPECT_EQ(amount.FOptimizeLevel, olFull);
  EXPECT_EQ(amount.FOptimizeCount, 3);
  EXPECT_EQ(amount.FOptimizeCost, 3 * keySize + static_cast<Int64>(3 * keySize * 0.4));
  EXPECT_EQ(name.FOptimizeLevel, olNone);
  EXPECT_EQ(name.FOptimizeCount, 3);
  EXPECT_EQ(name.FOptimizeCost, 3 * recordSize);
  EXPECT_EQ(tree->FOptimizeCount, 3);
  EXPECT_EQ(tree->FOptimizeCost, amount.FOptimizeCost + name.FOptimizeCost);

  // Without costs both sides use their index.
  TVDBExprTree plain = table.Prepare("Amount = 5 AND Name = 'X'");
  EXPECT_EQ(cursor.GetExpressionOptimizeLevel(plain.get(), false), olFull);

  // With costs the cheap side moves to the front.
  TVDBExprTree turned = table.Prepare("Name = 'X' AND Amount = 5");
  cursor.GetExpressionOptimizeLevel(turned.get(), true);
  EXPECT_TRUE(cursor.RewriteExpression(turned.get(), true));
  EXPECT_EQ(turned->FLeftExpToken->FLeftExpToken->FFieldName, "Amount");
  EXPECT_EQ(turned->FLeftExpToken->FUpperExpToken, turned.get());
}

TEST(FilterOptimizeCostTest, WithoutKeyStatisticsCountsAreZero) {
  FilterTable table(0, CostFill, 300, {{"ByAmount", {1}}});
  TVDBCursor& cursor = table.Cursor();
  cursor.GetIndexDefinition(1)->NoKeyStatistics = true;
  cursor.InternalSetIndexPos(0);
  for (const char* text : {"Amount = 5", "Amount BETWEEN 1 AND 9", "Amount IN (5, 6)"}) {
    TVDBExprTree tree = table.Prepare(text);
    EXPECT_EQ(cursor.GetExpressionOptimizeLevel(tree.get(), true), olFull) << text;
    EXPECT_EQ(tree->FOptimizeCount, 0) << text;
    EXPECT_EQ(tree->FOptimizeCost, 0) << text;
  }
  cursor.GetIndexDefinition(1)->NoKeyStatistics = false;
  cursor.InternalSetIndexPos(0);
}

TEST(FilterOptimizeRewriteTest, TheIndexedConditionEndsUpFirst) {
  FilterTable table(0, Fill, 40);
  TVDBCursor& cursor = table.Cursor();
  struct Case {
    const char* Text;
    bool Rewritten;
    const char* Result;
  };
  const Case cases[] = {
      {"Amount = 5 AND Code = 'a'", false, "AND(EQ(Amount,5),EQ(Code,'a'))"},
      {"Code = 'a' AND Amount = 5", true, "AND(EQ(Amount,5),EQ(Code,'a'))"},
      {"(Code = 'a' AND Code = 'b') AND Amount = 5", true, "AND(EQ(Amount,5),AND(EQ(Code,'a'),EQ(Code,'b')))"},
      {"(Code = 'a' AND Amount = 5) AND Code = 'b'", true, "AND(EQ(Amount,5),AND(EQ(Code,'a'),EQ(Code,'b')))"},
      {"Code = 'a' AND (Code = 'b' AND Name <> 'Sm*')", true,
       "AND(NE(Name,'Sm*'),AND(EQ(Code,'b'),EQ(Code,'a')))"},
      {"Code = 'a' OR Amount = 5", false, "OR(EQ(Code,'a'),EQ(Amount,5))"},
  };
  for (const Case& c : cases) {
    TVDBExprTree tree = table.Prepare(c.Text);
    cursor.GetExpressionOptimizeLevel(tree.get(), false);
    EXPECT_EQ(cursor.RewriteExpression(tree.get(), false), c.Rewritten) << c.Text;
    EXPECT_EQ(vdbtest::DumpExpression(tree.get()), c.Result) << c.Text;
  }
}

// --- Text searches -----------------------------------------------------------------------------

TEST(FilterOptimizeTextTest, WordCountsAndRanges) {
  vdbtest::CursorDatabase db;
  std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions({
      {.Name = "Code", .DataType = dtInteger},
      {.Name = "Title", .DataType = dtString, .Length = 60},
  });
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  indexes[1].IndexName = "ByCode";
  indexes[1].KeyFields[0] = 1;
  indexes[TextIndexPos].KeyFields[0] = 2;
  vdb::platform::TStringList stops;
  stops.Add("the");
  stops.Add("and");
  TVDBCursor* creator = db.NewCursor("Notes");
  creator->SetExclusive(true);
  creator->CreateTable(0, 1, 0, false, "", "Notes", 4096, 512, 0, &stops, TVDBCharSet{}, TVDBCharSet{}, false,
                       static_cast<Word>(fields.size()), fields, 1, indexes, false);
  TVDBCursor& cursor = *db.NewCursor("Notes");
  cursor.OpenCursor();
  cursor.ReadUnlockTable();
  const char* titles[] = {"apple pie", "Apple tart", "banana split", "the apple", "applesauce", "cherry and apple",
                          "thermos", ""};
  Integer code = 0;
  for (const char* title : titles) {
    std::vector<Byte> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    ++code;
    cursor.PutField(1, record.data(), &code);
    if (*title != 0) cursor.PutField(2, record.data(), title);
    cursor.AppendRecord(record.data(), true);
  }
  struct Case {
    const char* Words;
    Integer Count;
    TVDBOptimizeLevel Level;
  };
  const Case cases[] = {
      // The smallest of the words' key counts.
      {"apple", 4, olFull}, {"APP*", 5, olFull},      {"apple tart", 1, olFull}, {"pie tart", 1, olFull},
      {"banana", 1, olFull}, {"the", 0, olNone},      {"the and", 0, olNone},    {"the cherry", 1, olFull},
      // "th*" and "*" would find "the", which the index does not hold.
      {"th*", 1, olNone},   {"*", 11, olNone},
  };
  for (const Case& c : cases) {
    const std::string words = c.Words;
    EXPECT_EQ(cursor.GetTextSearchOptimizationCount(2, "Title", words.c_str(), static_cast<Integer>(words.size())),
              c.Count)
        << c.Words;
    EXPECT_EQ(cursor.IndexPos(), 0) << c.Words;
    TVDBExprTree tree(new TVDBExprToken());
    tree->FTokenType = etBINARY;
    tree->FTokenOperator = eoEQ;
    auto* search = new TVDBExprToken();
    search->FTokenType = etFUNC;
    search->FTokenOperator = eoTEXTSEARCH;
    search->FDataType = dtBoolean;
    auto* text = new TVDBExprToken();
    text->FTokenType = etCONST;
    text->SetStringValue(words);
    auto* column = new TVDBExprToken();
    column->FTokenType = etFIELD;
    column->FFieldName = "Title";
    column->FFieldNumber = 2;
    column->FDataType = dtString;
    search->AddArgumentExpToken(text);
    search->AddArgumentExpToken(column);
    auto* yes = new TVDBExprToken();
    yes->FTokenType = etCONST;
    yes->FDataType = dtBoolean;
    yes->SetValueAs<Word>(1);
    tree->FLeftExpToken = search;
    tree->FRightExpToken = yes;
    EXPECT_EQ(cursor.GetExpressionOptimizeLevel(tree.get(), true), c.Level) << c.Words;
    // The full-text index keeps no key statistics.
    if (c.Level == olFull) {
      EXPECT_EQ(tree->FOptimizeCount, 0) << c.Words;
    }
    TVDBExprToken* root = tree.release();
    FreeExpression(root);
  }
  // The records of one word and of a prefix.
  cursor.InternalSetIndexPos(TextIndexPos);
  for (bool prefix : {false, true}) {
    TKey lower{};
    TKey upper{};
    cursor.BuildTextWordRangeKeys(2, "APPLE", prefix, lower.data(), upper.data());
    TVDBSparseBitmap bits(false, false);
    bits.SetBitCount(8);
    cursor.SetIndexRangeBits(lower.data(), upper.data(), bits);
    const std::set<Integer> expected = prefix ? std::set<Integer>{1, 2, 4, 5, 6} : std::set<Integer>{1, 2, 4, 6};
    EXPECT_EQ(BitsOf(bits, 8), expected);
  }
  cursor.InternalSetIndexPos(0);
}

}  // namespace
