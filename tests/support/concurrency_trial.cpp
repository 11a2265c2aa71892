// The concurrency trial: the table, the worker processes and the final
// check. The table "Counters" holds CounterCount counters (Owner 0, Serial
// 1 to CounterCount) and the rows the workers insert (Owner = the worker,
// Serial counting up from 1); "ByKey" is unique on (Owner, Serial) and
// "ByValue" non-unique on Value, so that every update of a counter moves a
// key too. Counters are never deleted.
//
// A worker ("concurrency_worker": folder, worker number, updates, seed and
// its limits) opens the database in a session of its own, says "ready",
// waits for "go", works until it has made its updates, and ends with the
// line "done <retries> <tally of each counter> <serials of its rows>
// <serials whose insert was refused> <serials whose delete was refused>"
// (each list separated by commas, "-" when empty).
#include "support/concurrency_trial.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/child_process.h"
#include "support/index_tree_builder.h"
#include "support/test_cursor_tables.h"
#include "support/trial_runner.h"

namespace vdbtest {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

namespace {

constexpr const char* WorkerChild = "concurrency_worker";
constexpr const char* TableName = "Counters";
constexpr int Workers = 8;
constexpr Integer CounterCount = 16;
constexpr int LongUpdates = 10000;
constexpr int ShortUpdates = 150;
// The lock wait between tries and the tries after the first.
constexpr Word LockWaitMs = 2;
constexpr Byte LockRetries = 3;

constexpr Word FOwner = 1;
constexpr Word FSerial = 2;
constexpr Word FValue = 3;
constexpr Word FLabel = 4;
constexpr Byte ByKey = 1;
constexpr Byte ByValue = 2;

// The engine errors of a lock that was refused (record, table, read and
// write lock) and of a record changed by another user since it was read.
bool IsRetry(Word Code) {
  return Code == 10258 || Code == 10241 || Code == 10225 || Code == 10227 || Code == 8708;
}

// One row as the trial sees it.
struct TRow {
  Integer Owner = 0, Serial = 0, Value = 0;
  bool operator<(const TRow& Other) const {
    return Owner != Other.Owner ? Owner < Other.Owner : Serial < Other.Serial;
  }
};

// A cursor on the table in a database of the given folder.
class TCounters {
 public:
  explicit TCounters(const std::string& Folder) : FDb(Folder) {
    FCursor = FDb.NewCursor(TableName);
    FCursor->OpenCursor();
    FCursor->ReadUnlockTable();
    FBuffer.assign(FCursor->RecordSize(), 0);
  }
  TVDBCursor& Cursor() { return *FCursor; }
  TVDBSessionManager& Session() { return FDb.Session(); }
  Byte* Buffer() { return FBuffer.data(); }

  Integer Get(Word Field) {
    Integer value = 0;
    bool blank = true;
    FCursor->GetField(Field, FBuffer.data(), &value, blank);
    return blank ? -1 : value;
  }
  void Put(Word Field, Integer Value) { FCursor->PutField(Field, FBuffer.data(), &Value); }
  TRow Row() { return {Get(FOwner), Get(FSerial), Get(FValue)}; }
  // A new row in the buffer.
  void Fill(const TRow& Row) {
    FCursor->InitRecord(FBuffer.data());
    Put(FOwner, Row.Owner);
    Put(FSerial, Row.Serial);
    Put(FValue, Row.Value);
    const std::string label = "w" + std::to_string(Row.Owner) + "-" + std::to_string(Row.Serial);
    FCursor->PutField(FLabel, FBuffer.data(), label.c_str());
  }
  // Positions on (Owner, Serial) in ByKey and reads it into the buffer;
  // false when it is not there.
  bool Find(Integer Owner, Integer Serial) {
    FCursor->SetIndexPos(ByKey);
    Fill({Owner, Serial, 0});
    std::array<Byte, vdb::cursor::MaxKeyBufferSize> key{};
    FCursor->GetKeyValues(FBuffer.data(), key.data());
    {
      // One read: the search and the record it found.
      TVDBCursor::ReadCheckScope read(*FCursor);
      if (!FCursor->FindKey(key.data(), false, false)) return false;
      FCursor->RefreshCurrentRecord(vdb::cursor::DirectionNone);
    }
    return FCursor->GetCurrentRecord(FBuffer.data(), false) == vdb::cursor::ReadOK && Get(FOwner) == Owner &&
           Get(FSerial) == Serial;
  }
  // Every row in the order of index Slot (NoIndexPos: physical order,
  // where the free records are passed over).
  std::vector<TRow> All(Byte Slot) {
    FCursor->SetIndexPos(Slot);
    FCursor->SetToBegin();
    std::vector<TRow> rows;
    while (FCursor->GetNextRecord(FBuffer.data()) == vdb::cursor::ReadOK) {
      if (TVDBCursor::GetRecordStatus(FBuffer.data()) != vdb::cursor::RecordFree) rows.push_back(Row());
    }
    return rows;
  }

