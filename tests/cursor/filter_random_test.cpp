// Filters answered from indexes against the same filters answered record by
// record, on 10,000 records with indexes on an integer and a text field:
// the comparisons with NULL, then seeded random filters (AND, OR and NOT of
// comparisons, ranges, lists and prefixes, with constants that do not fit
// the column's type among them, and text searches of stop words on a table
// with a full-text index). Each filter must show the same records, the same
// count and the same record numbers in every index order. Last, decimal
// constants against BCD and money fields and patterns of only wildcards,
// checked against answers worked out in whole cents, apart from the
// engine's own folding of constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/expressions/vdb_expr_filter_prepare.h"
#include "engine/expressions/vdb_expr_verifier.h"
#include "platform/string_list.h"
#include "support/expr_tree_dump.h"
#include "support/test_cursor_tables.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using namespace vdb::expressions;
using vdb::cursor::ReadOK;
using vdb::cursor::TVDBCursor;
using vdbtest::IndexedTestTable;

using TBits = std::vector<bool>;

const std::vector<vdbtest::TestField> Fields{
    {"Amount", dtInteger}, {"Name", dtString, sdtNone, 16}, {"Code", dtInteger}, {"Small", dtSmallInt}};
constexpr Byte ByAmount = 1;
constexpr Byte ByName = 2;
constexpr Byte ByAmountDown = 3;
constexpr Byte BySmall = 4;
const std::vector<vdbtest::TestIndex> Indexes{
    {"ByAmount", {1}}, {"ByName", {2}}, {"ByAmountDown", {1}, false, true}, {"BySmall", {4}}};
constexpr Integer Records = 10000;
// Random filters of one run: 100 in CI, VDB_FILTER_ROUNDS for a longer run
// (the seed fixes the filters).
const int kRounds = [] {
  const char* text = std::getenv("VDB_FILTER_ROUNDS");
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<int>(value) : 100;
}();

const char* const Words[] = {"Smith", "smith", "Smithers", "Sm", "Baker", "Miller", "Mills", "Zed", "Abel", "Smyth"};

Integer AmountOf(Integer N) { return static_cast<Integer>((N * 7919u) % 101u) - 50; }

void Fill(TVDBCursor& Cursor, Integer N, Byte* Buffer) {
  const Integer amount = AmountOf(N);
  if (N % 19 != 0) Cursor.PutField(1, Buffer, &amount);
  if (N % 23 != 0) Cursor.PutField(2, Buffer, Words[(N * 31) % std::size(Words)]);
  const Integer code = N % 97;
  Cursor.PutField(3, Buffer, &code);
  const SmallInt small = static_cast<SmallInt>(N % 2 == 0 ? 32767 - N % 5 : -32768 + N % 5);
  Cursor.PutField(4, Buffer, &small);
}

// The records of one table as the filter sees them and the truth of
// conditions evaluated on each record.
class Reference {
 public:
  Reference(TVDBCursor& Cursor, const vdbtest::RecordFiller& Filler, Integer Count)
      : FCursor(Cursor), FCount(Count) {
    FRecords.resize(static_cast<std::size_t>(Count) + 1);
    for (Integer n = 1; n <= Count; ++n) {
      std::vector<Byte>& record = FRecords[static_cast<std::size_t>(n)];
      record.resize(Cursor.RecordSize());
      Cursor.InitRecord(record.data());
      Filler(Cursor, n, record.data());
    }
  }

  TVDBExprTree Prepare(const std::string& Text) {
    TVDBExprTree parsed = FCursor.ParseFilterExpression(Text);
    FCursor.VerifyFilterExpression(*parsed);
    return PrepareFilterExpression(parsed.get(), FCursor.LocaleID(), false, false, Loader());
  }

  TVDBEvaluateFieldEvent Loader() {
    return [this](const Byte* Record, TVDBExprToken& T) {
      T.FDataSource = &FCursor;
      FCursor.EvaluateFieldValue(Record, T);
    };
  }

