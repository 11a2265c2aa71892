// The filter object on its own: how it asks its cursor for key ranges
// (comparisons with and without NULL, BETWEEN, IN, text searches), how it
// combines the record sets of a tree's tokens, reading only the records an
// earlier condition kept, caching and resetting them, and re-binding.
//
// The cursor is a stand-in over a few records that answers each key range
// from a table of the test and records every range asked for.
#include "engine/expressions/vdb_filter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_locale_string_list.h"
#include "engine/expressions/vdb_expr_filter_prepare.h"
#include "support/expr_test_record.h"

namespace vdb::expressions {
namespace {

using namespace core;

// One key range the filter asked for.
struct Range {
  TVDBExprOperator Op = eoNOTDEFINED;
  bool KeepNulls = false;
  bool NullConstant = false;
  Word Partial = 0;
  std::string Text{};
  bool Prefix = false;
  friend bool operator==(const Range&, const Range&) = default;
};

std::ostream& operator<<(std::ostream& Out, const Range& R) {
  return Out << "{" << int(R.Op) << " keep " << R.KeepNulls << " null " << R.NullConstant << " partial " << R.Partial
             << " '" << R.Text << "'" << (R.Prefix ? "*" : "") << "}";
}

Range Keys(TVDBExprOperator Op, bool KeepNulls = false, bool NullConstant = false, Word Partial = 0) {
  return Range{Op, KeepNulls, NullConstant, Partial};
}

std::set<Integer> Bits(const TVDBSparseBitmap& Bitmap) {
  std::set<Integer> bits;
  Integer n = 0;
  while (Bitmap.NextBitSet(n)) bits.insert(n);
  return bits;
}

// Records 1 to 6 with Qty = n and Name = "n<n>"; record 6 is free.
class FakeCursor : public TVDBFilterCursor, public TVDBBaseObject {
 public:
  FakeCursor() {
    for (Integer n = 1; n <= 6; ++n) {
      Records.emplace_back();
      Records.back().Set<Integer>("Qty", n);
      Records.back().SetText("Name", "n" + std::to_string(n));
    }
    Loader = Records.front().Loader();
  }

  TVDBBaseObject* FilterCursorObject() override { return this; }
  Integer FilterRecordSize() const override { return 256; }
  Integer FilterRecordsUsed() const override { return static_cast<Integer>(Records.size()); }
  Integer FilterLocaleID() const override { return 0; }
  const TVDBEvaluateFieldEvent& FilterFieldLoader() const override { return Loader; }
  void RemoveFilterHandle(TVDBHandleObject*) override {}
  TVDBOptimizeLevel GetExpressionOptimizeLevel(TVDBExprToken*, bool) override { return olNone; }
  bool RewriteExpression(TVDBExprToken*, bool) override { return false; }

  void EvaluateBitmapRecords(TVDBSparseBitmap& Bitmap, TVDBExprToken* Condition, const TVDBFilterEvent* Callback,
                             TVDBExprOperator UpperOperator) override {
    if (UpperOperator != eoAND) Bitmap.SetBits();
    Integer n = 0;
    while (Bitmap.NextBitSet(n)) {
      Read.push_back(n);
      if (n == FailingRecord) throw std::runtime_error("record cannot be read");
      if (n == Free) {
        Bitmap.ClearBit(n);
      } else {
        TestBitmapRecord(Records[n - 1].Buffer().data(), n, Callback, Condition, Bitmap);
      }
    }
  }
  void ClearDeletedRecordBits(TVDBSparseBitmap& Bitmap) override { Bitmap.ClearBit(Free); }
  bool TestBitmapRecord(const Byte* Buffer, Integer Number, const TVDBFilterEvent* Callback, TVDBExprToken* Condition,
                        TVDBSparseBitmap& Bitmap) override {
    bool passed = true;
    if (Callback != nullptr) {
      passed = (*Callback)(this, FilterRecordSize(), Buffer, Number);
    } else {
      EvaluateExpression(*Condition, Buffer, 0, Loader);
      passed = !Condition->FIsNull && Condition->ValueAs<Word>() != 0;
    }
    if (!passed) Bitmap.ClearBit(Number);
    return passed;
  }

