#include "app/demo/logical_damages.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/demo/demo_session.h"
#include "platform/exception.h"
#include "platform/host_string.h"

namespace vdb::app::demo {

namespace {

using platform::Integer;
using platform::String;
using platform::TVariant;
using TValues = std::vector<std::pair<const char16_t*, TVariant>>;

// The damages of one database, made through table components of its demo
// session.
class TDamager {
 public:
  TDamager(const std::string& Folder, const core::AnsiString& Password) : FSession(Folder, Password) {}

  void With(const std::string& Table, const std::function<void(dataset::TVDBTable&)>& Change) {
    const auto table = FSession.NewTable(Table);
    table->Open();
    Change(*table);
    table->Close();
  }
  // The record of Table whose KeyFields hold Values, moved to.
  static void Find(dataset::TVDBTable& Table, const String& KeyFields, const std::vector<TVariant>& Values) {
    if (!Table.Locate(KeyFields, Values, {}))
      throw platform::Exception(u"The demo table " + Table.TableName() + u" has no record to damage");
  }
  void Set(const std::string& Table, const String& KeyFields, const std::vector<TVariant>& Values,
           const TValues& To) {
    With(Table, [&](dataset::TVDBTable& T) {
      Find(T, KeyFields, Values);
      T.Edit();
      for (const auto& [Field, Value] : To) T.FieldByName(Field)->SetAsVariant(Value);
      T.Post();
    });
  }
  void Delete(const std::string& Table, const String& KeyFields, const std::vector<TVariant>& Values) {
    With(Table, [&](dataset::TVDBTable& T) {
      Find(T, KeyFields, Values);
      T.Delete();
    });
  }
  // The value of the new record's field Result (none: 0).
  Integer Append(const std::string& Table, const TValues& Values, const char16_t* Result = nullptr) {
    Integer ID = 0;
    With(Table, [&](dataset::TVDBTable& T) {
      T.Append();
      for (const auto& [Field, Value] : Values) T.FieldByName(Field)->SetAsVariant(Value);
      T.Post();
      if (Result) ID = T.FieldByName(Result)->AsInteger();
    });
    return ID;
  }

