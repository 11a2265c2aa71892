// One engine of the comparison, as the program that times them sees it: a
// table of the data set's rows with a primary key and three secondary
// indexes, and the tasks run on it. Each engine works in its own files in a
// folder of the program's choosing; each task leaves the table as the next
// one expects it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/compare/compare_data_set.h"

namespace vdbcompare {

enum class TCompareTask {
  Insert,    // every row in one transaction, the indexes present
  Lookups,   // the data set's point lookups by key
  // The same lookups, SQLite's inside one read transaction (VDB's are the
  // same as for Lookups: its reads look for other users' commits as its
  // session's change detection says, inside a transaction or not).
  LookupsInTransaction,
  Range,     // the range of names through the name index, two fields read
  Scan,      // every row in stored order, amounts summed
  DayFilter,     // a filter on a hundredth of the days, answered by the day index
  AmountFilter,  // a filter on the amount, which no index answers: every row read
  Verify,    // a check of the whole table that changes nothing
  QuickCheck,  // the engine's quicker check (VDB has one check: the same verify)
  Repair,    // a repair that rebuilds every index
  RepairQuick,  // the same repair, set beside SQLite's quicker check and rebuild
  Optimise,  // the table rewritten in primary-key order
  AddIndex,  // one more secondary index, on the amount
};

class TCompareEngine {
 public:
  virtual ~TCompareEngine() = default;

  virtual std::string Name() const = 0;
  // Lines that state the settings the engine runs with, the durability of
  // its commit among them.
  virtual std::vector<std::string> Settings() const = 0;
  // Whether this build of the engine can run the task.
  virtual bool Available(TCompareTask Task) const = 0;
  // Runs the task. Insert answers the rows written; the lookups, Range, Scan
  // and the filters (rows counted and amounts summed) as the data set's
  // answers; Verify, QuickCheck and the repairs count 1 for a sound table;
  // Optimise and AddIndex answer nothing (the program reads the table again
  // after them, untimed).
  TCompareAnswer Run(TCompareTask Task, const TCompareDataSet& Data);
  // Bytes of the table's files.
  virtual std::int64_t FileBytes() const = 0;

 protected:
  virtual TCompareAnswer Insert(const TCompareDataSet& Data) = 0;
  virtual TCompareAnswer Lookups(const TCompareDataSet& Data) = 0;
  virtual TCompareAnswer LookupsInTransaction(const TCompareDataSet& Data) = 0;
  virtual TCompareAnswer Range(const TCompareDataSet& Data) = 0;
  virtual TCompareAnswer Scan() = 0;
  virtual TCompareAnswer DayFilter(const TCompareDataSet& Data) = 0;
  virtual TCompareAnswer AmountFilter(const TCompareDataSet& Data) = 0;
  virtual TCompareAnswer Verify() = 0;
  virtual TCompareAnswer QuickCheck() = 0;
  virtual TCompareAnswer Repair() = 0;
  virtual TCompareAnswer RepairQuick() = 0;
  virtual TCompareAnswer Optimise() = 0;
  virtual TCompareAnswer AddIndex() = 0;
};

inline TCompareAnswer TCompareEngine::Run(TCompareTask Task, const TCompareDataSet& Data) {
  switch (Task) {
    case TCompareTask::Insert:
      return Insert(Data);
    case TCompareTask::Lookups:
      return Lookups(Data);
    case TCompareTask::LookupsInTransaction:
      return LookupsInTransaction(Data);
    case TCompareTask::Range:
      return Range(Data);
    case TCompareTask::Scan:
      return Scan();
    case TCompareTask::DayFilter:
      return DayFilter(Data);
    case TCompareTask::AmountFilter:
      return AmountFilter(Data);
    case TCompareTask::Verify:
      return Verify();
    case TCompareTask::QuickCheck:
      return QuickCheck();
    case TCompareTask::Repair:
      return Repair();
    case TCompareTask::RepairQuick:
      return RepairQuick();
    case TCompareTask::Optimise:
      return Optimise();
    case TCompareTask::AddIndex:
      return AddIndex();
  }
  return {};
}

}  // namespace vdbcompare
