// The jobs and library data modules: each holds exactly its table
// components with their settings, creating them touches no database, and
// every component opens on the demo databases as set.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo/demo_environment.h"
#include "app/units/check_run.h"
#include "app/units/databases_dm.h"
#include "app/units/global_settings.h"
#include "app/units/job_dm.h"
#include "app/units/lib_dm.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/ui/ui_fakes.h"
#include "support/desktop_folders.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app;
using vdb::dataset::TVDBTable;
using vdb::platform::HostToUtf8;
using vdb::platform::String;
using vdb::platform::TComponent;
namespace fs = std::filesystem;

enum TModule { mJob, mLib };

struct TExpectedTable {
  TModule Module;
  const char16_t* Name;
  const char16_t* TableName;
  const char16_t* IndexName;
  const char16_t* IndexFieldNames;
  bool ReadOnly;
  int Tag;
};

// clang-format off
const TExpectedTable ExpectedTables[] = {
    {mJob, u"tblJob",             u"Jobs",            u"",                    u"",           false, 0},
    {mJob, u"tblItems",           u"Items",           u"DisplayOrderIX",      u"",           false, 0},
    {mJob, u"tblMaterial",        u"Material",        u"DisplayOrderIX",      u"",           false, 0},
    {mJob, u"tblLabour",          u"Labour",          u"DisplayOrderIX",      u"",           false, 0},
    {mJob, u"tblPlant",           u"Plant",           u"DisplayOrderIX",      u"",           false, 0},
    {mJob, u"tblSubCon",          u"SubCon",          u"DisplayOrderIX",      u"",           false, 0},
    {mJob, u"tblSubJobs",         u"SubJobs",         u"DisplayOrderIX",      u"",           false, 0},
    {mJob, u"tblJobStatusValues", u"JobStatusValues", u"DisplayOrderIX",      u"",           false, 0},
    {mLib, u"tblSections",        u"Sections",        u"UniqueNamesIX",       u"",           false, 0},
    {mLib, u"tblMaterial",        u"Material",        u"DescriptionIX",       u"",           false, 0},
    {mLib, u"tblLabour",          u"Labour",          u"DescriptionIX",       u"",           false, 0},
    {mLib, u"tblPlant",           u"Plant",           u"DescriptionIX",       u"",           false, 0},
    {mLib, u"tblSubCon",          u"SubCon",          u"DescriptionIX",       u"",           false, 0},
    {mLib, u"tblMCats",           u"MCats",           u"UniqueNamesIX",       u"",           false, 0},
    {mLib, u"tblLCats",           u"LCats",           u"UniqueNamesIX",       u"",           false, 0},
    {mLib, u"tblPCats",           u"PCats",           u"UniqueNamesIX",       u"",           false, 0},
    {mLib, u"tblSCats",           u"SCats",           u"UniqueNamesIX",       u"",           false, 0},
    {mLib, u"tblMSupplier",       u"Supplier",        u"UniqueNameResTypeIX", u"",           false, 1},
    {mLib, u"tblLSupplier",       u"Supplier",        u"UniqueNameResTypeIX", u"",           false, 2},
    {mLib, u"tblPSupplier",       u"Supplier",        u"UniqueNameResTypeIX", u"",           false, 3},
    {mLib, u"tblSSupplier",       u"Supplier",        u"UniqueNameResTypeIX", u"",           false, 4},
    {mLib, u"tblSupplier",        u"Supplier",        u"UniqueNameResTypeIX", u"",           false, 0},
    {mLib, u"tblItems",           u"Items",           u"UnitIX",              u"",           false, 0},
    {mLib, u"tblItem_M",          u"Item_M",          u"",                    u"",           false, 0},
    {mLib, u"tblItem_L",          u"Item_L",          u"",                    u"",           false, 0},
    {mLib, u"tblItem_P",          u"Item_P",          u"",                    u"",           false, 0},
    {mLib, u"tblItem_S",          u"Item_S",          u"",                    u"",           false, 0},
    {mLib, u"tblItemCats",        u"ItemCats",        u"UniqueNamesIX",       u"",           false, 0},
    {mLib, u"tblCMaterial",       u"Material",        u"",                    u"LibResID",   true,  0},
    {mLib, u"tblCLabour",         u"Labour",          u"",                    u"LibResID",   true,  0},
    {mLib, u"tblCPlant",          u"Plant",           u"",                    u"LibResID",   true,  0},
    {mLib, u"tblCSubCon",         u"SubCon",          u"",                    u"LibResID",   true,  0},
    {mLib, u"tblCSupplier",       u"Supplier",        u"",                    u"SupplierID", true,  0},
    {mLib, u"tblItemsCatChk",     u"Items",           u"",                    u"",           true,  0},
};
// clang-format on

std::string Utf8(const String& Text) { return HostToUtf8(Text); }