  Byte FilterIndexPos() const override { return Slot; }
  void SetFilterIndexPos(Byte IndexPos) override { Slot = IndexPos; }
  bool ChangeToIndexForFields(Word, bool, bool) override {
    Slot = 1;
    return true;
  }
  Word FilterFieldKeySize(Word) override { return 5; }
  bool EncodeConstantKey(const TVDBExprToken&, const TVDBExprToken* Constant, Byte*) override {
    Pending = Range{};
    Pending.NullConstant = Constant == nullptr || Constant->FIsNull;
    return Pending.NullConstant;
  }
  void BuildOperatorRangeKeys(TVDBExprOperator Operator, Byte, bool KeepNulls, bool NullConstant, Byte*, Byte*,
                              Word PartialLength, Word) override {
    Pending.Op = Operator;
    Pending.KeepNulls = KeepNulls;
    Pending.NullConstant = NullConstant;
    Pending.Partial = PartialLength;
  }
  void SetIndexRangeBits(const Byte*, const Byte*, TVDBSparseBitmap& Bitmap) override {
    Ranges.push_back(Pending);
    if (static_cast<Integer>(Ranges.size()) == FailingRange)
      throw std::runtime_error("index page cannot be read");
    const auto answer = Answers.find(Pending.Text.empty() ? std::to_string(Pending.Op) : Pending.Text);
    if (answer == Answers.end()) return;
    for (const Integer n : answer->second) Bitmap.SetBit(n);
  }
  void FilterSearchWords(const AnsiString&, const char* Text, Integer Size, TVDBLocaleStringList& Words) override {
    std::istringstream in(std::string(Text, static_cast<std::size_t>(Size)));
    for (std::string word; in >> word;) Words.Add(word);
    Words.Sort();
  }
  bool FilterIsStopWord(const AnsiString& Word) override { return Word == "the" || Word == "and"; }
  void BuildTextWordRangeKeys(Word, const AnsiString& Word, bool Prefix, Byte*, Byte*) override {
    Pending = Range{};
    Pending.Text = Word;
    Pending.Prefix = Prefix;
  }

  std::vector<vdbtest::ExprTestRecord> Records;
  TVDBEvaluateFieldEvent Loader;
  Integer Free = 6;
  // The record whose read fails, and the range (counted in Ranges) whose
  // index read fails; 0: none.
  Integer FailingRecord = 0;
  Integer FailingRange = 0;
  Byte Slot = 0;
  Range Pending;
  std::vector<Range> Ranges;
  std::vector<Integer> Read;
  // The records of a range, by its operator number or its word.
  std::map<std::string, std::set<Integer>> Answers;
};

class FilterTest : public ::testing::Test {
 protected:
  FilterTest() { Loader = Layout.Loader(); }

  // A filter over the prepared tree of Text.
  std::unique_ptr<TVDBFilter> Make(const std::string& Text, bool UseExisting = false) {
    Source = vdbtest::ParseVerified(Layout, Text, true);
    TVDBExprTree prepared = PrepareFilterExpression(Source.get(), 0, false, false, Loader);
    auto filter = std::make_unique<TVDBFilter>(&Cursor, Text, prepared.release(), true, UseExisting, false, nullptr);
    filter->FilterBitmap().SetBitCount(6);
    return filter;
  }
  static TVDBExprTree Constant(Byte DataType, std::optional<Integer> Value) {
    TVDBExprTree c(new TVDBExprToken());
    c->FTokenType = etCONST;
    c->FDataType = DataType;
    c->SetDataSize(4);
    c->FIsNull = !Value;
    c->SetValueAs<Integer>(Value.value_or(0));
    return c;
  }
  static TVDBExprTree Column(Byte DataType) {
    TVDBExprTree c(new TVDBExprToken());
    c->FTokenType = etFIELD;
    c->FDataType = DataType;
    c->FFieldNumber = 4;
    return c;
  }

