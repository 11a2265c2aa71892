// The VDB side of the comparison. It runs on the process's engine (the
// benchmarks' shared engine instance) in a session of its own, and uses only
// what an application of the engine calls: the database's transactions and
// the table cursor.
#include "bench/compare/compare_vdb_engine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/test_cursor_tables.h"

namespace vdbcompare {

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

const char* const kTable = "Rows";
constexpr Word FKey = 1;
constexpr Word FName = 2;
constexpr Word FAmount = 3;
constexpr Word FDay = 4;
constexpr Word FCategory = 5;
constexpr Word FNote = 6;
constexpr Integer kIndexPageSize = 4096;

const std::vector<vdbtest::TestField> kFields{
    {.Name = "Key", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = static_cast<Word>(NameLength)},
    {.Name = "Amount", .DataType = dtFloat, .SubType = sdtMoney},
    {.Name = "Day", .DataType = dtDate},
    {.Name = "Category", .DataType = dtString, .Length = static_cast<Word>(CategoryLength)},
    {.Name = "Note", .DataType = dtString, .Length = static_cast<Word>(NoteLength)},
};

// The stored text of a string field of Record.
std::array<char, 256> Text(TVDBCursor& Cursor, Word FieldNum, const Byte* Record) {
  std::array<char, 256> text{};
  bool blank = false;
  Cursor.GetField(FieldNum, Record, text.data(), blank);
  return text;
}

double Amount(TVDBCursor& Cursor, const Byte* Record) {
  double amount = 0;
  bool blank = false;
  Cursor.GetField(FAmount, Record, &amount, blank);
  return amount;
}

// The day number (1 January of year 1 is day 1) as a date literal.
std::string DateText(std::int32_t Day) {
  // Days from 1 March of year 0, then the civil date of the Gregorian calendar.
  std::int64_t z = static_cast<std::int64_t>(Day) - 719163 + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[48];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  return text;
}

}  // namespace

TVDBCompareEngine::TVDBCompareEngine(const std::string& Folder, bool StrictChangeDetection) : FFolder(Folder) {
  vdbbench::ProcessEngine();
  GetEngineManager().StartSession(FSession);
  try {
    FSession->SetStrictChangeDetection(StrictChangeDetection);
    FDatabase = FSession->OpenDatabase("Compare", Folder, false, false, false);
    std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions(kFields);
    std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
    indexes[PrimaryIndexPos] =
        vdbtest::MakeIndexDefinition(fields, {.Name = "", .KeyFields = {FKey}, .Unique = true});
    indexes[1] = vdbtest::MakeIndexDefinition(
        fields, {.Name = "ByName", .KeyFields = {FName}, .CaseInsensitive = true});
    indexes[2] = vdbtest::MakeIndexDefinition(fields, {.Name = "ByCategory", .KeyFields = {FCategory}});
    indexes[3] = vdbtest::MakeIndexDefinition(fields, {.Name = "ByDay", .KeyFields = {FDay}});
    TVDBCursor creator(FDatabase);
    creator.SetTableName(kTable);
    creator.SetExclusive(true);
    creator.CreateTable(0, 1, 0, false, "", "Comparison rows", kIndexPageSize, 512, 0, nullptr, TVDBCharSet{},
                        TVDBCharSet{}, false, static_cast<Word>(fields.size()), fields, 3, indexes, false);
  } catch (...) {
    GetEngineManager().CloseSession(FSession);
    throw;
  }
}

TVDBCompareEngine::~TVDBCompareEngine() {
  FCursor.reset();
  GetEngineManager().CloseSession(FSession);
}

std::int64_t TVDBCompareEngine::TableCacheBytes() {
  const TVDBEngineManager& engine = GetEngineManager();
  return static_cast<std::int64_t>(engine.FMaxDataBufferSize) + engine.FMaxIndexBufferSize;
}

void TVDBCompareEngine::SetTableCaches(std::int64_t DataBytes, std::int64_t IndexBytes) {
  TVDBEngineManager& engine = GetEngineManager();
  // A buffer holds at least one record of 16 bytes or one index page.
  engine.FMaxDataBufferSize = static_cast<Integer>(DataBytes);
  engine.FMaxDataBufferCount = std::max<Integer>(engine.FMaxDataBufferCount, static_cast<Integer>(DataBytes / 16));
  engine.FMaxIndexBufferSize = static_cast<Integer>(IndexBytes);
  engine.FMaxIndexBufferCount =
      std::max<Integer>(engine.FMaxIndexBufferCount, static_cast<Integer>(IndexBytes / 512));
}

