// The check run of the check window, without widgets: the window's fields,
// the log folder prepared at the first activation, Start and Stop with
// their confirmations, the exclusive hold of both databases, the run over
// the Jobs and the Library database with its overall and step progress,
// the handlers of the engine's log and progress events of the table being
// checked, the summary, and the automatic saving of the log.
//
// Both databases run through one loop, each by its description: its kind
// and folder, its lock table, its physical table list, the range of the
// overall bar, and its logical steps (app/units/checks/check_steps.h),
// which run once its physical check has passed.
//
// The window (app/units/qt) implements TCheckView and owns one TCheckRun;
// the run reads the user's choices and drives the controls only through
// the view. Messages, confirmations and the pumping of pending window
// messages go through the user-interface services. Everything runs on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/units/busy_progress.h"
#include "app/units/checks/check_context.h"
#include "app/units/database_schema.h"
#include "app/units/repair_log.h"
#include "app/units/table_files.h"
#include "app/units/unzipper.h"
#include "engine/dataset/vdb_table.h"

namespace vdb::app {

// "What To Check:" and "What To Do:".
enum TWhatToCheck { wcJobsAndLibrary = 0, wcJobsOnly = 1, wcLibraryOnly = 2 };
enum TWhatToDo { wdCheckOnly = 0, wdCheckNOptimize = 1, wdRepairNOptimize = 2 };

// A face colour as red, green and blue.
using TFaceColor = std::uint32_t;
constexpr TFaceColor FaceColor(int Red, int Green, int Blue) {
  return static_cast<TFaceColor>((Red & 0xFF) << 16 | (Green & 0xFF) << 8 | (Blue & 0xFF));
}

// The glyphs of the Start/Stop button; -1 for none.
inline constexpr int StartGlyph = 0;
inline constexpr int StopGlyph = 1;
inline constexpr int NoGlyph = -1;

// The controls of the check window as the run sees them.
class TCheckView {
 public:
  virtual ~TCheckView() = default;

  virtual TWhatToCheck WhatToCheck() const = 0;
  virtual TWhatToDo WhatToDo() const = 0;
  // "Reconstruct &Index Files".
  virtual bool ReconstructIndexes() const = 0;
  virtual void SetReconstructIndexes(bool Checked) = 0;

  // The six radio buttons of "What To Check:" and "What To Do:".
  virtual void SetOptionsEnabled(bool Enabled) = 0;
  // The label "Repair Options:" and the box "Reconstruct &Index Files".
  virtual void SetRepairOptionsEnabled(bool Enabled) = 0;
  virtual void SetSaveLogEnabled(bool Enabled) = 0;
  virtual void SetExportLogsEnabled(bool Enabled) = 0;
  virtual void SetCloseEnabled(bool Enabled) = 0;

  // The caption, the face colour (its shading follows it) and the glyph
  // (NoGlyph: none) of the Start/Stop button.
  virtual void SetStartStopButton(const String& Caption, TFaceColor Color, int GlyphIndex) = 0;
  // Panel 0 of the status bar.
  virtual void SetStatusText(const String& Text) = 0;

  // The overall bar in the status bar, and the step bar with its caption.
  virtual TBusyProgressBar& OverallProgressBar() = 0;
  virtual TBusyProgressBar& StepProgressBar() = 0;
  virtual void SetStepCaption(const String& Caption) = 0;
  // Shows or hides the step caption and the step bar together.
  virtual void SetStepVisible(bool Visible) = 0;

  // Gives the log grid the focus when it can take it.
  virtual void FocusLog() = 0;
};

// The database components the lock tables open: named so by the data
// module that connects them to the two database folders.
inline constexpr char16_t JobsDatabaseName[] = u"JobsDatabase";
inline constexpr char16_t LibraryDatabaseName[] = u"LibraryDatabase";

// The texts of the run.
inline constexpr char16_t RepairLogsFolderName[] = u"Repair Logs";
// The summary of a check: by whether no error was found, whether it
// repaired, and whether it was stopped.
String CheckSummaryText(bool NoErrors, bool Repairing, bool Stopped);

class TCheckRun : public checks::TCheckStepBar, public checks::TCheckOverallBar {
 public:
  // The view is not owned and outlives the run.
  explicit TCheckRun(TCheckView& View);
  TCheckRun(const TCheckRun&) = delete;
  TCheckRun& operator=(const TCheckRun&) = delete;