  // The records for which Text holds, evaluated once per text.
  const TBits& Truth(const std::string& Text) {
    auto found = FTruths.find(Text);
    if (found != FTruths.end()) return found->second;
    TVDBExprTree tree = Prepare(Text);
    TBits bits(static_cast<std::size_t>(FCount) + 1, false);
    for (Integer n = 1; n <= FCount; ++n) {
      EvaluateExpression(*tree, FRecords[static_cast<std::size_t>(n)].data(), FCursor.LocaleID(), Loader());
      bits[static_cast<std::size_t>(n)] = !tree->FIsNull && tree->ValueAs<Word>() != 0;
    }
    return FTruths.emplace(Text, std::move(bits)).first->second;
  }

  Integer Count() const { return FCount; }

 private:
  TVDBCursor& FCursor;
  Integer FCount;
  std::vector<std::vector<Byte>> FRecords;
  std::unordered_map<std::string, TBits> FTruths;
};

// A random filter: its text and its records.
struct Filter {
  std::string Text;
  TBits Bits;
};

// Filters are made from a pool of conditions, each evaluated on every record
// once: most of them answered by an index, a few (no index, or a constant
// that does not fit the column's type) by reading records.
class Generator {
 public:
  Generator(Reference& Ref, std::uint32_t Seed) : FRef(Ref), FRandom(Seed) {
    for (int i = 0; i < 64; ++i) FPool.push_back(Atom(i % 4 == 3));
  }

  Filter Next(int Depth = 0) {
    const unsigned pick = FRandom() % 10;
    if (Depth < 2 && pick < 3) return Combine(Next(Depth + 1), Next(Depth + 1), true);
    if (Depth < 2 && pick < 5) return Combine(Next(Depth + 1), Next(Depth + 1), false);
    if (Depth < 2 && pick < 6) {
      Filter inner = Next(Depth + 1);
      Filter result{"NOT (" + inner.Text + ")", inner.Bits};
      for (std::size_t i = 1; i < result.Bits.size(); ++i) result.Bits[i] = !result.Bits[i];
      return result;
    }
    const std::string& text = FPool[FRandom() % FPool.size()];
    return {text, FRef.Truth(text)};
  }

 private:
  Filter Combine(const Filter& L, const Filter& R, bool And) {
    Filter result{"(" + L.Text + (And ? ") AND (" : ") OR (") + R.Text + ")", L.Bits};
    for (std::size_t i = 1; i < result.Bits.size(); ++i)
      result.Bits[i] = And ? L.Bits[i] && R.Bits[i] : L.Bits[i] || R.Bits[i];
    return result;
  }

  // Odd: NULL, or a constant that does not fit (the record test).
  std::string Number(bool Odd) {
    static const char* const odd[] = {"2.5", "-3.5", "5000000000", "-5000000000"};
    if (Odd) return odd[FRandom() % std::size(odd)];
    if (FRandom() % 6 == 0) return "NULL";
    return std::to_string(static_cast<int>(FRandom() % 111) - 55);
  }
  std::string Text() {
    static const char* const odd[] = {"NULL", "'Sm*'", "'Mil*'", "'Smithersonianxyz1'", "'a'", "'zz'"};
    if (FRandom() % 4 == 0) return odd[FRandom() % std::size(odd)];
    return std::string("'") + Words[FRandom() % std::size(Words)] + "'";
  }
  std::string Atom(bool Odd) {
    static const char* const ops[] = {"=", "<>", ">", ">=", "<", "<="};
    const std::string op = ops[FRandom() % 6];
    if (Odd) {
      static const char* const smalls[] = {"70000", "-70000", "2.5"};
      switch (FRandom() % 3) {
        case 0: return "Amount " + op + " " + Number(true);
        case 1: return "Code " + op + " " + std::to_string(FRandom() % 100);
        default: return "Small " + op + " " + smalls[FRandom() % std::size(smalls)];
      }
    }
    auto Number = [this] { return this->Number(false); };
    switch (FRandom() % 7) {
      case 0:
      case 1: return "Amount " + op + " " + Number();
      case 2: return "Amount BETWEEN " + Number() + " AND " + Number();
      case 3: return std::string("Amount ") + (FRandom() % 2 ? "NOT IN" : "IN") + " (" + Number() + ", " + Number() +
                     ", " + Number() + ")";
      case 4:
      case 5: return "Name " + op + " " + Text();
      default: return "Name BETWEEN " + Text() + " AND " + Text();
    }
  }

