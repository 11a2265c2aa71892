// Filters on a cursor: the view they make in every order (records, counts,
// record numbers, both directions, the sorted key list), adding, activating,
// deactivating, dropping and re-binding them, the bookkeeping of records
// written through the cursor and by another process, callbacks and the
// record loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_expr_tree.h"
#include "engine/expressions/vdb_filter.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/test_indexed_table.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdb::expressions::TVDBExprToken;
using vdb::expressions::TVDBExprTree;
using vdb::expressions::TVDBFilter;
using vdbtest::ErrorCodeOf;
using vdbtest::IndexedTestTable;

constexpr Word FSeq = 1;
constexpr Word FAmount = 2;
constexpr Word FName = 3;
constexpr Word FSmall = 4;
constexpr Byte ByAmount = 1;
constexpr Byte ByName = 2;
constexpr Byte BySeq = 3;

const std::vector<vdbtest::TestField> Fields{{"Seq", dtInteger},
                                             {"Amount", dtInteger},
                                             {"Name", dtString, sdtNone, 20},
                                             {"Small", dtSmallInt}};
const std::vector<vdbtest::TestIndex> Indexes{{"ByAmount", {FAmount}}, {"ByName", {FName}}, {"BySeq", {FSeq}, true}};

// The values of record n; nullopt is NULL.
struct Row {
  Integer Seq;
  std::optional<Integer> Amount;
  std::optional<std::string> Name;
  SmallInt Small;
};

Row RowOf(Integer N) {
  Row row{N, (N * 37) % 500, std::nullopt, static_cast<SmallInt>(N == 7 ? 32767 : N % 300)};
  if (N % 10 == 0) row.Amount.reset();
  if (N % 13 != 0) row.Name = "N" + std::to_string((N * 7) % 1000);
  return row;
}

void PutRow(TVDBCursor& Cursor, const Row& R, Byte* Buffer) {
  Cursor.PutField(FSeq, Buffer, &R.Seq);
  if (R.Amount) Cursor.PutField(FAmount, Buffer, &*R.Amount);
  if (R.Name) Cursor.PutField(FName, Buffer, R.Name->c_str());
  Cursor.PutField(FSmall, Buffer, &R.Small);
}

void Fill(TVDBCursor& Cursor, Integer Number, Byte* Buffer) { PutRow(Cursor, RowOf(Number), Buffer); }

Row ReadRow(TVDBCursor& Cursor, const Byte* Buffer) {
  Row row{};
  bool blank = false;
  Cursor.GetField(FSeq, Buffer, &row.Seq, blank);
  Integer amount = 0;
  Cursor.GetField(FAmount, Buffer, &amount, blank);
  if (!blank) row.Amount = amount;
  char name[21] = {};
  Cursor.GetField(FName, Buffer, name, blank);
  if (!blank) row.Name = name;
  Cursor.GetField(FSmall, Buffer, &row.Small, blank);
  return row;
}

// A filter text and what it keeps, by the evaluator's NULL rules: a
// comparison with NULL is true only for = and <> against NULL itself, and a
// NULL value is unequal to every value.
struct FilterCase {
  const char* Text;
  std::function<bool(const Row&)> Keeps;
};

const std::vector<FilterCase>& Cases() {
  static const std::vector<FilterCase> cases{
      {"Amount > 250", [](const Row& R) { return R.Amount && *R.Amount > 250; }},
      {"5 < Amount", [](const Row& R) { return R.Amount && *R.Amount > 5; }},
      {"Amount = NULL", [](const Row& R) { return !R.Amount; }},
      {"Amount <> 5", [](const Row& R) { return !R.Amount || *R.Amount != 5; }},
      {"Amount BETWEEN 100 AND 120", [](const Row& R) { return R.Amount && *R.Amount >= 100 && *R.Amount <= 120; }},
      {"Amount IN (1, 37, 74)", [](const Row& R) { return R.Amount && (*R.Amount == 1 || *R.Amount == 37 || *R.Amount == 74); }},
      {"Name >= 'N5' AND Amount < 300",
       [](const Row& R) { return R.Name && *R.Name >= "N5" && R.Amount && *R.Amount < 300; }},
      {"Name = 'N1*' OR Seq <= 3", [](const Row& R) { return (R.Name && R.Name->rfind("N1", 0) == 0) || R.Seq <= 3; }},
      {"NOT (Seq > 20)", [](const Row& R) { return R.Seq <= 20; }},
      {"Small = 32767", [](const Row& R) { return R.Small == 32767; }},
      {"Seq < 0", [](const Row&) { return false; }},
  };
  return cases;
}

class CursorFiltersTest : public ::testing::Test {
 protected:
  static constexpr Integer Records = 600;
  IndexedTestTable Table{Fields, Indexes, Records, Fill, 16, ByAmount};
  TVDBCursor& Cursor = Table.Cursor();

  Integer Add(const std::string& Text, bool UseExisting = false) {
    Integer handle = 0;
    Cursor.AddFilter(Text, nullptr, false, nullptr, UseExisting, false, false, false, handle);
    return handle;
  }
  Integer AddCallback(vdb::expressions::TVDBFilterEvent Event, bool UseExisting = false) {
    Integer handle = 0;
    Cursor.AddFilter("", nullptr, false, std::move(Event), UseExisting, false, false, false, handle);
    return handle;
  }
  // The physical numbers of the view, walking forward (or backward).
  std::vector<Integer> Walk(bool Backward = false) {
    std::vector<Integer> numbers;
    std::vector<Byte> buffer(Cursor.RecordSize());
    if (Backward) {
      Cursor.SetToEnd();
      while (Cursor.GetPriorRecord(buffer.data()) == vdb::cursor::ReadOK) numbers.push_back(Cursor.PhysicalRecordNumber());
      std::reverse(numbers.begin(), numbers.end());
    } else {
      Cursor.SetToBegin();
      while (Cursor.GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) numbers.push_back(Cursor.PhysicalRecordNumber());
    }
    return numbers;
  }
  // The records in use in the cursor's order without filters, each with
  // its values.
  // (read through a second cursor on the table, in the same index).
  std::vector<std::pair<Integer, Row>> Order() {
    if (Plain == nullptr) {
      Plain = new TVDBCursor(&Table.Database());
      Plain->SetTableName("Indexed");
      Plain->OpenCursor();
      Plain->ReadUnlockTable();
    }
    Plain->SetIndexPos(Cursor.IndexPos());
    std::vector<std::pair<Integer, Row>> rows;
    std::vector<Byte> buffer(Plain->RecordSize());
    Plain->SetToBegin();
    while (Plain->GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
      if (TVDBCursor::GetRecordStatus(buffer.data()) != vdb::cursor::RecordInUse) continue;
      rows.emplace_back(Plain->PhysicalRecordNumber(), ReadRow(*Plain, buffer.data()));
    }
    return rows;
  }
  TVDBCursor* Plain = nullptr;
  static std::vector<Integer> Kept(const std::vector<std::pair<Integer, Row>>& Rows,
                                   const std::function<bool(const Row&)>& Keeps) {
    std::vector<Integer> numbers;
    for (const auto& [number, row] : Rows)
      if (Keeps(row)) numbers.push_back(number);
    return numbers;
  }
  // The view the cursor shows against what Keeps expects, in the current
  // order: records both ways, the count, and record numbers.
  void ExpectView(const std::vector<std::pair<Integer, Row>>& Rows, const std::function<bool(const Row&)>& Keeps) {
    const std::vector<Integer> expected = Kept(Rows, Keeps);
    EXPECT_EQ(Walk(), expected);
    EXPECT_EQ(Walk(true), expected);
    EXPECT_EQ(Cursor.RecordCount(), static_cast<Integer>(expected.size()));
    if (Cursor.IsPhysicalNavigation()) return;
    // A record's number is its place in the index; it leads back to it.
    for (std::size_t i = 0; i < expected.size(); i += 7) {
      const auto place = std::find_if(Rows.begin(), Rows.end(), [&](const auto& P) { return P.first == expected[i]; });
      const auto number = static_cast<Integer>(place - Rows.begin()) + 1;
      ASSERT_TRUE(Cursor.SetToRecordNumber(number)) << expected[i] << " at " << number << " got " << Cursor.FSequenceNumber << " eof " << Cursor.IsEOF() << " keys " << Cursor.FFilterKeys.size();
      EXPECT_EQ(Cursor.PhysicalRecordNumber(), expected[i]);
      EXPECT_EQ(Cursor.RecordNumber(), number);
    }
  }
  std::vector<Byte> Buffer(const Row& R) {
    std::vector<Byte> buffer(Cursor.RecordSize());
    Cursor.InitRecord(buffer.data());
    PutRow(Cursor, R, buffer.data());
    return buffer;
  }
  // Makes record Number the current record in the cursor's order.
  void GoTo(Integer Number) {
    std::vector<Byte> stored(Cursor.RecordSize());
    ASSERT_TRUE(Cursor.ReadRecordToBuffer(Number, false, vdb::cursor::DirectionNone, stored.data(), false));
    std::vector<Byte> key(vdb::cursor::MaxKeyBufferSize);
    Cursor.GetKeyValues(stored.data(), key.data());
    ASSERT_TRUE(Cursor.SetToBookmark(key.data(), false, false));
    ASSERT_EQ(Cursor.PhysicalRecordNumber(), Number);
  }
  void Modify(Integer Number, const Row& R) {
    GoTo(Number);
    std::vector<Byte> edit(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(edit.data(), false), vdb::cursor::ReadOK);
    ASSERT_EQ(Cursor.GetCurrentRecord(edit.data(), true), vdb::cursor::ReadOK);
    Cursor.PutField(FAmount, edit.data(), R.Amount ? &*R.Amount : nullptr);
    Cursor.PutField(FName, edit.data(), R.Name ? R.Name->c_str() : nullptr);
    Cursor.ModifyRecord(edit.data(), true, true);
  }
  void Delete(Integer Number) {
    GoTo(Number);
    std::vector<Byte> copy(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(copy.data(), false), vdb::cursor::ReadOK);
    ASSERT_EQ(Cursor.GetCurrentRecord(copy.data(), true), vdb::cursor::ReadOK);
    Cursor.CancelRecord();
    Cursor.DeleteRecord(copy.data(), true);
  }
};