 private:
  TDemoSession FSession;
};

TVariant V(Integer Value) { return TVariant(Value); }
TVariant V(const char16_t* Text) { return TVariant(String(Text)); }

constexpr Integer Missing = 9999;

void DamageFolders(TDamager& Jobs) {
  Jobs.Delete("Folders", u"Name;ParentID", {V(u"SuperUser"), V(0)});
  const Integer Tenders = [&] {
    Integer ID = 0;
    Jobs.With("Folders", [&](dataset::TVDBTable& T) {
      TDamager::Find(T, u"Name", {V(u"Tenders")});
      ID = T.FieldByName(u"FolderID")->AsInteger();
    });
    return ID;
  }();
  Jobs.Set("Folders", u"Name;ParentID", {V(u"AJones"), V(0)}, {{u"ParentID", V(Tenders)}});
  Jobs.Append("Folders", {{u"Name", V(u"Lost")}, {u"ParentID", V(Missing)}});
  const Integer Loop = Jobs.Append("Folders", {{u"Name", V(u"Loop")}, {u"ParentID", V(0)}}, u"FolderID");
  Jobs.Set("Folders", u"FolderID", {V(Loop)}, {{u"ParentID", V(Loop)}});
  Integer Ring[3] = {};
  for (int I = 0; I < 3; ++I) {
    const char16_t* Names[] = {u"Ring C", u"Ring A", u"Ring B"};
    Ring[I] = Jobs.Append("Folders", {{u"Name", V(Names[I])}, {u"ParentID", V(0)}}, u"FolderID");
  }
  const Integer C = Ring[0], A = Ring[1], B = Ring[2];
  Jobs.Set("Folders", u"FolderID", {V(C)}, {{u"ParentID", V(A)}});
  Jobs.Set("Folders", u"FolderID", {V(A)}, {{u"ParentID", V(B)}});
  Jobs.Set("Folders", u"FolderID", {V(B)}, {{u"ParentID", V(A)}});
}

void DamageUsersAndJobs(TDamager& Jobs) {
  Jobs.Delete("Users", u"Name", {V(u"SuperUser")});
  Jobs.Append("Users", {{u"Name", V(u"Trainee")}, {u"Level", V(1)}});
  Jobs.Append("Folders", {{u"Name", V(u"Leaver")}, {u"ParentID", V(0)}, {u"IsUserRootFolder", TVariant(true)}});
  Jobs.Set("Jobs", u"JobID", {V(2)}, {{u"Level", V(0)}});
  Jobs.Append("FolderContents", {{u"FolderID", V(Missing)}, {u"JobID", V(1)}});
  Jobs.Append("FolderContents", {{u"FolderID", V(4)}, {u"JobID", V(Missing)}});
  Jobs.Delete("FolderContents", u"JobID", {V(5)});
  for (const Integer Job : {1, 2}) Jobs.Append("JobLocks", {{u"JobID", V(Job)}, {u"UserName", V(u"JSmith")}});
}

void DamageRecords(TDamager& Jobs) {
  for (const Integer Res : {1, 2})
    Jobs.Append("Material", {{u"JobID", V(1)},
                             {u"ItemID", V(99)},
                             {u"ResID", V(9000 + Res)},
                             {u"DisplayOrder", V(Res)},
                             {u"Description", V(u"Sharp sand")},
                             {u"Quantity", TVariant(1.0)},
                             {u"Rate", TVariant(20.0)},
                             {u"LibResID", V(0)}});
  for (const Integer Item : {1, 2})
    Jobs.Append("Items", {{u"JobID", V(9001)},
                          {u"ItemID", V(Item)},
                          {u"DisplayOrder", V(Item)},
                          {u"Description", V(u"Strip out existing")}});
  Jobs.Append("SubJobs", {{u"JobID", V(9002)},
                          {u"UniqueID", V(1)},
                          {u"DisplayOrder", V(1)},
                          {u"SubJobID", V(1)},
                          {u"SubJobDescription", V(u"Plot 1")}});
  Jobs.With("Labour", [](dataset::TVDBTable& T) {
    TDamager::Find(T, u"JobID;LibResID", {V(2), V(0)});
    T.Edit();
    platform::TField& Rate = *T.FieldByName(u"Rate");
    Rate.SetAsFloat(Rate.AsFloat() + 1.5);
    T.Post();
  });
  Jobs.Set("Items", u"JobID;DisplayOrder", {V(3), V(3)}, {{u"DisplayOrder", V(2)}});
  Jobs.With("Plant", [](dataset::TVDBTable& T) {
    T.SetIndexName(u"DisplayOrderIX");
    T.First();
    if (T.Eof()) throw platform::Exception(u"The demo table Plant has no record to damage");
    const Integer Job = T.FieldByName(u"JobID")->AsInteger();
    const Integer Item = T.FieldByName(u"ItemID")->AsInteger();
    // In display order, lowest first, so that no two rows meet.
    for (Integer Order = 1;; ++Order) {
      if (!T.Locate(u"JobID;ItemID;DisplayOrder", {V(Job), V(Item), V(Order)}, {})) break;
      T.Edit();
      T.FieldByName(u"DisplayOrder")->SetAsInteger(Order - 1);
      T.Post();
    }
  });
  // The master job's entries, highest first.
  Jobs.With("SubJobs", [](dataset::TVDBTable& T) {
    for (const Integer Order : {2, 1}) {
      TDamager::Find(T, u"JobID;DisplayOrder", {V(6), V(Order)});
      T.Edit();
      T.FieldByName(u"DisplayOrder")->SetAsInteger(Order + 1);
      T.Post();
    }
  });
}

void DamageLibrary(TDamager& Library) {
  Library.Delete("Sections", u"SectionID", {V(2)});
  Library.Set("Supplier", u"ResType", {V(u"M")}, {{u"ResType", V(u"m")}});
  // The first item with Item_M rows, given an Item_L row when it has none.
  Integer Item = 0;
  Library.With("Item_M", [&](dataset::TVDBTable& M) {
    M.First();
    if (M.Eof()) throw platform::Exception(u"The demo Library has no item to damage");
    Item = M.FieldByName(u"LibItemID")->AsInteger();
  });
  Library.With("Item_L", [&](dataset::TVDBTable& L) {
    if (L.Locate(u"LibItemID", V(Item), {})) return;
    L.Append();
    L.FieldByName(u"LibItemID")->SetAsInteger(Item);
    L.FieldByName(u"DisplayOrder")->SetAsInteger(1);
    L.FieldByName(u"Description")->SetAsString(u"General labourer");
    L.FieldByName(u"Quantity")->SetAsFloat(1);
    L.FieldByName(u"LibResID")->SetAsInteger(0);
    L.Post();
  });
  Library.Delete("Items", u"LibItemID", {V(Item)});
}

}  // namespace

void MakeLogicalDamages(const std::string& JobsFolder, const core::AnsiString& JobsPassword,
                        const std::string& LibraryFolder, const core::AnsiString& LibraryPassword) {
  {
    TDamager Jobs(JobsFolder, JobsPassword);
    DamageFolders(Jobs);
    DamageUsersAndJobs(Jobs);
    DamageRecords(Jobs);
  }
  TDamager Library(LibraryFolder, LibraryPassword);
  DamageLibrary(Library);
}

}  // namespace vdb::app::demo