  Reference& FRef;
  std::mt19937 FRandom;
  std::vector<std::string> FPool;
};


// What a cursor shows through one filter in one index order: the physical
// record numbers in order, with the record number the cursor gives each
// (its place among all the records of that order).
struct View {
  Integer Count = 0;
  std::vector<Integer> Records;
  std::vector<Integer> Numbers;
  bool operator==(const View&) const = default;
};

View ShowView(TVDBCursor& Cursor, Byte Slot) {
  Cursor.SetIndexPos(Slot);
  View view;
  view.Count = Cursor.RecordCount();
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == ReadOK) {
    view.Records.push_back(Cursor.GetPhysicalRecordNumber());
    view.Numbers.push_back(Cursor.RecordNumber());
  }
  return view;
}

std::vector<Integer> SetOf(const TBits& Bits) {
  std::vector<Integer> result;
  for (std::size_t i = 1; i < Bits.size(); ++i)
    if (Bits[i]) result.push_back(static_cast<Integer>(i));
  return result;
}

// The physical records the cursor shows through the filter Text (in
// physical order).
std::vector<Integer> ShownRecords(TVDBCursor& Cursor, const std::string& Text, bool Costs) {
  Integer handle = 0;
  Cursor.AddFilter(Text, nullptr, true, nullptr, false, Costs, false, false, handle);
  Cursor.ActivateFilter(handle);
  View view = ShowView(Cursor, NoIndexPos);
  Cursor.DropFilter(handle);
  std::sort(view.Records.begin(), view.Records.end());
  return view.Records;
}

class FilterRandomTest : public ::testing::Test {
 protected:
  IndexedTestTable Table{Fields, Indexes, Records, Fill, 0, ByAmount};
  TVDBCursor& Cursor = Table.Cursor();
  Reference Ref{Cursor, Fill, Records};

  std::vector<Integer> Shown(const std::string& Text, bool Costs) { return ShownRecords(Cursor, Text, Costs); }
};

TEST_F(FilterRandomTest, NullComparisonsFromTheIndexMatchTheRecordTest) {
  for (const char* text : {"Amount > NULL", "Amount = NULL", "Amount <> NULL", "Amount >= NULL", "Amount < NULL",
                           "Name >= NULL", "Name > NULL", "Name < NULL", "Name <= NULL", "Name = NULL",
                           "Amount <> 5", "Amount BETWEEN 1 AND NULL", "Amount BETWEEN NULL AND NULL",
                           "Amount NOT BETWEEN 1 AND NULL", "Name BETWEEN NULL AND 'M'"}) {
    const std::vector<Integer> expected = SetOf(Ref.Truth(text));
    EXPECT_EQ(Shown(text, false), expected) << text;
    EXPECT_EQ(Shown(text, true), expected) << text;
  }
}

