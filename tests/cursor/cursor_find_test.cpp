// Find, exact find, compare find, locate and moving onto another cursor's
// record. Every search result is checked against a scan of the table in the
// order searched, with a plain matcher written here: the records' field
// values compared as the index orders them (blank first, descending fields
// reversed, case folded where the index folds it, the RecordID after equal
// values of a non-unique index).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;
using vdbtest::IndexedTestTable;

constexpr Word FName = 1;
constexpr Word FQty = 2;
constexpr Word FPart = 3;
constexpr Word FTag = 4;
constexpr Word FieldSlots = 5;
bool IsStringField(Word Field) { return Field == FName || Field == FTag; }

const std::vector<vdbtest::TestField> Fields{{"Name", dtString, sdtNone, 12},
                                             {"Qty", dtInteger},
                                             {"Part", dtInteger},
                                             {"Tag", dtString, sdtNone, 8}};

constexpr Byte ByName = 1;
constexpr Byte ByNameCI = 2;
constexpr Byte ByQtyPart = 3;
constexpr Byte ByQtyDown = 4;
constexpr Byte ByTagName = 5;
constexpr Byte ByPartDown = 6;
const std::vector<vdbtest::TestIndex> Indexes{
    {"ByName", {FName}},           {"ByNameCI", {FName}, false, false, true},
    {"ByQtyPart", {FQty, FPart}, true}, {"ByQtyDown", {FQty}, false, true},
    {"ByTagName", {FTag, FName}},  {"ByPartDown", {FPart}, true, true}};

constexpr Integer RecordTotal = 400;
const std::vector<std::string> Names{"alpha", "Alpha", "ALPHA", "beta", "Beta", "gamma", "Delta",
                                     "delta", "kappa", "kaon",  "Kate",  "lambda", "mu", "nu"};
const std::vector<std::string> Tags{"red", "green", "blue", "Red"};

// One field value as the matcher sees it.
struct Value {
  bool Blank = true;
  Integer Int = 0;
  std::string Text;
};
Value Int(Integer V) { return {false, V, {}}; }
Value Text(const std::string& V) { return {false, 0, V}; }
const Value Blank{};

// A record: its number, RecordID and fields 1 to 4.
struct Row {
  Integer Number = 0;
  Integer ID = 0;
  std::array<Value, FieldSlots> F{};
};

Row RowOf(Integer N) {
  Row row;
  row.Number = N;
  row.ID = N;
  if (N % 23 != 0) row.F[FName] = Text(Names[static_cast<std::size_t>(N * 5 % Names.size())]);
  if (N % 17 != 0) row.F[FQty] = Int(N * 37 % 50 - 10);
  row.F[FPart] = Int(N);
  if (N % 29 != 0) row.F[FTag] = Text(Tags[static_cast<std::size_t>(N * 3 % Tags.size())]);
  return row;
}

void PutRow(TVDBCursor& Cursor, const Row& R, Byte* Buffer) {
  for (Word field = 1; field < FieldSlots; ++field) {
    const Value& v = R.F[field];
    if (v.Blank) continue;
    if (IsStringField(field)) {
      Cursor.PutField(field, Buffer, v.Text.c_str());
    } else {
      Cursor.PutField(field, Buffer, &v.Int);
    }
  }
}

Row ReadRow(TVDBCursor& Cursor, const Byte* Buffer) {
  Row row;
  row.ID = TVDBCursor::GetRecordID(Buffer);
  for (Word field = 1; field < FieldSlots; ++field) {
    Value& v = row.F[field];
    bool blank = true;
    if (IsStringField(field)) {
      char text[16] = {};
      Cursor.GetField(field, Buffer, text, blank);
      v.Text = text;
    } else {
      Cursor.GetField(field, Buffer, &v.Int, blank);
    }
    v.Blank = blank;
  }
  row.Number = row.F[FPart].Int;  // Part is the record's number
  return row;
}

// How each index orders records, described here rather than read from the
// engine.
struct Shape {
  std::vector<Word> Fields;
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
};
Shape ShapeOf(Byte Slot) {
  const vdbtest::TestIndex& index = Indexes.at(Slot - 1);
  return {index.KeyFields, index.Unique, index.Descending, index.CaseInsensitive};
}