  // The check's tables close with the run.
  ~TCheckRun() override;

  // The window's start: the Start state of the button, Save Log disabled,
  // the step caption and bar hidden.
  void Startup();
  // The first call prepares the log folder (settings folder + "Repair
  // Logs"): when it cannot be created, a warning and no automatic saving;
  // when it holds no saved log, "Export Logs..." disabled.
  void Activate();
  // The log goes; later log lines are dropped.
  void Shutdown();

  // A "What To Do:" button was chosen: the repair options follow it.
  void WhatToDoRBClick();

  void SetControlsEnabled(bool Enabled);
  void SetStartStopButton(const String& Caption, TFaceColor Color, int GlyphIndex);
  void SetStatusText(const String& Text);

  // The overall progress bar.
  void ProgressStart(const String& AProgressText, int Range);
  void ProgressStartAgain(const String& AProgressText, int Range);
  void ProgressFinish();
  void StepOverallProgress() override;
  // The step progress bar; each lets pending window messages through.
  void BeginStepProgress(const String& Caption, int Count) override;
  void StepProgress() override;
  void EndStepProgress() override;

  // The handlers of the events of the table being checked.
  void tbl2VerifyRepairProgress(const String& Step, int PercentDone);
  void tbl2OptimizeProgress(int PercentDone);
  // The engine's log lines of one table, by the kind the engine gives
  // them: every finding is logged one level below the current one; the
  // lines that open and close the table's log never are. A finding the
  // repair could not fix fails the table.
  void tbl2VerifyRepairLog(const dataset::TVDBLogLine& Line);
  // A line known by its text alone, taken as the engine would have sent it.
  void tbl2VerifyRepairLog(const String& LogMessage);

  // Start or Stop, each after its confirmation.
  void btnStartStopClick();
  void RequestStop();
  // Takes the locks, runs the check and saves its log automatically; the
  // window is idle again on every exit path. An exception of the locks or
  // of the run passes on (to the application's handler).
  void StartCheck();
  // Opens the lock tables of the databases chosen (each exclusively). The
  // Jobs table refused with 11013 raises EDBRepairLockException, the
  // Library's Sections a plain exception (the Jobs table closed again). A
  // lock table that needs repair before it can be opened without changing
  // its files (LockTableNeedsRepair), or whose open fails otherwise, is
  // held by its data file's exclusive share lock instead; one without a
  // data file is passed over.
  void LockDatabases();
  // Closes both lock tables; a failure of either is passed over.
  void UnlockDatabases();
  // Both databases in turn, then the summary.
  void RunCheck();

  // Verifies, or repairs and optimises, each table of List of the database
  // of that kind in the folder DBPath, then cleans up: true when every
  // table passed. A table fails when its verification finds something,
  // when a line of its repair says an error cannot be fixed (it is then not
  // optimised), when it is a lock table that needs repair and the run does
  // not repair, or when anything of its turn raises. A blank index file,
  // once put in place, is always followed by the repair, stop or not; the
  // old index file comes back when the extraction or the repair fails
  // (index_rebuild.h), and a table whose files cannot all be written is
  // refused before anything is extracted.
  bool PerformPhysicalDBCheck(TDatabaseKind Kind, const String& DBPath,
                              const std::vector<TTableInfoRec>& List);

  TRepairLog& Log() { return FLogLines; }
  const TRepairLog& Log() const { return FLogLines; }
  bool Checking() const { return FChecking; }
  bool StopChecking() const { return FStopChecking; }
  bool Repairing() const { return FRepairing; }
  int CurrentLevel() const { return FCurrentLevel; }
  void SetCurrentLevel(int Level) { FCurrentLevel = Level; }
  const String& RepairLogsPath() const { return FRepairLogsPath; }
  bool ExportLogsEnabled() const { return FExportLogsEnabled; }