  vdbtest::ExprTestRecord Layout;
  TVDBEvaluateFieldEvent Loader;
  FakeCursor Cursor;
  TVDBExprTree Source;
};

TEST_F(FilterTest, ComparisonsAskForTheirKeyRanges) {
  Cursor.Answers = {{std::to_string(eoLT), {1, 2}}, {std::to_string(eoGT), {4, 5}}, {std::to_string(eoEQ), {3}}};
  struct Case {
    const char* What;
    TVDBExprOperator Op;
    Byte ColumnType;
    std::optional<Integer> Value;
    Integer Partial;
    std::vector<Range> Ranges;
    std::set<Integer> Records;
  };
  const Case cases[] = {
      {"> NULL, number: nothing", eoGT, dtInteger, std::nullopt, 0, {}, {}},
      {"< NULL, number: nothing", eoLT, dtInteger, std::nullopt, 0, {}, {}},
      {"< NULL, text: nothing", eoLT, dtString, std::nullopt, 0, {}, {}},
      {"> NULL, text: from the null key", eoGT, dtString, std::nullopt, 0, {Keys(eoGT, false, true)}, {4, 5}},
      {"= NULL: the null key", eoEQ, dtInteger, std::nullopt, 0, {Keys(eoEQ, false, true)}, {3}},
      {"<> 5: below (NULL keys kept) and above",
       eoNE, dtInteger, 5, 0, {Keys(eoLT, true), Keys(eoGT, true)}, {1, 2, 4, 5}},
      {"<> prefix: every record in use but the prefix's", eoNE, dtString, 0, 2, {Keys(eoEQ, false, false, 2)}, {1, 2, 4, 5}},
      {"= prefix", eoEQ, dtString, 0, 2, {Keys(eoEQ, false, false, 2)}, {3}},
      {">= 5", eoGE, dtInteger, 5, 0, {Keys(eoGE)}, {}},
  };
  auto filter = Make("Qty > 0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Cursor.Ranges.clear();
    TVDBSparseBitmap bitmap(false, true);
    bitmap.SetBitCount(6);
    bitmap.SetBit(6);  // whatever it held goes
    TVDBExprTree column = Column(c.ColumnType);
    TVDBExprTree constant = Constant(c.ColumnType, c.Value);
    filter->BuildOperatorBitmap(bitmap, c.Op, c.Partial, constant.get(), *column);
    EXPECT_EQ(Cursor.Ranges, c.Ranges);
    EXPECT_EQ(Bits(bitmap), c.Records);
  }
}

TEST_F(FilterTest, BetweenAsksForOneRangeAndNotBetweenForTwo) {
  Cursor.Answers = {{std::to_string(eoBETWEEN), {2, 3}}, {std::to_string(eoLT), {1}}, {std::to_string(eoGT), {5}}};
  auto filter = Make("Qty > 0");
  TVDBExprTree column = Column(dtInteger);
  TVDBExprTree one = Constant(dtInteger, 1);
  TVDBExprTree four = Constant(dtInteger, 4);
  TVDBExprTree null = Constant(dtInteger, std::nullopt);
  TVDBSparseBitmap bitmap(false, true);
  filter->BuildBetweenBitmap(bitmap, eoBETWEEN, four.get(), one.get(), *column);
  EXPECT_EQ(Bits(bitmap), (std::set<Integer>{2, 3}));
  filter->BuildBetweenBitmap(bitmap, eoNOTBETWEEN, four.get(), one.get(), *column);
  EXPECT_EQ(Bits(bitmap), (std::set<Integer>{1, 5}));
  EXPECT_EQ(Cursor.Ranges, (std::vector<Range>{Keys(eoBETWEEN), Keys(eoLT, true), Keys(eoGT, true)}));
  // One NULL bound of a number: no record, no range.
  Cursor.Ranges.clear();
  filter->BuildBetweenBitmap(bitmap, eoBETWEEN, null.get(), one.get(), *column);
  EXPECT_TRUE(Bits(bitmap).empty());
  EXPECT_TRUE(Cursor.Ranges.empty());
}

TEST_F(FilterTest, ATextSearchKeepsTheRecordsHoldingEveryWord) {
  Cursor.Answers = {{"QUICK", {1, 2, 3}}, {"FOX", {2, 3, 4}}, {"QU", {1, 2, 3, 5}}, {"DOG", {}}};
  struct Case {
    const char* Text;
    std::vector<Range> Ranges;
    std::set<Integer> Records;
  };
  const Case cases[] = {
      {"quick fox", {{.Text = "FOX"}, {.Text = "QUICK"}}, {2, 3}},
      {"the fox", {{.Text = "FOX"}}, {2, 3, 4}},
      {"qu* fox", {{.Text = "FOX"}, {.Text = "QU", .Prefix = true}}, {2, 3}},
      {"dog fox", {{.Text = "DOG"}, {.Text = "FOX"}}, {}},
      // Nothing to look for: every record in use, as evaluation finds.
      {"the and", {}, {1, 2, 3, 4, 5}},
      {"", {}, {1, 2, 3, 4, 5}},
  };
  auto filter = Make("Qty > 0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Cursor.Ranges.clear();
    TVDBSparseBitmap bitmap(false, true);
    filter->BuildTextSearchBitmap(bitmap, 2, "Name", c.Text);
    for (Range& r : Cursor.Ranges) r.Op = eoNOTDEFINED;
    EXPECT_EQ(Cursor.Ranges, c.Ranges);
    EXPECT_EQ(Bits(bitmap), c.Records);
  }
}

TEST_F(FilterTest, AnIndexedConditionFirstLeavesTheOtherOnlyItsRecordsToRead) {
  Cursor.Answers = {{std::to_string(eoGT), {3, 4, 5}}};
  auto filter = Make("Qty > 2 AND Name <> 'n4'");
  TVDBExprToken& root = *filter->FilterTokens();
  root.FOptimizeLevel = olPartial;
  root.FLeftExpToken->FOptimizeLevel = olFull;
  filter->Update(eoNOTDEFINED);
  EXPECT_EQ(Bits(filter->FilterBitmap()), (std::set<Integer>{3, 5}));
  EXPECT_EQ(Cursor.Read, (std::vector<Integer>{3, 4, 5}));
  EXPECT_EQ(Cursor.Ranges.size(), 1u);
  // Built again: the index answer is cached, the other side is read again
  // on its candidates.
  Cursor.Read.clear();
  filter->Update(eoNOTDEFINED);
  EXPECT_EQ(Cursor.Read, (std::vector<Integer>{3, 4, 5}));
  EXPECT_EQ(Cursor.Ranges.size(), 1u);
  // With candidates the unindexed side is read on their records only and
  // the answer is within them.
  filter->FilterBitmap().ClearBits();
  filter->FilterBitmap().SetBit(4);
  filter->FilterBitmap().SetBit(5);
  filter->Update(eoAND);
  EXPECT_EQ(Bits(filter->FilterBitmap()), (std::set<Integer>{5}));
  // A reset forgets every cached set.
  filter->Reset();
  Cursor.Read.clear();
  filter->Update(eoNOTDEFINED);
  EXPECT_EQ(Bits(filter->FilterBitmap()), (std::set<Integer>{3, 5}));
  EXPECT_EQ(Cursor.Ranges.size(), 2u);
}

// A record set that an error leaves half-built (a record or an index page
// that cannot be read) goes with the error: the next update builds it
// again and gives the whole answer, read from the records or the index.
TEST_F(FilterTest, ARecordSetAnErrorLeftHalfBuiltIsBuiltAgain) {
  Cursor.Answers = {{std::to_string(eoGT), {3, 4, 5}}, {std::to_string(eoLT), {1}}};
  struct Case {
    const char* Text;
    bool Indexed;
    Integer FailingRecord;
    Integer FailingRange;
    std::set<Integer> Records;
  };
  const Case cases[] = {
      {"Qty > 2", false, 4, 0, {3, 4, 5}},
      {"Qty > 2 AND Name <> 'n4'", false, 4, 0, {3, 5}},
      {"Qty > 2", true, 0, 1, {3, 4, 5}},
      // Each value asks for the ranges below and above it: the first
      // value's second range fails, its record set half-built.
      {"Qty NOT IN (2, 3)", true, 0, 2, {1, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    auto filter = Make(c.Text);
    if (c.Indexed) filter->FilterTokens()->FOptimizeLevel = olFull;
    Cursor.Ranges.clear();
    Cursor.FailingRecord = c.FailingRecord;
    Cursor.FailingRange = c.FailingRange;
    EXPECT_THROW(filter->Update(eoNOTDEFINED), std::runtime_error);
    Cursor.FailingRecord = 0;
    Cursor.FailingRange = 0;
    filter->Update(eoNOTDEFINED);
    EXPECT_EQ(Bits(filter->FilterBitmap()), c.Records);
  }
}

TEST_F(FilterTest, ConditionsAnIndexCannotAnswerExactlyAreRead) {
  // 2.5 has no integer form; Qty < Qty has no constant; either is read.
  for (const char* text : {"Qty > 2.5", "Qty < Qty + 1", "Qty IN (1, 2.5)", "Qty BETWEEN NULL AND NULL"}) {
    SCOPED_TRACE(text);
    auto filter = Make(text);
    filter->FilterTokens()->FOptimizeLevel = olFull;
    Cursor.Ranges.clear();
    Cursor.Read.clear();
    filter->Update(eoNOTDEFINED);
    EXPECT_TRUE(Cursor.Ranges.empty());
    EXPECT_EQ(Cursor.Read.size(), 6u);
  }
  auto filter = Make("Qty > 2.5");
  filter->Update(eoNOTDEFINED);
  EXPECT_EQ(Bits(filter->FilterBitmap()), (std::set<Integer>{3, 4, 5}));
}

TEST_F(FilterTest, ACallbackFilterReadsTheCandidatesOrEveryRecord) {
  std::vector<Integer> seen;
  TVDBFilter filter(&Cursor, "", nullptr, false, false, false,
                    [&](TVDBBaseObject* Owner, Integer, const Byte*, Integer Number) {
                      EXPECT_EQ(Owner, &Cursor);
                      seen.push_back(Number);
                      return Number % 2 == 1;
                    });
  EXPECT_TRUE(filter.IsCallbackFilter());
  filter.FilterBitmap().SetBitCount(6);
  filter.Update(eoNOTDEFINED);
  EXPECT_EQ(Bits(filter.FilterBitmap()), (std::set<Integer>{1, 3, 5}));
  EXPECT_EQ(seen, (std::vector<Integer>{1, 2, 3, 4, 5}));
  seen.clear();
  filter.FilterBitmap().ClearBits();
  filter.FilterBitmap().SetBit(2);
  filter.FilterBitmap().SetBit(3);
  filter.Update(eoAND);
  EXPECT_EQ(seen, (std::vector<Integer>{2, 3}));
  EXPECT_EQ(Bits(filter.FilterBitmap()), (std::set<Integer>{3}));
  // One record at a time.
  EXPECT_FALSE(filter.VerifyRecord(4, Cursor.Records[3].Buffer().data()));
  EXPECT_TRUE(filter.VerifyRecord(1, Cursor.Records[0].Buffer().data()));
  EXPECT_EQ(Bits(filter.FilterBitmap()), (std::set<Integer>{1, 3}));
  filter.DeleteRecord(1);
  EXPECT_EQ(Bits(filter.FilterBitmap()), (std::set<Integer>{3}));
}

TEST_F(FilterTest, ConstantConditionsPassEveryRecordInUseOrNone) {
  for (const auto& [text, records] :
       {std::pair{"1 = 1", std::set<Integer>{1, 2, 3, 4, 5}}, std::pair{"1 = 2", std::set<Integer>{}}}) {
    SCOPED_TRACE(text);
    auto filter = Make(text);
    filter->Update(eoNOTDEFINED);
    EXPECT_EQ(Bits(filter->FilterBitmap()), records);
    EXPECT_TRUE(Cursor.Read.empty());
  }
}

TEST_F(FilterTest, ReBindingFollowsTheParametersAndForceFreesEveryCachedSet) {
  Cursor.Answers = {{std::to_string(eoGT), {4, 5}}};
  auto filter = Make("Qty > 1 OR Name = 'x'");
  TVDBExprToken& root = *filter->FilterTokens();
  for (TVDBExprToken* t : {&root, root.FLeftExpToken, root.FRightExpToken}) t->FOptimizeLevel = olFull;
  TVDBExprTree param = Constant(dtInteger, 3);
  root.FLeftExpToken->FRightExpToken->FParamExpToken = param.get();
  filter->Update(eoNOTDEFINED);
  const TVDBEvaluateFieldEvent handler = [](const Byte*, TVDBExprToken&) {};
  // The first re-binding takes 3 (a change), the second finds it unchanged.
  EXPECT_TRUE(filter->ResetFilterExpression(nullptr, handler, 0, false));
  filter->Update(eoNOTDEFINED);
  EXPECT_EQ(Bits(filter->FilterBitmap()), (std::set<Integer>{4, 5}));
  EXPECT_FALSE(filter->ResetFilterExpression(nullptr, handler, 0, false));
  EXPECT_NE(root.Bitmap(), nullptr);
  EXPECT_NE(root.FRightExpToken->Bitmap(), nullptr);
  // Without a handler nothing is re-bound; forced, every set goes.
  param->SetValueAs<Integer>(1);
  EXPECT_FALSE(filter->ResetFilterExpression(nullptr, TVDBEvaluateFieldEvent{}, 0, false));
  EXPECT_TRUE(filter->ResetFilterExpression(nullptr, TVDBEvaluateFieldEvent{}, 0, true));
  EXPECT_EQ(root.Bitmap(), nullptr);
  EXPECT_EQ(root.FRightExpToken->Bitmap(), nullptr);
  // NULL is a change too.
  param->FIsNull = true;
  EXPECT_TRUE(filter->ResetFilterExpression(nullptr, handler, 0, false));
  filter->Update(eoNOTDEFINED);
  EXPECT_TRUE(Bits(filter->FilterBitmap()).empty());
}

}  // namespace
}  // namespace vdb::expressions