std::vector<std::string> TVDBCompareEngine::Settings() const {
  const TVDBEngineManager& engine = GetEngineManager();
  const auto kib = [](Integer Bytes) { return std::to_string(Bytes / 1024) + " KiB"; };
  const bool strict = FSession->StrictChangeDetection();
  return {"VDB: session " + std::string(strict ? "with StrictChangeDetection on" : "defaults") +
              " (pessimistic record locks, ForceBufferFlush " +
              std::string(FSession->ForceBufferFlush() ? "on" : "off") + ", StrictChangeDetection " +
              (strict ? "on: every read takes the table's read lock and looks for other users' commits"
                      : "off: a read looks for them where the cache misses") +
              "); the table opened shared, in locale 0",
          "  caches of the table: data " + kib(engine.FMaxDataBufferSize) + " (at most " +
              std::to_string(engine.FMaxDataBufferCount) + " buffers), index " +
              kib(engine.FMaxIndexBufferSize) + " (at most " + std::to_string(engine.FMaxIndexBufferCount) +
              " pages); index pages of " + std::to_string(kIndexPageSize) + " bytes, no key compression",
          "  the insert runs in one transaction of the database, committed with a forced flush (fsync)",
          "  durability: no journal; a commit writes the changed blocks of each table in place, then syncs the "
          "files, so that a process killed during the commit may leave a table with part of the transaction "
          "(which verify reports and repair mends); before the commit nothing reaches the files",
          "  table Rows(Key integer, Name string 30, Amount money, Day date, Category string 16, Note string "
          "40),",
          "  primary index on Key, indexes on Name (without regard to case), Category, Day",
          "  verify, repair (every index rebuilt), optimise (on the primary index, no backup files) and the "
          "added "
          "index run on an exclusive cursor"};
}

TVDBCursor& TVDBCompareEngine::Cursor() {
  if (FCursor == nullptr) {
    auto cursor = std::make_unique<TVDBCursor>(FDatabase);
    cursor->SetTableName(kTable);
    cursor->OpenCursor();
    FCursor = std::move(cursor);
  }
  return *FCursor;
}

void TVDBCompareEngine::CloseCursor() {
  FCursor.reset();
}

std::unique_ptr<TVDBCursor> TVDBCompareEngine::ClosedExclusiveCursor() {
  CloseCursor();
  auto cursor = std::make_unique<TVDBCursor>(FDatabase);
  cursor->SetTableName(kTable);
  cursor->SetExclusive(true);
  return cursor;
}

TCompareAnswer TVDBCompareEngine::Verify() {
  const bool sound = ClosedExclusiveCursor()->RepairTable(true, false, false, false, false, false);
  return {sound ? 1 : 0, 0, 0};
}

TCompareAnswer TVDBCompareEngine::QuickCheck() {
  return Verify();
}

TCompareAnswer TVDBCompareEngine::Repair() {
  const bool sound = ClosedExclusiveCursor()->RepairTable(false, false, false, false, true, false);
  return {sound ? 1 : 0, 0, 0};
}

TCompareAnswer TVDBCompareEngine::RepairQuick() {
  return Repair();
}

TCompareAnswer TVDBCompareEngine::Optimise() {
  ClosedExclusiveCursor()->OptimizeTable("", true, false);
  return {};
}

TCompareAnswer TVDBCompareEngine::AddIndex() {
  std::unique_ptr<TVDBCursor> cursor = ClosedExclusiveCursor();
  cursor->OpenCursor();
  TVDBIndexDefinition index = vdbtest::MakeIndexDefinition(vdbtest::MakeFieldDefinitions(kFields),
                                                           {.Name = "ByAmount", .KeyFields = {FAmount}});
  cursor->AddSecondaryIndex(index, false, false, false);
  cursor->CloseCursor(false);
  return {};
}

void TVDBCompareEngine::DropAddedIndex() {
  std::unique_ptr<TVDBCursor> cursor = ClosedExclusiveCursor();
  cursor->OpenCursor();
  cursor->DeleteIndex("ByAmount");
  cursor->CloseCursor(false);
}

TCompareAnswer TVDBCompareEngine::Insert(const TCompareDataSet& Data) {
  return {AppendCompareRows(*FDatabase, Cursor(), Data), 0, 0};
}

std::int64_t AppendCompareRows(TVDBDatabaseManager& Database, TVDBCursor& Cursor,
                               const TCompareDataSet& Data) {
  std::vector<Byte> record(Cursor.RecordSize());
  std::int64_t appended = 0;
  Database.StartTransaction(false, nullptr);
  try {
    for (const TCompareRow& row : Data.Rows()) {
      Cursor.InitRecord(record.data());
      Cursor.PutField(FKey, record.data(), &row.Key);
      Cursor.PutField(FName, record.data(), row.Name.c_str());
      Cursor.PutField(FAmount, record.data(), &row.Amount);
      Cursor.PutField(FDay, record.data(), &row.Day);
      Cursor.PutField(FCategory, record.data(), row.Category.c_str());
      Cursor.PutField(FNote, record.data(), row.Note.c_str());
      // As the dataset layer inserts: the view follows each new record.
      Cursor.AppendRecord(record.data(), true);
      ++appended;
    }
    Database.CommitTransaction(true, true, false);
  } catch (...) {
    try {
      Database.RollbackTransaction(false);
    } catch (...) {
    }
    throw;
  }
  return appended;
}