std::string Folded(const std::string& S, bool Fold, std::size_t Length = std::string::npos) {
  std::string result = S.substr(0, Length);
  if (Fold)
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Blank before every value; Length cuts a string to its leading part.
int CompareValues(const Value& A, const Value& B, Word Field, bool Fold, std::size_t Length = std::string::npos) {
  if (A.Blank != B.Blank) return A.Blank ? -1 : 1;
  if (A.Blank) return 0;
  if (!IsStringField(Field)) return A.Int < B.Int ? -1 : (A.Int > B.Int ? 1 : 0);
  const int c = std::strcmp(Folded(A.Text, Fold, Length).c_str(), Folded(B.Text, Fold, Length).c_str());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The record against a search over the first Count key fields and Partial
// leading characters of the next one, in the index's order.
int CompareToSearch(const Row& R, const Row& Search, const Shape& S, std::size_t Count, std::size_t Partial) {
  for (std::size_t i = 0; i < Count && i < S.Fields.size(); ++i) {
    int c = CompareValues(R.F[S.Fields[i]], Search.F[S.Fields[i]], S.Fields[i], S.CaseInsensitive);
    if (S.Descending) c = -c;
    if (c != 0) return c;
  }
  if (Partial > 0 && Count < S.Fields.size()) {
    const Word field = S.Fields[Count];
    int c = CompareValues(R.F[field], Search.F[field], field, S.CaseInsensitive, Partial);
    if (S.Descending) c = -c;
    return c;
  }
  return 0;
}

bool InIndexOrder(const Row& A, const Row& B, const Shape& S) {
  const int c = CompareToSearch(A, B, S, S.Fields.size(), 0);
  return c != 0 ? c < 0 : (!S.Unique && A.ID < B.ID);
}

// Whether the record holds the values of the located fields.
bool Matches(const Row& R, const Row& Search, const std::vector<Word>& LocateFields, bool Fold, Word Partial) {
  for (std::size_t i = 0; i < LocateFields.size(); ++i) {
    const Word field = LocateFields[i];
    const bool cut = i + 1 == LocateFields.size() && IsStringField(field) && Partial > 0;
    if (CompareValues(R.F[field], Search.F[field], field, Fold, cut ? Partial : std::string::npos) != 0)
      return false;
  }
  return true;
}

void Fill(TVDBCursor& Cursor, Integer Number, Byte* Buffer) { PutRow(Cursor, RowOf(Number), Buffer); }

struct FindTest : ::testing::Test {
  // 6 keys a page: several levels in every index.
  IndexedTestTable Table{Fields, Indexes, RecordTotal, Fill, 6, ByName};
  TVDBCursor& Cursor = Table.Cursor();

  std::vector<Byte> Buffer(const Row& R) {
    std::vector<Byte> buffer(Cursor.RecordSize(), 0);
    Cursor.InitRecord(buffer.data());
    PutRow(Cursor, R, buffer.data());
    return buffer;
  }
  Row Current() { return ReadRow(Cursor, Cursor.CurrentRecordBuffer()); }
  // The records of the view in the cursor's order, by its own moves.
  std::vector<Row> Scan() {
    std::vector<Row> rows;
    std::vector<Byte> buffer(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) rows.push_back(ReadRow(Cursor, buffer.data()));
    return rows;
  }
  // Where the cursor stands: record, logical number and flags.
  struct Place {
    Integer Record;
    Integer Number;
    bool BOF;
    bool EOF_;
    bool operator==(const Place&) const = default;
  };
  Place Here() const {
    return {Cursor.PhysicalRecordNumber(), Cursor.RecordNumber(), Cursor.IsBOF(), Cursor.IsEOF()};
  }
  void Select(Byte Slot) {
    if (Slot == NoIndexPos) {
      Cursor.SetIndexPos(NoIndexPos);
    } else {
      Cursor.SetIndexName(Indexes.at(Slot - 1).Name);
    }
  }
  void SetQtyRange(Integer From, Integer To) {
    Row low;
    low.F[FQty] = Int(From);
    Row high;
    high.F[FQty] = Int(To);
    const std::vector<Byte> begin = Buffer(low);
    const std::vector<Byte> end = Buffer(high);
    Cursor.SetRange(false, begin.data(), 1, end.data(), 1);
  }
};

TEST_F(FindTest, TheMatcherOrdersRecordsAsEveryIndexDoes) {
  for (Byte slot = ByName; slot <= ByPartDown; ++slot) {
    SCOPED_TRACE(Indexes.at(slot - 1).Name);
    Select(slot);
    std::vector<Row> expected;
    for (Integer n = 1; n <= RecordTotal; ++n) expected.push_back(RowOf(n));
    const Shape shape = ShapeOf(slot);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Row& A, const Row& B) { return InIndexOrder(A, B, shape); });
    const std::vector<Row> scanned = Scan();
    ASSERT_EQ(scanned.size(), expected.size());
    for (std::size_t i = 0; i < scanned.size(); ++i) ASSERT_EQ(scanned[i].Number, expected[i].Number) << i;
  }
}

