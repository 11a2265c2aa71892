// One of the two databases as the program connects it, for the benchmarks
// of the application's modules: a desktop in a fresh folder (the XDG
// variables point into it), the engine as the databases data module sets
// it, the tables named created empty from the database's definitions and
// encrypted, the password in the database key file, and the database
// component of the data module open on the folder, under the name the
// modules' tables use.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/demo/schema_table_defs.h"
#include "app/units/database_keys.h"
#include "app/units/database_schema.h"
#include "app/units/databases_dm.h"
#include "app/units/global_settings.h"
#include "bench/support/bench_fixtures.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/host_string.h"

namespace vdbbench {

class TBenchProgramDatabase {
 public:
  TBenchProgramDatabase(const std::string& Prefix, vdb::app::TDatabaseKind Kind,
                        std::initializer_list<const char*> Tables)
      : FFolder(Prefix), FKind(Kind) {
    using namespace vdb;
    setenv("HOME", (FFolder / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (FFolder / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (FFolder / "common").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (FFolder / "config").c_str(), 1);
    app::InitSettingsPaths();
    const String Password = platform::AnsiToHost(kPassword);
    app::TDatabaseKeyFile().WritePasswords(Password, Password);
    FLayer = std::make_unique<dataset::TVDBDataSetLayer>();
    dataset::GetEngineInstance()->SetActive(true);
    FDatabases = std::make_unique<app::TDatabasesDM>(nullptr);
    const std::string DatabaseFolder = FFolder / "Database";
    std::filesystem::create_directories(DatabaseFolder);
    dataset::GetDefaultSession()->Open();
    dataset::GetDefaultSession()->AddPassword(Password);
    Database().SetDirectory(platform::PathToHost(DatabaseFolder));
    Database().Open();
    for (const char* Name : Tables) {
      dataset::TVDBTable Table(nullptr);
      Table.SetDatabaseName(Database().DatabaseName());
      Table.SetTableName(platform::AnsiToHost(Name));
      app::demo::CreateTableFromSchema(Table, *app::FindSchemaTable(Kind, Name), kPassword);
    }
  }
  ~TBenchProgramDatabase() {
    Database().Close();
    FDatabases.reset();
    vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
  }
  TBenchProgramDatabase(const TBenchProgramDatabase&) = delete;
  TBenchProgramDatabase& operator=(const TBenchProgramDatabase&) = delete;

  vdb::dataset::TVDBDatabase& Database() {
    return FKind == vdb::app::dkJobs ? FDatabases->dbJobs() : FDatabases->dbLibrary();
  }

 private:
  using String = vdb::platform::String;
  static constexpr char kPassword[] = "Bq7x2Lm";

  TBenchFolder FFolder;
  vdb::app::TDatabaseKind FKind;
  std::unique_ptr<vdb::dataset::TVDBDataSetLayer> FLayer;
  std::unique_ptr<vdb::app::TDatabasesDM> FDatabases;
};

}  // namespace vdbbench