// --- The view -----------------------------------------------------------------------------------

TEST_F(CursorFiltersTest, TheViewHoldsWhatTheFilterKeepsInEveryOrder) {
  for (const Byte slot : {ByAmount, ByName, BySeq, NoIndexPos}) {
    Cursor.SetIndexPos(slot);
    const auto rows = Order();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(Records));
    for (const FilterCase& c : Cases()) {
      SCOPED_TRACE(std::string(c.Text) + " in slot " + std::to_string(slot));
      const Integer handle = Add(c.Text);
      Cursor.ActivateFilter(handle);
      ExpectView(rows, c.Keeps);
      Cursor.DropFilter(handle);
      EXPECT_EQ(Cursor.RecordCount(), Records);
    }
  }
}

TEST_F(CursorFiltersTest, SeveralFiltersIntersectAndDroppingAllShowsEveryRecord) {
  const auto rows = Order();
  const Integer a = Add("Amount < 250");
  const Integer b = Add("Name >= 'N5'");
  Add("Seq > 400");  // stays inactive
  Cursor.ActivateFilter(a);
  Cursor.ActivateFilter(b);
  ExpectView(rows, [](const Row& R) { return R.Amount && *R.Amount < 250 && R.Name && *R.Name >= "N5"; });
  EXPECT_EQ(Cursor.Filters().Count(), 3);
  Cursor.DropFilter(0);
  EXPECT_EQ(Cursor.Filters().Count(), 0);
  ExpectView(rows, [](const Row&) { return true; });
  // In physical order an inactive filter changes nothing either.
  Cursor.SetIndexPos(NoIndexPos);
  Add("Seq > 400");
  EXPECT_EQ(Cursor.RecordCount(), Cursor.TotalRecordCount());
  EXPECT_EQ(Walk().size(), static_cast<std::size_t>(Records));
}

TEST_F(CursorFiltersTest, DroppingOrDeactivatingAFilterRebuildsTheFiltersBuiltOnIt) {
  const auto rows = Order();
  const auto second = [](const Row& R) { return R.Name && *R.Name >= "N5"; };
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "drop" : "deactivate");
    const Integer first = Add("Amount < 100");
    const Integer built = Add("Name >= 'N5'", true);
    const Integer third = Add("Seq > 100", true);
    Cursor.ActivateFilter(0);
    ExpectView(rows, [&](const Row& R) { return R.Amount && *R.Amount < 100 && second(R) && R.Seq > 100; });
    if (drop) {
      Cursor.DropFilter(first);
    } else {
      Cursor.DeactivateFilter(first);
    }
    const auto rest = [&](const Row& R) { return second(R) && R.Seq > 100; };
    ExpectView(rows, rest);
    // The same as activating the remaining filters afresh.
    Cursor.DeactivateFilter(0);
    Cursor.ActivateFilter(built);
    Cursor.ActivateFilter(third);
    ExpectView(rows, rest);
    Cursor.DropFilter(0);
  }
}

TEST_F(CursorFiltersTest, FewRecordsInTheViewAreWalkedByTheSortedKeyList) {
  // 1 per cent of 10,000 records at most: 100 builds the list, 101 does not.
  IndexedTestTable big{Fields, Indexes, 10000, Fill, 0, ByAmount};
  TVDBCursor& cursor = big.Cursor();
  ASSERT_EQ(GetEngineManager().FFilterIndexThreshhold, 1);
  for (const Integer keep : {100, 101}) {
    Integer handle = 0;
    cursor.AddFilter("Seq <= " + std::to_string(keep), nullptr, false, nullptr, false, false, false, false, handle);
    cursor.ActivateFilter(handle);
    EXPECT_EQ(cursor.RecordCount(), keep);
    EXPECT_EQ(cursor.FFilterKeys.size(), keep == 100 ? 100u : 0u);
    // Walking gives the records in key order either way.
    std::vector<Byte> buffer(cursor.RecordSize());
    std::vector<std::pair<Integer, Integer>> seen;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
      const Row row = ReadRow(cursor, buffer.data());
      seen.emplace_back(row.Amount.value_or(-1), row.Seq);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(keep));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    cursor.DropFilter(handle);
    EXPECT_TRUE(cursor.FFilterKeys.empty());
  }
}

// --- Errors ----------------------------------------------------------------------------------------

TEST_F(CursorFiltersTest, BadFiltersRaiseTheirErrorsAndLeaveTheListAsItWas) {
  struct Case {
    std::string Text;
    Word Code;
    std::string Message;
  };
  const Case cases[] = {
      {"Amount + 1", 10051, "filter expression must be a boolean expression"},
      {"Amount >", 10051, ""},
      {"Missing = 1", 10051, ""},
      {"Amount = 1 Name", 10051, ""},
      {"", 10051, "invalid filter specified"},
  };
  Add("Seq > 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string message;
    Word code = 0;
    try {
      Add(c.Text);
    } catch (const std::exception& E) {
      code = TVDBEngineManager::ConvertExceptionToCode(E);
      message = E.what();
    }
    EXPECT_EQ(code, c.Code);
    EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    EXPECT_EQ(Cursor.Filters().Count(), 1);
  }
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.FindFilter(99); }), 10050);
  auto* closed = new TVDBCursor(&Table.Database());  // the database owns it
  closed->SetTableName("Indexed");
  EXPECT_EQ(ErrorCodeOf([&] {
              Integer handle = 0;
              closed->AddFilter("Seq > 1", nullptr, false, nullptr, false, false, false, false, handle);
            }),
            11010);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.ActivateFilter(99); }), 10050);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.DropFilter(99); }), 10050);
  // 64 filters at most.
  for (int i = 1; i < vdb::cursor::MaxFilterHandles; ++i) Add("Seq > " + std::to_string(i));
  EXPECT_EQ(ErrorCodeOf([&] { Add("Seq > 0"); }), 9482);
  EXPECT_EQ(Cursor.Filters().Count(), vdb::cursor::MaxFilterHandles);
}

TEST_F(CursorFiltersTest, OnlyATopLevelComparisonIsTurnedRound) {
  using namespace vdb::expressions;
  const TVDBExprToken* root = Cursor.FindFilter(Add("5 < Amount"))->FilterTokens();
  EXPECT_EQ(root->FTokenOperator, eoGT);
  EXPECT_EQ(root->FLeftExpToken->FTokenType, etFIELD);
  root = Cursor.FindFilter(Add("NOT (5 < Amount)"))->FilterTokens();
  EXPECT_EQ(root->FLeftExpToken->FLeftExpToken->FTokenType, etFIELD);
  // Inside AND the comparison keeps its sides (the optimiser may put it
  // second).
  root = Cursor.FindFilter(Add("(5 < Amount) AND (Name = 'X')"))->FilterTokens();
  const TVDBExprToken* inner =
      root->FLeftExpToken->FTokenOperator == eoLT ? root->FLeftExpToken : root->FRightExpToken;
  EXPECT_EQ(inner->FTokenOperator, eoLT);
  EXPECT_EQ(inner->FLeftExpToken->FTokenType, etCONST);
}