struct FindCase {
  const char* What;
  Byte Slot;
  Row Search;
  Integer SearchFieldCount;
  Word PartialLength;
  bool Soft;
  std::optional<std::pair<Integer, Integer>> QtyRange{};
};

Row With(std::initializer_list<std::pair<Word, Value>> Values) {
  Row row;
  for (const auto& [field, value] : Values) row.F[field] = value;
  return row;
}

TEST_F(FindTest, FindAgreesWithAScanOfTheIndex) {
  const std::vector<FindCase> cases{
      {"whole unique key", ByQtyPart, With({{FQty, Int(RowOf(100).F[FQty].Int)}, {FPart, Int(100)}}), 0, 0, false},
      {"whole unique key missing", ByQtyPart, With({{FQty, Int(5)}, {FPart, Int(100000)}}), 0, 0, false},
      {"whole unique key missing, soft", ByQtyPart, With({{FQty, Int(5)}, {FPart, Int(100000)}}), 0, 0, true},
      {"soft above every key", ByQtyPart, With({{FQty, Int(1000)}, {FPart, Int(1)}}), 0, 0, true},
      {"hard above every key", ByQtyPart, With({{FQty, Int(1000)}, {FPart, Int(1)}}), 0, 0, false},
      {"soft below every key", ByQtyPart, With({}), 0, 0, true},
      {"first of two unique fields", ByQtyPart, With({{FQty, Int(7)}}), 1, 0, false},
      {"first field blank", ByQtyPart, With({}), 1, 0, false},
      {"first field missing", ByQtyPart, With({{FQty, Int(-50)}}), 1, 0, true},
      {"non-unique, all fields", ByName, With({{FName, Text("Beta")}}), 0, 0, false},
      {"non-unique, missing", ByName, With({{FName, Text("Bz")}}), 0, 0, false},
      {"non-unique, blank", ByName, With({}), 0, 0, false},
      {"case kept", ByName, With({{FName, Text("ALPHA")}}), 0, 0, false},
      {"case folded", ByNameCI, With({{FName, Text("alPHa")}}), 0, 0, false},
      {"leading characters", ByName, With({{FName, Text("De")}}), 0, 2, false},
      {"leading characters, case folded", ByNameCI, With({{FName, Text("ka")}}), 0, 2, false},
      {"leading characters missing", ByName, With({{FName, Text("Zz")}}), 0, 2, false},
      {"one field and two characters of a string", ByTagName, With({{FTag, Text("red")}, {FName, Text("ka")}}), 1,
       2, false},
      {"one field and characters missing", ByTagName, With({{FTag, Text("blue")}, {FName, Text("zz")}}), 1, 2,
       false},
      {"partial length longer than the field", ByTagName, With({{FTag, Text("Red")}, {FName, Text("mu")}}), 1, 40,
       false},
      {"descending", ByQtyDown, With({{FQty, Int(12)}}), 0, 0, false},
      {"descending, above every key", ByQtyDown, With({{FQty, Int(1000)}}), 0, 0, false},
      {"descending, below every value", ByQtyDown, With({{FQty, Int(-1000)}}), 0, 0, false},
      {"descending, blank", ByQtyDown, With({}), 0, 0, false},
      {"descending unique", ByPartDown, With({{FPart, Int(250)}}), 0, 0, false},
      {"descending unique missing, soft", ByPartDown, With({{FPart, Int(1000)}}), 0, 0, true},
      {"inside a range", ByQtyPart, With({{FQty, Int(5)}}), 1, 0, false, {{0, 10}}},
      {"below a range", ByQtyPart, With({{FQty, Int(-5)}}), 1, 0, false, {{0, 10}}},
      {"above a range, soft", ByQtyPart, RowOf(1), 0, 0, true, {{0, 10}}},
      {"an empty range", ByQtyPart, With({{FQty, Int(5)}}), 1, 0, true, {{1000, 2000}}},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.What);
    Select(c.Slot);
    if (c.QtyRange) SetQtyRange(c.QtyRange->first, c.QtyRange->second);
    const std::vector<Row> scan = Scan();
    Cursor.SetToRecordNumber(5);
    const Integer before = Current().Number;

    const Shape shape = ShapeOf(c.Slot);
    const Integer keyFields = static_cast<Integer>(shape.Fields.size());
    const bool partialPath = (c.SearchFieldCount > 0 && c.SearchFieldCount < keyFields) || !shape.Unique ||
                             (c.SearchFieldCount == 0 && c.PartialLength > 0);
    const std::size_t count = c.SearchFieldCount == 0 && c.PartialLength == 0 ? shape.Fields.size()
                                                                               : static_cast<std::size_t>(c.SearchFieldCount);
    const auto first = std::find_if(scan.begin(), scan.end(), [&](const Row& R) {
      return CompareToSearch(R, c.Search, shape, count, c.PartialLength) >= 0;
    });
    const bool expectFound = first != scan.end() && CompareToSearch(*first, c.Search, shape, count, c.PartialLength) == 0;
    Integer expectRecord = before;
    if (scan.empty()) {
      expectRecord = 0;
    } else if (expectFound || partialPath || c.Soft) {
      expectRecord = first != scan.end() ? first->Number : scan.back().Number;
    }

    std::vector<Byte> reached(Cursor.RecordSize(), 0xEE);
    const std::vector<Byte> search = Buffer(c.Search);
    EXPECT_EQ(Cursor.Find(false, search.data(), c.SearchFieldCount, c.Soft, c.PartialLength, reached.data()),
              expectFound);
    EXPECT_EQ(Cursor.PhysicalRecordNumber(), expectRecord);
    EXPECT_EQ(Cursor.IsBOF() || Cursor.IsEOF(), scan.empty());
    EXPECT_EQ(Cursor.IsBOF() && Cursor.IsEOF(), scan.empty());
    EXPECT_EQ(ReadRow(Cursor, reached.data()).Number, expectRecord);
    if (Cursor.RangeInEffect()) Cursor.ResetRange();
  }
}