 private:
  CursorDatabase FDb;
  TVDBCursor* FCursor = nullptr;
  std::vector<Byte> FBuffer;
};

void CreateCounters(const std::string& Folder) {
  CursorDatabase db(Folder);
  CreateTestTable(db.Database(), TableName,
                  {{.Name = "Owner", .DataType = dtInteger},
                   {.Name = "Serial", .DataType = dtInteger},
                   {.Name = "Value", .DataType = dtInteger},
                   {.Name = "Label", .DataType = dtString, .Length = 12}},
                  {{"ByKey", {FOwner, FSerial}, true}, {"ByValue", {FValue}}});
  TVDBCursor* cursor = db.NewCursor(TableName);
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  std::vector<Byte> buffer(cursor->RecordSize(), 0);
  for (Integer serial = 1; serial <= CounterCount; ++serial) {
    cursor->InitRecord(buffer.data());
    const Integer zero = 0;
    cursor->PutField(FOwner, buffer.data(), &zero);
    cursor->PutField(FSerial, buffer.data(), &serial);
    cursor->PutField(FValue, buffer.data(), &zero);
    cursor->AppendRecord(buffer.data());
  }
  cursor->CloseCursor(false);
}

// What one worker did.
struct TWork {
  int Retries = 0;
  std::array<int, CounterCount> Tally{};
  std::set<Integer> Rows;
  // Serials whose insert or delete was refused (the table must not show
  // them changed).
  std::set<Integer> RefusedInserts, RefusedDeletes;
};

class TWorker {
 public:
  TWorker(const std::string& Folder, Integer Number, unsigned Seed)
      : FTable(Folder), FNumber(Number), FRng(Seed) {
    FTable.Session().SetLockRetries(LockRetries);
    FTable.Session().SetLockWait(LockWaitMs);
  }

  void Run(int Updates) {
    int updates = 0;
    while (updates < Updates) {
      const unsigned choice = FRng() % 20;
      Try([&] {
        if (choice == 0 && FWork.Rows.size() < 400) {
          Insert();
        } else if (choice == 1 && !FWork.Rows.empty()) {
          Delete();
        } else if (Update()) {
          ++updates;
        }
      });
    }
  }
  std::string Report() const {
    std::ostringstream line;
    line << "done " << FWork.Retries << " ";
    for (Integer c = 0; c < CounterCount; ++c) line << (c > 0 ? "," : "") << FWork.Tally[c];
    for (const std::set<Integer>* serials : {&FWork.Rows, &FWork.RefusedInserts, &FWork.RefusedDeletes}) {
      line << " ";
      bool first = true;
      for (const Integer serial : *serials) {
        line << (first ? "" : ",") << serial;
        first = false;
      }
      if (serials->empty()) line << "-";
    }
    return line.str();
  }