// --- Records written ------------------------------------------------------------------------------

TEST_F(CursorFiltersTest, InsertsChangesAndDeletesKeepEveryBitmapRight) {
  // A wide view and a narrow one that is walked by its key list.
  const std::function<bool(const Row&)> wide = [](const Row& R) { return R.Amount && *R.Amount < 250; };
  const std::function<bool(const Row&)> narrow = [](const Row& R) { return R.Amount && *R.Amount == 42; };
  for (const auto& [text, keeps] : {std::pair{"Amount < 250", wide}, std::pair{"Amount = 42", narrow}}) {
    SCOPED_TRACE(text);
    const Integer handle = Add(text);
    Cursor.ActivateFilter(handle);
    const TVDBFilter& filter = *Cursor.FindFilter(handle);
    // Inserting one record that passes and one that does not.
    const Integer seq = text == std::string("Amount = 42") ? 9100 : 9000;
    std::vector<Byte> in = Buffer({seq + 1, 42, "In", 1});
    std::vector<Byte> out = Buffer({seq + 2, 400, "Out", 1});
    Cursor.AppendRecord(in.data(), true);
    Cursor.AppendRecord(out.data(), true);
    const Integer inNumber = TVDBCursor::GetRecordNo(in.data());
    const Integer outNumber = TVDBCursor::GetRecordNo(out.data());
    EXPECT_TRUE(filter.FilterBitmap().BitSet(inNumber));
    EXPECT_FALSE(filter.FilterBitmap().BitSet(outNumber));
    ExpectView(Order(), keeps);
    // A change that takes a record out of the view, and one that keeps it.
    Modify(inNumber, {seq + 1, 400, "In", 1});
    EXPECT_FALSE(filter.FilterBitmap().BitSet(inNumber));
    const Integer kept = Walk().front();
    Modify(kept, {kept, 42, "Kept", 1});
    EXPECT_TRUE(filter.FilterBitmap().BitSet(kept));
    ExpectView(Order(), keeps);
    // Another cursor's change brings a record into the view.
    Order();
    Plain->SetIndexPos(NoIndexPos);
    Plain->SetCurrentRecord(outNumber);
    std::vector<Byte> edit(Plain->RecordSize());
    ASSERT_EQ(Plain->GetCurrentRecord(edit.data(), false), vdb::cursor::ReadOK);
    ASSERT_EQ(Plain->GetCurrentRecord(edit.data(), true), vdb::cursor::ReadOK);
    const Integer amount = 42;
    Plain->PutField(FAmount, edit.data(), &amount);
    Plain->ModifyRecord(edit.data(), true, true);
    ExpectView(Order(), keeps);
    EXPECT_TRUE(filter.FilterBitmap().BitSet(outNumber));
    // Deleting a record of the view: one fewer, its bit clear.
    const Integer before = Cursor.RecordCount();
    Delete(outNumber);
    EXPECT_EQ(Cursor.RecordCount(), before - 1);
    EXPECT_FALSE(filter.FilterBitmap().BitSet(outNumber));
    ExpectView(Order(), keeps);
    Cursor.DropFilter(handle);
  }
}

// --- Callbacks and the record loops -------------------------------------------------------------

TEST_F(CursorFiltersTest, ACallbackAfterAnotherFilterReadsOnlyItsRecords) {
  const auto rows = Order();
  std::set<Integer> reads;
  const Integer first = Add("Amount < 50");
  const Integer callback = AddCallback(
      [&](vdb::core::TVDBBaseObject* Owner, Integer Size, const Byte* Buffer, Integer Number) {
        reads.insert(Number);
        EXPECT_EQ(Owner, &Cursor);
        EXPECT_EQ(Size, Cursor.RecordSize());
        return ReadRow(Cursor, Buffer).Seq % 2 == 0;
      },
      true);
  Cursor.ActivateFilter(first);
  std::set<Integer> candidates;
  for (const Integer n : Walk()) candidates.insert(n);
  Cursor.ActivateFilter(callback);
  // The callback saw the candidates, and no other record.
  EXPECT_EQ(reads, candidates);
  EXPECT_TRUE(Cursor.HasActiveCallbackFilter());
  ExpectView(rows, [](const Row& R) { return R.Amount && *R.Amount < 50 && R.Seq % 2 == 0; });
  Cursor.DeactivateFilter(callback);
  EXPECT_FALSE(Cursor.HasActiveCallbackFilter());
}

TEST_F(CursorFiltersTest, ARecordChangedByAnotherUserIsLeftOutAndOtherErrorsPass) {
  const auto rows = Order();
  const Integer handle = AddCallback([&](vdb::core::TVDBBaseObject*, Integer, const Byte* Buffer, Integer) {
    const Integer seq = ReadRow(Cursor, Buffer).Seq;
    if (seq % 5 == 0) GetEngineManager().RaiseError(8708, {.TableName = "Indexed"});
    if (seq == 999999) throw std::runtime_error("not reached");
    return true;
  });
  Cursor.ActivateFilter(handle);
  ExpectView(rows, [](const Row& R) { return R.Seq % 5 != 0; });
  Cursor.DropFilter(handle);
  const Integer failing = AddCallback([](vdb::core::TVDBBaseObject*, Integer, const Byte*, Integer Number) -> bool {
    if (Number == 3) GetEngineManager().RaiseError(9985, {.TableName = "Indexed"});
    return true;
  });
  EXPECT_EQ(ErrorCodeOf([&] { Cursor.ActivateFilter(failing); }), 9985);
  // The failed activation leaves the view as it was.
  EXPECT_FALSE(Cursor.FindFilter(failing)->IsActive());
  EXPECT_EQ(Cursor.RecordCount(), Records);
}

TEST_F(CursorFiltersTest, AnActiveCallbackFilterIsRefreshedByEveryReadLock) {
  Integer limit = 10;
  const Integer handle =
      AddCallback([&](vdb::core::TVDBBaseObject*, Integer, const Byte*, Integer Number) { return Number <= limit; });
  Cursor.ActivateFilter(handle);
  EXPECT_EQ(Cursor.RecordCount(), 10);
  limit = 20;
  Cursor.ReadLockTable();
  Cursor.ReadUnlockTable();
  EXPECT_EQ(Cursor.RecordCount(), 20);
}

// --- Re-binding ----------------------------------------------------------------------------------------

// A filter "Column op :p" whose constant is re-bound from a parameter token
// the test changes.
class FilterRebindTest : public CursorFiltersTest {
 protected:
  Integer AddBound(const std::string& Text) {
    const Integer handle = Add(Text);
    TVDBExprToken* constant = Cursor.FindFilter(handle)->FilterTokens()->FRightExpToken;
    Param.reset(new TVDBExprToken());
    Param->FTokenType = vdb::expressions::etCONST;
    constant->FParamExpToken = Param.get();
    return handle;
  }
  template <class T>
  void SetParam(Byte DataType, T Value) {
    Param->FDataType = DataType;
    Param->SetDataSize(sizeof(T));
    Param->SetValueAs<T>(Value);
    Param->FIsNull = false;
  }
  void Rebind(Integer Handle, bool Force = false) {
    Cursor.ResetFilter(Handle, nullptr, [](const Byte*, TVDBExprToken&) {}, 0, Force);
  }
  TVDBExprTree Param;
};

TEST_F(FilterRebindTest, AnUnchangedValueKeepsTheCachedBitmapsAndForceDiscardsThem) {
  const Integer handle = AddBound("Amount > 100");
  Cursor.ActivateFilter(handle);
  TVDBFilter& filter = *Cursor.FindFilter(handle);
  const auto cached = [&] { return filter.FilterTokens()->Bitmap() != nullptr; };
  ASSERT_TRUE(cached());
  SetParam<Integer>(dtInteger, 100);
  EXPECT_FALSE(filter.ResetFilterExpression(nullptr, [](const Byte*, TVDBExprToken&) {}, 0, false));
  EXPECT_TRUE(cached());
  EXPECT_TRUE(filter.ResetFilterExpression(nullptr, [](const Byte*, TVDBExprToken&) {}, 0, true));
  EXPECT_FALSE(cached());
  // A new value: the view follows it.
  const auto rows = Order();
  SetParam<Integer>(dtInteger, 450);
  Rebind(handle);
  ExpectView(rows, [](const Row& R) { return R.Amount && *R.Amount > 450; });
}