TEST_F(FindTest, AKeyGivenAsAKeyAndBadArguments) {
  Select(ByQtyPart);
  const std::vector<Byte> key = Table.KeyOf(42);
  EXPECT_TRUE(Cursor.Find(true, key.data(), 0, false, 0, nullptr));
  EXPECT_EQ(Current().Number, 42);

  // A bad field count, a nil buffer and a search in physical order change
  // nothing.
  ASSERT_TRUE(Cursor.SetToRecordNumber(9));
  const Place before = Here();
  const std::vector<Byte> search = Buffer(RowOf(42));
  std::vector<Byte> reached(Cursor.RecordSize(), 0xEE);
  for (const Integer count : {3, -1, 200}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(ErrorCodeOf([&] { Cursor.Find(false, search.data(), count, false, 0, reached.data()); }), 9487);
    EXPECT_EQ(ErrorCodeOf([&] { Cursor.CompareFind(search.data(), count); }), 9487);
    EXPECT_TRUE(Here() == before);
  }
  EXPECT_EQ(reached, std::vector<Byte>(Cursor.RecordSize(), 0xEE));
  EXPECT_FALSE(Cursor.Find(false, nullptr, 0, true, 0, reached.data()));
  EXPECT_FALSE(Cursor.ExactFind(nullptr, reached.data()));
  EXPECT_FALSE(Cursor.CompareFind(nullptr, 0));
  EXPECT_TRUE(Here() == before);
  Select(NoIndexPos);
  EXPECT_FALSE(Cursor.Find(false, search.data(), 0, false, 0, reached.data()));
  EXPECT_FALSE(Cursor.ExactFind(search.data(), reached.data()));
}

TEST_F(FindTest, ExactFindIgnoresTheRange) {
  Select(ByQtyPart);
  SetQtyRange(0, 10);
  // Record 3 has Qty 101 % 50 - 10 = 1 and lies in the range; record 1 has
  // 27 and does not.
  ASSERT_EQ(RowOf(1).F[FQty].Int, 27);
  std::vector<Byte> reached(Cursor.RecordSize(), 0);
  const Integer sequence = Cursor.FSequenceNumber;
  EXPECT_TRUE(Cursor.ExactFind(Buffer(RowOf(1)).data(), reached.data()));
  EXPECT_EQ(Current().Number, 1);
  EXPECT_EQ(ReadRow(Cursor, reached.data()).Number, 1);
  EXPECT_EQ(Cursor.FSequenceNumber, sequence);
  EXPECT_TRUE(Cursor.RangeInEffect());
  // A non-unique index: any record with the same name, whatever its RecordID.
  Select(ByName);
  Row beta = With({{FName, Text("Beta")}});
  beta.ID = 0;
  EXPECT_TRUE(Cursor.ExactFind(Buffer(beta).data(), reached.data()));
  EXPECT_EQ(Current().F[FName].Text, "Beta");
  EXPECT_FALSE(Cursor.ExactFind(Buffer(With({{FName, Text("Bz")}})).data(), reached.data()));
}