 private:
  // Runs Step; a refused lock or a changed record counts as a retry and
  // gives back the record lock the step may still hold.
  template <class F>
  void Try(F&& Step) {
    try {
      Step();
    } catch (const vdb::dataset::EVDBEngineError& E) {
      if (!IsRetry(E.ErrorCode())) throw;
      ++FWork.Retries;
      TVDBCursor& cursor = FTable.Cursor();
      if (cursor.GetPhysicalRecordNumber() != 0 && cursor.RecordIsLocked()) cursor.CancelRecord();
    }
  }
  bool Update() {
    const Integer serial = 1 + static_cast<Integer>(FRng() % CounterCount);
    if (!FTable.Find(0, serial)) throw std::runtime_error("counter " + std::to_string(serial) + " not found");
    TVDBCursor& cursor = FTable.Cursor();
    if (cursor.GetCurrentRecord(FTable.Buffer(), true) != vdb::cursor::ReadOK)
      throw std::runtime_error("counter " + std::to_string(serial) + " not read under its lock");
    FTable.Put(FValue, FTable.Get(FValue) + 1);
    cursor.ModifyRecord(FTable.Buffer(), true);
    ++FWork.Tally[serial - 1];
    return true;
  }
  void Insert() {
    const Integer serial = ++FLastSerial;
    FTable.Fill({FNumber, serial, static_cast<Integer>(FRng() % 50)});
    try {
      FTable.Cursor().AppendRecord(FTable.Buffer());
    } catch (...) {
      FWork.RefusedInserts.insert(serial);
      throw;
    }
    FWork.Rows.insert(serial);
  }
  void Delete() {
    auto row = FWork.Rows.begin();
    std::advance(row, FRng() % FWork.Rows.size());
    const Integer serial = *row;
    if (!FTable.Find(FNumber, serial))
      throw std::runtime_error("own row " + std::to_string(serial) + " not found");
    try {
      FTable.Cursor().DeleteRecord(FTable.Buffer());
    } catch (...) {
      FWork.RefusedDeletes.insert(serial);
      throw;
    }
    FWork.Rows.erase(serial);
  }