// An integer column against a fractional constant compares exactly: the
// constant is not cut to the column's type, so Amount >= 20.25 does not
// find 20.
TEST_F(FilterRandomTest, FractionalConstantsAgainstIntegersCompareExactly) {
  const auto amount = [](Integer N, auto Test) { return N % 19 != 0 && Test(AmountOf(N)); };
  const std::vector<std::pair<std::string, std::function<bool(Integer)>>> cases = {
      {"Amount >= 20.25", [&](Integer N) { return amount(N, [](Integer A) { return A >= 21; }); }},
      {"Amount = 20.25", [](Integer) { return false; }},
      {"Amount BETWEEN 19.5 AND 20.5", [&](Integer N) { return amount(N, [](Integer A) { return A == 20; }); }},
      {"(Amount + 1) > 20.5", [&](Integer N) { return amount(N, [](Integer A) { return A + 1 >= 21; }); }},
      {"Amount < -49.5", [&](Integer N) { return amount(N, [](Integer A) { return A <= -50; }); }},
  };
  for (const auto& [text, holds] : cases) {
    std::vector<Integer> expected;
    for (Integer n = 1; n <= Records; ++n)
      if (holds(n)) expected.push_back(n);
    EXPECT_EQ(Shown(text, false), expected) << text;
    EXPECT_EQ(Shown(text, true), expected) << text;
    EXPECT_EQ(SetOf(Ref.Truth(text)), expected) << text << ", record test";
  }
}

TEST_F(FilterRandomTest, RandomFiltersShowTheSameRecordsInEveryOrder) {
  Generator generator(Ref, 2512);
  const Byte orders[] = {PrimaryIndexPos, ByAmount, ByName, ByAmountDown, BySmall, NoIndexPos};
  for (int round = 0; round < kRounds; ++round) {
    const Filter filter = generator.Next();
    SCOPED_TRACE(filter.Text);
    const std::vector<Integer> expected = SetOf(filter.Bits);
    const bool costs = round % 2 == 0;
    Integer handle = 0;
    Cursor.AddFilter(filter.Text, nullptr, true, nullptr, false, costs, false, false, handle);
    Cursor.ActivateFilter(handle);
    // The view's record set and count.
    std::vector<Integer> records;
    for (Integer n = 1; n <= Records; ++n)
      if (Cursor.FFilterBitmap->BitSet(n)) records.push_back(n);
    ASSERT_EQ(records, expected);
    ASSERT_EQ(Cursor.RecordCount(), static_cast<Integer>(expected.size()));
    // The orders, now and then: each shows the records in its key order,
    // numbered from 1.
    if (round % 50 == 0) {
      for (Byte slot : orders) {
        const View view = ShowView(Cursor, slot);
        // A record's number is its place in the order of every record.
        std::vector<Integer> order;
        std::vector<Integer> numbers;
        if (slot == NoIndexPos) {
          order = expected;
        } else {
          const auto& entries = Table.Entries(slot);
          for (std::size_t k = 0; k < entries.size(); ++k) {
            if (!filter.Bits[static_cast<std::size_t>(entries[k].RecordNumber)]) continue;
            order.push_back(entries[k].RecordNumber);
            numbers.push_back(static_cast<Integer>(k) + 1);
          }
        }
        EXPECT_EQ(view.Records, order) << "order " << int(slot);
        EXPECT_EQ(view.Count, static_cast<Integer>(order.size())) << "order " << int(slot);
        if (slot != NoIndexPos) {
          EXPECT_EQ(view.Numbers, numbers) << "order " << int(slot);
        }
      }
    }
    Cursor.DropFilter(handle);
  }
}

// Text searches on a table with a full-text index: the index answers the
// searches it can; searches of stop words only, and prefixes that a stop word
// begins with, go to the record test. Both give the same records.
const char* const Vocabulary[] = {"apple", "apricot", "banana", "the", "and", "of", "cherry", "plum", "thermos"};

void TextFill(TVDBCursor& Cursor, Integer N, Byte* Buffer) {
  Cursor.PutField(1, Buffer, &N);
  if (N % 17 == 0) return;
  std::string text;
  std::uint32_t x = static_cast<std::uint32_t>(N) * 2654435761u;
  for (int k = 0; k < 1 + static_cast<int>(x % 4); ++k) {
    x = x * 1103515245u + 12345u;
    if (!text.empty()) text += ' ';
    text += Vocabulary[(x >> 8) % std::size(Vocabulary)];
  }
  Cursor.PutField(2, Buffer, text.c_str());
}

