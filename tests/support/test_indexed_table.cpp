// Builds the indexed test tables: records written straight into the data
// file's cache, keys built by the cursor, trees written by the bulk loader,
// everything flushed before the tests run.
#include "support/test_indexed_table.h"

#include <algorithm>

#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdbtest {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

IndexedTestTable::IndexedTestTable(const std::vector<TestField>& Fields, const std::vector<TestIndex>& Secondary,
                                   Integer Records, const RecordFiller& Fill, Integer KeysPerPage, Byte IndexPos,
                                   Integer LocaleID) {
  CreateTestTable(FDatabase.Database(), "Indexed", Fields, Secondary, nullptr, LocaleID);
  FCursor = FDatabase.NewCursor("Indexed");
  FCursor->OpenCursor();
  TVDBTableManager& table = *FCursor->TableManager();
  // The end of the reads before: their read lock goes.
  FCursor->ReadUnlockTable();
  table.WriteLockTable();
  for (Integer n = 1; n <= Records; ++n) {
    TVDBRecord* record = nullptr;
    table.GetRecord(nullptr, n, false, rdNone, record);
    FCursor->InitRecord(record->Buffer());
    Fill(*FCursor, n, record->Buffer());
    record->SetStatus(RecordStatusInUse);
    record->SetID(table.GetNextRecordID());
    record->SetIsDirty(true);
    FRecords.emplace_back(record->Buffer(), record->Buffer() + FCursor->RecordSize());
    table.PutRecord(record);
    table.IncRecordCount();
  }
  FEntries.resize(IndexDefinitionSlots);
  for (Integer slot = 0; slot <= table.IndexCount(); ++slot) {
    FCursor->InternalSetIndexPos(static_cast<Byte>(slot));
    std::vector<IndexTreeEntry> entries;
    for (Integer n = 1; n <= Records; ++n) entries.push_back({KeyOf(n), n});
    std::sort(entries.begin(), entries.end(), [&](const IndexTreeEntry& A, const IndexTreeEntry& B) {
      return FCursor->CompareKeys(A.Key.data(), B.Key.data(), FCursor->KeySize()) < 0;
    });
    BulkLoadIndex(*table.IndexFile(), static_cast<Byte>(slot), entries, KeysPerPage);
    FEntries[static_cast<std::size_t>(slot)] = std::move(entries);
  }
  table.FlushBuffers(false, true, true, false, false);
  table.WriteUnlockTable();
  FCursor->SynchLastUpdateStamps();
  FCursor->InternalSetIndexPos(IndexPos);
  FCursor->ClearRange();
  FCursor->RefreshRangeAndFilters();
  FCursor->SetToBegin();
}

std::vector<Byte> IndexedTestTable::KeyOf(Integer Number) {
  std::vector<Byte> key(std::max<Integer>(FCursor->KeySize(), 1), 0);
  FCursor->GetKeyValues(FRecords.at(static_cast<std::size_t>(Number - 1)).data(), key.data());
  return key;
}

void IndexedTestTable::Reload(Byte IndexPos, const std::vector<IndexTreeEntry>& Entries, Integer KeysPerPage) {
  TVDBTableManager& table = *FCursor->TableManager();
  // The end of the reads before: their read lock goes.
  FCursor->ReadUnlockTable();
  table.WriteLockTable();
  BulkLoadIndex(*table.IndexFile(), IndexPos, Entries, KeysPerPage);
  table.FlushBuffers(false, true, true, false, false);
  table.WriteUnlockTable();
  FCursor->SynchLastUpdateStamps();
  FEntries.at(IndexPos) = Entries;
}

void IndexedTestTable::DamagePage(Integer PageNum, const std::function<void(TVDBPage& Page)>& Change) {
  TVDBTableManager& table = *FCursor->TableManager();
  // The end of the reads before: their read lock goes.
  FCursor->ReadUnlockTable();
  table.WriteLockTable();
  TVDBPage* page = nullptr;
  table.GetPage(nullptr, FCursor->IndexPos(), PageNum, page);
  Change(*page);
  page->SetIsDirty(true);
  table.PutPage(page);
  table.FlushBuffers(false, true, true, false, false);
  table.WriteUnlockTable();
  FCursor->SynchLastUpdateStamps();
}

Integer IndexedTestTable::ChildOf(Integer PageNum, Integer Entry) {
  TVDBTableManager& table = *FCursor->TableManager();
  TVDBPage* page = nullptr;
  table.GetPage(nullptr, FCursor->IndexPos(), PageNum, page);
  const Integer child = page->GetRecordNumber(Entry);
  table.PutPage(page);
  return child;
}

}  // namespace vdbtest