TEST_F(FindTest, CompareFindReportsTheNearestRecord) {
  struct Case {
    const char* What;
    Byte Slot;
    Row Search;
    Integer Fields;
    bool Expected;
  };
  // True when the leading fields are equal, or below the searched ones
  // because the search ran past the end.
  const std::vector<Case> cases{
      {"leading field present", ByQtyPart, With({{FQty, Int(7)}}), 1, true},
      {"leading field absent", ByQtyPart, With({{FQty, Int(-50)}, {FPart, Int(3)}}), 1, false},
      {"leading field blank", ByQtyPart, With({}), 1, true},
      {"past the end", ByQtyPart, With({{FQty, Int(1000)}}), 1, true},
      {"whole key present", ByQtyPart, RowOf(77), 0, true},
      {"whole key absent", ByQtyPart, With({{FQty, Int(7)}, {FPart, Int(100000)}}), 0, false},
      {"non-unique, the values only", ByName, With({{FName, Text("kaon")}}), 0, true},
      {"non-unique, absent", ByName, With({{FName, Text("kb")}}), 0, false},
      {"descending, past the end", ByQtyDown, With({{FQty, Int(-1000)}}), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Select(c.Slot);
    const std::vector<Row> scan = Scan();
    const Shape shape = ShapeOf(c.Slot);
    const std::size_t count = c.Fields == 0 ? shape.Fields.size() : static_cast<std::size_t>(c.Fields);
    const auto nearest = std::find_if(
        scan.begin(), scan.end(), [&](const Row& R) { return CompareToSearch(R, c.Search, shape, count, 0) >= 0; });
    const Integer expected = nearest != scan.end() ? nearest->Number : scan.back().Number;
    EXPECT_EQ(Cursor.CompareFind(Buffer(c.Search).data(), c.Fields), c.Expected);
    EXPECT_EQ(Current().Number, expected);
    EXPECT_FALSE(Cursor.IsBOF() || Cursor.IsEOF());
  }
}

struct LocateCase {
  const char* What;
  Byte Slot;
  std::vector<Word> Fields;
  Row Search;
  bool CaseInsensitive = false;
  Word Partial = 0;
  std::optional<std::pair<Integer, Integer>> QtyRange{};
};

// The first record of the view in the current order that holds the values,
// as a scan finds it (0: none); then Locate, which must agree and, when it
// finds nothing, leave the cursor where it was.
void CheckLocate(FindTest& T, const LocateCase& C) {
  SCOPED_TRACE(C.What);
  T.Select(C.Slot);
  if (C.QtyRange) T.SetQtyRange(C.QtyRange->first, C.QtyRange->second);
  const std::vector<Row> scan = T.Scan();
  const auto first = std::find_if(scan.begin(), scan.end(), [&](const Row& R) {
    return Matches(R, C.Search, C.Fields, C.CaseInsensitive, C.Partial);
  });
  const Integer expected = first != scan.end() ? first->Number : 0;
  // (In physical order the logical record number stays 0.)
  T.Cursor.SetToRecordNumber(3);
  ASSERT_FALSE(T.Cursor.IsBOF() || T.Cursor.IsEOF());
  const FindTest::Place before = T.Here();
  TVDBKeyFields fields{};
  std::copy(C.Fields.begin(), C.Fields.end(), fields.begin());
  std::vector<Byte> reached(T.Cursor.RecordSize(), 0xEE);
  const bool found = T.Cursor.Locate(static_cast<Word>(C.Fields.size()), fields, T.Buffer(C.Search).data(),
                                     C.CaseInsensitive, C.Partial, reached.data());
  EXPECT_EQ(found, expected != 0);
  if (found) {
    EXPECT_EQ(T.Current().Number, expected);
    EXPECT_EQ(ReadRow(T.Cursor, reached.data()).Number, expected);
    EXPECT_FALSE(T.Cursor.IsBOF() || T.Cursor.IsEOF());
  } else {
    EXPECT_TRUE(T.Here() == before);
    EXPECT_EQ(reached, std::vector<Byte>(T.Cursor.RecordSize(), 0xEE));
  }
  EXPECT_EQ(T.Cursor.IndexPos(), C.Slot);
  EXPECT_EQ(T.Cursor.RangeInEffect(), C.QtyRange.has_value());
  if (T.Cursor.RangeInEffect()) T.Cursor.ResetRange();
}

// Locates that an index answers: the current one, or another one whose
// matches are many and stand in another order than the cursor's.
TEST_F(FindTest, LocateThroughAnIndexFindsTheFirstInTheCurrentOrder) {
  const std::vector<LocateCase> cases{
      {"the current index", ByQtyDown, {FQty}, With({{FQty, Int(12)}})},
      {"another index, many matches", ByName, {FQty}, With({{FQty, Int(12)}})},
      {"another index in physical order", NoIndexPos, {FName}, With({{FName, Text("Beta")}})},
      {"another index, descending order", ByQtyDown, {FName}, With({{FName, Text("kaon")}})},
      {"case folded through another index", ByQtyPart, {FName}, With({{FName, Text("bEtA")}}), true},
      {"case kept", ByQtyPart, {FName}, With({{FName, Text("beta")}})},
      {"two fields, the last cut", ByQtyDown, {FTag, FName}, With({{FTag, Text("red")}, {FName, Text("ka")}}),
       false, 2},
      {"cut, case folded", ByPartDown, {FName}, With({{FName, Text("AL")}}), true, 2},
      {"cut longer than the value", ByQtyPart, {FName}, With({{FName, Text("mu")}}), false, 9},
      {"only a descending index", ByName, {FPart}, With({{FPart, Int(77)}})},
      {"a whole unique key", ByQtyDown, {FQty, FPart}, RowOf(201)},
      {"a blank value", ByName, {FQty}, With({})},
      {"a blank string", ByQtyPart, {FName}, With({})},
      {"a blank first of two", ByName, {FTag, FName}, With({{FName, Text("mu")}})},
      {"no record holds it", ByName, {FQty}, With({{FQty, Int(5000)}})},
      {"no record holds it, other order", ByQtyPart, {FName}, With({{FName, Text("omega")}})},
      {"leading characters nobody has", ByQtyPart, {FName}, With({{FName, Text("zz")}}), false, 2},
      {"a range on the index used", ByQtyPart, {FQty}, With({{FQty, Int(4)}}), false, 0, {{0, 10}}},
      {"a range on the index used, outside", ByQtyPart, {FQty}, With({{FQty, Int(20)}}), false, 0, {{0, 10}}},
  };
  for (const LocateCase& c : cases) CheckLocate(*this, c);
}

// Locates no index answers: the fields lead no index, the case rule differs
// from every index on them, or a range stands on another index.
TEST_F(FindTest, LocateWithoutAnIndexScansInTheCurrentOrder) {
  const std::vector<LocateCase> cases{
      {"fields that lead no index", ByName, {FPart, FName}, RowOf(150)},
      {"fields that lead no index, physical order", NoIndexPos, {FTag, FQty}, With({{FTag, Text("red")}, {FQty, Int(12)}})},
      {"an index in another order of the fields", ByQtyDown, {FName, FTag}, With({{FName, Text("mu")}, {FTag, Text("Red")}})},
      {"case folded, no folded index", ByQtyPart, {FTag}, With({{FTag, Text("RED")}}), true},
      {"case folded and cut", ByName, {FQty, FTag}, With({{FQty, Int(12)}, {FTag, Text("R")}}), true, 1},
      {"cut, case kept", ByQtyDown, {FQty, FTag}, With({{FQty, Int(3)}, {FTag, Text("re")}}), false, 2},
      {"a cut of a number is no cut", ByName, {FTag, FPart}, With({{FTag, Text("red")}, {FPart, Int(10)}}), false, 1},
      {"blank values", ByQtyPart, {FTag, FQty}, With({})},
      {"nothing holds it", ByName, {FPart, FQty}, With({{FPart, Int(3)}, {FQty, Int(4)}})},
      {"a range on another index", ByQtyPart, {FName}, With({{FName, Text("Beta")}}), false, 0, {{0, 10}}},
      {"a range on another index, nothing inside", ByQtyPart, {FName}, With({{FName, Text("mu")}}), false, 0,
       {{-3, -3}}},
  };
  for (const LocateCase& c : cases) CheckLocate(*this, c);
}

TEST_F(FindTest, LocateArgumentsThatCannotBeSearched) {
  ASSERT_TRUE(Cursor.SetToRecordNumber(8));
  const Place before = Here();
  TVDBKeyFields fields{};
  fields[0] = FQty;
  const std::vector<Byte> search = Buffer(RowOf(3));
  EXPECT_FALSE(Cursor.Locate(1, fields, nullptr, false, 0, nullptr));
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.Locate(0, fields, search.data(), false, 0, nullptr); }), 9487);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.Locate(129, fields, search.data(), false, 0, nullptr); }), 9487);
  fields[1] = 9;
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.Locate(2, fields, search.data(), false, 0, nullptr); }), 9985);
  EXPECT_TRUE(Here() == before);
  // A cursor that is not open finds nothing.
  auto* closed = new TVDBCursor(&Table.Database());
  closed->SetTableName("Indexed");
  EXPECT_FALSE(closed->Locate(1, fields, search.data(), false, 0, nullptr));
  EXPECT_FALSE(closed->Find(false, search.data(), 0, true, 0, nullptr));
  EXPECT_FALSE(closed->CompareFind(search.data(), 0));
  EXPECT_FALSE(closed->ExactFind(search.data(), nullptr));
  EXPECT_EQ(ErrorCodeOf([&] { closed->SetToCursor(Cursor); }), 8710);
}

