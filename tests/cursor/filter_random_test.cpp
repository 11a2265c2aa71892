// Filters answered from indexes against the same filters answered record by
// record, on 10,000 records with indexes on an integer and a text field:
// the comparisons with NULL, then seeded random filters (AND, OR and NOT of
// comparisons, ranges, lists and prefixes, with constants that do not fit
// the column's type among them, and text searches of stop words on a table
// with a full-text index). Each filter must show the same records, the same
// count and the same record numbers in every index order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_definition.h"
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

}  // namespace
