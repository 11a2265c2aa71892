// What a logical check works with: the check run's log and its current
// level, whether the run repairs, its stop flag, its three table
// components, its step progress bar, the working lists of the Jobs run,
// and the error flags the run keeps for the database under check.
//
// The check run (check_run.h) makes one context per database and hands it
// to each check in turn; the context refers to the run's own state, so a
// check sees a Stop at once. tbl2 is the run's exclusive component, set to
// the database under check, which a check opens on the table it walks;
// tblJobs and tblLibSections are the open lock tables of the two databases.
#pragma once

#include "app/units/checks/job_check_lists.h"
#include "app/units/repair_log.h"
#include "engine/dataset/vdb_table.h"

namespace vdb::app::checks {

// The step progress bar of the check window; each call lets pending
// window messages through.
class TCheckStepBar {
 public:
  virtual ~TCheckStepBar() = default;
  // Nothing for a count of 0.
  virtual void BeginStepProgress(const String& Caption, int Count) = 0;
  virtual void StepProgress() = 0;
  virtual void EndStepProgress() = 0;
};

// The overall progress bar of the check window, which the run advances
// before each step; a check that stands for several steps advances it
// itself.
class TCheckOverallBar {
 public:
  virtual ~TCheckOverallBar() = default;
  virtual void StepOverallProgress() = 0;
};

struct TCheckContext {
  TRepairLog& Log;
  int& CurrentLevel;
  bool Repairing;
  const bool& StopChecking;
  dataset::TVDBTable& tbl2;
  dataset::TVDBTable& tblJobs;
  dataset::TVDBTable& tblLibSections;
  TCheckStepBar& StepBar;
  TJobCheckLists& Lists;
  // The errors left in place by the checks of the database so far.
  bool DatabaseErrors = false;
  // The jobs check left errors (its own flag).
  bool JobsErrors = false;
  // The overall bar; none, and nothing advances.
  TCheckOverallBar* OverallBar = nullptr;

  void StepOverallProgress() {
    if (OverallBar) OverallBar->StepOverallProgress();
  }

  void AddLogLine(int Level, int Kind, const String& Text) { Log.AddLogLine(Level, Kind, Text); }
};

// The moment in the check's texts: the short date and the long time of the
// platform clock.
String CheckNowText();

// A number as the check's texts write one ("%u": a negative value as its
// 32-bit unsigned form).
String UnsignedText(Integer Value);

// A number as the check's texts write a signed one ("%d").
String SignedText(Integer Value);

// Whether a stored parent id can name a parent: not null and above 0 (0
// stands for "none").
bool IsParentID(platform::TField& ID);

// A text taken from a record, as a message shows it (40 characters at most).
String RecordText(const String& Text);

// The description of the job for messages, looked up in "Jobs" through
// tblJobs without moving it: "???" when there is no such job.
String GetJobDescription(TCheckContext& Context, Integer JobID);

}  // namespace vdb::app::checks