TEST_F(FilterRebindTest, AReboundValueIsNeverNarrowedToTheColumnsType) {
  const auto rows = Order();
  struct Case {
    const char* Text;
    Byte DataType;
    double Float;
    std::function<bool(const Row&)> Keeps;
  };
  const Case cases[] = {
      // 2.5 is no integer: > 2.5 keeps 3 and up, = 2.5 nothing.
      {"Amount > 1", dtFloat, 2.5, [](const Row& R) { return R.Amount && *R.Amount >= 3; }},
      {"Amount = 1", dtFloat, 74.5, [](const Row&) { return false; }},
      {"Amount = 1", dtFloat, 74.0, [](const Row& R) { return R.Amount == 74; }},
      // 70000 is no smallint: it does not become 32767.
      {"Small = 1", dtFloat, 70000, [](const Row&) { return false; }},
      {"Small < 1", dtFloat, 70000, [](const Row&) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " with " + std::to_string(c.Float));
    const Integer handle = AddBound(c.Text);
    Cursor.ActivateFilter(handle);
    SetParam<double>(c.DataType, c.Float);
    Rebind(handle);
    ExpectView(rows, c.Keeps);
    // Re-bound again to a value of the column's own type.
    SetParam<Integer>(dtInteger, 74);
    Rebind(handle);
    EXPECT_EQ(Cursor.RecordCount(), static_cast<Integer>(Kept(rows, [&](const Row& R) {
                                      const Integer value = std::strncmp(c.Text, "Small", 5) == 0
                                                                ? R.Small
                                                                : R.Amount.value_or(-1000000);
                                      if (value == -1000000) return false;
                                      const char op = c.Text[std::strlen(c.Text) - 3];
                                      return op == '>' ? value > 74 : op == '<' ? value < 74 : value == 74;
                                    }).size()));
    Cursor.DropFilter(handle);
  }
}

// --- Another process ---------------------------------------------------------------------------------

// A second process on the table "Indexed" of the folder in args[0]:
// "append SEQ AMOUNT" appends a record with Seq and Amount, "delete N"
// deletes physical record N.
int FilterPeer(const std::vector<std::string>& Args) {
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  TVDBDatabaseManager* database = session->OpenDatabase("Main", Args.at(0), false, false, false);
  auto* cursor = new TVDBCursor(database);
  cursor->SetTableName("Indexed");
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  vdbtest::ChildWriteLine("ready");
  for (;;) {
    const std::string line = vdbtest::ChildReadLine();
    if (line.empty() || line == "quit") break;
    const Word code = vdbtest::EngineErrorCode([&] {
      std::vector<Byte> record(cursor->RecordSize());
      Integer number = 0;
      if (std::sscanf(line.c_str(), "delete %d", &number) == 1) {
        cursor->SetCurrentRecord(number);
        if (cursor->GetCurrentRecord(record.data(), false) != vdb::cursor::ReadOK) return;
        cursor->DeleteRecord(record.data());
        return;
      }
      Integer seq = 0;
      Integer amount = 0;
      std::sscanf(line.c_str(), "append %d %d", &seq, &amount);
      cursor->InitRecord(record.data());
      PutRow(*cursor, {seq, amount, "Peer", 1}, record.data());
      cursor->AppendRecord(record.data());
    });
    vdbtest::ChildWriteLine(code == 0 ? "ok" : "E" + std::to_string(code));
  }
  const int rc = vdbtest::EngineErrorCode([&] { cursor->CloseCursor(false); }) == 0 ? 0 : 2;
  GetEngineManager().CloseSession(session);
  return rc;
}
const bool gFilterPeer = vdbtest::RegisterChild("filter-peer", FilterPeer);

TEST_F(CursorFiltersTest, RecordsAnotherProcessAddsEnterTheViewAtTheNextRead) {
  const Integer handle = Add("Amount = 42");
  Cursor.ActivateFilter(handle);
  const Integer before = Cursor.RecordCount();
  Cursor.FlushBuffers(true, false, true, true, true);
  vdbtest::Child peer("filter-peer", {Table.Folder()});
  ASSERT_EQ(peer.ReadLine(), "ready");
  peer.Send("append 7001 42");
  ASSERT_EQ(peer.ReadLine(), "ok");
  peer.Send("append 7002 43");
  ASSERT_EQ(peer.ReadLine(), "ok");
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
  // The read lock shows the table changed; the view is built again.
  Cursor.ReadLockTable();
  Cursor.ReadUnlockTable();
  std::vector<Byte> buffer(Cursor.RecordSize());
  Cursor.SetToBegin();
  std::vector<Integer> seqs;
  while (Cursor.GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) seqs.push_back(ReadRow(Cursor, buffer.data()).Seq);
  EXPECT_EQ(Cursor.RecordCount(), before + 1);
  EXPECT_NE(std::find(seqs.begin(), seqs.end(), 7001), seqs.end());
  EXPECT_EQ(std::find(seqs.begin(), seqs.end(), 7002), seqs.end());
}

// --- Deleted records in physical order -------------------------------------------------------------

// Eight records, three of them deleted: record 2 along an index before the
// cursor went to physical order, record 5 at its place in physical order,
// record 7 by another process. However the physical view came about, the
// deleted records are in none of its walks, counts, positions or bookmarks.
class PhysicalViewTest : public ::testing::Test {
 protected:
  using Bookmark = std::array<Byte, 4>;
  IndexedTestTable Table{Fields, Indexes, 8, Fill, 0, ByAmount};
  TVDBCursor& Cursor = Table.Cursor();
  const std::vector<Integer> Live{1, 3, 4, 6, 8};
  Bookmark Of5{};
  Bookmark Of7{};

  void SetUp() override {
    std::vector<Byte> key = Table.KeyOf(2);
    ASSERT_TRUE(Cursor.SetToBookmark(key.data(), false, false));
    DeleteCurrent();
    Cursor.SetIndexPos(NoIndexPos);
    Of5 = BookmarkOf(5);
    Of7 = BookmarkOf(7);
    ASSERT_TRUE(Cursor.SetToBookmark(Of5.data(), false, false));
    DeleteCurrent();
    Cursor.FlushBuffers(true, false, true, true, true);
    vdbtest::Child peer("filter-peer", {Table.Folder()});
    ASSERT_EQ(peer.ReadLine(), "ready");
    peer.Send("delete 7");
    ASSERT_EQ(peer.ReadLine(), "ok");
    peer.Send("quit");
    ASSERT_EQ(peer.Wait(), 0);
    // The read lock shows the table changed.
    Cursor.ReadLockTable();
    Cursor.ReadUnlockTable();
  }
  void DeleteCurrent() {
    std::vector<Byte> copy(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(copy.data(), false), vdb::cursor::ReadOK);
    ASSERT_EQ(Cursor.GetCurrentRecord(copy.data(), true), vdb::cursor::ReadOK);
    Cursor.CancelRecord();
    Cursor.DeleteRecord(copy.data(), true);
  }
  Bookmark BookmarkOf(Integer Number) {
    Bookmark bookmark{};
    std::memcpy(bookmark.data(), &Number, 4);
    EXPECT_TRUE(Cursor.SetToBookmark(bookmark.data(), false, false)) << Number;
    Cursor.GetBookmark(bookmark.data());
    return bookmark;
  }
  std::vector<Integer> Walk(bool Backward) {
    std::vector<Integer> numbers;
    std::vector<Byte> buffer(Cursor.RecordSize());
    if (Backward) {
      Cursor.SetToEnd();
    } else {
      Cursor.SetToBegin();
    }
    while ((Backward ? Cursor.GetPriorRecord(buffer.data()) : Cursor.GetNextRecord(buffer.data())) ==
           vdb::cursor::ReadOK) {
      EXPECT_EQ(TVDBCursor::GetRecordStatus(buffer.data()), vdb::cursor::RecordInUse);
      numbers.push_back(Cursor.PhysicalRecordNumber());
    }
    if (Backward) std::reverse(numbers.begin(), numbers.end());
    return numbers;
  }
  void ExpectLiveView() {
    EXPECT_TRUE(Cursor.IsPhysicalNavigation());
    EXPECT_EQ(Walk(false), Live);
    EXPECT_EQ(Walk(true), Live);
    EXPECT_EQ(Cursor.RecordCount(), static_cast<Integer>(Live.size()));
    // Moves over several records count live records only.
    std::vector<Byte> buffer(Cursor.RecordSize());
    Cursor.SetToBegin();
    ASSERT_EQ(Cursor.GetNextRecord(buffer.data()), vdb::cursor::ReadOK);
    Cursor.MoveBy(2);
    EXPECT_EQ(Cursor.PhysicalRecordNumber(), 4);
    Cursor.MoveBy(-10);
    EXPECT_TRUE(Cursor.IsBOF());
    EXPECT_EQ(Cursor.PhysicalRecordNumber(), 1);
    // The n-th record of the view is the n-th live one.
    for (std::size_t i = 0; i < Live.size(); ++i) {
      Cursor.SetToRecordNumber(static_cast<Integer>(i + 1));
      EXPECT_EQ(Cursor.PhysicalRecordNumber(), Live[i]) << "record " << i + 1;
      EXPECT_FALSE(Cursor.IsEOF());
    }
    Cursor.SetToRecordNumber(static_cast<Integer>(Live.size() + 1));
    EXPECT_TRUE(Cursor.IsEOF());
    // A live record's bookmark leads back to it; a deleted record's to the
    // next live one, and says so.
    const Bookmark of4 = BookmarkOf(4);
    EXPECT_TRUE(Cursor.SetToBookmark(of4.data(), false, false));
    EXPECT_EQ(Cursor.PhysicalRecordNumber(), 4);
    EXPECT_FALSE(Cursor.SetToBookmark(Of5.data(), false, false));
    EXPECT_EQ(Cursor.PhysicalRecordNumber(), 6);
    EXPECT_FALSE(Cursor.SetToBookmark(Of7.data(), false, false));
    EXPECT_EQ(Cursor.PhysicalRecordNumber(), 8);
  }
};