TEST(FilterRandomTextTest, TextSearchesFromTheIndexMatchTheRecordTest) {
  vdbtest::CursorDatabase db;
  TVDBCursor& cursor = vdbtest::CreateTextIndexedTable(db, "Notes", {"the", "and", "of"});
  constexpr Integer count = 600;
  std::vector<Byte> record(cursor.RecordSize());
  for (Integer n = 1; n <= count; ++n) {
    cursor.InitRecord(record.data());
    TextFill(cursor, n, record.data());
    cursor.AppendRecord(record.data(), false);
  }
  Reference ref(cursor, TextFill, count);
  std::mt19937 random(77);
  const char* const extra[] = {"the", "the and", "of the", "ap*", "th*", "*", "app* cherry", "plum the"};
  for (int round = 0; round < 60; ++round) {
    std::string words;
    if (round % 3 == 0) {
      words = extra[random() % std::size(extra)];
    } else {
      for (unsigned k = 0; k <= random() % 2; ++k) words += std::string(k > 0 ? " " : "") + Vocabulary[random() % std::size(Vocabulary)];
    }
    std::string text = "TEXTSEARCH('" + words + "' IN Text)";
    if (round % 4 == 1) text += " AND Code > " + std::to_string(random() % count);
    if (round % 4 == 2) text = "NOT (" + text + ")";
    SCOPED_TRACE(text);
    const std::vector<Integer> expected = SetOf(ref.Truth(text));
    for (bool costs : {false, true}) ASSERT_EQ(ShownRecords(cursor, text, costs), expected);
  }
}


// --- Decimal constants and patterns of wildcards alone ---------------------------------
//
// The rows hold amounts in whole cents: D a BCD field with two decimals, M
// a money field (a float), T a text that may be NULL or empty. The answer
// of every filter is worked out here in whole cents, so that a fault in
// how the engine folds a decimal constant cannot agree with itself.

const std::vector<vdbtest::TestField> DecimalFields{{.Name = "D", .DataType = dtBCD, .Decimals = 2},
                                                    {.Name = "M", .DataType = dtFloat, .SubType = sdtMoney},
                                                    {.Name = "T", .DataType = dtString, .Length = 8}};
const std::vector<vdbtest::TestIndex> DecimalIndexes{{"ByD", {1}}, {"ByM", {2}}, {"ByT", {3}}};
constexpr Integer DecimalRecords = 600;
const Int64 SpecialCents[] = {29, -5794, 100, 0, -28999, 12345, 5, -1};

Int64 CentsOf(Integer N) {
  if (N % 3 == 0) return SpecialCents[static_cast<std::size_t>(N / 3) % std::size(SpecialCents)];
  return static_cast<Int64>((N * 7919u) % 20001u) - 10000;
}
Int64 MoneyCentsOf(Integer N) { return CentsOf(DecimalRecords + 1 - N); }
// 0: NULL, 1: empty, else a word.
int TextKindOf(Integer N) { return N % 7 == 0 ? 0 : N % 7 == 1 ? 1 : 2; }

void DecimalFill(TVDBCursor& Cursor, Integer N, Byte* Buffer) {
  Byte bcd[BcdFieldSize] = {};
  CurrToBcdField(CentsOf(N) * 100, bcd, 2);
  Cursor.PutField(1, Buffer, bcd);
  const double money = static_cast<double>(MoneyCentsOf(N)) / 100;
  Cursor.PutField(2, Buffer, &money);
  if (TextKindOf(N) == 1) Cursor.PutField(3, Buffer, "");
  if (TextKindOf(N) == 2) Cursor.PutField(3, Buffer, Words[static_cast<std::size_t>(N) % std::size(Words)]);
}

// A constant in cents as a decimal text ("-57.94", "0.29"), or as a whole
// number when it is one and Whole is set ("1").
std::string DecimalText(Int64 Cents, bool Whole = false) {
  const Int64 a = Cents < 0 ? -Cents : Cents;
  std::string text = (Cents < 0 ? "-" : "") + std::to_string(a / 100);
  if (Whole && a % 100 == 0) return text;
  return text + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
}

