#include "app/units/databases_dm.h"

#include <cstdio>
#include <cstdlib>

#include "app/units/check_run.h"
#include "app/units/database_keys.h"
#include "app/units/dm_tables.h"
#include "app/units/global_settings.h"
#include "app/units/job_dm.h"
#include "app/units/lib_dm.h"
#include "app/units/table_files.h"
#include "engine/core/vdb_os_files.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/dataset/vdb_session.h"
#include "platform/field_classes.h"
#include "platform/secret_text.h"
#include "platform/ui/ui_services.h"

namespace vdb::app {

namespace {

using dataset::EVDBEngineError;
using dataset::TVDBTable;
using core::Word;

constexpr char16_t CRLF[] = u"\r\n";

String DecimalText(long long Value) {
  const std::string Text = std::to_string(Value);
  return String(Text.begin(), Text.end());
}

String EngineText(const EVDBEngineError& Error) {
  const String Text = platform::AnsiToHost(Error.ErrorMessage());
  return Text.empty() ? Error.Message() : Text;
}

}  // namespace

bool RunsSchemaUpdates(const String& ProgramFileName) { return ProgramFileName == SchemaUpdateProgramName; }

TDatabasesDM::TDatabasesDM(platform::TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"DatabasesDM");
  BeginLoading();
  try {
    FdbJobs = new dataset::TVDBDatabase(this);
    FdbJobs->SetName(u"dbJobs");
    FdbJobs->SetDatabaseName(JobsDatabaseName);
    FdbJobs->SetKeepConnection(false);
    FdbJobs->SetSessionName(u"Default");
    FtblJobTest = NewTable(this, u"tblJobTest", JobsDatabaseName, u"Jobs");
    AddField<platform::TAutoIncField>(this, *FtblJobTest, u"tblJobTestJobID", u"JobID");
    FdbLibrary = new dataset::TVDBDatabase(this);
    FdbLibrary->SetName(u"dbLibrary");
    FdbLibrary->SetDatabaseName(LibraryDatabaseName);
    FdbLibrary->SetKeepConnection(false);
    FdbLibrary->SetSessionName(u"Default");
    FtblLibTest = NewTable(this, u"tblLibTest", LibraryDatabaseName, u"Sections");
    AddField<platform::TAutoIncField>(this, *FtblLibTest, u"tblLibTestSectionID", u"SectionID");
    FTableSupplierTest = NewTable(this, u"TableSupplierTest", LibraryDatabaseName, u"supplier");
    FtblGroupsTest = NewTable(this, u"tblGroupsTest", LibraryDatabaseName, u"Groups");
    FVDBEngine1 = new dataset::TVDBEngine(this);
    FVDBEngine1->SetName(u"VDBEngine1");
    FVDBEngine1->SetActive(true);
    FVDBEngine1->SetEngineType(dataset::etClient);
    FVDBEngine1->SetEngineSignature(u"VDB_SIG");
    FVDBEngine1->SetLockFileName(u"vdb.lck");
    FVDBEngine1->SetTableDataExtension(u".dat");
    FVDBEngine1->SetTableIndexExtension(u".idx");
    FVDBEngine1->SetTableBlobExtension(u".blb");
    FVDBEngine1->SetTableDataBackupExtension(u".dbk");
    FVDBEngine1->SetTableIndexBackupExtension(u".ibk");
    FVDBEngine1->SetTableBlobBackupExtension(u".bbk");
    FVDBEngine1->SetTableDataUpgradeExtension(u".dup");
    FVDBEngine1->SetTableIndexUpgradeExtension(u".iup");
    FVDBEngine1->SetTableBlobUpgradeExtension(u".bup");
    FVDBEngine1->SetTableDataTempExtension(u".ldat");
    FVDBEngine1->SetTableIndexTempExtension(u".lidx");
    FVDBEngine1->SetTableBlobTempExtension(u".lblb");
    FVDBEngine1->SetCreateTempTablesInDatabase(true);
  } catch (...) {
    EndLoading();
    throw;
  }
  EndLoading();
}

TDatabasesDM::~TDatabasesDM() = default;

String TDatabasesDM::GetJobsDBPassword() const { return TDatabaseKeyFile().ReadJobsPassword(); }
String TDatabasesDM::GetLibraryDBPassword() const { return TDatabaseKeyFile().ReadLibraryPassword(); }

void TDatabasesDM::Open(bool /*ReadOnlyJobsDBIsOK*/, bool DoNotAccessDBTables) {
  FdbJobs->Close();
  FdbJobs->SetDatabaseName(JobsDatabaseName);
  FdbJobs->SetDirectory(GetJobsDatabaseFolder());
  FdbJobs->Open();
  FdbLibrary->Close();
  FdbLibrary->SetDatabaseName(LibraryDatabaseName);
  FdbLibrary->SetDirectory(GetLibraryDatabaseFolder());
  FdbLibrary->Open();

  dataset::TVDBSession& Session = *dataset::GetDefaultSession();
  Session.SetPrivateDir(GetPrivateFolder());
  if (Session.PrivateDir().empty()) {
    try {
      Session.SetPrivateDir(platform::PathToHost(core::GetTempDirectory()));
    } catch (const std::exception&) {
      // No temporary folder: the private folder stays empty.
    }
  }
  // A missing key file or key adds no password; the texts read are
  // overwritten once the session has them.
  String Passwords[] = {GetJobsDBPassword(), GetLibraryDBPassword()};
  for (String& Password : Passwords) {
    const platform::TWipeOnExit Wipe(Password);
    if (!Password.empty()) Session.AddPassword(Password);
  }
  Session.SetProgressSteps(80);

  const String Program = ProgramFileName ? ProgramFileName() : GetProgramFileName();
  if (RunsSchemaUpdates(Program)) {
    if (OnCheckForDatabaseUpdates)
      OnCheckForDatabaseUpdates();
    else
      CheckForDatabaseUpdates();
  }

  FDoNotAccessDBTables = DoNotAccessDBTables;
  if (!FDoNotAccessDBTables) {
    CheckDatabaseVersion();
    TestOpenDatabases();
  }
}

