// The SQLite side of the comparison: one database file with the table "t"
// (an INTEGER PRIMARY KEY, the name declared COLLATE NOCASE) and its indexes,
// opened with a rollback journal, synchronous=NORMAL and a page cache of the
// bytes given. Every statement is prepared once; an unexpected result code
// raises std::runtime_error with SQLite's message.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "bench/compare/compare_engine.h"

namespace vdbcompare {

class TSQLiteEngine : public TCompareEngine {
 public:
  // Creates Path anew; CacheBytes is the page cache's size.
  TSQLiteEngine(const std::string& Path, std::int64_t CacheBytes);
  ~TSQLiteEngine() override;

  std::string Name() const override { return "SQLite"; }
  std::vector<std::string> Settings() const override;
  bool Available(TCompareTask) const override { return true; }
  std::int64_t FileBytes() const override;
  // Runs the statements of Sql, which return no rows.
  void Execute(const std::string& Sql) const;

 private:
  struct TStatementCloser {
    void operator()(sqlite3_stmt* Statement) const { sqlite3_finalize(Statement); }
  };
  using TStatement = std::unique_ptr<sqlite3_stmt, TStatementCloser>;

  TStatement Prepare(const std::string& Sql) const;
  // Fails unless Code is one of the two expected ones.
  void Check(int Code, int Expected, int AlsoExpected = SQLITE_OK) const;
  // The first column of the first row of Sql, as text.
  std::string QueryText(const std::string& Sql) const;
  // Fails unless the plan of Sql names What.
  void ExpectPlan(const std::string& Sql, const std::string& What) const;
  // The check PRAGMA given (integrity_check or quick_check), then REINDEX.
  TCompareAnswer CheckAndReindex(const std::string& Check);

  TCompareAnswer Insert(const TCompareDataSet& Data) override;
  TCompareAnswer Lookups(const TCompareDataSet& Data) override;
  TCompareAnswer LookupsInTransaction(const TCompareDataSet& Data) override;
  TCompareAnswer Range(const TCompareDataSet& Data) override;
  TCompareAnswer Scan() override;
  TCompareAnswer DayFilter(const TCompareDataSet& Data) override;
  TCompareAnswer AmountFilter(const TCompareDataSet& Data) override;
  TCompareAnswer Verify() override;
  TCompareAnswer QuickCheck() override;
  TCompareAnswer Repair() override;
  TCompareAnswer RepairQuick() override;
  TCompareAnswer Optimise() override;
  TCompareAnswer AddIndex() override;

  std::string FPath;
  std::int64_t FCacheBytes;
  sqlite3* FDatabase = nullptr;
};

}  // namespace vdbcompare
