#include "support/check_run_fixture.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "app/demo/blank_database_zip.h"
#include "app/demo/demo_database.h"
#include "app/units/global_settings.h"
#include "app/units/kept_tables.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "support/file_contents.h"

namespace vdbtest {

namespace fs = std::filesystem;
using namespace vdb::app;
using vdb::platform::HostToUtf8;
using vdb::platform::PathToHost;
using vdb::platform::Utf8ToHost;

std::ostream& operator<<(std::ostream& Out, const CheckLine& L) {
  return Out << "(" << L.Level << "," << L.Kind << ") " << L.Text;
}

FolderFileBytes FolderFiles(const std::string& Folder) {
  FolderFileBytes Result;
  for (const auto& Entry : fs::directory_iterator(Folder))
    if (Entry.is_regular_file() && Entry.path().filename() != "vdb.lck" &&
        Entry.path().extension() != KeepMarkerExtension)
      Result[Entry.path().filename()] = ReadFileBytes(Entry.path());
  return Result;
}

FolderFileBytes Only(const FolderFileBytes& Files, const std::string& Table) {
  FolderFileBytes Result;
  for (const auto& [Name, Bytes] : Files)
    if (Name.rfind(Table + ".", 0) == 0) Result[Name] = Bytes;
  return Result;
}

bool HasBackups(const std::string& Folder) {
  for (const auto& Entry : fs::directory_iterator(Folder)) {
    const std::string Ext = Entry.path().extension();
    if (Ext == ".dbk" || Ext == ".ibk" || Ext == ".bbk") return true;
  }
  return false;
}

CheckRunTemplateFolders::CheckRunTemplateFolders() {
  for (const auto& [Kind, Name] : {std::pair{dkJobs, "jobs"}, std::pair{dkLibrary, "library"}}) {
    MakeFolders(Dir / Name);
    demo::BuildDemoDatabase(Dir / Name + "/", Kind, demo::dsSmall, CheckRunPassword);
    fs::remove(Dir / Name + "/vdb.lck");
    demo::WriteBlankDatabaseZip(Kind, CheckRunPassword, Dir / BlankDatabaseZipName(Kind));
  }
}

const CheckRunTemplateFolders& CheckRunTemplate() {
  static CheckRunTemplateFolders T;
  return T;
}

void CheckRunFixture::SetUp() {
  const CheckRunTemplateFolders& T = CheckRunTemplate();
  Jobs = Desktop.Root() + "/jobs";
  Library = Desktop.Root() + "/library";
  fs::copy(T.Dir / "jobs", Jobs);
  fs::copy(T.Dir / "library", Library);
  WriteTextFile(Desktop.Settings() + "Vanx.INI", "[Settings]\r\nJobsDB=" + Jobs + "\r\nLibDB=" + Library + "\r\n");
  InitSettingsPaths();
  ResolveDatabaseFolders();
  const std::string Zips = HostToUtf8(GetDBZipsFolder());
  MakeFolders(Zips);
  for (TDatabaseKind Kind : {dkJobs, dkLibrary})
    fs::copy_file(T.Dir / BlankDatabaseZipName(Kind), Zips + BlankDatabaseZipName(Kind));
  vdb::dataset::GetDefaultSession()->Open();
  vdb::dataset::GetDefaultSession()->AddPassword(Utf8ToHost(CheckRunPassword));
  for (auto& [Db, Name, Folder] : {std::tuple{&JobsDb, JobsDatabaseName, Jobs},
                                   std::tuple{&LibraryDb, LibraryDatabaseName, Library}}) {
    *Db = std::make_unique<vdb::dataset::TVDBDatabase>(nullptr);
    (*Db)->SetDatabaseName(Name);
    (*Db)->SetDirectory(PathToHost(Folder));
  }
  vdb::platform::TDateTime Date = 0, Time = 0;
  vdb::platform::TryEncodeDate(2026, 12, 17, Date);
  vdb::platform::TryEncodeTime(5, 30, 0, 0, Time);
  OldClock = vdb::platform::SetClock([Date, Time] { return Date + Time; });
  Run = std::make_unique<TCheckRun>(View);
  Run->Startup();
  Run->Activate();
  SoundJobs = FolderFiles(Jobs);
  SoundLibrary = FolderFiles(Library);
}

void CheckRunFixture::TearDown() {
  Run.reset();
  JobsDb.reset();
  LibraryDb.reset();
  vdb::platform::SetClock(OldClock);
  vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
  vdb::core::TVDBTableSwap::RenameHook = nullptr;
  vdb::core::SetOSFaultHook(nullptr);
  InitSettingsPaths();
}

void CheckRunFixture::Check(TWhatToCheck What, TWhatToDo Do, bool Reconstruct) {
  View.Check = What;
  View.Do = Do;
  View.Reconstruct = Reconstruct;
  Fakes.Messages.Answers = {true};
  Run->btnStartStopClick();
}

std::vector<CheckLine> CheckRunFixture::Log() const {
  std::vector<CheckLine> Lines;
  for (const TRepairLogEntry& E : Run->Log().Lines()) Lines.push_back({E.Level(), E.Kind(), HostToUtf8(E.Text)});
  return Lines;
}

bool CheckRunFixture::Logged(const std::string& Text) const {
  const auto L = Log();
  return std::any_of(L.begin(), L.end(), [&](const CheckLine& Line) { return Line.Text == Text; });
}

std::size_t CheckRunFixture::IndexOf(const std::string& Text) const {
  const auto L = Log();
  for (std::size_t I = 0; I < L.size(); ++I)
    if (L[I].Text == Text) return I;
  return L.size();
}

std::string CheckRunFixture::Dump() const {
  std::string Text;
  for (const CheckLine& Line : Log())
    Text += "(" + std::to_string(Line.Level) + "," + std::to_string(Line.Kind) + ") " + Line.Text + "\n";
  return Text;
}

std::string CheckRunFixture::Summary() const {
  for (auto It = Fakes.Messages.Calls.rbegin(); It != Fakes.Messages.Calls.rend(); ++It)
    if (It->Name != u"Confirm") return HostToUtf8(It->Text);
  return "";
}

std::vector<std::string> CheckRunFixture::SavedLogs() const {
  std::vector<std::string> Names;
  const std::string Folder = Desktop.Settings() + "Repair Logs";
  if (fs::is_directory(Folder))
    for (const auto& Entry : fs::directory_iterator(Folder)) Names.push_back(Entry.path().filename());
  return Names;
}

}  // namespace vdbtest