// A filter with its answer for every record.
struct DecimalCase {
  std::string Text;
  std::function<bool(Integer)> Holds;
};

TBits AnswerOf(const DecimalCase& Case) {
  TBits bits(static_cast<std::size_t>(DecimalRecords) + 1, false);
  for (Integer n = 1; n <= DecimalRecords; ++n) bits[static_cast<std::size_t>(n)] = Case.Holds(n);
  return bits;
}

bool Holds(const std::string& Op, Int64 L, Int64 R) {
  if (Op == "=") return L == R;
  if (Op == "<>") return L != R;
  if (Op == ">") return L > R;
  if (Op == ">=") return L >= R;
  if (Op == "<") return L < R;
  return L <= R;
}

// Two tables of the same rows: one answers from its indexes, one (no
// secondary index) by testing each record.
class DecimalFilterTest : public ::testing::Test {
 protected:
  IndexedTestTable Indexed{DecimalFields, DecimalIndexes, DecimalRecords, DecimalFill, 0, 1};
  IndexedTestTable Plain{DecimalFields, {}, DecimalRecords, DecimalFill, 0, PrimaryIndexPos};

  void Check(const DecimalCase& Case) {
    const std::vector<Integer> expected = SetOf(AnswerOf(Case));
    for (TVDBCursor* cursor : {&Indexed.Cursor(), &Plain.Cursor()})
      for (bool costs : {false, true})
        EXPECT_EQ(ShownRecords(*cursor, Case.Text, costs), expected)
            << Case.Text << (cursor == &Plain.Cursor() ? ", record test" : ", index") << (costs ? ", costs" : "");
  }
};

TEST_F(DecimalFilterTest, DecimalConstantsFindTheValuesTheyName) {
  const auto d = [](Integer N) { return CentsOf(N); };
  const auto m = [](Integer N) { return MoneyCentsOf(N); };
  const std::vector<DecimalCase> cases = {
      {"D = 0.29", [&](Integer N) { return d(N) == 29; }},
      {"D >= -57.94", [&](Integer N) { return d(N) >= -5794; }},
      {"D IN (0.29, 1)", [&](Integer N) { return d(N) == 29 || d(N) == 100; }},
      {"D BETWEEN 0.29 AND 0.29", [&](Integer N) { return d(N) == 29; }},
      {"(D * 5) >= -289.70", [&](Integer N) { return d(N) * 5 >= -28970; }},
      {"D < -289.99", [&](Integer N) { return d(N) < -28999; }},
      // A constant with digits below a cent names no stored value.
      {"D = 0.291", [&](Integer) { return false; }},
      {"D <= 0.00001", [&](Integer N) { return d(N) <= 0; }},
      {"M = 0.29", [&](Integer N) { return m(N) == 29; }},
      {"M >= -57.94", [&](Integer N) { return m(N) >= -5794; }},
      {"M IN (0.29, 1)", [&](Integer N) { return m(N) == 29 || m(N) == 100; }},
  };
  for (const DecimalCase& c : cases) Check(c);
}

TEST_F(DecimalFilterTest, PatternsOfWildcardsAloneMatchEveryText) {
  const std::vector<DecimalCase> cases = {
      {"T LIKE '%'", [](Integer) { return true; }},
      {"T LIKE '%%'", [](Integer) { return true; }},
      {"SUBSTRING(T, 3, 2) LIKE '%'", [](Integer) { return true; }},
      {"T NOT LIKE '%'", [](Integer) { return false; }},
      {"T = '*'", [](Integer) { return true; }},
      // A prefix still needs a text that begins with it.
      {"T LIKE 'S%'", [](Integer N) { return TextKindOf(N) == 2 && Words[static_cast<std::size_t>(N) % std::size(Words)][0] == 'S'; }},
      {"(T LIKE '%') AND (D = 0.29)", [](Integer N) { return CentsOf(N) == 29; }},
  };
  for (const DecimalCase& c : cases) Check(c);
}

