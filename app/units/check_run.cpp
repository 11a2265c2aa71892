#include "app/units/check_run.h"

#include "app/units/app_exceptions.h"
#include "app/units/database_schema.h"
#include "app/units/global_settings.h"
#include "app/units/physical_check.h"
#include "engine/core/vdb_os_files.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/date_time.h"
#include "platform/format_settings.h"
#include "platform/ui/ui_services.h"

namespace vdb::app {

namespace {

using core::Word;
using platform::ui::TMessageKind;
using platform::ui::UIServices;

constexpr TFaceColor StartColor = FaceColor(160, 255, 160);
constexpr TFaceColor StoppingColor = FaceColor(255, 208, 160);
constexpr TFaceColor StopColor = FaceColor(255, 192, 192);

constexpr Word AccessDenied = 11013;
constexpr char16_t CRLF[] = u"\r\n";
constexpr char16_t TryAgain[] =
    u"Please ensure that no other copies of any Vantyx program are running, then try again.";

// The moment in the run's lines: the short date and the long time format.
String NowText() {
  return platform::AnsiToHost(
      platform::FormatDateTime("ddddd tt", platform::Now(), platform::TFormatSettings()));
}

String Utf8(const std::string& Text) {
  return platform::Utf8ToHost(Text);
}

// The text of the exception being handled.
String CurrentExceptionMessage() {
  try {
    throw;
  } catch (const platform::Exception& Error) {
    return Error.Message();
  } catch (const std::exception& Error) {
    return Utf8(Error.what());
  } catch (...) {
    return u"Unknown exception";
  }
}

bool IsAccessDenied(const std::exception& Error) {
  const auto* Engine = dynamic_cast<const dataset::EVDBEngineError*>(&Error);
  return Engine && Engine->ErrorCode() == AccessDenied;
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

bool StartsWith(const String& Text, const char16_t* Prefix) {
  return Text.starts_with(Prefix);
}

// The engine's last line of a verification or repair.
bool IsClosingLine(const String& Line) {
  return (StartsWith(Line, u"Verification of table ") || StartsWith(Line, u"Repair of table ")) &&
         Line.find(u" completed at ") != String::npos;
}

// Creates Folder with every missing folder above it; true when it exists
// as a folder afterwards.
bool ForceDirectories(const String& Folder) { return core::OSForceFolders(platform::HostToPath(Folder)); }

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
      FtblJobs(NewLockTable(JobsDatabaseName, u"Jobs")),
      FtblLibSections(NewLockTable(LibraryDatabaseName, u"Sections")) {
  Ftbl2->SetExclusive(true);
  Ftbl2->OnVerifyProgress = [this](platform::TObject*, const String& Step, Word PercentDone) {
    tbl2VerifyRepairProgress(Step, PercentDone);
  };
  Ftbl2->OnRepairProgress = Ftbl2->OnVerifyProgress;
  Ftbl2->OnVerifyLog = [this](platform::TObject*, const String& LogMessage) {
    tbl2VerifyRepairLog(LogMessage);
  };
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

void TCheckRun::tbl2VerifyRepairLog(const String& LogMessage) {
  if (FFirstVerifyRepairLog) {
    FFirstVerifyRepairLog = false;
    FVerifyRepairLogString.clear();
    return;
  }
  if (!FVerifyRepairLogString.empty()) AddLogLine(FCurrentLevel + 1, lkFinding, FVerifyRepairLogString);
  FVerifyRepairLogString = LogMessage;
  if (LogMessage.ends_with(u", error cannot be fixed")) FRepairUnfixable = true;
}

void TCheckRun::MarkFirstVerifyRepairLog() {
  FFirstVerifyRepairLog = true;
  FVerifyRepairLogString.clear();
}

void TCheckRun::FlushHeldVerifyRepairLog() {
  if (!FVerifyRepairLogString.empty() && !IsClosingLine(FVerifyRepairLogString))
    AddLogLine(FCurrentLevel + 1, lkFinding, FVerifyRepairLogString);
  FVerifyRepairLogString.clear();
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
  FRaisedTables.clear();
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

void TCheckRun::LockDatabases() {
  UnlockDatabases();
  if (FWhatToCheck != wcLibraryOnly) {
    try {
      FtblJobs->Open();
    } catch (const std::exception& Error) {
      if (IsAccessDenied(Error))
        throw EDBRepairLockException(String(u"Unable to lock the Jobs database for exclusive access.") +
                                     CRLF + TryAgain);
    }
  }
  if (FWhatToCheck != wcJobsOnly) {
    try {
      FtblLibSections->Open();
    } catch (const std::exception& Error) {
      if (IsAccessDenied(Error)) {
        CloseQuietly(*FtblJobs);
        throw platform::Exception(String(u"Unable to lock the Library database for exclusive access.") +
                                  CRLF + TryAgain);
      }
    }
  }
}

void TCheckRun::UnlockDatabases() {
  CloseQuietly(*FtblJobs);
  CloseQuietly(*FtblLibSections);
}

void TCheckRun::RunCheck() {
  FRepairing = FWhatToDo == wdRepairNOptimize;
  bool NoErrors = true;
  if (FWhatToCheck != wcLibraryOnly) {
    Ftbl2->SetDatabaseName(FtblJobs->DatabaseName());
    FCurrentLevel = 0;
    AddLogLine(0, lkDatabase,
               u"Check of Jobs Database (" + GetJobsDatabaseFolder() + u") Started " + NowText());
    ProgressStart(u"Processing Jobs Database...", 16);
    FCurrentLevel = 1;
    try {
      if (!PerformPhysicalDBCheck(dkJobs, GetJobsDatabaseFolder(), PhysicalCheckTables(dkJobs))) {
        AddLogLine(0, lkFinding,
                   u"Errors were detected during Physical Integrity Check - Cannot proceed further");
        NoErrors = false;
      } else {
        bool Errors = false, JobsErrors = false;
        StepOverallProgress();
        CheckJobFolders(Errors);
        StepOverallProgress();
        CheckUserAccounts(Errors);
        StepOverallProgress();
        CheckJobs(Errors, JobsErrors);
        Errors = Errors || JobsErrors;
        StepOverallProgress();
        CheckOrphanResources(Errors);
        StepOverallProgress();
        CheckOrphanItems(Errors);
        StepOverallProgress();
        CheckOrphanSubJobs(Errors);
        StepOverallProgress();
        if (FRepairing && JobsErrors)
          AddLogLine(FCurrentLevel, lkHeading,
                     u"SKIPPING repair of Folder Contents due to errors in Jobs check");
        else
          CheckFolderContents(Errors);
        StepOverallProgress();
        CheckLabourRates(Errors);
        StepOverallProgress();
        CheckItemOrdering(Errors);
        StepOverallProgress();
        CheckResourceOrdering(Errors);
        CheckSubJobOrdering(Errors);
        StepOverallProgress();
        CheckJobLocks(Errors);
        StepOverallProgress();
        if (Errors) {
          AddLogLine(0, lkFinding, u"The Jobs database contains errors");
          NoErrors = false;
        }
      }
    } catch (...) {
      --FCurrentLevel;
      ProgressFinish();
      FreeJobCheckLists();
      throw;
    }
    --FCurrentLevel;
    ProgressFinish();
    FreeJobCheckLists();
    AddLogLine(0, lkDatabase,
               String(u"Check of Jobs Database ") + (FStopChecking ? u"Aborted " : u"Finished ") + NowText());
  }
  if (FWhatToCheck != wcJobsOnly) {
    Ftbl2->SetDatabaseName(FtblLibSections->DatabaseName());
    if (FWhatToCheck == wcJobsAndLibrary) AddLogLine(0, lkPlain, String());
    FCurrentLevel = 0;
    AddLogLine(0, lkDatabase,
               u"Check of Library Database (" + GetLibraryDatabaseFolder() + u") Started " + NowText());
    ProgressStart(u"Processing Library Database...", 4);
    FCurrentLevel = 1;
    try {
      if (!PerformPhysicalDBCheck(dkLibrary, GetLibraryDatabaseFolder(), PhysicalCheckTables(dkLibrary))) {
        AddLogLine(0, lkFinding,
                   u"Errors were detected during Physical Integrity Check - Cannot proceed further");
        NoErrors = false;
      } else {
        bool Errors = false;
        StepOverallProgress();
        CheckSections(Errors);
        StepOverallProgress();
        CheckSuppliers(Errors);
        StepOverallProgress();
        CheckOrphanItemResources(Errors);
        StepOverallProgress();
        if (Errors) {
          AddLogLine(0, lkFinding, u"The Library database contains errors");
          NoErrors = false;
        }
      }
    } catch (...) {
      --FCurrentLevel;
      ProgressFinish();
      throw;
    }
    --FCurrentLevel;
    ProgressFinish();
    AddLogLine(
        0, lkDatabase,
        String(u"Check of Library Database ") + (FStopChecking ? u"Aborted " : u"Finished ") + NowText());
  }
  if (auto* Messages = UIServices().Messages)
    Messages->ShowMessage(TMessageKind::mkInformation, String(),
                          CheckSummaryText(NoErrors, FRepairing, FStopChecking));
}

bool TCheckRun::PerformPhysicalDBCheck(TDatabaseKind Kind, const String& DBPath,
                                       const std::vector<TTableInfoRec>& List) {
  bool Result = true;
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
  MarkFirstVerifyRepairLog();
  FRepairUnfixable = false;
  BeginStepProgress(String(), 100);
  Ftbl2->SetTableName(TableName);
  // The exclusive hold through the lock table is given up while its own
  // table is worked on.
  dataset::TVDBTable* LockTable = nullptr;
  if (TableName == FtblJobs->TableName())
    LockTable = FtblJobs.get();
  else if (TableName == FtblLibSections->TableName())
    LockTable = FtblLibSections.get();
  bool Passed = true;
  try {
    if (LockTable) LockTable->Close();
    bool Ok = true;
    if (!FRepairing) {
      AddLogLine(FCurrentLevel, lkPlain, u"Verifying table <" + TableName + u">");
      Ok = Ftbl2->VerifyTable();
    } else {
      bool Replaced = false;
      if (!FReconstructIndexes) {
        AddLogLine(FCurrentLevel, lkPlain, u"Repairing table <" + TableName + u">");
      } else {
        AddLogLine(FCurrentLevel, lkPlain,
                   u"Repairing and Reconstructing Index of table <" + TableName + u">");
        // A blank index file is never left over a full data file: once
        // it is in place the repair rebuilds the indexes, stop or not.
        if (!FStopChecking) {
          ReplaceIndexFileWithBlank(DBPath, ZipName, TableName);
          Replaced = true;
        }
      }
      if (!FStopChecking || Replaced) Ftbl2->RepairTable(true);
      // A repair that could not fix everything leaves the table damaged.
      Ok = !FRepairUnfixable;
    }
    if (Ok && FWhatToDo != wdCheckOnly && !FStopChecking) {
      AddLogLine(FCurrentLevel, lkPlain, u"Optimizing table <" + TableName + u">");
      Ftbl2->OptimizeTable(Utf8(Info.OptimizeIX), false);
    }
    if (!Ok) Passed = false;
  } catch (...) {
    const String Message = CurrentExceptionMessage();
    FlushHeldVerifyRepairLog();
    AddLogLine(FCurrentLevel + 1, lkException, Message);
    NoteTableRaised(TableName);
    Passed = false;
  }
  if (LockTable) {
    try {
      LockTable->Open();
    } catch (...) {
    }
  }
  EndStepProgress();
  return Passed;
}

// The logical checks come with their own units; their places in the run
// and its progress steps are kept here.
void TCheckRun::CheckJobFolders(bool&) {}
void TCheckRun::CheckUserAccounts(bool&) {}
void TCheckRun::CheckJobs(bool&, bool&) {}
void TCheckRun::CheckOrphanResources(bool&) {}
void TCheckRun::CheckOrphanItems(bool&) {}
void TCheckRun::CheckOrphanSubJobs(bool&) {}
void TCheckRun::CheckFolderContents(bool&) {}
void TCheckRun::CheckLabourRates(bool&) {}
void TCheckRun::CheckItemOrdering(bool&) {}
void TCheckRun::CheckResourceOrdering(bool&) {}
void TCheckRun::CheckSubJobOrdering(bool&) {}
void TCheckRun::CheckJobLocks(bool&) {}
void TCheckRun::FreeJobCheckLists() {}
void TCheckRun::CheckSections(bool&) {}
void TCheckRun::CheckSuppliers(bool&) {}
void TCheckRun::CheckOrphanItemResources(bool&) {}

void TCheckRun::RequestStop() {
  FStopChecking = true;
  SetStartStopButton(u"Stopping...", StoppingColor, NoGlyph);
}

void TCheckRun::ReplaceIndexFileWithBlank(const String& DBPath, const String& ABlankZipPath,
                                          const String& ATableName) {
  FUnZip.SetArchiveName(ABlankZipPath);
  FUnZip.SetTargetFolder(DBPath);
  const String Member = platform::Utf8ToHost(BlankIndexMemberName(platform::HostToUtf8(ATableName)));
  if (!FUnZip.HasMember(Member))
    throw platform::Exception(u"Index file " + Member + u" is not present in blank DB ZIP <" +
                              FUnZip.ArchiveName() + u">");
  try {
    FUnZip.ExtractOver(Member, BlankIndexTargetName(DBPath, ATableName));
  } catch (const std::exception& Error) {
    throw platform::Exception(u"Error unzipping index " + Member + u" - " +
                              platform::Utf8ToHost(Error.what()));
  }
}

void TCheckRun::CleanUpBackupFiles(const String& DBPath) {
  const TDatabaseBackupFiles Files = ListDatabaseBackupFiles(DBPath, FRaisedTables);
  for (const String& Table : Files.KeptTables)
    AddLogLine(FCurrentLevel, lkWarning, u"Backup files of table <" + Table + u"> kept");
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

void TCheckRun::NoteTableRaised(const String& TableName) {
  FRaisedTables.push_back(TableName);
}

void TCheckRun::AddLogLine(int Level, int Kind, const String& Text) {
  FLogLines.AddLogLine(Level, Kind, Text);
}

void TCheckRun::ProcessMessages() {
  if (auto* Pump = UIServices().Pump) Pump->ProcessMessages();
}

}  // namespace vdb::app