  TCounters FTable;
  Integer FNumber;
  std::mt19937 FRng;
  Integer FLastSerial = 0;
  TWork FWork;
};

const bool gWorkerChild = RegisterChild(WorkerChild, [](const std::vector<std::string>& Args) {
  LimitTrialResources(std::stoi(Args.at(4)), std::stoi(Args.at(5)));
  std::string report;
  try {
    TWorker worker(Args.at(0), std::stoi(Args.at(1)), static_cast<unsigned>(std::stoul(Args.at(3))));
    ChildWriteLine("ready");
    if (ChildReadLine() != "go") return 1;
    worker.Run(std::stoi(Args.at(2)));
    report = worker.Report();
  } catch (const std::exception& E) {
    report = std::string("error ") + E.what();
  }
  ChildWriteLine(report);
  return 0;
});

bool ParseReport(const std::string& Line, TWork& Work) {
  std::istringstream in(Line);
  std::string done, tally, rows, refusedInserts, refusedDeletes;
  if (!(in >> done >> Work.Retries >> tally >> rows >> refusedInserts >> refusedDeletes) || done != "done")
    return false;
  std::istringstream counts(tally);
  std::string item;
  for (Integer c = 0; c < CounterCount; ++c) {
    if (!std::getline(counts, item, ',')) return false;
    Work.Tally[c] = std::stoi(item);
  }
  const auto serials = [](const std::string& List, std::set<Integer>& Serials) {
    if (List == "-") return;
    std::istringstream in(List);
    for (std::string item; std::getline(in, item, ',');) Serials.insert(std::stoi(item));
  };
  serials(rows, Work.Rows);
  serials(refusedInserts, Work.RefusedInserts);
  serials(refusedDeletes, Work.RefusedDeletes);
  return true;
}

// Every index tree of the table sound, with one leaf entry for each record
// in use; empty when that holds.
std::string CheckTrees(TVDBCursor& Cursor, Integer Count) {
  const Byte selected = Cursor.IndexPos();
  for (Byte slot = 0; slot <= ByValue; ++slot) {
    Cursor.InternalSetIndexPos(slot);
    Cursor.LoadKeyLayout();
    const IndexTreeReport report =
        CheckIndexTree(*Cursor.TableManager()->IndexFile(), slot,
                       [&](const Byte* A, const Byte* B) { return Cursor.CompareKeys(A, B, Cursor.KeySize()); });
    if (!report.Sound()) return "index " + std::to_string(slot) + ": " + report.Findings.front();
    std::set<Integer> records;
    for (const IndexTreeEntry& entry : report.Leaves) records.insert(entry.RecordNumber);
    if (static_cast<Integer>(records.size()) != Count || report.Leaves.size() != records.size()) {
      return "index " + std::to_string(slot) + " holds " + std::to_string(report.Leaves.size()) + " keys of " +
             std::to_string(records.size()) + " records; the table counts " + std::to_string(Count);
    }
  }
  Cursor.InternalSetIndexPos(selected);
  Cursor.LoadKeyLayout();
  return "";
}

// The table against what the workers did; empty when it holds.
std::string CheckCounters(const std::string& Folder, const std::vector<TWork>& Work) {
  TCounters table(Folder);
  const std::vector<TRow> byKey = table.All(ByKey);
  const std::vector<TRow> physical = table.All(NoIndexPos);
  std::vector<TRow> byValue = table.All(ByValue);
  const Integer count = table.Cursor().TotalRecordCount();

  std::vector<TRow> expected;
  for (Integer c = 0; c < CounterCount; ++c) {
    int sum = 0;
    for (const TWork& work : Work) sum += work.Tally[c];
    expected.push_back({0, c + 1, sum});
  }
  for (std::size_t w = 0; w < Work.size(); ++w) {
    for (const Integer serial : Work[w].Rows) expected.push_back({static_cast<Integer>(w + 1), serial, -1});
  }
  std::sort(expected.begin(), expected.end());

  for (std::size_t i = 1; i < byKey.size(); ++i) {
    if (!(byKey[i - 1] < byKey[i])) {
      return "the unique index holds (" + std::to_string(byKey[i].Owner) + ", " +
             std::to_string(byKey[i].Serial) + ") twice or out of order";
    }
  }
  for (std::size_t i = 1; i < byValue.size(); ++i) {
    if (byValue[i].Value < byValue[i - 1].Value) return "the value index is out of order";
  }
  if (byKey.size() != expected.size() || static_cast<Integer>(byKey.size()) != count) {
    return "the table holds " + std::to_string(byKey.size()) + " rows in its unique index and counts " +
           std::to_string(count) + "; the workers left " + std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TRow& want = expected[i];
    const TRow& have = byKey[i];
    if (have.Owner != want.Owner || have.Serial != want.Serial) {
      return "row (" + std::to_string(want.Owner) + ", " + std::to_string(want.Serial) + ") is missing";
    }
    if (want.Owner == 0 && have.Value != want.Value) {
      return "counter " + std::to_string(want.Serial) + " holds " + std::to_string(have.Value) + ", " +
             std::to_string(want.Value - have.Value) + " updates lost";
    }
  }
  std::vector<TRow> sortedPhysical = physical;
  std::sort(sortedPhysical.begin(), sortedPhysical.end());
  std::sort(byValue.begin(), byValue.end());
  // Where two views of the rows part: empty when they hold the same.
  const auto parting = [](const std::vector<TRow>& A, const std::vector<TRow>& B) -> std::string {
    const auto text = [](const std::vector<TRow>& Rows, std::size_t I) {
      return I < Rows.size() ? "(" + std::to_string(Rows[I].Owner) + ", " + std::to_string(Rows[I].Serial) +
                                   ") = " + std::to_string(Rows[I].Value)
                             : std::string("nothing");
    };
    for (std::size_t i = 0; i < std::max(A.size(), B.size()); ++i) {
      if (i >= A.size() || i >= B.size() || A[i].Owner != B[i].Owner || A[i].Serial != B[i].Serial ||
          A[i].Value != B[i].Value) {
        return " (" + std::to_string(A.size()) + " and " + std::to_string(B.size()) + " rows; row " +
               std::to_string(i + 1) + ": " + text(A, i) + " against " + text(B, i) + ")";
      }
    }
    return "";
  };
  if (const std::string where = parting(sortedPhysical, byKey); !where.empty()) {
    // What the workers did with the rows the index lacks.
    std::string extra;
    for (const TRow& row : sortedPhysical) {
      if (std::binary_search(byKey.begin(), byKey.end(), row) || row.Owner < 1 ||
          row.Owner > static_cast<Integer>(Work.size()))
        continue;
      const TWork& work = Work[static_cast<std::size_t>(row.Owner - 1)];
      extra += " (" + std::to_string(row.Owner) + ", " + std::to_string(row.Serial) + ")" +
               (work.RefusedInserts.count(row.Serial) > 0   ? " insert refused"
                : work.RefusedDeletes.count(row.Serial) > 0 ? " delete refused, then deleted"
                                                            : " deleted");
    }
    return "the records and the unique index disagree" + where + "; records not in the index:" + extra;
  }
  if (const std::string where = parting(byValue, byKey); !where.empty())
    return "the value index and the unique index disagree" + where;
  return CheckTrees(table.Cursor(), count);
}

TrialResult RunConcurrencyTrial(const std::string& Folder, unsigned Seed, TrialSize Size, const TrialKind& Kind) {
  TrialResult result;
  CreateCounters(Folder);
  const int updates = Size == TrialSize::Long ? LongUpdates : ShortUpdates;
  std::vector<std::unique_ptr<Child>> workers;
  for (int w = 1; w <= Workers; ++w) {
    workers.push_back(std::make_unique<Child>(
        WorkerChild, std::vector<std::string>{Folder, std::to_string(w), std::to_string(updates),
                                              std::to_string(Seed * 100 + static_cast<unsigned>(w)),
                                              std::to_string(Kind.TimeLimit(Size)),
                                              std::to_string(Kind.MemoryLimitMB)}));
  }
  const int limitMs = Kind.TimeLimit(Size) * 1000;
  for (int w = 0; w < Workers; ++w) {
    const std::string line = workers[w]->ReadLine(limitMs);
    if (line != "ready") {
      result.Failure = "worker " + std::to_string(w + 1) + " did not start: " + line;
      return result;
    }
  }
  for (auto& worker : workers) worker->Send("go");
  std::vector<TWork> work(Workers);
  int retries = 0;
  for (int w = 0; w < Workers; ++w) {
    const std::string line = workers[w]->ReadLine(limitMs);
    const int rc = workers[w]->Wait();
    if (rc != 0 || !ParseReport(line, work[w])) {
      result.Failure = "worker " + std::to_string(w + 1) + " (exit " + std::to_string(rc) + "): " +
                       (line.empty() ? "no report" : line);
      return result;
    }
    retries += work[w].Retries;
  }
  std::size_t rows = 0;
  for (const TWork& w : work) rows += w.Rows.size();
  result.Failure = CheckCounters(Folder, work);
  result.Outcome = "held [" + std::to_string(Workers) + " processes, " + std::to_string(Workers * updates) +
                   " updates, " + std::to_string(retries) + " retries, " + std::to_string(rows) + " rows]";
  return result;
}

}  // namespace

TrialKind ConcurrencyTrialKind() {
  TrialKind kind;
  kind.Name = "concurrency";
  kind.TimeLimitSeconds = 120;
  kind.LongTimeLimitSeconds = 1800;
  kind.MemoryLimitMB = 1024;
  kind.OncePerRun = true;
  kind.FixedSeeds = 1;
  kind.Run = [](const std::string& Folder, unsigned Seed, TrialSize Size) {
    return RunConcurrencyTrial(Folder, Seed, Size, *FindTrialKind("concurrency"));
  };
  return kind;
}

}  // namespace vdbtest