TEST_F(PhysicalViewTest, DeletedRecordsAreInNoViewInPhysicalOrder) {
  const auto addActive = [&] {
    Integer handle = 0;
    Cursor.AddFilter("Amount >= 0", nullptr, false, nullptr, false, false, false, false, handle);
    Cursor.ActivateFilter(handle);
    return handle;
  };
  const struct {
    const char* Name;
    std::function<void()> Setup;
  } cases[] = {
      {"no filter", [] {}},
      {"a filter activated and deactivated", [&] { Cursor.DeactivateFilter(addActive()); }},
      {"a filter activated and dropped", [&] { Cursor.DropFilter(addActive()); }},
      {"a range asked for in physical order", [&] { Cursor.SetRange(false, nullptr, 0, nullptr, 0); }},
      {"after a range along an index",
       [&] {
         Cursor.SetIndexPos(ByAmount);
         Cursor.SetRange(false, nullptr, 0, nullptr, 0);
         EXPECT_EQ(Cursor.RecordCount(), static_cast<Integer>(Live.size()));
         Cursor.SetIndexPos(NoIndexPos);
       }},
      {"the view built again", [&] { Cursor.ForceRefresh(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Setup();
    ExpectLiveView();
  }
}

// The cursor's own writes keep the view of live records: a record deleted
// in physical order leaves it at once, a record appended or put into a
// deleted record's place enters it.
TEST_F(PhysicalViewTest, RecordsWrittenInPhysicalOrderEnterAndLeaveTheView) {
  ExpectLiveView();
  ASSERT_TRUE(Cursor.SetToBookmark(BookmarkOf(3).data(), false, false));
  DeleteCurrent();
  std::vector<Integer> live{1, 4, 6, 8};
  EXPECT_EQ(Walk(false), live);
  EXPECT_EQ(Cursor.RecordCount(), 4);
  std::vector<Byte> record(Cursor.RecordSize());
  for (const Integer seq : {901, 902, 903, 904, 905}) {
    Cursor.InitRecord(record.data());
    PutRow(Cursor, {seq, seq, "New", 1}, record.data());
    // With the view brought up to date by the write, and without.
    Cursor.AppendRecord(record.data(), seq % 2 == 1);
  }
  // The deleted records' places are taken first, then the file grows.
  live = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(Walk(false), live);
  EXPECT_EQ(Walk(true), live);
  EXPECT_EQ(Cursor.RecordCount(), 9);
}

}  // namespace

namespace {

// --- Indexes against reading -------------------------------------------------------------------

// Every token of a filter's tree at olNone: the filter then answers by
// reading records.
void ReadEveryRecord(TVDBExprToken* Token) {
  if (Token == nullptr) return;
  Token->FOptimizeLevel = vdb::expressions::olNone;
  ReadEveryRecord(Token->FLeftExpToken);
  ReadEveryRecord(Token->FRightExpToken);
  for (Integer i = 0; i < Token->ArgumentCount(); ++i) ReadEveryRecord(Token->GetArgumentExpToken(i));
}

std::set<Integer> BitsOf(const TVDBSparseBitmap& Bitmap) {
  std::set<Integer> bits;
  Integer n = 0;
  while (Bitmap.NextBitSet(n)) bits.insert(n);
  return bits;
}

class BigFilterTest : public ::testing::Test {
 protected:
  IndexedTestTable Table{Fields, Indexes, 10000, Fill, 0, ByAmount};
  TVDBCursor& Cursor = Table.Cursor();

  // The records of Text answered as the optimiser chose, and by reading.
  std::pair<std::set<Integer>, std::set<Integer>> Answers(const std::string& Text) {
    std::pair<std::set<Integer>, std::set<Integer>> result;
    for (const bool read : {false, true}) {
      Integer handle = 0;
      Cursor.AddFilter(Text, nullptr, false, nullptr, false, false, false, false, handle);
      TVDBFilter& filter = *Cursor.FindFilter(handle);
      if (!read) Level = filter.OptimizeLevel();
      if (read) ReadEveryRecord(filter.FilterTokens());
      Cursor.ActivateFilter(handle);
      (read ? result.second : result.first) = BitsOf(filter.FilterBitmap());
      Cursor.DropFilter(handle);
    }
    return result;
  }
  vdb::expressions::TVDBOptimizeLevel Level = vdb::expressions::olNone;
};

TEST_F(BigFilterTest, ComparisonsWithNullGiveFromTheIndexWhatReadingGives) {
  struct Case {
    const char* Text;
    std::function<bool(const Row&)> Keeps;
  };
  const Case cases[] = {
      {"Amount > NULL", [](const Row&) { return false; }},
      {"Amount = NULL", [](const Row& R) { return !R.Amount; }},
      {"Name >= NULL", [](const Row&) { return true; }},
      {"Name < NULL", [](const Row&) { return false; }},
      {"Amount <> 5", [](const Row& R) { return R.Amount != 5; }},
      {"Amount BETWEEN 1 AND NULL", [](const Row&) { return false; }},
      {"Amount NOT BETWEEN 10 AND 480", [](const Row& R) { return !R.Amount || *R.Amount < 10 || *R.Amount > 480; }},
      {"Name = 'N12*'", [](const Row& R) { return R.Name && R.Name->rfind("N12", 0) == 0; }},
      {"Name <> 'N12*'", [](const Row& R) { return !R.Name || R.Name->rfind("N12", 0) != 0; }},
      // NULL in the list is a NULL in the column, as = NULL is.
      {"Amount IN (3, NULL, 77)", [](const Row& R) { return !R.Amount || R.Amount == 3 || R.Amount == 77; }},
      {"Small = 70000", [](const Row&) { return false; }},
      {"Amount < 2.5", [](const Row& R) { return R.Amount && *R.Amount <= 2; }},
      {"NOT (Amount > 250)", [](const Row& R) { return !R.Amount || *R.Amount <= 250; }},
      {"Amount >= 490 OR Name = 'N7'", [](const Row& R) { return (R.Amount && *R.Amount >= 490) || R.Name == "N7"; }},
      {"Amount = 42 AND Name > 'N5'", [](const Row& R) { return R.Amount == 42 && R.Name && *R.Name > "N5"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto [optimised, read] = Answers(c.Text);
    EXPECT_EQ(optimised, read);
    // Amount and Name have indexes, Small has none.
    const std::string text = c.Text;
    if (text.find("Small") == std::string::npos && text.find("2.5") == std::string::npos) {
      EXPECT_NE(Level, vdb::expressions::olNone);
    }
    std::set<Integer> expected;
    for (Integer n = 1; n <= 10000; ++n)
      if (c.Keeps(RowOf(n))) expected.insert(n);
    EXPECT_EQ(read, expected);
  }
}

TEST_F(BigFilterTest, ACallbackAfterARangeReadsOnlyTheRecordsInTheRange) {
  std::vector<Byte> low(Cursor.RecordSize());
  std::vector<Byte> high(Cursor.RecordSize());
  Cursor.InitRecord(low.data());
  Cursor.InitRecord(high.data());
  const Integer from = 100;
  const Integer to = 104;
  Cursor.PutField(FAmount, low.data(), &from);
  Cursor.PutField(FAmount, high.data(), &to);
  Cursor.SetRange(false, low.data(), 1, high.data(), 1);
  std::set<Integer> inRange;
  for (Integer n = 1; n <= 10000; ++n) {
    const Row row = RowOf(n);
    if (row.Amount && *row.Amount >= from && *row.Amount <= to) inRange.insert(n);
  }
  std::set<Integer> reads;
  Integer handle = 0;
  Cursor.AddFilter("", nullptr, false,
                   [&](vdb::core::TVDBBaseObject*, Integer, const Byte*, Integer Number) {
                     reads.insert(Number);
                     return Number % 3 == 0;
                   },
                   false, false, false, false, handle);
  Cursor.ActivateFilter(handle);
  EXPECT_EQ(reads, inRange);
  std::set<Integer> view;
  for (const Integer n : inRange)
    if (n % 3 == 0) view.insert(n);
  EXPECT_EQ(BitsOf(*Cursor.FFilterBitmap), view);
  EXPECT_EQ(Cursor.RecordCount(), static_cast<Integer>(view.size()));
}

// --- Reading a sparse view in physical order -----------------------------------------------------

// How many records of the view lie among Count positions from the current
// one: the count the data file's read-ahead asks for, against testing each
// position.
TEST_F(BigFilterTest, ThePhysicalReadAheadCountsTheRecordsOfTheViewAhead) {
  Cursor.SetIndexPos(NoIndexPos);
  Integer handle = 0;
  Cursor.AddFilter("Amount < 10", nullptr, false, nullptr, false, false, false, false, handle);
  Cursor.ActivateFilter(handle);
  const TVDBSparseBitmap& view = *Cursor.FFilterBitmap;
  const Integer bits = view.BitCount();
  Integer first = 0;
  ASSERT_TRUE(view.NextBitSet(first));
  Integer last = bits + 1;
  ASSERT_TRUE(view.PriorBitSet(last));
  const auto tested = [&](Integer From, Integer Count, bool Backward) {
    Integer n = 0;
    for (Integer i = 0, p = From; i < Count && p >= 1 && p <= bits; ++i, p += Backward ? -1 : 1)
      if (view.BitSet(p)) ++n;
    return std::max<Integer>(n, 1);
  };
  for (const Integer from : {0, 1, first - 1, first, first + 1, bits / 2, last - 1, last, last + 1, bits, bits + 1})
    for (const Integer count : {1, 2, 50, 125, 2 * bits})
      for (const bool backward : {false, true}) {
        Cursor.FCurRecordNumber = from;
        EXPECT_EQ(Cursor.CountPhysicalReadAhead(count, backward ? vdb::cursor::DirectionBackward
                                                                 : vdb::cursor::DirectionForward),
                  tested(from, count, backward))
            << "from " << from << ", " << count << (backward ? " backward" : " forward");
      }
  Cursor.DropFilter(handle);
}

// Walks the view from its beginning (Backward: from its end) to the other
// end, handing each record to Take: the number of moves that read from the
// data file.
template <class TTake>
std::size_t WalkCountingReads(TVDBCursor& Cursor, bool Backward, std::vector<Byte>& Buffer, TTake&& Take) {
  const TVDBDataFile& file = *Cursor.TableManager()->DataFile();
  std::size_t reading = 0;
  if (Backward) {
    Cursor.SetToEnd();
  } else {
    Cursor.SetToBegin();
  }
  for (;;) {
    const Int64 reads = file.Reads();
    if ((Backward ? Cursor.GetPriorRecord(Buffer.data()) : Cursor.GetNextRecord(Buffer.data())) !=
        vdb::cursor::ReadOK)
      break;
    if (file.Reads() != reads) ++reading;
    Take(Buffer.data());
  }
  return reading;
}

// A view that leaves most records out, read in physical order: a move that
// reads from the data file (a read lock, a check of the table's header and a
// read) reads the records of the view that follow in the direction of the
// move too, so that few moves read from the file; the records are those of
// the view.
TEST_F(BigFilterTest, ASparseViewInPhysicalOrderIsReadAheadAlongTheView) {
  struct TCase {
    const char* Filter;
    std::function<bool(Integer)> Keeps;
    bool Backward;
  };
  const auto amount = [](Integer N) { return RowOf(N).Amount.value_or(-1); };
  const std::vector<TCase> cases{
      {"Amount < 10", [&](Integer N) { return amount(N) >= 0 && amount(N) < 10; }, false},
      {"Amount >= 490", [&](Integer N) { return amount(N) >= 490; }, true},
  };
  // A cache of 64 records, empty: the view's records are read from the file.
  TVDBEngineManager& engine = GetEngineManager();
  struct TRestore {
    TVDBEngineManager& Engine;
    Integer Count;
    ~TRestore() { Engine.FMaxDataBufferCount = Count; }
  } restore{engine, engine.FMaxDataBufferCount};
  engine.FMaxDataBufferCount = 64;
  Cursor.SetIndexPos(NoIndexPos);
  std::vector<Byte> buffer(Cursor.RecordSize());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    std::vector<Integer> expected;
    for (Integer n = 1; n <= 10000; ++n)
      if (c.Keeps(n)) expected.push_back(n);
    Integer handle = 0;
    Cursor.AddFilter(c.Filter, nullptr, false, nullptr, false, false, false, false, handle);
    Cursor.ActivateFilter(handle);
    Cursor.TableManager()->FreeBuffers(true, false, false);
    ASSERT_EQ(Cursor.TableManager()->DataFile()->BufferCapacity(), 64);
    const TVDBDataFile& file = *Cursor.TableManager()->DataFile();
    std::vector<Integer> seqs;
    const Int64 readsBefore = file.Reads();
    const std::size_t reading = WalkCountingReads(Cursor, c.Backward, buffer, [&](const Byte* Record) {
      seqs.push_back(ReadRow(Cursor, Record).Seq);
    });
    if (c.Backward) std::reverse(seqs.begin(), seqs.end());
    EXPECT_EQ(seqs, expected);
    EXPECT_LT(reading * 4, expected.size());
    // The records of the view lie close together: the read-ahead takes
    // several of them with each read.
    EXPECT_LT((file.Reads() - readsBefore) * 4, static_cast<Int64>(expected.size()));
    Cursor.DropFilter(handle);
  }
}

// Strict change detection checks the table at every read: a record that the
// read of a sparse view has read ahead, and that another process deletes
// before the move reaches it, is not shown.
TEST_F(BigFilterTest, UnderStrictChangeDetectionARecordReadAheadAndDeletedByAnotherProcessIsLeftOut) {
  TVDBSessionManager& session = *Table.Database().SessionManager();
  session.SetStrictChangeDetection(true);
  struct TRestore {
    TVDBSessionManager& Session;
    ~TRestore() { Session.SetStrictChangeDetection(false); }
  } restore{session};
  std::vector<Integer> view;
  for (Integer n = 1; n <= 10000; ++n)
    if (RowOf(n).Amount.value_or(10) < 10) view.push_back(n);
  Cursor.SetIndexPos(NoIndexPos);
  Integer handle = 0;
  Cursor.AddFilter("Amount < 10", nullptr, false, nullptr, false, false, false, false, handle);
  Cursor.ActivateFilter(handle);
  vdbtest::Child peer("filter-peer", {Table.Folder()});
  ASSERT_EQ(peer.ReadLine(), "ready");
  std::vector<Byte> buffer(Cursor.RecordSize());
  Cursor.SetToBegin();
  ASSERT_EQ(Cursor.GetNextRecord(buffer.data()), vdb::cursor::ReadOK);
  std::vector<Integer> seen{Cursor.PhysicalRecordNumber()};
  peer.Send("delete " + std::to_string(view[4]));
  ASSERT_EQ(peer.ReadLine(), "ok");
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
  while (Cursor.GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) seen.push_back(Cursor.PhysicalRecordNumber());
  view.erase(view.begin() + 4);
  EXPECT_EQ(seen, view);
}

// --- A column compared with a constant -------------------------------------------------------------

// The record loop judges a column of fixed size compared with a constant
// itself: for every such column type, operator, constant (of the column's
// type, of another type, NULL) and value (NULL among them), a record is in
// the view exactly when the evaluator, walking the filter's tree with the
// cursor's field loader, finds the condition true.
TEST(CursorColumnComparisons, AColumnComparedWithAConstantIsJudgedAsTheEvaluatorJudgesIt) {
  const std::vector<vdbtest::TestField> fields{
      {"I", dtInteger},  {"S", dtSmallInt},   {"W", dtWord},    {"L", dtLargeInt}, {"F", dtFloat},
      {"M", dtFloat, sdtMoney}, {"D", dtDate}, {"T", dtTime}, {"P", dtTimeStamp}, {"B", dtBoolean},
      {"C", dtBCD, sdtNone, 0, 2}, {"Text", dtString, sdtNone, 8}};
  constexpr Integer records = 240;
  const auto fill = [](TVDBCursor& Cursor, Integer N, Byte* Buffer) {
    // Each column is NULL in some records.
    if (N % 7 != 1) {
      const Integer i = N % 11 - 5;
      Cursor.PutField(1, Buffer, &i);
    }
    if (N % 5 != 2) {
      const SmallInt small = static_cast<SmallInt>(N % 9 - 4);
      Cursor.PutField(2, Buffer, &small);
    }
    if (N % 6 != 3) {
      const Word word = static_cast<Word>(N % 8);
      Cursor.PutField(3, Buffer, &word);
    }
    if (N % 8 != 4) {
      const Int64 large = (Int64{N % 7} - 3) * 1000000000LL;
      Cursor.PutField(4, Buffer, &large);
    }
    if (N % 9 != 5) {
      const double f = (N % 9 - 4) * 1.25;
      Cursor.PutField(5, Buffer, &f);
    }
    if (N % 10 != 6) {
      const double m = (N % 13 - 6) * 0.25;
      Cursor.PutField(6, Buffer, &m);
    }
    if (N % 11 != 7) {
      const Integer day = 738000 + N % 5;
      Cursor.PutField(7, Buffer, &day);
    }
    if (N % 12 != 8) {
      const Integer time = (N % 4) * 3600000;
      Cursor.PutField(8, Buffer, &time);
    }
    if (N % 13 != 9) {
      const double stamp = (738000.0 + N % 3) * 86400000.0 + (N % 2) * 3600000.0;
      Cursor.PutField(9, Buffer, &stamp);
    }
    if (N % 4 != 0) {
      const Word flag = N % 3 == 0 ? 1 : 0;
      Cursor.PutField(10, Buffer, &flag);
    }
    if (N % 14 != 10) {
      Byte bcd[BcdFieldSize] = {};
      CurrToBcdField((Int64{N % 15} - 7) * 2500, bcd, 2);
      Cursor.PutField(11, Buffer, bcd);
    }
  };
  IndexedTestTable table(fields, {}, records, fill, 0, PrimaryIndexPos);
  TVDBCursor& cursor = table.Cursor();
  cursor.SetIndexPos(NoIndexPos);
  const std::vector<std::pair<std::string, std::vector<std::string>>> constants{
      {"I", {"0", "-3", "2.5", "5", "NULL"}},
      {"S", {"0", "-4", "1.5", "70000", "NULL"}},
      {"W", {"3", "0", "7.5", "NULL"}},
      {"L", {"0", "-2000000000", "3000000000.5", "NULL"}},
      {"F", {"0", "1.25", "-2.5", "3", "NULL"}},
      {"M", {"0", "0.25", "-1.5", "1", "NULL"}},
      {"D", {"'2021-07-21'", "'2021-07-23'", "NULL"}},
      {"T", {"'01:00:00'", "'02:30:00'", "NULL"}},
      {"P", {"'2021-07-22 01:00:00'", "'2021-07-23'", "NULL"}},
      {"B", {"TRUE", "FALSE", "NULL"}},
      {"C", {"0", "0.25", "-150.00", "75", "NULL"}},
  };
  const char* const operators[] = {"=", "<>", "<", "<=", ">", ">="};
  std::vector<Byte> buffer(cursor.RecordSize());
  Integer judged = 0;
  Integer shown = 0;
  for (const auto& [column, values] : constants) {
    for (const std::string& value : values) {
      for (const char* op : operators) {
        for (const bool columnFirst : {true, false}) {
          const std::string text = columnFirst ? column + " " + op + " " + value : value + " " + op + " " + column;
          SCOPED_TRACE(text);
          Integer handle = 0;
          if (ErrorCodeOf([&] {
                cursor.AddFilter(text, nullptr, false, nullptr, false, false, false, false, handle);
              }) != 0)
            continue;
          TVDBFilter& filter = *cursor.FindFilter(handle);
          if (cursor.ComparedFixedSizeColumn(filter.FilterTokens()) != nullptr) ++judged;
          cursor.ActivateFilter(handle);
          const std::set<Integer> view = BitsOf(filter.FilterBitmap());
          std::set<Integer> expected;
          for (Integer n = 1; n <= records; ++n) {
            ASSERT_TRUE(cursor.ReadRecordToBuffer(n, false, vdb::cursor::DirectionNone, buffer.data(), false));
            TVDBExprToken& root = *filter.FilterTokens();
            vdb::expressions::EvaluateExpression(root, buffer.data(), cursor.FLocaleID, cursor.FFilterFieldLoader);
            if (!root.FIsNull && root.ValueAs<Word>() != 0) expected.insert(n);
          }
          EXPECT_EQ(view, expected);
          shown += static_cast<Integer>(view.size());
          cursor.DropFilter(handle);
        }
      }
    }
  }
  // Most cases took the loop's own comparison, and they showed records.
  EXPECT_GT(judged, 200);
  EXPECT_GT(shown, 0);
}

// --- Reading along an index ----------------------------------------------------------------------

// A cache of 64 records, empty: the records of a walk come from the file.
struct SmallEmptyDataCache {
  explicit SmallEmptyDataCache(TVDBCursor& Cursor) : Count(GetEngineManager().FMaxDataBufferCount) {
    GetEngineManager().FMaxDataBufferCount = 64;
    Cursor.TableManager()->FreeBuffers(true, false, false);
  }
  ~SmallEmptyDataCache() { GetEngineManager().FMaxDataBufferCount = Count; }
  Integer Count;
};

// The amount index leads all over the file. A move that reads its record
// from the file reads the records of the next keys of the leaf page too (as
// far as the range goes, those in the view), so that few moves read from the
// file; the walk gives the records of the view in the index's order.
TEST_F(BigFilterTest, AWalkAlongAnIndexReadsTheRecordsOfTheNextKeysAhead) {
  struct TCase {
    const char* Name;
    bool Backward;
    std::optional<std::pair<Integer, Integer>> Range;
    const char* Filter;
  };
  const TCase cases[] = {
      {"forward", false, std::nullopt, nullptr},
      {"backward", true, std::nullopt, nullptr},
      {"range", false, std::make_pair(100, 140), nullptr},
      {"range backward", true, std::make_pair(7, 7), nullptr},
      {"filter", false, std::nullopt, "Seq > 6000"},
      {"range and filter backward", true, std::make_pair(200, 330), "Seq <= 2500"},
  };
  Cursor.SetIndexPos(ByAmount);
  std::vector<Byte> low(Cursor.RecordSize());
  std::vector<Byte> high(Cursor.RecordSize());
  std::vector<Byte> buffer(Cursor.RecordSize());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    using TPairs = std::multiset<std::pair<Integer, Integer>>;
    TPairs expected;  // amount, seq
    for (Integer n = 1; n <= 10000; ++n) {
      const Row row = RowOf(n);
      const Integer amount = row.Amount.value_or(-1);
      if (c.Range && (!row.Amount || amount < c.Range->first || amount > c.Range->second)) continue;
      if (c.Filter != nullptr && (std::string(c.Filter) == "Seq > 6000" ? n <= 6000 : n > 2500)) continue;
      expected.insert({amount, n});
    }
    if (c.Range) {
      Cursor.InitRecord(low.data());
      Cursor.InitRecord(high.data());
      Cursor.PutField(FAmount, low.data(), &c.Range->first);
      Cursor.PutField(FAmount, high.data(), &c.Range->second);
      Cursor.SetRange(false, low.data(), 1, high.data(), 1);
    }
    Integer handle = 0;
    if (c.Filter != nullptr) {
      Cursor.AddFilter(c.Filter, nullptr, false, nullptr, false, false, false, false, handle);
      Cursor.ActivateFilter(handle);
    }
    SmallEmptyDataCache cache(Cursor);
    std::vector<std::pair<Integer, Integer>> walked;
    const std::size_t reading = WalkCountingReads(Cursor, c.Backward, buffer, [&](const Byte* Record) {
      const Row row = ReadRow(Cursor, Record);
      walked.push_back({row.Amount.value_or(-1), row.Seq});
    });
    if (c.Backward) std::reverse(walked.begin(), walked.end());
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end(),
                               [](const auto& A, const auto& B) { return A.first < B.first; }));
    EXPECT_EQ(TPairs(walked.begin(), walked.end()), expected);
    if (expected.size() > 20) {
      EXPECT_LT(reading * 4, expected.size());
    }
    if (c.Filter != nullptr) Cursor.DropFilter(handle);
    if (c.Range) Cursor.ResetRange();
  }
}

// A search lands on one key: it reads its own record from the file and not
// those of the next keys of the page, which lie all over the file.
TEST_F(BigFilterTest, ASearchAlongAnIndexReadsOnlyTheRecordItFinds) {
  Cursor.SetIndexPos(ByAmount);
  std::vector<Byte> search(Cursor.RecordSize());
  std::vector<Byte> found(Cursor.RecordSize());
  SmallEmptyDataCache cache(Cursor);
  const TVDBDataFile& file = *Cursor.TableManager()->DataFile();
  for (Integer amount = 3; amount < 500; amount += 61) {
    if (amount % 10 == 0) continue;  // only the records holding NULL
    SCOPED_TRACE(amount);
    Cursor.InitRecord(search.data());
    Cursor.PutField(FAmount, search.data(), &amount);
    const Int64 reads = file.Reads();
    ASSERT_TRUE(Cursor.Find(false, search.data(), 0, false, 0, found.data()));
    EXPECT_EQ(ReadRow(Cursor, found.data()).Amount, amount);
    EXPECT_LE(file.Reads() - reads, 1);
  }
}

// Strict change detection checks the table at every read: a record that a
// walk along an index has read ahead, and that another process deletes
// before the walk reaches it, is not shown.
TEST_F(BigFilterTest, UnderStrictChangeDetectionARecordReadAheadAlongAnIndexAndDeletedByAnotherProcessIsLeftOut) {
  TVDBSessionManager& session = *Table.Database().SessionManager();
  session.SetStrictChangeDetection(true);
  struct TRestore {
    TVDBSessionManager& Session;
    ~TRestore() { Session.SetStrictChangeDetection(false); }
  } restore{session};
  Cursor.SetIndexPos(ByAmount);
  std::vector<Byte> buffer(Cursor.RecordSize());
  std::vector<Integer> order;
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) order.push_back(Cursor.PhysicalRecordNumber());
  ASSERT_EQ(order.size(), 10000u);
  SmallEmptyDataCache cache(Cursor);
  vdbtest::Child peer("filter-peer", {Table.Folder()});
  ASSERT_EQ(peer.ReadLine(), "ready");
  Cursor.SetToBegin();
  ASSERT_EQ(Cursor.GetNextRecord(buffer.data()), vdb::cursor::ReadOK);
  std::vector<Integer> seen{Cursor.PhysicalRecordNumber()};
  peer.Send("delete " + std::to_string(order[4]));
  ASSERT_EQ(peer.ReadLine(), "ok");
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
  while (Cursor.GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) seen.push_back(Cursor.PhysicalRecordNumber());
  order.erase(order.begin() + 4);
  EXPECT_EQ(seen, order);
}