  // Extracts the blank index file of table ATableName from the ZIP
  // ABlankZipPath over the table's index file in the database folder
  // DBPath (BlankIndexTargetName). Raises with the log's text when the
  // archive lacks the member or the extraction fails; the table's files
  // are then as they were.
  // Extracts the table's blank index file; the new file takes the group
  // and mode of AModelFileName (a bare name in DBPath; empty: the index).
  void ReplaceIndexFileWithBlank(const String& DBPath, const String& ABlankZipPath, const String& ATableName,
                                 const String& AModelFileName = {});
  // Deletes the engine's backup files of the database folder, one step of
  // the step bar each, a failed delete skipped. The backups of the tables
  // kept (NoteTableKept, kept_tables.h) and of a table with an unfinished
  // swap stay, each such table with a warning line; a damaged index file
  // the engine set aside goes once its table was found clean in this run
  // (NoteTableClean), and stays with a warning line otherwise.
  void CleanUpBackupFiles(const String& DBPath);
  // The table's turn raised, or its repair set a damaged index file aside:
  // its backups may be all that is left of it. Marked beside the table, so
  // that later runs keep them too.
  void NoteTableKept(const String& DBPath, const String& TableName);
  // The table verified or repaired clean: what was kept of it may go.
  void NoteTableClean(const String& DBPath, const String& TableName);

  dataset::TVDBTable& tbl2() { return *Ftbl2; }
  dataset::TVDBTable& tblJobs() { return *FJobsLock.Table; }
  dataset::TVDBTable& tblLibSections() { return *FLibSectionsLock.Table; }
  // Whether the lock table is held by its data file alone, and why.
  const String& JobsNeedsRepair() const { return FJobsLock.NeedsRepair; }
  const String& LibSectionsNeedsRepair() const { return FLibSectionsLock.NeedsRepair; }

  // A log line at that level and kind.
  void AddLogLine(int Level, int Kind, const String& Text);

 private:
  void ProcessMessages();
  // Idle again after a check, whatever ended it.
  void SetIdle();
  // A lock table with the hold that stands in for it while it needs
  // repair, and why it does.
  struct TLockTable {
    explicit TLockTable(std::unique_ptr<dataset::TVDBTable> ATable) : Table(std::move(ATable)) {}
    std::unique_ptr<dataset::TVDBTable> Table;
    String Folder;
    TDataFileHold DataFile;
    String NeedsRepair;
  };
  // Opens the lock table or holds its data file (LockDatabases); an
  // engine error 11013 passes on.
  void OpenLockTable(TLockTable& Lock);
  void CloseLockTable(TLockTable& Lock);
  // The physical check of one table; false when it did not pass.
  bool CheckTable(const String& DBPath, const String& ZipName, const TTableInfoRec& Info);
  // The repair of one table, its index file first replaced by the blank one
  // when Reconstruct; the old index file is back when either fails.
  void RepairTable(const String& DBPath, const String& ZipName, const String& TableName, bool Reconstruct);
  // An index rebuild of the table that an earlier run left unfinished: put
  // back unless the run only checks. False when the table needs repair.
  bool FinishPendingIndexRebuild(const String& DBPath, const String& TableName);
  void LogIndexRestored(const String& TableName);

  struct TDatabaseRun;
  // The check of one database: false when it found errors it left in place.
  bool CheckDatabase(const TDatabaseRun& Database);
  // The logical steps of the database after its physical check passed.
  bool RunLogicalChecks(TDatabaseKind Kind);

  TCheckView& FView;
  bool FChecking = false;
  bool FStopChecking = false;
  bool FRepairing = false;
  int FCurrentLevel = 0;
  String FRepairLogsPath;
  TRepairLog FLogLines;
  bool FExportLogsEnabled = true;
  // The choices of the check, read once when it starts.
  TWhatToCheck FWhatToCheck = wcJobsAndLibrary;
  TWhatToDo FWhatToDo = wdCheckOnly;
  bool FReconstructIndexes = false;
  // A repair line of the current table said an error cannot be fixed.
  bool FRepairUnfixable = false;
  // The current table's old index file came back after a failed rebuild.
  bool FIndexRestored = false;
  TUnzipper FUnZip;
  std::unique_ptr<dataset::TVDBTable> Ftbl2;
  TLockTable FJobsLock;
  TLockTable FLibSectionsLock;
  // The tables of the database under check kept, and found clean, in this
  // run.
  std::vector<String> FKeptTables;
  std::vector<String> FCleanTables;
  // The working lists of the logical checks of a Jobs run.
  checks::TJobCheckLists FJobCheckLists;
};

}  // namespace vdb::app