TCompareAnswer TVDBCompareEngine::Lookups(const TCompareDataSet& Data) {
  TVDBCursor& cursor = Cursor();
  cursor.SetIndexPos(PrimaryIndexPos);
  std::vector<Byte> search(cursor.RecordSize());
  std::vector<Byte> record(cursor.RecordSize());
  TAnswerBuilder answer;
  for (const std::int32_t value : Data.LookupKeys()) {
    cursor.InitRecord(search.data());
    cursor.PutField(FKey, search.data(), &value);
    // A full search of the unique primary index; the record found comes
    // back in the record buffer.
    if (cursor.Find(false, search.data(), 0, false, 0, record.data())) answer.Add(Amount(cursor, record.data()));
  }
  return answer.Answer();
}

TCompareAnswer TVDBCompareEngine::LookupsInTransaction(const TCompareDataSet& Data) {
  return Lookups(Data);
}

TCompareAnswer TVDBCompareEngine::Range(const TCompareDataSet& Data) {
  TVDBCursor& cursor = Cursor();
  cursor.SetIndexName("ByName");
  std::vector<Byte> from(cursor.RecordSize());
  std::vector<Byte> to(cursor.RecordSize());
  std::vector<Byte> record(cursor.RecordSize());
  cursor.InitRecord(from.data());
  cursor.InitRecord(to.data());
  cursor.PutField(FName, from.data(), Data.RangeFrom().c_str());
  cursor.PutField(FName, to.data(), Data.RangeTo().c_str());
  cursor.SetRange(false, from.data(), 1, to.data(), 1);
  TAnswerBuilder answer;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == vdb::cursor::ReadOK)
    answer.AddOrdered(Text(cursor, FName, record.data()).data(), Amount(cursor, record.data()));
  cursor.ResetRange();
  return answer.Answer();
}

TCompareAnswer TVDBCompareEngine::Scan() {
  TVDBCursor& cursor = Cursor();
  cursor.SetIndexPos(NoIndexPos);
  TAnswerBuilder answer;
  cursor.SetToBegin();
  // Each record is read where the cursor holds it, as SQLite reads a
  // column of its current row.
  while (cursor.GetNextRecord(nullptr) == vdb::cursor::ReadOK)
    answer.Add(Amount(cursor, cursor.CurrentRecord()->Buffer()));
  return answer.Answer();
}

TCompareAnswer TVDBCompareEngine::Filtered(const std::string& Filter) {
  TVDBCursor& cursor = Cursor();
  // The rows in stored order, as the scan and SQLite's query read them.
  cursor.SetIndexPos(NoIndexPos);
  Integer handle = 0;
  // As the dataset layer filters: the optimiser with costs, then the view.
  cursor.AddFilter(Filter, nullptr, true, nullptr, false, true, false, false, handle);
  TAnswerBuilder answer;
  try {
    cursor.ActivateFilter(handle);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(nullptr) == vdb::cursor::ReadOK)
      answer.Add(Amount(cursor, cursor.CurrentRecord()->Buffer()));
  } catch (...) {
    cursor.DropFilter(handle);
    throw;
  }
  cursor.DropFilter(handle);
  return answer.Answer();
}

TCompareAnswer TVDBCompareEngine::DayFilter(const TCompareDataSet& Data) {
  return Filtered("Day BETWEEN '" + DateText(Data.FilterDayFrom()) + "' AND '" + DateText(Data.FilterDayTo()) + "'");
}

TCompareAnswer TVDBCompareEngine::AmountFilter(const TCompareDataSet& Data) {
  char amount[48];
  std::snprintf(amount, sizeof(amount), "%.2f", Data.FilterAmountFrom());
  return Filtered(std::string("Amount >= ") + amount);
}

std::int64_t TVDBCompareEngine::FileBytes() const {
  std::int64_t bytes = 0;
  const TVDBEngineManager& engine = GetEngineManager();
  for (const AnsiString& extension : {engine.FDataExtension, engine.FIndexExtension, engine.FBlobExtension}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(FFolder + "/" + kTable + extension, ec);
    if (!ec) bytes += static_cast<std::int64_t>(size);
  }
  return bytes;
}

}  // namespace vdbcompare
