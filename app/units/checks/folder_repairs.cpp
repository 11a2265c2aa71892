#include "app/units/checks/folder_repairs.h"

#include <functional>
#include <memory>

#include "app/units/checks/logical_check.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/exception.h"

namespace vdb::app::checks {

namespace {

constexpr char16_t NotPositioned[] = u"Unable to position table on folder";

// Makes the change (an edit or an append of Table) and posts it. On a
// failure the change is cancelled; a duplicate name under one parent raises
// NameClash instead (when given).
void ChangeFolder(dataset::TVDBTable& Table, const std::function<void()>& Change, const String* NameClash) {
  try {
    Change();
    Table.Post();
  } catch (const std::exception& Error) {
    CancelPendingEdit(Table);
    if (NameClash && IsEngineError(Error, dataset::EngineErrorKeyViolation)) throw platform::Exception(*NameClash);
    throw;
  } catch (...) {
    CancelPendingEdit(Table);
    throw;
  }
}

}  // namespace

void MoveFolder(TCheckContext& Context, dataset::TVDBTable& Folders, Integer FolderID, Integer NewParentID,
                const String& TargetText) {
  const TLevelScope Level(Context);
  if (!Folders.Locate(u"FolderID", platform::TVariant(FolderID), {})) throw platform::Exception(NotPositioned);
  const String Name = RecordText(Folders.FieldByName(u"Name")->AsString());
  const String NameClash = u"Unable to move folder <" + Name + u"> to " + TargetText +
                           u" due to name clash - please rename existing folder at that level";
  ChangeFolder(
      Folders,
      [&] {
        Folders.Edit();
        Folders.FieldByName(u"ParentID")->SetAsInteger(NewParentID);
      },
      &NameClash);
  Context.AddLogLine(Context.CurrentLevel, lkRepair, u"Folder <" + Name + u"> moved to " + TargetText);
}

Integer CreateUserRootFolder(TCheckContext& Context, const String& Name, dataset::TVDBTable* Folders) {
  std::unique_ptr<dataset::TVDBTable> Own;
  if (!Folders) {
    Own = NewCheckTable(Context, u"Folders");
    Own->Open();
    Folders = Own.get();
  }
  const TLevelScope Level(Context);
  const String NameClash = u"Unable to create root folder <" + RecordText(Name) +
                           u"> due to name clash - please rename existing top level folder";
  ChangeFolder(
      *Folders,
      [&] {
        Folders->Append();
        Folders->FieldByName(u"Name")->SetAsString(Name);
        Folders->FieldByName(u"ParentID")->SetAsInteger(0);
        Folders->FieldByName(u"IsUserRootFolder")->SetAsBoolean(true);
      },
      &NameClash);
  const Integer ID = Folders->FieldByName(u"FolderID")->AsInteger();
  if (Context.Lists.FJFolderIDs) Context.Lists.AddFolder(ID, TJFolderData{Name, 0, true, false});
  Context.AddLogLine(Context.CurrentLevel, lkRepair, u"Folder <" + RecordText(Name) + u"> created");
  return ID;
}

void ConvertRootFolder(TCheckContext& Context, const String& Name) {
  const std::unique_ptr<dataset::TVDBTable> Folders = NewCheckTable(Context, u"Folders");
  Folders->Open();
  const TLevelScope Level(Context);
  if (!Folders->Locate(u"ParentID;Name", std::vector<platform::TVariant>{platform::TVariant(Integer{0}), Name},
                       {platform::loCaseInsensitive}))
    throw platform::Exception(NotPositioned);
  ChangeFolder(
      *Folders,
      [&] {
        Folders->Edit();
        Folders->FieldByName(u"IsUserRootFolder")->Clear();
      },
      nullptr);
  Context.AddLogLine(Context.CurrentLevel, lkRepair, u"Folder has been converted to a normal top-level folder");
}

}  // namespace vdb::app::checks
