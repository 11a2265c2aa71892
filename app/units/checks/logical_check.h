// The logical checks of a database and the frame every one of them runs
// in, written once here.
//
// A check is a TLogicalCheck: Run tells whether it left errors in place (an
// error found while not repairing, one that cannot be repaired, or an
// exception); it never clears a flag of the run. Its body runs inside a
// TCheckScope, which
// - writes the check's heading (kind 2) at the current level and raises the
//   level by one;
// - on an exception cancels every pending edit of the tables the check
//   works on, writes the exception's message (kind 3) at the check's level
//   and sets the check's flag: the check ends there, and what it repaired
//   so far stays repaired;
// - on every way out lowers the level again, ends the step progress bar,
//   and closes tbl2 and the table components the check made for itself.
// The scope's helpers write the findings (kind 4), the repairs (kind 6) and
// the warnings (kind 5) at the current level and keep the flag; Stopped is
// the stop test at the top of each record loop.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/units/checks/check_context.h"

namespace vdb::app::checks {

class TLogicalCheck {
 public:
  virtual ~TLogicalCheck() = default;
  // True when the check left errors in place.
  virtual bool Run(TCheckContext& Context) const = 0;
};

// Raises the current level by one for its life.
class TLevelScope {
 public:
  explicit TLevelScope(TCheckContext& Context) : FLevel(Context.CurrentLevel) { ++FLevel; }
  ~TLevelScope() { --FLevel; }
  TLevelScope(const TLevelScope&) = delete;
  TLevelScope& operator=(const TLevelScope&) = delete;

 private:
  int& FLevel;
};

// Cancels a pending edit or append of Table when it is open.
void CancelPendingEdit(dataset::TVDBTable& Table);

// A table component on the database under check (that of tbl2) and table
// TableName, not yet open.
std::unique_ptr<dataset::TVDBTable> NewCheckTable(TCheckContext& Context, const String& TableName);

class TCheckScope {
 public:
  TCheckScope(TCheckContext& Context, const String& Heading);
  ~TCheckScope();
  TCheckScope(const TCheckScope&) = delete;
  TCheckScope& operator=(const TCheckScope&) = delete;

  // Runs the check's body; an exception ends it as described above. True
  // when the check left errors in place. A part of a check that is to go
  // on after its own failure runs its part the same way.
  bool Run(const std::function<void()>& Body);

  TCheckContext& Context() { return FContext; }
  bool Repairing() const { return FContext.Repairing; }
  // The stop test.
  bool Stopped() const { return FContext.StopChecking; }

  // tbl2 opened on TableName in the order of index IndexName (empty: the
  // primary index); the scope puts tbl2 back to the primary index.
  dataset::TVDBTable& OpenTbl2(const String& TableName, const String& IndexName = {});
  // A table component of the check's own on TableName, opened; closed and
  // freed with the scope.
  dataset::TVDBTable& OpenOwnTable(const String& TableName);

  // A finding (kind 4); the flag is set unless the check repairs. True when
  // the repair is to follow.
  bool Finding(const String& Text);
  // A finding that no repair can mend (kind 4); the flag is set in every
  // mode.
  void Unrepairable(const String& Text);
  // A repair done (kind 6) and a warning (kind 5).
  void Repaired(const String& Text);
  void Warning(const String& Text);
  // The warning of a suspiciously high last auto-increment value of Table,
  // when that value exceeds Limit.
  void CheckLastAutoInc(dataset::TVDBTable& Table, Integer Limit);

  void SetErrors() { FErrors = true; }
  bool Errors() const { return FErrors; }
  // The database's flag as it stands: an earlier check's errors or this
  // one's.
  bool DatabaseErrors() const { return FContext.DatabaseErrors || FErrors; }

  // The step progress bar, ended by the scope.
  void BeginStepProgress(const String& Caption, int Count) { FContext.StepBar.BeginStepProgress(Caption, Count); }
  void StepProgress() { FContext.StepBar.StepProgress(); }

 private:
  void AddLine(int Kind, const String& Text) { FContext.AddLogLine(FContext.CurrentLevel, Kind, Text); }

  TCheckContext& FContext;
  bool FErrors = false;
  std::vector<std::unique_ptr<dataset::TVDBTable>> FOwnTables;
};

// A working list that a check needs: when the check that makes it raised
// before it had read its whole table (a Stop does not count), the check
// writes SkipText (kind 2) at the current level in place of its work, and
// true is returned.
bool SkippedForPartialList(TCheckContext& Context, const TCheckIdList* List, const String& SkipText);
// The list, or an exception with MissingText when it was never made.
TCheckIdList& RequiredList(const std::unique_ptr<TCheckIdList>& List, const String& MissingText);
// The texts of the two lists that were never made.
inline constexpr char16_t FolderListMissing[] = u"No list of job folders: the Job Folders check did not make it";
inline constexpr char16_t JobListMissing[] = u"No list of jobs: the Jobs check did not make it";

// The text of the exception being handled.
String CurrentExceptionText();

// Whether an exception is the engine's error Code.
bool IsEngineError(const std::exception& Error, core::Word Code);

}  // namespace vdb::app::checks