// --- Text searches ---------------------------------------------------------------------------------

TEST(CursorTextFilters, ATextSearchKeepsTheRecordsHoldingEveryWord) {
  vdbtest::CursorDatabase db;
  std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions(
      {{.Name = "Code", .DataType = dtInteger}, {.Name = "Title", .DataType = dtString, .Length = 60}});
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  indexes[1].IndexName = "ByCode";
  indexes[1].KeyFields[0] = 1;
  indexes[TextIndexPos].KeyFields[0] = 2;
  TVDBCursor* creator = db.NewCursor("Notes");
  creator->SetExclusive(true);
  creator->CreateTable(0, 1, 0, false, "", "Notes", 4096, 512, 0, nullptr, TVDBCharSet{}, TVDBCharSet{}, false,
                       static_cast<Word>(fields.size()), fields, 1, indexes, false);
  TVDBCursor* cursor = db.NewCursor("Notes");
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  const std::vector<std::string> titles{"the quick brown fox", "quick dog", "lazy fox", "Quick fox jumps", "", "foxes"};
  for (Integer code = 1; code <= static_cast<Integer>(titles.size()); ++code) {
    std::vector<Byte> record(cursor->RecordSize());
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &code);
    const std::string& title = titles[static_cast<std::size_t>(code - 1)];
    if (!title.empty()) cursor->PutField(2, record.data(), title.c_str());
    cursor->AppendRecord(record.data());
  }
  cursor->SetIndexName("ByCode");
  struct Case {
    const char* Search;
    std::vector<Integer> Codes;
  };
  const Case cases[] = {
      {"quick fox", {1, 4}},
      {"fox the", {1, 3, 4}},
      {"fox*", {1, 3, 4, 6}},
      {"quick cat", {}},
      // Only stop words: every record, as TEXTSEARCH finds for each value.
      {"the and", {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Search);
    for (const bool read : {false, true}) {
      Integer handle = 0;
      cursor->AddFilter(std::string("TEXTSEARCH('") + c.Search + "' IN Title)", nullptr, false, nullptr, false, false,
                        false, false, handle);
      if (read) ReadEveryRecord(cursor->FindFilter(handle)->FilterTokens());
      if (!read && !c.Codes.empty() && c.Codes.size() < titles.size()) {
        EXPECT_EQ(cursor->FindFilter(handle)->OptimizeLevel(), vdb::expressions::olFull);
      }
      cursor->ActivateFilter(handle);
      std::vector<Integer> codes;
      std::vector<Byte> buffer(cursor->RecordSize());
      cursor->SetToBegin();
      while (cursor->GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
        Integer code = 0;
        bool blank = false;
        cursor->GetField(1, buffer.data(), &code, blank);
        codes.push_back(code);
      }
      EXPECT_EQ(codes, c.Codes) << (read ? "read" : "optimised");
      cursor->DropFilter(handle);
    }
  }
}

}  // namespace