TEST_F(FindTest, ADamagedPageOfAnotherIndexLeavesTheCursorAsItWas) {
  Select(ByQtyPart);
  ASSERT_TRUE(Cursor.SetToRecordNumber(11));
  const Place before = Here();
  const Word keySize = Cursor.KeySize();
  // The root of ByName (the index a Locate on Name goes through) names a
  // child beyond the file.
  Cursor.InternalSetIndexPos(ByName);
  const Integer root = Cursor.GetRootPageNumber();
  Table.DamagePage(root, [](TVDBPage& Page) {
    for (Integer entry = 1; entry <= Page.NumberOfKeys(); ++entry) Page.SetRecordNumber(entry, 0x7FFFFF00);
  });
  Cursor.InternalSetIndexPos(ByQtyPart);
  TVDBKeyFields fields{};
  fields[0] = FName;
  EXPECT_EQ(ErrorCodeOf([&] {
              Cursor.Locate(1, fields, Buffer(With({{FName, Text("Beta")}})).data(), false, 0, nullptr);
            }),
            8965);
  EXPECT_EQ(Cursor.IndexPos(), ByQtyPart);
  EXPECT_EQ(Cursor.KeySize(), keySize);
  EXPECT_TRUE(Here() == before);
  EXPECT_EQ(Current().Number, before.Record);
  // The cursor's own index still works.
  Cursor.MoveBy(1);
  Cursor.RefreshCurrentRecord(1);
  EXPECT_EQ(Cursor.RecordNumber(), 12);
}