// Every path below Root, relative to it.
std::set<std::string> FilesBelow(const std::string& Root) {
  std::set<std::string> Result;
  for (const auto& Entry : fs::recursive_directory_iterator(Root))
    Result.insert(fs::relative(Entry.path(), Root).string());
  return Result;
}

struct TModules {
  TJobDM Job{nullptr};
  TLibDM Lib{nullptr};
  TComponent& Of(TModule Module) { return Module == mJob ? static_cast<TComponent&>(Job) : Lib; }
  const char16_t* DatabaseOf(TModule Module) { return Module == mJob ? JobsDatabaseName : LibraryDatabaseName; }
  // The module's accessor for the component of that name, or null when it
  // has none.
  TVDBTable* Accessor(TModule Module, const std::u16string& Name);
};

TVDBTable* TModules::Accessor(TModule Module, const std::u16string& Name) {
  if (Module == mJob) {
    const std::pair<const char16_t*, TVDBTable& (TJobDM::*)()> JobTables[] = {
        {u"tblJob", &TJobDM::tblJob},           {u"tblItems", &TJobDM::tblItems},
        {u"tblMaterial", &TJobDM::tblMaterial}, {u"tblLabour", &TJobDM::tblLabour},
        {u"tblPlant", &TJobDM::tblPlant},       {u"tblSubCon", &TJobDM::tblSubCon},
        {u"tblSubJobs", &TJobDM::tblSubJobs},   {u"tblJobStatusValues", &TJobDM::tblJobStatusValues}};
    for (const auto& [N, Get] : JobTables)
      if (Name == N) return &(Job.*Get)();
    return nullptr;
  }
  const std::pair<const char16_t*, TVDBTable& (TLibDM::*)()> LibTables[] = {
      {u"tblSections", &TLibDM::tblSections},   {u"tblMaterial", &TLibDM::tblMaterial},
      {u"tblLabour", &TLibDM::tblLabour},       {u"tblPlant", &TLibDM::tblPlant},
      {u"tblSubCon", &TLibDM::tblSubCon},       {u"tblMCats", &TLibDM::tblMCats},
      {u"tblLCats", &TLibDM::tblLCats},         {u"tblPCats", &TLibDM::tblPCats},
      {u"tblSCats", &TLibDM::tblSCats},         {u"tblMSupplier", &TLibDM::tblMSupplier},
      {u"tblLSupplier", &TLibDM::tblLSupplier}, {u"tblPSupplier", &TLibDM::tblPSupplier},
      {u"tblSSupplier", &TLibDM::tblSSupplier}, {u"tblSupplier", &TLibDM::tblSupplier},
      {u"tblItems", &TLibDM::tblItems},         {u"tblItem_M", &TLibDM::tblItem_M},
      {u"tblItem_L", &TLibDM::tblItem_L},       {u"tblItem_P", &TLibDM::tblItem_P},
      {u"tblItem_S", &TLibDM::tblItem_S},       {u"tblItemCats", &TLibDM::tblItemCats},
      {u"tblCMaterial", &TLibDM::tblCMaterial}, {u"tblCLabour", &TLibDM::tblCLabour},
      {u"tblCPlant", &TLibDM::tblCPlant},       {u"tblCSubCon", &TLibDM::tblCSubCon},
      {u"tblCSupplier", &TLibDM::tblCSupplier}, {u"tblItemsCatChk", &TLibDM::tblItemsCatChk}};
  for (const auto& [N, Get] : LibTables)
    if (Name == N) return &(Lib.*Get)();
  return nullptr;
}