namespace {

TEST(CursorMemoFilters, AMemoIsReadFromTheBlobFileForTheFilter) {
  vdbtest::CursorDatabase db;
  vdbtest::CreateTestTable(db.Database(), "Memos",
                           {{.Name = "ID", .DataType = dtInteger}, {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo}});
  TVDBCursor* cursor = db.NewCursor("Memos");
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  const std::vector<std::string> notes{"hello world", "", "goodbye", std::string(3000, 'w') + " world"};
  for (Integer id = 1; id <= static_cast<Integer>(notes.size()); ++id) {
    std::vector<Byte> record(cursor->RecordSize());
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &id);
    const std::string& note = notes[static_cast<std::size_t>(id - 1)];
    if (!note.empty()) {
      Integer size = 0;
      cursor->OpenBlob(2, record.data(), vdb::cursor::BlobOpenReadWrite, false, false, size);
      cursor->PutBlob(2, record.data(), 0, note.data(), static_cast<Integer>(note.size()), false);
    }
    cursor->AppendRecord(record.data());
    while (cursor->ValidBlobHandle(2, record.data(), false)) cursor->FreeBlob(2, record.data(), false, false);
  }
  cursor->SetIndexPos(NoIndexPos);
  for (const auto& [text, ids] : {std::pair{"Notes LIKE '%world'", std::vector<Integer>{1, 4}},
                                  std::pair{"Notes = NULL", std::vector<Integer>{2}}}) {
    SCOPED_TRACE(text);
    Integer handle = 0;
    cursor->AddFilter(text, nullptr, false, nullptr, false, false, false, false, handle);
    cursor->ActivateFilter(handle);
    std::vector<Integer> seen;
    std::vector<Byte> buffer(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
      Integer id = 0;
      bool blank = false;
      cursor->GetField(1, buffer.data(), &id, blank);
      seen.push_back(id);
    }
    EXPECT_EQ(seen, ids);
    // No value stays open after the records were read.
    Integer blob = 0;
    vdb::core::TVDBHandleObject* open = nullptr;
    EXPECT_FALSE(cursor->BlobBuffers().NextObject(blob, open));
    cursor->DropFilter(handle);
  }
}

}  // namespace
