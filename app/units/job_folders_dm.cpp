#include "app/units/job_folders_dm.h"

#include <exception>

#include "app/units/check_run.h"
#include "app/units/dm_tables.h"
#include "app/units/shorten_text.h"
#include "platform/db_error.h"
#include "platform/field_classes.h"
#include "platform/variant.h"

namespace vdb::app {

namespace {

using dataset::TVDBTable;
using platform::TVariant;

TJobFoldersDM* TheJobFoldersDM = nullptr;

Integer VarToInt(const TVariant& Value) {
  return Value.IsNull() || Value.IsEmpty() ? 0 : Value.AsInteger();
}

// Cancels the table's edit when the scope ends, however it ends.
class TEditRelease {
 public:
  explicit TEditRelease(TVDBTable& Table) : FTable(Table) {}
  ~TEditRelease() {
    try {
      FTable.Cancel();
    } catch (const std::exception&) {
      // The operation's own result is what the caller hears of.
    }
  }
  TEditRelease(const TEditRelease&) = delete;
  TEditRelease& operator=(const TEditRelease&) = delete;

 private:
  TVDBTable& FTable;
};

}  // namespace

TJobFoldersDM::TJobFoldersDM(platform::TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"JobFoldersDM");
  using platform::TAutoIncField;
  using platform::TBooleanField;
  using platform::TIntegerField;
  using platform::TStringField;

  FtblFolders = NewTable(this, u"tblFolders", JobsDatabaseName, u"Folders");
  AddField<TAutoIncField>(this, *FtblFolders, u"tblFoldersFolderID", u"FolderID");
  AddField<TStringField>(this, *FtblFolders, u"tblFoldersName", u"Name", 30, true);
  AddField<TIntegerField>(this, *FtblFolders, u"tblFoldersParentID", u"ParentID", 0, true);
  AddField<TBooleanField>(this, *FtblFolders, u"tblFoldersIsUserRootFolder", u"IsUserRootFolder");
  AddField<TStringField>(this, *FtblFolders, u"tblFoldersAllUsersAccess", u"AllUsersAccess", 4);

  FtblFolderContents = NewTable(this, u"tblFolderContents", JobsDatabaseName, u"FolderContents");
  AddField<TIntegerField>(this, *FtblFolderContents, u"tblFolderContentsFolderID", u"FolderID");
  AddField<TIntegerField>(this, *FtblFolderContents, u"tblFolderContentsJobID", u"JobID");

  FtblJobInfoLookup = NewTable(this, u"tblJobInfoLookup", JobsDatabaseName, u"Jobs");
  FtblJobInfoLookup->SetReadOnly(true);
  AddField<TAutoIncField>(this, *FtblJobInfoLookup, u"tblJobInfoLookupJobID", u"JobID");
  AddField<TBooleanField>(this, *FtblJobInfoLookup, u"tblJobInfoLookupIsMasterJob", u"IsMasterJob");
  AddField<TStringField>(this, *FtblJobInfoLookup, u"tblJobInfoLookupDescription", u"Description", 200, true);

  FtblFolderTree = NewTable(this, u"tblFolderTree", u"Memory", u"FolderTree");
  FtblFolderTree->FieldDefs().Add(u"FolderID", platform::ftInteger, 0, true);
  FtblFolderTree->FieldDefs().Add(u"Path", platform::ftString, 240);
  FtblFolderTree->IndexDefs().Add(u"PrimaryIX", u"FolderID", {platform::ixPrimary, platform::ixUnique});

  if (!TheJobFoldersDM) TheJobFoldersDM = this;
}

TJobFoldersDM::~TJobFoldersDM() {
  if (TheJobFoldersDM == this) TheJobFoldersDM = nullptr;
}

String TJobFoldersDM::AddJobToFolder(Integer JobID, Integer FolderID) {
  OpenOrRefresh(*FtblFolders);
  if (!FtblFolders->Locate(u"FolderID", FolderID, {}))
    return platform::Format(u"folder <%s> has been moved or deleted by another user.",
                            {GetFolderPath(FolderID)});
  try {
    // Holds the folder while the job goes into it.
    FtblFolders->Edit();
  } catch (const std::exception&) {
    return platform::Format(u"folder <%s> is busy. Please try again.", {GetFolderPath(FolderID)});
  }
  const TEditRelease Release(*FtblFolders);
  try {
    OpenOrRefresh(*FtblFolderContents);
    FtblFolderContents->Insert();
    FtblFolderContents->FieldByName(u"JobID")->SetAsInteger(JobID);
    FtblFolderContents->FieldByName(u"FolderID")->SetAsInteger(FolderID);
    FtblFolderContents->Post();
  } catch (const std::exception&) {
    try {
      FtblFolderContents->Cancel();
    } catch (const std::exception&) {
    }
    return u"internal error whilst inserting job into folder.";
  }
  return String();
}

String TJobFoldersDM::GetFolderPath(Integer FolderID) {
  OpenOrRefresh(*FtblFolders);
  String Path;
  for (int Names = 0; Names < MaxFolderPathNames && FolderID != 0; ++Names) {
    const std::vector<TVariant> Values = FtblFolders->LookupValues(u"FolderID", FolderID, u"Name;ParentID");
    if (Values.empty()) break;
    Path = u"\\" + platform::VarToStr(Values[0]) + Path;
    FolderID = VarToInt(Values[1]);
  }
  return Path;
}

Integer TJobFoldersDM::GetJobFolderID(Integer JobID) {
  OpenOrRefresh(*FtblFolderContents);
  return VarToInt(FtblFolderContents->Lookup(u"JobID", JobID, u"FolderID"));
}

String TJobFoldersDM::GetJobDescriptionText(Integer JobID, Integer MaxLength) {
  OpenOrRefresh(*FtblJobInfoLookup);
  const String Description = platform::VarToStr(FtblJobInfoLookup->Lookup(u"JobID", JobID, u"Description"));
  return MaxLength != 0 ? ShortenText(Description, MaxLength) : Description;
}

TJobFoldersDM* JobFoldersDM() {
  return TheJobFoldersDM;
}

}  // namespace vdb::app