TEST_F(DecimalFilterTest, RandomDecimalFiltersMatchTheAnswersInCents) {
  std::mt19937 random(4711);
  static const char* const ops[] = {"=", "<>", ">", ">=", "<", "<="};
  // A constant: mostly a stored value, now and then one in between.
  const auto constant = [&] {
    const Int64 c = random() % 3 == 0 ? static_cast<Int64>(random() % 20001) - 10000
                                      : SpecialCents[random() % std::size(SpecialCents)];
    return c;
  };
  const auto atom = [&]() -> DecimalCase {
    const std::string op = ops[random() % 6];
    const Int64 c = constant();
    switch (random() % 7) {
      case 0: return {"D " + op + " " + DecimalText(c, true), [=](Integer N) { return Holds(op, CentsOf(N), c); }};
      case 1: return {"M " + op + " " + DecimalText(c, true), [=](Integer N) { return Holds(op, MoneyCentsOf(N), c); }};
      case 2: {
        const Int64 k = 1 + random() % 5;
        return {"(D * " + std::to_string(k) + ") " + op + " " + DecimalText(c * k),
                [=](Integer N) { return Holds(op, CentsOf(N) * k, c * k); }};
      }
      case 3: {
        const Int64 a = constant();
        const Int64 b = constant();
        return {"D BETWEEN " + DecimalText(a) + " AND " + DecimalText(b),
                [=](Integer N) { return CentsOf(N) >= a && CentsOf(N) <= b; }};
      }
      case 4: {
        const Int64 a = constant();
        const Int64 b = constant();
        const bool negated = random() % 2 == 0;
        return {std::string(random() % 2 ? "M" : "D") + (negated ? " NOT IN (" : " IN (") + DecimalText(a) + ", " +
                    DecimalText(b, true) + ")",
                nullptr};
      }
      case 5: return {random() % 2 ? "T LIKE '%'" : "T NOT LIKE '%%'", nullptr};
      default: return {"D " + op + " " + DecimalText(c), [=](Integer N) { return Holds(op, CentsOf(N), c); }};
    }
  };
  // The IN and LIKE atoms get their answers from their text.
  const auto complete = [](DecimalCase Case) {
    if (Case.Holds) return Case;
    const std::string& t = Case.Text;
    if (t.find("LIKE") != std::string::npos) {
      const bool negated = t.find("NOT") != std::string::npos;
      Case.Holds = [negated](Integer) { return !negated; };
      return Case;
    }
    const bool money = t[0] == 'M';
    const bool negated = t.find("NOT") != std::string::npos;
    const std::size_t open = t.find('(');
    const std::size_t comma = t.find(',');
    const auto cents = [](const std::string& Text) {
      const double v = std::stod(Text);
      return static_cast<Int64>(v < 0 ? v * 100 - 0.5 : v * 100 + 0.5);
    };
    const Int64 a = cents(t.substr(open + 1, comma - open - 1));
    const Int64 b = cents(t.substr(comma + 1, t.size() - comma - 2));
    Case.Holds = [=](Integer N) {
      const Int64 v = money ? MoneyCentsOf(N) : CentsOf(N);
      return (v == a || v == b) != negated;
    };
    return Case;
  };
  for (int round = 0; round < 60; ++round) {
    DecimalCase left = complete(atom());
    if (random() % 2 == 0) {
      Check(left);
      continue;
    }
    DecimalCase right = complete(atom());
    const bool both = random() % 2 == 0;
    Check({"(" + left.Text + (both ? ") AND (" : ") OR (") + right.Text + ")",
           [=](Integer N) { return both ? left.Holds(N) && right.Holds(N) : left.Holds(N) || right.Holds(N); }});
  }
}

}  // namespace
