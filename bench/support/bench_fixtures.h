// What the benchmarks share: the engine they run against, a fresh folder for
// their files, and a plain table for the buffered files they drive.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_table_context.h"
#include "engine/core/vdb_types.h"
#include "engine/dataset/vdb_engine_instance.h"

namespace vdbbench {

// A size a benchmark takes from the environment variable Variable (a
// positive number), else Default: the long runs set it, scripts/bench keeps
// the quick default.
inline vdb::core::Integer SizeFromEnvironment(const char* Variable, vdb::core::Integer Default) {
  const char* text = getenv(Variable);
  const long value = text != nullptr ? strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<vdb::core::Integer>(value) : Default;
}

// The process's engine, initialised with the lock file name the engine uses
// by default; gone with the object.
class TBenchEngine {
 public:
  TBenchEngine() { FInstance.FHandle->Initialize("vdb.lck"); }
  TBenchEngine(const TBenchEngine&) = delete;
  TBenchEngine& operator=(const TBenchEngine&) = delete;

 private:
  vdb::dataset::TVDBEngineInstance FInstance;
};

// The one engine of a benchmark program, made on first use.
inline TBenchEngine& ProcessEngine() {
  static TBenchEngine engine;
  return engine;
}

// A fresh, empty folder /tmp/<Prefix>_XXXXXX, removed with everything in it
// when the object goes away. Created() is false when it could not be made.
class TBenchFolder {
 public:
  explicit TBenchFolder(const std::string& Prefix) {
    const std::string pattern = "/tmp/" + Prefix + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) != nullptr) FPath = name.data();
  }
  ~TBenchFolder() {
    if (FPath.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  bool Created() const { return !FPath.empty(); }
  const std::string& Path() const { return FPath; }
  // Path of Name inside the folder.
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// A table as its buffered files see it: not enciphered, no forced flush or
// strict change detection, never in a transaction; it remembers whether it
// was written to.
class TBenchTableOwner : public vdb::core::TVDBBufferedFileOwner {
 public:
  explicit TBenchTableOwner(vdb::core::AnsiString Name = "bench",
                            vdb::core::AnsiString DatabaseName = "bench")
      : FName(std::move(Name)), FDatabaseName(std::move(DatabaseName)) {}

  const vdb::core::AnsiString& TableName() const override { return FName; }
  vdb::core::AnsiString ProperTableName() const override { return FName; }
  vdb::core::AnsiString ProperDatabaseName() const override { return FDatabaseName; }
  bool Encrypted() const override { return false; }
  void Encrypt(void*, vdb::core::Integer) override {}
  void Decrypt(void*, vdb::core::Integer) override {}
  bool ForceBufferFlush() const override { return false; }
  bool StrictChangeDetection() const override { return false; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool Value) override { FWrittenTo = Value; }
  bool InTransaction() const override { return false; }

  vdb::core::AnsiString FName;
  vdb::core::AnsiString FDatabaseName;
  bool FWrittenTo = false;
};

}  // namespace vdbbench
