// The comparison's cache settings, applied to the process's engine.
#include "bench/compare/compare_settings.h"

#include "bench/compare/compare_vdb_engine.h"
#include "engine/core/vdb_engine_manager.h"

namespace vdbcompare {

using vdb::core::GetEngineManager;
using vdb::core::TVDBEngineManager;

const std::vector<TCacheSetting>& CompareCacheSettings() {
  constexpr std::int64_t kMiB = 1024 * 1024;
  static const std::vector<TCacheSetting> settings{
      {"the engine's default caches, SQLite's cache of the same bytes", "defaults", 0, 0, 0, "defaults", false, {}},
      {"32 MiB of cache for each engine (VDB: 16 MiB data, 16 MiB index)", "cache-32mib", 16 * kMiB, 16 * kMiB,
       32 * kMiB, "32mib", false, {}},
      {"32 MiB of cache for each engine, VDB's reads each seeing other users' commits (StrictChangeDetection)",
       "strict-32mib", 16 * kMiB, 16 * kMiB, 32 * kMiB, "strict", true,
       {"lookups", "lookups1", "range", "scan", "day", "amount"}},
  };
  return settings;
}

std::int64_t SqliteCacheBytes(const TCacheSetting& Setting) {
  return Setting.SqliteBytes > 0 ? Setting.SqliteBytes : TVDBCompareEngine::TableCacheBytes();
}

TCacheSettingScope::TCacheSettingScope(const TCacheSetting& Setting) {
  const TVDBEngineManager& engine = GetEngineManager();
  FDataBytes = engine.FMaxDataBufferSize;
  FDataCount = engine.FMaxDataBufferCount;
  FIndexBytes = engine.FMaxIndexBufferSize;
  FIndexCount = engine.FMaxIndexBufferCount;
  if (Setting.VdbDataBytes > 0)
    TVDBCompareEngine::SetTableCaches(Setting.VdbDataBytes, Setting.VdbIndexBytes);
}

TCacheSettingScope::~TCacheSettingScope() {
  TVDBEngineManager& engine = GetEngineManager();
  engine.FMaxDataBufferSize = FDataBytes;
  engine.FMaxDataBufferCount = FDataCount;
  engine.FMaxIndexBufferSize = FIndexBytes;
  engine.FMaxIndexBufferCount = FIndexCount;
}

}  // namespace vdbcompare