void TDatabasesDM::CheckForDatabaseUpdates() {}

void TDatabasesDM::CheckDatabaseVersion() {
  // A version that cannot be read is the open test's to report, unless the
  // password is missing.
  auto Version = [](TVDBTable* Table, bool& Read) {
    Read = false;
    if (!Table) return String();
    try {
      String Result = Table->VersionNum();
      Read = true;
      return Result;
    } catch (const EVDBEngineError& Error) {
      if (Error.ErrorCode() == dataset::EngineErrorNoPassword) throw;
      return String();
    }
  };
  bool JobsRead = false, ItemsRead = false;
  const String JobsVersion = Version(JobDM() ? &JobDM()->tblJob() : nullptr, JobsRead);
  if (!JobsRead || JobsVersion == ExpectedVersionNum) {
    const String ItemsVersion = Version(LibDM() ? &LibDM()->tblItems() : nullptr, ItemsRead);
    if (!ItemsRead || ItemsVersion == ExpectedVersionNum) return;
  }
  if (auto* Messages = platform::ui::UIServices().Messages)
    Messages->ShowMessage(platform::ui::TMessageKind::mkInformation, String(),
                          String(u"The database engine and the database do not have the same version.") + CRLF +
                              u"Engine version is " + ExpectedVersionNum + u"." + CRLF + u"Database VersionNum is " +
                              JobsVersion + u"." + CRLF + u"Program build number is " + GetProgramFileVersion() +
                              u"." + CRLF + CRLF + u"Please contact Vantyx support to resolve this." + CRLF +
                              u"Vantyx will now close.");
  if (TerminateProcess) {
    TerminateProcess();
    return;
  }
  std::fflush(nullptr);
  std::_Exit(1);
}

void TDatabasesDM::TestOpenTable(TVDBTable& Table, const String& DBText, const String& Folder,
                                 bool MustBeWritable) {
  const String TableName = Table.TableName();
  const auto ReadOnly = [&] {
    return platform::Exception(
        u"Fatal Error: The files of the " + DBText + u" database in folder " + Folder +
        u" are set Read-Only. Vantyx requires that they are writeable. Please make all of "
        u"these files writeable, for example with your file manager.");
  };
  // Only a repair can mend a table that needs it, and only the
  // administrator files that cannot be written.
  const auto NeedsRepair = [&](const String& Reason) {
    if (MustBeWritable && TableFilesReadOnly(Folder, TableName)) throw ReadOnly();
    FLockTableFindings.push_back(NeedsRepairLine(TableName, Reason));
  };
  // The test open writes nothing: a table that a plain open would change
  // is not opened.
  if (const String Reason = TableNeedsRepairBeforeOpen(Folder, TableName); !Reason.empty()) {
    NeedsRepair(Reason);
    return;
  }
  try {
    Table.Open();
  } catch (const EVDBEngineError& Error) {
    const Word Code = Error.ErrorCode();
    if (Code == dataset::EngineErrorAccessDenied)
      throw platform::Exception(u"Fatal Error: The " + DBText + u" database in folder " + Folder +
                                u" is currently locked for maintenance. Please consult your system administrator "
                                u"and/or go and have a coffee and come back later.");
    // Without its data file or its password there is nothing a repair
    // could work on.
    const bool DataFileMissing = Code == dataset::EngineErrorFileNotFound &&
                                 !core::OSFileExists(TableFileName(Folder, TableName, DataFileExtension()));
    if (DataFileMissing || Code == dataset::EngineErrorNoPassword)
      throw platform::Exception(u"Fatal Error: The " + DBText + u" database in folder " + Folder +
                                u" cannot be opened." + CRLF + CRLF + u"The error codes are " + DecimalText(Code) +
                                u" and " + DecimalText(Error.OSErrorCode()) + u"." + CRLF + CRLF +
                                u"The database engine error message is:" + CRLF + EngineText(Error));
    // The table is damaged: the check window's repair is its cure.
    NeedsRepair(EngineText(Error));
    return;
  }
  if (MustBeWritable && Table.ReadOnly()) throw ReadOnly();
}

void TDatabasesDM::TestOpenDatabases() {
  FLockTableFindings.clear();
  FtblJobTest->SetReadOnly(false);
  TestOpenTable(*FtblJobTest, JobsDBText, GetJobsDatabaseFolder(), true);
  TestOpenTable(*FtblLibTest, LibraryDBText, GetLibraryDatabaseFolder(), false);
}

void TDatabasesDM::Close() {
  if (!FDoNotAccessDBTables) {
    FtblJobTest->Close();
    FtblLibTest->Close();
  }
  String JobsPassword = GetJobsDBPassword();
  const platform::TWipeOnExit Wipe(JobsPassword);
  if (!JobsPassword.empty()) dataset::GetDefaultSession()->RemovePassword(JobsPassword);
  FdbJobs->Close();
  FdbLibrary->Close();
}

String GUIDToString(const TGUID& Guid) {
  char Text[39];
  std::snprintf(Text, sizeof Text, "{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}", Guid.D1, Guid.D2, Guid.D3,
                Guid.D4[0], Guid.D4[1], Guid.D4[2], Guid.D4[3], Guid.D4[4], Guid.D4[5], Guid.D4[6], Guid.D4[7]);
  return String(Text, Text + 38);
}

}  // namespace vdb::app
