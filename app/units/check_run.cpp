#include "app/units/check_run.h"

#include "app/units/app_exceptions.h"
#include "app/units/checks/check_steps.h"
#include "app/units/database_schema.h"
#include "app/units/global_settings.h"
#include "app/units/index_rebuild.h"
#include "app/units/kept_tables.h"
#include "app/units/physical_check.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/ui/ui_services.h"

namespace vdb::app {

namespace {

using core::Word;
using platform::ui::TMessageKind;
using platform::ui::UIServices;

constexpr TFaceColor StartColor = FaceColor(160, 255, 160);
constexpr TFaceColor StoppingColor = FaceColor(255, 208, 160);
constexpr TFaceColor StopColor = FaceColor(255, 192, 192);

constexpr char16_t CRLF[] = u"\r\n";
constexpr char16_t TryAgain[] =
    u"Please ensure that no other copies of any Vantyx program are running, then try again.";

using checks::CheckNowText;
using checks::CurrentExceptionText;

String Utf8(const std::string& Text) {
  return platform::Utf8ToHost(Text);
}

bool IsAccessDenied(const std::exception& Error) {
  return checks::IsEngineError(Error, dataset::EngineErrorAccessDenied);
}

// Closes Table when it is open, passing over a failure.
void CloseQuietly(dataset::TVDBTable& Table) {
  try {
    if (Table.Active()) Table.Close();
  } catch (...) {
  }
}

std::unique_ptr<dataset::TVDBTable> NewLockTable(const char16_t* Database, const char16_t* Table) {
  auto Result = std::make_unique<dataset::TVDBTable>(nullptr);
  Result->SetDatabaseName(Database);
  Result->SetTableName(Table);
  Result->SetExclusive(true);
  return Result;
}

}  // namespace

String CheckSummaryText(bool NoErrors, bool Repairing, bool Stopped) {
  // A stopped check found nothing in what it did, which says nothing of
  // what it left out.
  if (NoErrors && Stopped) return u"The check was aborted before it was complete.";
  if (NoErrors) return Repairing ? u"Any errors were repaired, none remain." : u"No errors were detected.";
  return Repairing ? u"Errors remain unrepaired." : u"Errors were detected.";
}

TCheckRun::TCheckRun(TCheckView& View)
    : FView(View),
      Ftbl2(std::make_unique<dataset::TVDBTable>(nullptr)),
      FJobsLock(NewLockTable(JobsDatabaseName, u"Jobs")),
      FLibSectionsLock(NewLockTable(LibraryDatabaseName, u"Sections")) {
  Ftbl2->SetExclusive(true);
  Ftbl2->OnVerifyProgress = [this](platform::TObject*, const String& Step, Word PercentDone) {
    tbl2VerifyRepairProgress(Step, PercentDone);
  };
  Ftbl2->OnRepairProgress = Ftbl2->OnVerifyProgress;
  Ftbl2->OnVerifyLog = [this](platform::TObject*, const dataset::TVDBLogLine& Line) { tbl2VerifyRepairLog(Line); };
  Ftbl2->OnRepairLog = Ftbl2->OnVerifyLog;
  Ftbl2->OnOptimizeProgress = [this](platform::TObject*, Word PercentDone) {
    tbl2OptimizeProgress(PercentDone);
  };
}

TCheckRun::~TCheckRun() {
  UnlockDatabases();
  CloseQuietly(*Ftbl2);
}

void TCheckRun::Startup() {
  SetStartStopButton(u"&Start", StartColor, StartGlyph);
  FView.SetSaveLogEnabled(false);
  FView.SetStepVisible(false);
}

void TCheckRun::Activate() {
  if (!FRepairLogsPath.empty()) return;
  FRepairLogsPath = IncludeTrailingPathDelimiter(GetSettingsFolder()) + RepairLogsFolderName;
  FLogLines.SetRepairLogsPath(FRepairLogsPath);
  if (!ForceDirectories(FRepairLogsPath)) {
    if (auto* Messages = UIServices().Messages)
      Messages->ShowMessage(
          TMessageKind::mkWarning, String(),
          u"Unable to create folder <" + FRepairLogsPath +
              u"> for auto-saving repair log files. Log files will not be automatically saved. If "
              u"you need them you must use the Save Log button to save them to a specified "
              u"location.");
    FExportLogsEnabled = false;
  } else if (!FLogLines.HasRepairLogFiles()) {
    FExportLogsEnabled = false;
  }
  if (!FExportLogsEnabled) FView.SetExportLogsEnabled(false);
}

void TCheckRun::Shutdown() {
  FLogLines.Shutdown();
}

void TCheckRun::WhatToDoRBClick() {
  const bool Repair = FView.WhatToDo() == wdRepairNOptimize;
  if (!Repair) FView.SetReconstructIndexes(false);
  FView.SetRepairOptionsEnabled(Repair);
}

void TCheckRun::SetControlsEnabled(bool Enabled) {
  FView.SetOptionsEnabled(Enabled);
  // The repair options and the export are read or used by a running
  // check, so they stay disabled until it ends.
  if (Enabled)
    WhatToDoRBClick();
  else
    FView.SetRepairOptionsEnabled(false);
  FView.SetExportLogsEnabled(Enabled && FExportLogsEnabled);
  FView.SetSaveLogEnabled(Enabled);
  FView.SetCloseEnabled(Enabled);
  FView.SetStepCaption(String());
  FView.SetStepVisible(false);
}

void TCheckRun::SetStartStopButton(const String& Caption, TFaceColor Color, int GlyphIndex) {
  FView.SetStartStopButton(Caption, Color, GlyphIndex);
}

void TCheckRun::SetStatusText(const String& Text) {
  FView.SetStatusText(Text);
}

void TCheckRun::ProgressStart(const String& AProgressText, int Range) {
  if (auto* Cursor = UIServices().Cursor) Cursor->SetBusy(true);
  FView.OverallProgressBar().SetPosition(1);
  ProgressStartAgain(AProgressText, Range);
}

void TCheckRun::ProgressStartAgain(const String& AProgressText, int Range) {
  SetStatusText(AProgressText);
  if (Range > 0) {
    TBusyProgressBar& Bar = FView.OverallProgressBar();
    Bar.SetMax(Range);
    Bar.SetVisible(true);
  }
}

void TCheckRun::ProgressFinish() {
  FView.OverallProgressBar().SetVisible(false);
  SetStatusText(String());
  if (auto* Cursor = UIServices().Cursor) Cursor->SetBusy(false);
}

void TCheckRun::StepOverallProgress() {
  TBusyProgressBar& Bar = FView.OverallProgressBar();
  if (!Bar.Visible()) return;
  Bar.SetPosition(Bar.Position() + 1);
  Bar.Repaint();
}

void TCheckRun::BeginStepProgress(const String& Caption, int Count) {
  if (Count == 0) return;
  FView.SetStepVisible(true);
  FView.SetStepCaption(Caption);
  TBusyProgressBar& Bar = FView.StepProgressBar();
  Bar.SetPosition(0);
  Bar.SetMax(Count);
  ProcessMessages();
}

void TCheckRun::StepProgress() {
  TBusyProgressBar& Bar = FView.StepProgressBar();
  Bar.SetPosition(Bar.Position() + 1);
  ProcessMessages();
}

void TCheckRun::EndStepProgress() {
  FView.SetStepCaption(String());
  FView.StepProgressBar().SetPosition(0);
  FView.SetStepVisible(false);
  ProcessMessages();
}

void TCheckRun::tbl2VerifyRepairProgress(const String& Step, int PercentDone) {
  FView.SetStepCaption(Step);
  FView.StepProgressBar().SetPosition(PercentDone);
  ProcessMessages();
}

void TCheckRun::tbl2OptimizeProgress(int PercentDone) {
  FView.SetStepCaption(String());
  FView.StepProgressBar().SetPosition(PercentDone);
  ProcessMessages();
}

void TCheckRun::tbl2VerifyRepairLog(const dataset::TVDBLogLine& Line) {
  if (Line.Kind != core::rlFinding) return;
  if (Line.Unfixable()) FRepairUnfixable = true;
  AddLogLine(FCurrentLevel + 1, lkFinding, Line.Text);
}

void TCheckRun::tbl2VerifyRepairLog(const String& LogMessage) {
  tbl2VerifyRepairLog(dataset::LogLineOfText(LogMessage));
}

void TCheckRun::btnStartStopClick() {
  auto* Messages = UIServices().Messages;
  if (FChecking) {
    if (Messages && Messages->Confirm(String(), u"Abort the check currently in progress?")) RequestStop();
    return;
  }
  const String Text =
      String(u"Start check?") + CRLF + CRLF +
      u"IMPORTANT: The check requires that the program has exclusive access to the database files." + CRLF +
      u"All other copies of the Vantyx program must be closed." + CRLF + CRLF + u"Click Yes when ready.";
  if (Messages && Messages->Confirm(String(), Text)) StartCheck();
}

void TCheckRun::StartCheck() {
  // The choices hold for the whole run, whatever the window shows.
  FWhatToCheck = FView.WhatToCheck();
  FWhatToDo = FView.WhatToDo();
  FReconstructIndexes = FWhatToDo == wdRepairNOptimize && FView.ReconstructIndexes();
  LockDatabases();
  SetStartStopButton(u"&Stop", StopColor, StopGlyph);
  SetControlsEnabled(false);
  FLogLines.ClearLog();
  FChecking = true;
  FStopChecking = false;
  try {
    RunCheck();
    if (FLogLines.AutoSaveLog()) FExportLogsEnabled = true;
  } catch (...) {
    SetIdle();
    throw;
  }
  SetIdle();
}

void TCheckRun::SetIdle() {
  FChecking = false;
  FStopChecking = false;
  SetControlsEnabled(true);
  SetStartStopButton(u"&Start", StartColor, StartGlyph);
  UnlockDatabases();
  FView.FocusLog();
}

void TCheckRun::OpenLockTable(TLockTable& Lock) {
  CloseLockTable(Lock);
  const String TableName = Lock.Table->TableName();
  Lock.NeedsRepair = TableNeedsRepairBeforeOpen(Lock.Folder, TableName);
  if (Lock.NeedsRepair.empty()) {
    try {
      Lock.Table->Open();
      return;
    } catch (const std::exception& Error) {
      if (IsAccessDenied(Error)) throw;
      // Without a data file there is nothing to hold.
      if (!core::OSFileExists(TableFileName(Lock.Folder, TableName, DataFileExtension()))) return;
      Lock.NeedsRepair = CurrentExceptionText();
    }
  }
  Lock.DataFile.Hold(Lock.Folder, TableName);
}

void TCheckRun::CloseLockTable(TLockTable& Lock) {
  CloseQuietly(*Lock.Table);
  Lock.DataFile.Release();
  Lock.NeedsRepair.clear();
}

void TCheckRun::LockDatabases() {
  UnlockDatabases();
  FJobsLock.Folder = GetJobsDatabaseFolder();
  FLibSectionsLock.Folder = GetLibraryDatabaseFolder();
  if (FWhatToCheck != wcLibraryOnly) {
    try {
      OpenLockTable(FJobsLock);
    } catch (const std::exception& Error) {
      if (IsAccessDenied(Error))
        throw EDBRepairLockException(String(u"Unable to lock the Jobs database for exclusive access.") +
                                     CRLF + TryAgain);
    }
  }
  if (FWhatToCheck != wcJobsOnly) {
    try {
      OpenLockTable(FLibSectionsLock);
    } catch (const std::exception& Error) {
      if (IsAccessDenied(Error)) {
        CloseLockTable(FJobsLock);
        throw platform::Exception(String(u"Unable to lock the Library database for exclusive access.") +
                                  CRLF + TryAgain);
      }
    }
  }
}

void TCheckRun::UnlockDatabases() {
  CloseLockTable(FJobsLock);
  CloseLockTable(FLibSectionsLock);
}

// What differs between the two databases' runs.
struct TCheckRun::TDatabaseRun {
  TDatabaseKind Kind;
  const char16_t* Name;
  String (*Folder)();
  TLockTable TCheckRun::*Lock;
  // The overall bar's range.
  int Range;
};

void TCheckRun::RunCheck() {
  static const TDatabaseRun Databases[] = {
      {dkJobs, u"Jobs", GetJobsDatabaseFolder, &TCheckRun::FJobsLock, 16},
      {dkLibrary, u"Library", GetLibraryDatabaseFolder, &TCheckRun::FLibSectionsLock, 4},
  };
  FRepairing = FWhatToDo == wdRepairNOptimize;
  bool NoErrors = true;
  bool First = true;
  for (const TDatabaseRun& Database : Databases) {
    if ((Database.Kind == dkJobs && FWhatToCheck == wcLibraryOnly) ||
        (Database.Kind == dkLibrary && FWhatToCheck == wcJobsOnly))
      continue;
    // An empty line parts a database from the one before it.
    if (!First) AddLogLine(0, lkPlain, String());
    First = false;
    if (!CheckDatabase(Database)) NoErrors = false;
  }
  if (auto* Messages = UIServices().Messages)
    Messages->ShowMessage(TMessageKind::mkInformation, String(),
                          CheckSummaryText(NoErrors, FRepairing, FStopChecking));
}

bool TCheckRun::CheckDatabase(const TDatabaseRun& Database) {
  const String Name = Database.Name;
  const String Folder = Database.Folder();
  Ftbl2->SetDatabaseName((this->*Database.Lock).Table->DatabaseName());
  FCurrentLevel = 0;
  AddLogLine(0, lkDatabase, u"Check of " + Name + u" Database (" + Folder + u") Started " + CheckNowText());
  ProgressStart(u"Processing " + Name + u" Database...", Database.Range);
  FCurrentLevel = 1;
  bool Result = true;
  // Whatever happens, the level comes back, the bar goes and the working
  // lists are freed.
  struct TEnd {
    TCheckRun& Run;
    ~TEnd() {
      --Run.FCurrentLevel;
      Run.ProgressFinish();
      Run.FJobCheckLists.FreeJobCheckLists();
    }
  };
  {
    const TEnd End{*this};
    if (!PerformPhysicalDBCheck(Database.Kind, Folder, PhysicalCheckTables(Database.Kind))) {
      AddLogLine(0, lkFinding, u"Errors were detected during Physical Integrity Check - Cannot proceed further");
      Result = false;
    } else if (!RunLogicalChecks(Database.Kind)) {
      AddLogLine(0, lkFinding, u"The " + Name + u" database contains errors");
      Result = false;
    }
  }
  AddLogLine(0, lkDatabase,
             u"Check of " + Name + u" Database " + (FStopChecking ? u"Aborted " : u"Finished ") + CheckNowText());
  return Result;
}

bool TCheckRun::RunLogicalChecks(TDatabaseKind Kind) {
  checks::TCheckContext Context{FLogLines, FCurrentLevel,      FRepairing,        FStopChecking, *Ftbl2,
                                tblJobs(),  tblLibSections(), *this,             FJobCheckLists};
  Context.OverallBar = this;
  for (const checks::TCheckStep& Step : checks::LogicalCheckSteps(Kind)) {
    StepOverallProgress();
    checks::RunCheckStep(Step, Context);
  }
  StepOverallProgress();
  return !Context.DatabaseErrors;
}

bool TCheckRun::PerformPhysicalDBCheck(TDatabaseKind Kind, const String& DBPath,
                                       const std::vector<TTableInfoRec>& List) {
  bool Result = true;
  FKeptTables.clear();
  FCleanTables.clear();
  AddLogLine(FCurrentLevel, lkHeading, u"Physical Data Integrity Check");
  ++FCurrentLevel;
  String ZipName;
  if (!FStopChecking && FRepairing && FReconstructIndexes) {
    ZipName = GetBlankZipFileName(Kind, DBPath);
    if (!core::OSFileExists(platform::HostToPath(ZipName))) {
      AddLogLine(FCurrentLevel, lkFinding,
                 u"The ZIP file containing blank database files <" + ZipName + u"> does not exist");
      --FCurrentLevel;
      return false;
    }
  }
  for (const TTableInfoRec& Info : List) {
    if (FStopChecking) break;
    if (!CheckTable(DBPath, ZipName, Info)) Result = false;
  }
  if (FWhatToDo != wdCheckOnly) {
    AddLogLine(FCurrentLevel, lkPlain, u"Cleaning up");
    CleanUpBackupFiles(DBPath);
  }
  --FCurrentLevel;
  return Result;
}

bool TCheckRun::CheckTable(const String& DBPath, const String& ZipName, const TTableInfoRec& Info) {
  const String TableName = Utf8(Info.TableName);
  FRepairUnfixable = false;
  BeginStepProgress(String(), 100);
  Ftbl2->SetTableName(TableName);
  // The exclusive hold through the lock table is given up while its own
  // table is worked on.
  TLockTable* Lock = nullptr;
  if (TableName == FJobsLock.Table->TableName())
    Lock = &FJobsLock;
  else if (TableName == FLibSectionsLock.Table->TableName())
    Lock = &FLibSectionsLock;
  const String LockNeedsRepair = Lock ? Lock->NeedsRepair : String();
  // A damaged index file that the repair sets aside in this turn is kept.
  const std::string Damaged =
      TableFileName(DBPath, TableName, IndexFileExtension()) + core::DamagedFileSuffix;
  const bool DamagedBefore = core::OSFileExists(Damaged);
  bool Passed = true;
  // The table verified or repaired clean, or its turn raised.
  bool Clean = false, Raised = false;
  try {
    if (Lock) CloseLockTable(*Lock);
    bool Ok = true;
    if (!FRepairing) {
      AddLogLine(FCurrentLevel, lkPlain, u"Verifying table <" + TableName + u">");
      if (!LockNeedsRepair.empty()) {
        AddLogLine(FCurrentLevel + 1, lkException, NeedsRepairLine(TableName, LockNeedsRepair));
        Passed = false;
      } else if (!FinishPendingIndexRebuild(DBPath, TableName)) {
        Passed = false;
      }
      Ok = Ftbl2->VerifyTable();
      Clean = Ok && Passed;
    } else {
      if (!FReconstructIndexes)
        AddLogLine(FCurrentLevel, lkPlain, u"Repairing table <" + TableName + u">");
      else
        AddLogLine(FCurrentLevel, lkPlain,
                   u"Repairing and Reconstructing Index of table <" + TableName + u">");
      if (!LockNeedsRepair.empty())
        AddLogLine(FCurrentLevel + 1, lkException, NeedsRepairLine(TableName, LockNeedsRepair));
      FinishPendingIndexRebuild(DBPath, TableName);
      if (!FStopChecking) {
        RepairTable(DBPath, ZipName, TableName, FReconstructIndexes);
        Clean = !FRepairUnfixable;
      }
      // A repair that could not fix everything leaves the table damaged.
      Ok = !FRepairUnfixable;
    }
    if (Ok && FWhatToDo != wdCheckOnly && !FStopChecking) {
      AddLogLine(FCurrentLevel, lkPlain, u"Optimizing table <" + TableName + u">");
      Ftbl2->OptimizeTable(Utf8(Info.OptimizeIX), false);
    }
    if (!Ok) Passed = false;
  } catch (...) {
    AddLogLine(FCurrentLevel + 1, lkException, CurrentExceptionText());
    Raised = true;
    Passed = false;
  }
  if (FIndexRestored) {
    LogIndexRestored(TableName);
    FIndexRestored = false;
  }
  // What is kept of a table is marked beside it, unless the run only checks.
  if (FWhatToDo != wdCheckOnly) {
    if (Raised || (!DamagedBefore && core::OSFileExists(Damaged)))
      NoteTableKept(DBPath, TableName);
    else if (Clean)
      NoteTableClean(DBPath, TableName);
  }
  if (Lock) {
    try {
      OpenLockTable(*Lock);
    } catch (...) {
    }
  }
  EndStepProgress();
  return Passed;
}

void TCheckRun::RepairTable(const String& DBPath, const String& ZipName, const String& TableName,
                            bool Reconstruct) {
  if (!Reconstruct) {
    Ftbl2->RepairTable(true);
    return;
  }
  // Nothing is extracted for a table the repair could not write.
  CheckTableWritable(DBPath, TableName);
  const std::string Index = TableFileName(DBPath, TableName, IndexFileExtension());
  TIndexRebuild Rebuild(DBPath, TableName);
  const bool IndexExists = core::OSFileExists(Index);
  Rebuild.Begin(IndexExists ? BareFileName(Index) : String());
  // The blank index takes the group and mode of the index it stands in
  // for, now set aside, or else of the data file: the folder is shared.
  const String Model = IndexExists ? BareFileName(Index) + platform::Utf8ToHost(SetAsideSuffix)
                                   : BareFileName(TableFileName(DBPath, TableName, DataFileExtension()));
  try {
    // A blank index file is never left over a full data file: once it is
    // in place the repair rebuilds the indexes, stop or not.
    ReplaceIndexFileWithBlank(DBPath, ZipName, TableName, Model);
    Ftbl2->RepairTable(true);
  } catch (...) {
    try {
      Rebuild.PutBack();
      FIndexRestored = true;
    } catch (...) {
      // The record stays: the next run puts the old index file back.
    }
    throw;
  }
  Rebuild.Finish();
}

void TCheckRun::LogIndexRestored(const String& TableName) {
  AddLogLine(FCurrentLevel + 1, lkException,
             u"Index file of table <" + TableName + u"> restored after a failed rebuild");
}

bool TCheckRun::FinishPendingIndexRebuild(const String& DBPath, const String& TableName) {
  if (!TIndexRebuild::Pending(DBPath, TableName)) return true;
  if (FWhatToDo == wdCheckOnly) {
    AddLogLine(FCurrentLevel + 1, lkException,
               NeedsRepairLine(TableName, u"An index rebuild of an earlier run did not finish"));
    return false;
  }
  if (TIndexRebuild(DBPath, TableName).FinishPending()) LogIndexRestored(TableName);
  return true;
}

void TCheckRun::RequestStop() {
  FStopChecking = true;
  SetStartStopButton(u"Stopping...", StoppingColor, NoGlyph);
}

void TCheckRun::ReplaceIndexFileWithBlank(const String& DBPath, const String& ABlankZipPath,
                                          const String& ATableName, const String& AModelFileName) {
  FUnZip.SetArchiveName(ABlankZipPath);
  FUnZip.SetTargetFolder(DBPath);
  const String Member = platform::Utf8ToHost(BlankIndexMemberName(platform::HostToUtf8(ATableName)));
  if (!FUnZip.HasMember(Member))
    throw platform::Exception(u"Index file " + Member + u" is not present in blank DB ZIP <" +
                              FUnZip.ArchiveName() + u">");
  try {
    FUnZip.ExtractOver(Member, BlankIndexTargetName(DBPath, ATableName), AModelFileName);
  } catch (const std::exception& Error) {
    throw platform::Exception(u"Error unzipping index " + Member + u" - " +
                              platform::Utf8ToHost(Error.what()));
  }
}

void TCheckRun::CleanUpBackupFiles(const String& DBPath) {
  const TDatabaseBackupFiles Files = ListDatabaseBackupFiles(DBPath, FKeptTables, FCleanTables);
  for (const String& Table : Files.KeptTables)
    AddLogLine(FCurrentLevel, lkWarning, u"Backup files of table <" + Table + u"> kept");
  for (const String& Name : Files.KeptDamaged)
    AddLogLine(FCurrentLevel, lkWarning, u"Damaged index file <" + Name + u"> kept");
  BeginStepProgress(String(), static_cast<int>(Files.Deleted.size()));
  try {
    for (const String& Name : Files.Deleted) {
      DeleteDatabaseBackupFile(DBPath, Name);
      StepProgress();
    }
  } catch (...) {
    EndStepProgress();
    throw;
  }
  EndStepProgress();
}

void TCheckRun::NoteTableKept(const String& DBPath, const String& TableName) {
  FKeptTables.push_back(TableName);
  MarkTableKept(DBPath, TableName);
}

void TCheckRun::NoteTableClean(const String& DBPath, const String& TableName) {
  // A marker that cannot go keeps the table's files another run.
  if (!UnmarkTableKept(DBPath, TableName)) {
    FKeptTables.push_back(TableName);
    return;
  }
  FCleanTables.push_back(TableName);
}

void TCheckRun::AddLogLine(int Level, int Kind, const String& Text) {
  FLogLines.AddLogLine(Level, Kind, Text);
}

void TCheckRun::ProcessMessages() {
  if (auto* Pump = UIServices().Pump) Pump->ProcessMessages();
}

}  // namespace vdb::app
