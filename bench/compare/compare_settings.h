// What every program that sets VDB beside SQLite on the comparison's rows
// shares: the seed of the rows, their default count, and the settings the
// engines run at: VDB's default caches with SQLite given the same bytes, 32
// MiB for each engine (VDB's split between a table's data and index
// caches), and the same with VDB's reads each seeing other users' commits
// for the read tasks only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdbcompare {

inline constexpr std::uint64_t CompareSeed = 20;
inline constexpr std::size_t CompareDefaultRows = 1000000;

struct TCacheSetting {
  std::string Title;
  std::string Folder;
  // VDB's caches of one table; 0: the engine's defaults.
  std::int64_t VdbDataBytes;
  std::int64_t VdbIndexBytes;
  // 0: the bytes of VDB's caches.
  std::int64_t SqliteBytes;
  // The setting's word in COMPARE_SETTING.
  std::string Word;
  // VDB's session detects other users' commits on every read.
  bool Strict = false;
  // The words of the tasks the setting runs besides the insert (empty:
  // every task).
  std::vector<std::string> Tasks;
};

// The settings, defaults first; the cache settings are those whose Tasks
// are empty.
const std::vector<TCacheSetting>& CompareCacheSettings();

// The bytes of SQLite's page cache at Setting.
std::int64_t SqliteCacheBytes(const TCacheSetting& Setting);

// VDB's table caches at Setting for the tables opened while the object
// lives; the engine's settings as they were come back when it goes. The
// process's engine must exist.
class TCacheSettingScope {
 public:
  explicit TCacheSettingScope(const TCacheSetting& Setting);
  ~TCacheSettingScope();
  TCacheSettingScope(const TCacheSettingScope&) = delete;
  TCacheSettingScope& operator=(const TCacheSettingScope&) = delete;

 private:
  vdb::core::Integer FDataBytes;
  vdb::core::Integer FDataCount;
  vdb::core::Integer FIndexBytes;
  vdb::core::Integer FIndexCount;
};

}  // namespace vdbcompare