TEST_F(FindTest, SetToCursorFollowsAnotherCursorOfTheTable) {
  auto* other = new TVDBCursor(&Table.Database());
  other->SetTableName("Indexed");
  other->OpenCursor();
  other->SetIndexName("ByName");
  for (const Byte slot : {ByQtyPart, ByPartDown, NoIndexPos}) {
    SCOPED_TRACE(static_cast<int>(slot));
    Select(slot);
    for (const Integer n : {1, 37, 200, 399}) {
      ASSERT_TRUE(other->SetToRecordNumber(n));
      Cursor.SetToCursor(*other);
      EXPECT_EQ(Current().Number, ReadRow(*other, other->CurrentRecordBuffer()).Number);
      EXPECT_FALSE(Cursor.IsBOF() || Cursor.IsEOF());
    }
  }
  // A cursor of another database on the same table.
  TVDBDatabaseManager* second =
      Table.Database().SessionManager()->OpenDatabase("Second", Table.Folder(), false, false, false);
  auto* foreign = new TVDBCursor(second);
  foreign->SetTableName("Indexed");
  foreign->OpenCursor();
  foreign->SetIndexName("ByTagName");
  ASSERT_TRUE(foreign->SetToRecordNumber(123));
  Select(ByQtyDown);
  Cursor.SetToCursor(*foreign);
  EXPECT_EQ(Current().Number, ReadRow(*foreign, foreign->CurrentRecordBuffer()).Number);
  // Outside this cursor's range: 8710, and the cursor stays.
  Select(ByQtyPart);
  SetQtyRange(0, 10);
  ASSERT_TRUE(Cursor.SetToRecordNumber(2));
  const Place before = Here();
  Row outside;
  for (Integer n = 1; n <= RecordTotal && outside.Number == 0; ++n)
    if (!RowOf(n).F[FQty].Blank && RowOf(n).F[FQty].Int > 10) outside = RowOf(n);
  TVDBKeyFields fields{};
  fields[0] = FPart;
  ASSERT_TRUE(other->Locate(1, fields, Buffer(outside).data(), false, 0, nullptr));
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.SetToCursor(*other); }), 8710);
  EXPECT_TRUE(Here() == before);
  // A source standing on no record.
  other->SetToBegin();
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.SetToCursor(*other); }), 8710);
  EXPECT_TRUE(Here() == before);
}

