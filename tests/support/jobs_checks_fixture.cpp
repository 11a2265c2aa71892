#include "support/jobs_checks_fixture.h"

#include <cctype>
#include <filesystem>
#include <optional>

#include "app/units/check_run.h"
#include "app/units/repair_log.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/host_string.h"
#include "support/file_contents.h"

namespace vdbtest {

namespace fs = std::filesystem;
using vdb::dataset::TVDBTable;
using vdb::platform::String;
using vdb::platform::TVariant;

CheckLine Heading(const std::string& Text) { return {1, vdb::app::lkHeading, Text}; }
CheckLine Finding(const std::string& Text, int Level) { return {Level, vdb::app::lkFinding, Text}; }
CheckLine Repair(const std::string& Text, int Level) { return {Level, vdb::app::lkRepair, Text}; }
CheckLine Warning(const std::string& Text) { return {2, vdb::app::lkWarning, Text}; }
CheckLine Raised(const std::string& Text) { return {2, vdb::app::lkException, Text}; }

std::string CaseName(const std::string& Text) {
  std::string Name;
  for (const char C : Text)
    if (std::isalnum(static_cast<unsigned char>(C))) Name += C;
  return Name;
}

void JobsChecksFixture::TearDown() {
  vdb::cursor::TVDBCursor::NextRecordHook = nullptr;
  CheckRunFixture::TearDown();
}

void JobsChecksFixture::WithTable(const char16_t* Name, const std::function<void(TVDBTable&)>& Change) {
  TVDBTable Table(nullptr);
  Table.SetDatabaseName(ChangedDatabase);
  Table.SetTableName(Name);
  Table.Open();
  Change(Table);
  Table.Close();
}

void JobsChecksFixture::WithRecord(const char16_t* Table, const char16_t* Key, vdb::core::Integer Value,
                                   const std::function<void(TVDBTable&)>& Change) {
  WithTable(Table, [&](TVDBTable& T) {
    if (!T.Locate(Key, TVariant(Value), {})) {
      ADD_FAILURE() << vdb::platform::HostToUtf8(Table) << " has no record " << Value;
      return;
    }
    Change(T);
  });
}

void JobsChecksFixture::Set(const char16_t* Table, const char16_t* Key, vdb::core::Integer Value,
                            const char16_t* Field, const TVariant& To) {
  WithRecord(Table, Key, Value, [&](TVDBTable& T) {
    T.Edit();
    T.FieldByName(Field)->SetAsVariant(To);
    T.Post();
  });
}

void JobsChecksFixture::Append(const char16_t* Table, const TFieldValues& Values) {
  WithTable(Table, [&](TVDBTable& T) {
    T.Append();
    for (const auto& [Field, Value] : Values) T.FieldByName(Field)->SetAsVariant(Value);
    T.Post();
  });
}

vdb::core::Integer JobsChecksFixture::AppendFolder(const char* Name, vdb::core::Integer Parent, bool Root) {
  vdb::core::Integer ID = 0;
  WithTable(u"Folders", [&](TVDBTable& T) {
    T.Append();
    T.FieldByName(u"Name")->SetAsString(vdb::platform::Utf8ToHost(Name));
    T.FieldByName(u"ParentID")->SetAsInteger(Parent);
    if (Root) T.FieldByName(u"IsUserRootFolder")->SetAsBoolean(true);
    T.Post();
    ID = T.FieldByName(u"FolderID")->AsInteger();
  });
  return ID;
}

void JobsChecksFixture::DropFolderNameIndex() {
  TVDBTable Table(nullptr);
  Table.SetDatabaseName(vdb::app::JobsDatabaseName);
  Table.SetTableName(u"Folders");
  Table.DeleteIndex(u"ParentNameIX");
}

void JobsChecksFixture::DeleteByText(const char16_t* Table, const char16_t* Field, const String& Text) {
  WithTable(Table, [&](TVDBTable& T) {
    ASSERT_TRUE(T.Locate(Field, TVariant(Text), {vdb::platform::loCaseInsensitive}));
    T.Delete();
  });
}

std::vector<std::pair<int, int>> JobsChecksFixture::Entries() {
  std::vector<std::pair<int, int>> Result;
  WithTable(u"FolderContents", [&](TVDBTable& T) {
    for (T.First(); !T.Eof(); T.Next())
      Result.emplace_back(T.FieldByName(u"FolderID")->AsInteger(), T.FieldByName(u"JobID")->AsInteger());
  });
  return Result;
}

void JobsChecksFixture::SetEntries(const std::vector<std::pair<int, int>>& Rows) {
  WithTable(u"FolderContents", [&](TVDBTable& T) {
    while (!T.IsEmpty()) T.Delete();
    for (const auto& [Folder, Job] : Rows) {
      T.Append();
      T.FieldByName(u"FolderID")->SetAsInteger(Folder);
      T.FieldByName(u"JobID")->SetAsInteger(Job);
      T.Post();
    }
  });
}

std::vector<std::string> JobsChecksFixture::Records(const char16_t* Table) {
  std::vector<std::string> Result;
  WithTable(Table, [&](TVDBTable& T) {
    for (T.First(); !T.Eof(); T.Next()) {
      std::string Record;
      for (int F = 0; F < T.FieldCount(); ++F)
        Record += (F ? "|" : "") + vdb::platform::HostToUtf8(T.Fields()[F]->AsString());
      Result.push_back(Record);
    }
  });
  return Result;
}

String JobsChecksFixture::TextOf(const char16_t* Table, const char16_t* Key, vdb::core::Integer Value,
                                 const char16_t* Field) {
  String Text;
  WithRecord(Table, Key, Value, [&](TVDBTable& T) { Text = T.FieldByName(Field)->AsString(); });
  return Text;
}

void JobsChecksFixture::DamageEveryCheck() {
  Set(u"Folders", u"FolderID", 3, u"ParentID", TVariant(2));
  Set(u"Jobs", u"JobID", 2, u"Level", TVariant(0));
  std::vector<std::pair<int, int>> Rows = Entries();
  std::erase(Rows, std::pair{7, 3});
  Rows.insert(Rows.begin(), {{99, 1}, {4, 77}});
  SetEntries(Rows);
  for (int Job : {1, 2, 3}) Append(u"JobLocks", {{u"JobID", TVariant(Job)}, {u"UserName", TVariant(u"JSmith")}});
  Append(u"Material", {{u"JobID", TVariant(1)}, {u"ItemID", TVariant(50)}, {u"ResID", TVariant(900)},
                       {u"DisplayOrder", TVariant(1)}, {u"Description", TVariant(u"Sand")}});
  Append(u"Labour", {{u"JobID", TVariant(1)}, {u"ItemID", TVariant(50)}, {u"ResID", TVariant(900)},
                     {u"DisplayOrder", TVariant(1)}, {u"Description", TVariant(u"Sundry Labour")},
                     {u"Rate", TVariant(1.0)}, {u"LibResID", TVariant(0)}});
  Append(u"Items", {{u"JobID", TVariant(60)}, {u"ItemID", TVariant(1)}, {u"DisplayOrder", TVariant(1)},
                    {u"Description", TVariant(u"Strip out")}});
  Append(u"SubJobs", {{u"JobID", TVariant(6)}, {u"UniqueID", TVariant(3)}, {u"DisplayOrder", TVariant(0)},
                      {u"SubJobID", TVariant(2)}, {u"SubJobDescription", TVariant(u"Plot 3")}});
}

FolderFileBytes JobsChecksFixture::CheckFromLogicalStart(vdb::app::TWhatToCheck What, vdb::app::TWhatToDo Do,
                                                        const std::string& Folder) {
  std::optional<FolderFileBytes> AtStart;
  Fakes.Pump.OnProcess = [&] {
    if (!AtStart && !Run->Log().Lines().empty() &&
        vdb::platform::HostToUtf8(Run->Log().Lines().back().Text) == FirstCheckHeading)
      AtStart = FolderFiles(Folder);
  };
  Check(What, Do);
  Fakes.Pump.OnProcess = nullptr;
  EXPECT_TRUE(AtStart) << Dump();
  return AtStart.value_or(FolderFiles(Folder));
}

void JobsChecksFixture::RestoreFolder(const std::string& Folder, const FolderFileBytes& Files) {
  for (const auto& Entry : fs::directory_iterator(Folder))
    if (Entry.is_regular_file() && Entry.path().filename() != "vdb.lck") fs::remove(Entry.path());
  for (const auto& [Name, Bytes] : Files) WriteFileBytes(Folder + "/" + Name, Bytes);
}

std::vector<CheckLine> JobsChecksFixture::CheckLines() const {
  std::vector<CheckLine> Result;
  const std::vector<CheckLine> L = Log();
  for (std::size_t I = IndexOf(FirstCheckHeading) + 1; I < L.size(); ++I)
    if (L[I].Level >= 2 && L[I].Kind >= vdb::app::lkException && L[I].Kind <= vdb::app::lkRepair)
      Result.push_back(L[I]);
  return Result;
}

std::vector<std::string> JobsChecksFixture::HeadingLines() const {
  std::vector<std::string> Result;
  const std::vector<CheckLine> L = Log();
  for (std::size_t I = IndexOf(FirstCheckHeading); I < L.size(); ++I)
    if (L[I].Kind == vdb::app::lkHeading) Result.push_back(L[I].Text);
  return Result;
}

}  // namespace vdbtest