// Created with no database folder resolved and both databases pointing at
// empty folders, each module holds exactly the listed tables, in order,
// with their settings, all closed; no database connects and no file
// appears anywhere.
TEST(DMShellsTest, HoldExactlyTheirTablesAndTouchNoDatabase) {
  vdbtest::DesktopFolders Desktop;
  InitSettingsPaths();
  vdbtest::TempDir JobsFolder("vdb_jobs"), LibraryFolder("vdb_library");
  auto* Session = vdb::dataset::GetDefaultSession();
  vdb::dataset::TVDBDatabase Jobs(nullptr), Library(nullptr);
  Jobs.SetDatabaseName(JobsDatabaseName);
  Jobs.SetDirectory(vdb::platform::Utf8ToHost(JobsFolder.Path()));
  Library.SetDatabaseName(LibraryDatabaseName);
  Library.SetDirectory(vdb::platform::Utf8ToHost(LibraryFolder.Path()));
  const auto DesktopBefore = FilesBelow(Desktop.Root());
  const int DatabasesBefore = Session->DatabaseCount();

  auto Modules = std::make_unique<TModules>();
  EXPECT_EQ(JobDM(), &Modules->Job);
  EXPECT_EQ(LibDM(), &Modules->Lib);
  for (TModule Module : {mJob, mLib}) {
    TComponent& Owner = Modules->Of(Module);
    std::vector<const TExpectedTable*> Expected;
    for (const auto& Row : ExpectedTables)
      if (Row.Module == Module) Expected.push_back(&Row);
    ASSERT_EQ(Owner.ComponentCount(), static_cast<int>(Expected.size())) << Utf8(Owner.Name());
    for (int i = 0; i < Owner.ComponentCount(); ++i) {
      const TExpectedTable& Row = *Expected[i];
      SCOPED_TRACE(Utf8(Owner.Name()) + "." + Utf8(Row.Name));
      auto* Table = dynamic_cast<TVDBTable*>(Owner.Components(i));
      ASSERT_NE(Table, nullptr);
      EXPECT_EQ(Utf8(Table->Name()), Utf8(Row.Name));
      EXPECT_EQ(Modules->Accessor(Module, Row.Name), Table);
      EXPECT_EQ(Utf8(Table->DatabaseName()), Utf8(Modules->DatabaseOf(Module)));
      EXPECT_EQ(Utf8(Table->TableName()), Utf8(Row.TableName));
      EXPECT_EQ(Utf8(Table->IndexName()), Utf8(Row.IndexName));
      EXPECT_EQ(Utf8(Table->IndexFieldNames()), Utf8(Row.IndexFieldNames));
      EXPECT_EQ(Table->ReadOnly(), Row.ReadOnly);
      EXPECT_EQ(Table->Tag(), Row.Tag);
      EXPECT_FALSE(Table->Exclusive());
      EXPECT_FALSE(Table->Active());
      EXPECT_EQ(Table->FieldCount(), 0);
    }
  }
  EXPECT_FALSE(Jobs.Connected());
  EXPECT_FALSE(Library.Connected());
  EXPECT_EQ(Session->DatabaseCount(), DatabasesBefore);
  Modules.reset();
  EXPECT_EQ(JobDM(), nullptr);
  EXPECT_EQ(LibDM(), nullptr);
  EXPECT_TRUE(FilesBelow(JobsFolder.Path()).empty());
  EXPECT_TRUE(FilesBelow(LibraryFolder.Path()).empty());
  EXPECT_EQ(FilesBelow(Desktop.Root()), DesktopBefore);
}

// The first module of each kind is the process's one until it goes; a
// second one alongside never takes its place.
TEST(DMShellsTest, TheFirstModuleIsTheProcesssOne) {
  auto FirstJob = std::make_unique<TJobDM>(nullptr);
  auto FirstLib = std::make_unique<TLibDM>(nullptr);
  {
    TJobDM SecondJob(nullptr);
    TLibDM SecondLib(nullptr);
    EXPECT_EQ(JobDM(), FirstJob.get());
    EXPECT_EQ(LibDM(), FirstLib.get());
  }
  EXPECT_EQ(JobDM(), FirstJob.get());
  EXPECT_EQ(LibDM(), FirstLib.get());
  FirstJob.reset();
  FirstLib.reset();
  EXPECT_EQ(JobDM(), nullptr);
  EXPECT_EQ(LibDM(), nullptr);
}

// On the demo databases, connected by the databases data module, every
// table of both modules opens as set (its table, its index, its read-only
// flag) and closes again.
TEST(DMShellsTest, EveryTableOpensOnTheDemoDatabases) {
  vdbtest::DesktopFolders Desktop;
  vdb::platform::ui::TFakeUIServices Fakes;
  std::ostringstream Out, Err;
  ASSERT_EQ(demo::SetUpDemoEnvironment(demo::TDemoOptions(), Out, Err), 0) << Err.str();
  TModules Modules;
  InitSettingsPaths();
  ResolveDatabaseFolders();
  TDatabasesDM Databases(nullptr);
  Databases.ProgramFileName = [] { return String(u"vanx_dbrepair5"); };
  Databases.Open(false, false);
  for (const auto& Row : ExpectedTables) {
    SCOPED_TRACE((Row.Module == mJob ? "JobDM." : "LibDM.") + Utf8(Row.Name));
    TVDBTable* Table = Modules.Accessor(Row.Module, Row.Name);
    ASSERT_NE(Table, nullptr);
    try {
      Table->Open();
    } catch (const std::exception& Error) {
      ADD_FAILURE() << Error.what();
      continue;
    }
    EXPECT_TRUE(Table->Active());
    EXPECT_GT(Table->FieldCount(), 0);
    EXPECT_EQ(Table->ReadOnly(), Row.ReadOnly);
    EXPECT_EQ(Table->CanModify(), !Row.ReadOnly);
    EXPECT_EQ(Utf8(Table->IndexName()), Utf8(Row.IndexName));
    EXPECT_EQ(Utf8(Table->IndexFieldNames()), Utf8(Row.IndexFieldNames));
    Table->Close();
    EXPECT_FALSE(Table->Active());
  }
  Databases.Close();
  vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
  InitSettingsPaths();
}

}  // namespace