// A second process: appends a record (Name Args[1], Qty 3, Part Args[2],
// Tag "red") to the table in folder Args[0] and reports "written", or
// "failed CODE".
int RecordWriter(const std::vector<std::string>& Args) {
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  int rc = 0;
  try {
    TVDBDatabaseManager* database = session->OpenDatabase("Main", Args.at(0), false, false, false);
    auto* cursor = new TVDBCursor(database);
    cursor->SetTableName("Indexed");
    cursor->OpenCursor();
    Row row = With({{FName, Text(Args.at(1))}, {FQty, Int(3)}, {FPart, Int(std::stoi(Args.at(2)))},
                    {FTag, Text("red")}});
    std::vector<Byte> buffer(cursor->RecordSize(), 0);
    cursor->InitRecord(buffer.data());
    PutRow(*cursor, row, buffer.data());
    cursor->AppendRecord(buffer.data());
    vdbtest::ChildWriteLine("written");
  } catch (const std::exception& E) {
    vdbtest::ChildWriteLine("failed " + std::to_string(TVDBEngineManager::ConvertExceptionToCode(E)));
    rc = 1;
  }
  GetEngineManager().CloseSession(session);
  return rc;
}
const bool RecordWriterRegistered = vdbtest::RegisterChild("find_record_writer", RecordWriter);

// What another process writes is found by the next search, and a search
// (also one that fails on a damaged page) leaves no read lock behind that
// would keep the writer out.
TEST_F(FindTest, SearchesSeeAnotherProcessesRecordsAndLeaveNoLockBehind) {
  TVDBKeyFields byPart{};
  byPart[0] = FPart;
  const auto findName = [&](const std::string& Name) {
    Select(ByName);
    return Cursor.Find(false, Buffer(With({{FName, Text(Name)}})).data(), 0, false, 0, nullptr);
  };
  const auto write = [&](const std::string& Name, Integer Part) {
    vdbtest::Child writer("find_record_writer", {Table.Folder(), Name, std::to_string(Part)});
    EXPECT_EQ(writer.ReadLine(), "written");
    EXPECT_EQ(writer.Wait(), 0);
  };
  // Under strict change detection every search holds the table's read lock
  // while it runs, and sees what was written before it.
  Table.Database().SessionManager()->SetStrictChangeDetection(true);
  ASSERT_FALSE(findName("omega"));
  write("omega", 401);
  EXPECT_TRUE(findName("omega"));
  EXPECT_EQ(Current().F[FPart].Int, 401);
  Select(ByQtyDown);
  ASSERT_TRUE(Cursor.Locate(1, byPart, Buffer(With({{FPart, Int(401)}})).data(), false, 0, nullptr));
  EXPECT_EQ(Current().F[FName].Text, "omega");
  EXPECT_FALSE(findName("psi"));
  // A damaged page in this process's cache only (the file stays sound for
  // the writer): the Locate through it fails.
  Cursor.InternalSetIndexPos(ByPartDown);
  TVDBTableManager& table = *Cursor.TableManager();
  TVDBPage* page = nullptr;
  ASSERT_TRUE(table.GetPage(nullptr, ByPartDown, Cursor.GetRootPageNumber(), page));
  for (Integer entry = 1; entry <= page->NumberOfKeys(); ++entry) page->SetRecordNumber(entry, 0x7FFFFF00);
  page->SetIsDirty(false);
  table.PutPage(page);
  Cursor.InternalSetIndexPos(ByName);
  EXPECT_EQ(ErrorCodeOf([&] {
              Cursor.Locate(1, byPart, Buffer(With({{FPart, Int(5)}})).data(), false, 0, nullptr);
            }),
            8965);
  EXPECT_EQ(Cursor.IndexPos(), ByName);
  write("psi", 402);
  EXPECT_TRUE(findName("psi"));
  EXPECT_EQ(Current().F[FPart].Int, 402);
  Select(ByQtyPart);
  EXPECT_TRUE(Cursor.Locate(1, byPart, Buffer(With({{FPart, Int(402)}})).data(), false, 0, nullptr));
  Table.Database().SessionManager()->SetStrictChangeDetection(false);
}

}  // namespace
