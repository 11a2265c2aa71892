// Adding and dropping the indexes of a table, and the diagnostics of one
// index tree: the automatic primary index on the RecordID, building a new
// index's keys from every record in use, the backup that puts the index file
// back when a build cannot finish, the tree dump and the space statistics.
//
// Adding and dropping run on a table opened exclusively, so no other cursor
// uses its files meanwhile and no lock is taken. A build reads every record
// in physical order (whatever the cursor's range or filters). When the keys
// fit in memory they are sorted and written as a new tree, full pages level
// by level; otherwise each key is added on its own. Either way a record
// whose key a unique index holds already (the first record met keeps it) is
// only noted, and the data-lost handler decides on each of them in physical
// order. Nothing of the data or BLOB file changes while the records are
// read, so a build that stops or fails needs only the index file put back
// from its copy. The noted records are purged once the whole table was
// read, after copies of the data and BLOB files are taken as well. The
// copies lie under the table's restore point, which also puts them back at
// the next open when the process is killed.
#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_page_hold.h"
#include "engine/cursor/vdb_maintenance_scopes.h"
#include "engine/cursor/vdb_sorted_keys.h"
#include "engine/cursor/vdb_table_restore_point.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

constexpr Word DuplicateKey = 9729;
constexpr Word InvalidIndexName = 10022;
constexpr Word InvalidKeySize = 10026;
constexpr Word TableDoesNotExist = 11010;
constexpr Word AccessDenied = 11013;

// Cause of a data-lost event for a record whose key the new index holds.
constexpr Byte LostByKeyViolation = 1;

}  // namespace

// --- Properties ----------------------------------------------------------------------

bool TVDBCursor::GetAutoPrimaryIndex() const { return FTableManager != nullptr && Table().AutoPrimaryIndex(); }

Byte TVDBCursor::IndexCount() const { return FTableManager != nullptr ? Table().IndexCount() : 0; }

void TVDBCursor::SetIndexCount(Byte Value) { Table().SetIndexCount(Value); }

// --- Adding ------------------------------------------------------------------------------

namespace {

// After an index change, on every path: the cursor shows the table without
// a range from the start of the index it was on.
class TShowFromStart {
 public:
  explicit TShowFromStart(TVDBCursor& Cursor) : FCursor(Cursor), FSlot(Cursor.FIndexPos) {}
  ~TShowFromStart() {
    if (FDone) return;
    try {
      Now();
    } catch (...) {
    }
  }
  TShowFromStart(const TShowFromStart&) = delete;
  TShowFromStart& operator=(const TShowFromStart&) = delete;
  // The slot to show instead of the former one.
  void SetSlot(Byte Slot) { FSlot = Slot; }
  void Now() {
    FDone = true;
    FCursor.ClearRange();
    SelectSlot(FCursor, FSlot);
    FCursor.UpdateFiltersInEffect();
    FCursor.RefreshRangeAndFilters();
    FCursor.SetToBegin();
  }

 private:
  TVDBCursor& FCursor;
  Byte FSlot;
  bool FDone = false;
};

// The index build of AddPrimaryIndex and AddSecondaryIndex.
class TIndexBuild {
 public:
  TIndexBuild(TVDBCursor& Cursor, TVDBIndexDefinition& Definition, bool Primary, bool SuppressKeyViolation)
      : FCursor(Cursor),
        FDefinition(Definition),
        FPrimary(Primary),
        FSuppressKeyViolation(SuppressKeyViolation),
        FErrorName(Primary ? AnsiString(PrimaryIndexErrorName) : Definition.IndexName) {}

  void Run() {
    FCursor.CheckTransaction();
    FCursor.CheckExclusive();
    FCursor.CheckNotReadOnly();
    if (!FCursor.IsOpen() || FCursor.TableManager() == nullptr) FCursor.RaiseTableError(TableDoesNotExist);
    SizeKey();

    bool stopped = false;
    {
      TShowFromStart show(FCursor);
      stopped = Build();
      show.Now();
    }
    if (stopped) FCursor.RaiseTableError(DuplicateKey, {.IndexName = FErrorName});
  }

 private:
  // KeySize and KeyFieldCount of the definition; 10026 for a key that is
  // empty or too long for the table's index pages.
  void SizeKey() {
    TVDBTableManager& table = *FCursor.TableManager();
    Integer sum = 0;
    std::size_t count = 0;
    for (; count < MaxIndexKeyFields && FDefinition.KeyFields[count] != 0; ++count) {
      // A field the table lacks adds nothing; the table manager refuses it.
      if (const TVDBFieldDefinition* field = table.GetFieldDefinitionByNumber(FDefinition.KeyFields[count]))
        sum += GetFieldKeySize(*field) + 1;
    }
    if (FPrimary) FDefinition.KeyUnique = true;
    const Integer keySize = sum + (FDefinition.KeyUnique ? 0 : NonUniqueKeySuffixSize);
    if (sum == 0 || !ValidKeySize(keySize, FCursor.IndexPageSize()))
      FCursor.RaiseTableError(InvalidKeySize, {.IndexName = FErrorName});
    FDefinition.KeySize = static_cast<Word>(keySize);
    FDefinition.KeyFieldCount = static_cast<Byte>(count);
  }

  // True when a data-lost handler stopped the build: the table's files are
  // then as they were. Any failure puts them back too and passes on. The
  // files are kept under a restore point: the index file before anything
  // changes, the data and BLOB files before records are purged, so that a
  // process killed at any moment leaves the next open the table as it was
  // before the build; once the build is written and flushed the copies go.
  // The index backup an optimise or alteration left stays as it was.
  bool Build() {
    TVDBTableManager& table = *FCursor.TableManager();
    TVDBTableRestorePoint restorePoint(*FCursor.DatabaseManager(), FCursor.TableName());
    restorePoint.Begin();
    bool stopped = false;
    try {
      table.FlushBuffers(false, false, false, false, false);
      restorePoint.Keep(TVDBTableRestorePoint::IndexKind, *table.IndexFile());
      AddDefinition();
      // The new tree's pages are appended to the file and the free pages
      // are left as they are until the build is written.
      TVDBIndexHeader header;
      table.GetIndexHeader(header);
      table.SetNextFreePageNumber(0);
      stopped = !AddKeys();
      table.SetNextFreePageNumber(header.NextFreePage);
      if (!stopped) {
        PurgeNoted(restorePoint);
        // On disk before the build counts as done.
        table.FlushBuffers(false, true, true, table.HasBlobFields(), false);
        table.FlushOSBuffers();
        restorePoint.Commit(false);
      }
    } catch (...) {
      PutBack(restorePoint, std::current_exception());
      throw;
    }
    if (stopped) {
      PutBack(restorePoint, nullptr);
      return true;
    }
    restorePoint.Finish();
    return false;
  }

  // Puts the table's files back from their copies and drops its buffers.
  // When that cannot be done the copies are the only good state of the
  // table: they stay with the marker, for the next open to put back, and
  // the error of the build (or of the putting back, after a stop) is raised
  // naming them.
  void PutBack(TVDBTableRestorePoint& RestorePoint, const std::exception_ptr& Failure) {
    TVDBTableManager& table = *FCursor.TableManager();
    try {
      RestorePoint.Restore();
    } catch (...) {
      const Word code =
          TVDBEngineManager::ConvertExceptionToCode(Failure ? Failure : std::current_exception());
      try {
        table.FreeBuffers(false, true, true);
      } catch (...) {
      }
      GetEngineManager().RaiseError(
          code, {.DatabaseName = FCursor.GetProperDatabaseName(),
                 .TableName = FCursor.GetProperTableName() + " (not put back; " +
                              RestorePoint.LeftFileNames() + " kept for the next open to put it back)"});
    }
    table.FreeBuffers(false, true, true);
  }

  // The primary index takes slot 0 (the keys of the automatic one go with
  // it); a secondary index the slot after the last.
  void AddDefinition() {
    TVDBTableManager& table = *FCursor.TableManager();
    TSlotRestore restore(FCursor);
    if (FPrimary) {
      SelectSlot(FCursor, PrimaryIndexPos);
      if (FCursor.GetAutoPrimaryIndex() && FCursor.GetRootPageNumber() != 0)
        FCursor.FreeIndexPages(FCursor.GetRootPageNumber());
      table.AddPrimaryIndex(FDefinition);
      FSlot = PrimaryIndexPos;
    } else {
      table.AddSecondaryIndex(FDefinition);
      FSlot = table.IndexCount();
    }
  }

  // Adds the key of every record in use; false when a handler stopped.
  // Keys that fit in memory are collected, sorted and written as a whole
  // tree; otherwise each key is added on its own.
  bool AddKeys() {
    const Integer used = FCursor.PhysicalRecordsUsed();
    if (used <= 0) return true;
    TSlotRestore restore(FCursor);
    SelectSlot(FCursor, FSlot);
    const bool unique = FCursor.KeyUnique();
    const Word keySize = FCursor.KeySize();
    const bool bulk = Int64{used} * (keySize + 16) <= TVDBCursor::IndexBuildMemory;
    std::vector<Byte> keys;
    std::vector<Integer> numbers;
    const Word step = FCursor.ProgressPercent();
    Integer reported = 0;
    std::array<Byte, MaxKeyBufferSize> key{};
    // Every record is read once in physical order: each read from the file
    // takes the following records too, as many as the data file's cache
    // reads ahead.
    struct TReadAhead {
      TVDBCursor& Cursor;
      Integer Former;
      ~TReadAhead() { Cursor.SetReadAheadRecords(Former); }
    } readAhead{FCursor, FCursor.ReadAheadRecords()};
    FCursor.SetReadAheadRecords(
        std::max(FCursor.ReadAheadRecords(), FCursor.TableManager()->DataFile()->ReadAheadBuffers()));
    for (Integer number = 1; number <= used; ++number) {
      {
        FCursor.InternalSetIndexPos(NoIndexPos);
        TRecordHold hold(FCursor, number);
        if (FCursor.IsLiveRecord(hold.Get()->Buffer())) {
          SelectSlot(FCursor, FSlot);
          key.fill(0);
          FCursor.GetKeyValues(hold.Get()->Buffer(), key.data());
          if (TVDBCursor::IndexBuildHook) TVDBCursor::IndexBuildHook(number, false);
          if (bulk) {
            keys.insert(keys.end(), key.begin(), key.begin() + keySize);
            numbers.push_back(number);
          } else if (!unique || !FCursor.KeyExists(key.data())) {
            FCursor.AddKey(key.data(), number);
          } else if (!Violation(number)) {
            return false;
          }
        }
      }
      const Integer percent = static_cast<Integer>(Int64{number} * 100 / used);
      if (percent >= reported + step) {
        reported = percent;
        FCursor.DoProgress(static_cast<Word>(percent));
      }
    }
    SelectSlot(FCursor, FSlot);
    if (bulk && !LoadCollected(keys, numbers, unique, keySize)) return false;
    if (reported != 100) FCursor.DoProgress(100);
    return true;
  }

  // A record whose key the unique index holds already: noted for the purge
  // unless the data-lost handler stops the build (false).
  bool Violation(Integer Number) {
    bool go = true;
    if (!FSuppressKeyViolation && !FStopAsking) FCursor.DoDataLost(LostByKeyViolation, FErrorName, go, FStopAsking);
    if (!go) return false;
    FNoted.push_back(Number);
    return true;
  }

  // Sorts the collected keys (equal keys in physical order) and writes them
  // as the new tree; of equal keys of a unique index the first stays and
  // the others are violations, met in physical order.
  bool LoadCollected(const std::vector<Byte>& Keys, const std::vector<Integer>& Numbers, bool Unique,
                     Word KeySize) {
    const std::size_t count = Numbers.size();
    const auto keyAt = [&](std::size_t I) { return Keys.data() + I * KeySize; };
    const std::vector<std::uint32_t> order = SortedKeyOrder(FCursor, Keys.data(), count, KeySize);
    std::vector<const Byte*> sortedKeys;
    std::vector<Integer> sortedNumbers;
    std::vector<Integer> duplicates;
    sortedKeys.reserve(count);
    sortedNumbers.reserve(count);
    for (const std::uint32_t i : order) {
      if (Unique && !sortedKeys.empty() && FCursor.CompareKeys(sortedKeys.back(), keyAt(i), KeySize) == 0) {
        duplicates.push_back(Numbers[i]);
        continue;
      }
      sortedKeys.push_back(keyAt(i));
      sortedNumbers.push_back(Numbers[i]);
    }
    std::sort(duplicates.begin(), duplicates.end());
    for (const Integer number : duplicates)
      if (!Violation(number)) return false;
    FCursor.LoadSortedKeys(sortedKeys, sortedNumbers);
    return true;
  }

  // Purges the records whose keys the new index could not take, the data
  // and BLOB files kept first as they lie on disk: nothing of them was
  // written since the build began.
  void PurgeNoted(TVDBTableRestorePoint& RestorePoint) {
    if (FNoted.empty()) return;
    TVDBTableManager& table = *FCursor.TableManager();
    RestorePoint.Keep(TVDBTableRestorePoint::DataKind, *table.DataFile());
    if (table.HasBlobFields() && table.BlobFile()->IsOpen())
      RestorePoint.Keep(TVDBTableRestorePoint::BlobKind, *table.BlobFile());
    TSlotRestore restore(FCursor);
    for (const Integer number : FNoted) {
      FCursor.InternalSetIndexPos(NoIndexPos);
      TRecordHold hold(FCursor, number);
      if (TVDBCursor::IndexBuildHook) TVDBCursor::IndexBuildHook(number, true);
      FCursor.PurgeRecord(hold.Get());
    }
  }

  TVDBCursor& FCursor;
  TVDBIndexDefinition& FDefinition;
  bool FPrimary;
  bool FSuppressKeyViolation;
  AnsiString FErrorName;
  Byte FSlot = PrimaryIndexPos;
  bool FStopAsking = false;
  std::vector<Integer> FNoted;
};

}  // namespace

namespace {

// An entry of the tree level being written: the first key at or below it,
// its record or page number, and the keys below it.
struct TLevelEntry {
  const Byte* Key;
  Integer Number;
  Integer Count;
};

// How many entries ahead of the one written a level's load fetches keys.
constexpr std::size_t KeyPrefetchDistance = 16;

}  // namespace

void TVDBCursor::LoadSortedKeys(std::span<const Byte* const> Keys, std::span<const Integer> Numbers) {
  if (GetRootPageNumber() != 0 || Keys.size() != Numbers.size()) RaiseTableError(IndexPageBuffersCorrupt);
  if (Keys.empty()) return;
  const std::size_t keySize = std::max<std::size_t>(KeySize(), 1);
  std::vector<TLevelEntry> level;
  level.reserve(Keys.size());
  for (std::size_t i = 0; i < Keys.size(); ++i) level.push_back({Keys[i], Numbers[i], 1});

  // Writes one level; the result is the level above, one entry a page.
  const auto writeLevel = [&](const std::vector<TLevelEntry>& Entries, bool Leaf) {
    std::vector<TLevelEntry> above;
    TPageHold previous(*this);
    std::size_t next = 0;
    while (next < Entries.size()) {
      const Integer number = AllocateTreePage();
      TPageHold page(*this);
      if (!GetPage(number, page.Page()) || page.Page() == nullptr) RaiseTableError(IndexPageBuffersCorrupt);
      page->SetPageType(Leaf ? ptLeafPage : ptInternalPage);
      page->SetLeftNumber(previous.Page() != nullptr ? previous->Number() : 0);
      page->SetRightNumber(0);
      if (previous.Page() != nullptr) {
        previous->SetRightNumber(number);
        previous->SetIsDirty(true);
      }
      const bool compressed = Leaf && page->KeyCompressionType() != 0;
      const Integer capacity = std::min<Integer>(page->MaximumKeys(), 65535);
      TLevelEntry up{Entries[next].Key, number, 0};
      Integer counter = 0;
      while (next < Entries.size() && counter < capacity) {
        // The keys lie in the order they were collected: the ones a few
        // entries on are fetched into the processor's cache meanwhile.
        if (next + KeyPrefetchDistance < Entries.size()) {
          const Byte* ahead = Entries[next + KeyPrefetchDistance].Key;
          __builtin_prefetch(ahead);
          __builtin_prefetch(ahead + keySize - 1);
        }
        const TLevelEntry& entry = Entries[next];
        page->InsertKey(entry.Key, counter);
        page->SetRecordNumber(counter, entry.Number);
        if (!Leaf) page->SetLowerKeyCount(counter, entry.Count);
        if (compressed) {
          page->UpdateKeyCompression(counter, true, false);
          if (page->PageDataOverflowed() && counter > 1) {
            page->UpdateKeyCompression(counter, false, false);
            page->DeleteKey(counter);
            break;
          }
        }
        up.Count += entry.Count;
        ++next;
      }
      page->SetIsDirty(true);
      above.push_back(up);
      previous.Release();
      std::swap(previous.Page(), page.Page());
    }
    return above;
  };

  bool leaf = true;
  do {
    level = writeLevel(level, leaf);
    leaf = false;
  } while (level.size() > 1);
  TPageHold root(*this);
  if (!GetPage(level.front().Number, root.Page()) || root.Page() == nullptr)
    RaiseTableError(IndexPageBuffersCorrupt);
  root->SetPageType(root->IsLeafPage() ? ptRootLeafPage : ptRootPage);
  root->SetIsDirty(true);
  SetRootPageNumber(level.front().Number);
}

void TVDBCursor::AddPrimaryIndex(TVDBIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                                 bool /*SendProgress*/, bool /*SendDataLost*/) {
  TIndexBuild(*this, NewIndexDefinition, true, SuppressKeyViolation).Run();
}

void TVDBCursor::AddSecondaryIndex(TVDBIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                                   bool /*SendProgress*/, bool /*SendDataLost*/) {
  TIndexBuild(*this, NewIndexDefinition, false, SuppressKeyViolation).Run();
}

// --- Dropping ----------------------------------------------------------------------------

void TVDBCursor::DeleteIndexByPos(Byte CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions) {
  const bool automatic = CurIndexPos == PrimaryIndexPos && GetAutoPrimaryIndex();
  if (!automatic) {
    TSlotRestore restore(*this);
    SelectSlot(*this, CurIndexPos);
    if (GetRootPageNumber() != 0) FreeIndexPages(GetRootPageNumber());
  }
  Table().DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  if (CurIndexPos == PrimaryIndexPos && !automatic && AddPrimaryIfNeeded) {
    TSlotRestore restore(*this);
    SelectSlot(*this, PrimaryIndexPos);
    RebuildPrimaryIndexKeys();
  }
}

namespace {

// The frame of DeleteIndex and DeleteAllIndexes: the checks, Drop, a flush
// and the cursor on the primary index before its first record.
template <class TDrop>
void DropIndexes(TVDBCursor& Cursor, const TDrop& Drop) {
  Cursor.CheckExclusive();
  Cursor.CheckNotReadOnly();
  if (!Cursor.IsOpen() || Cursor.TableManager() == nullptr) Cursor.RaiseTableError(TableDoesNotExist);
  Cursor.ClearRange();
  TShowFromStart show(Cursor);
  show.SetSlot(PrimaryIndexPos);
  Drop();
  Cursor.FlushBuffers(false, false, false, true, false);
  show.Now();
}

}  // namespace

void TVDBCursor::DeleteIndex(const AnsiString& DeleteIndexName) {
  DropIndexes(*this, [&] {
    const AnsiString wanted = TrimAnsi(DeleteIndexName);
    const Byte last = std::min(Table().IndexCount(), MaxSecondaryIndexCount);
    for (Byte slot = 0; slot <= last; ++slot) {
      const TVDBIndexDefinition* definition = Table().GetIndexDefinition(slot);
      if (definition == nullptr || CompareTextAnsi(TrimAnsi(definition->IndexName), wanted) != 0) continue;
      DeleteIndexByPos(slot, true, true);
      return;
    }
    RaiseTableError(InvalidIndexName, {.IndexName = DeleteIndexName});
  });
}

void TVDBCursor::DeleteAllIndexes() {
  DropIndexes(*this, [&] {
    for (Integer slot = std::min(Table().IndexCount(), MaxSecondaryIndexCount); slot >= 0; --slot)
      DeleteIndexByPos(static_cast<Byte>(slot), true, true);
  });
}

// --- Diagnostics -----------------------------------------------------------------------

namespace {

// Visits every page of the tree of the cursor's current index from its root,
// a page before its children (depth first, in entry order). A page number
// outside the pages in use, a cycle or a tree deeper than the cursor allows
// raises 8965.
template <class TVisit>
void WalkTree(TVDBCursor& Cursor, const TVisit& Visit) {
  const Integer root = Cursor.GetRootPageNumber();
  if (root == 0) return;
  std::vector<Integer> path;
  std::vector<Integer> seen;
  const auto walk = [&](const auto& Self, Integer PageNumber) -> void {
    if (PageNumber < 1 || PageNumber > Cursor.PhysicalPagesUsed() || path.size() >= MaxIndexLevels ||
        std::find(seen.begin(), seen.end(), PageNumber) != seen.end())
      Cursor.RaiseTableError(IndexPageBuffersCorrupt);
    seen.push_back(PageNumber);
    std::vector<Integer> children;
    {
      TPageHold page(Cursor);
      if (!Cursor.GetPage(PageNumber, page.Page()) || page.Page() == nullptr)
        Cursor.RaiseTableError(IndexPageBuffersCorrupt);
      Visit(*page.Page(), PageNumber);
      if (page->IsBranchPage()) {
        for (Integer entry = 1; entry <= page->NumberOfKeys(); ++entry)
          children.push_back(page->GetRecordNumber(entry));
      }
    }
    path.push_back(PageNumber);
    for (const Integer child : children) Self(Self, child);
    path.pop_back();
  };
  walk(walk, root);
}

// Runs Body with Slot selected under the table's read lock.
template <class TBody>
void WithSlotReadLocked(TVDBCursor& Cursor, Byte Slot, const TBody& Body) {
  if (!Cursor.IsOpen() || Cursor.TableManager() == nullptr) Cursor.RaiseTableError(TableDoesNotExist);
  Cursor.ReadLockTable();
  struct TUnlock {
    TVDBCursor& Cursor;
    ~TUnlock() {
      try {
        Cursor.ReadUnlockTable();
      } catch (...) {
      }
    }
  } unlock{Cursor};
  TSlotRestore restore(Cursor);
  SelectSlot(Cursor, Slot);
  Body();
}

void AppendEscapedKey(AnsiString& Text, const Byte* Key, Word Length) {
  for (Word i = 0; i < Length; ++i) {
    const Byte b = Key[i];
    if (b == '\\') {
      Text += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      Text += static_cast<char>(b);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      Text += hex;
    }
  }
}

}  // namespace

AnsiString TVDBCursor::DumpIndex(Integer IndexPosToDump, bool AllowEncrypted) {
  if (IndexPosToDump < 0 || IndexPosToDump >= static_cast<Integer>(IndexDefinitionSlots))
    RaiseTableError(IndexPageBuffersCorrupt);
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(TableDoesNotExist);
  // The keys hold the values in the clear.
  if (Encrypted() && !AllowEncrypted) RaiseTableError(AccessDenied);
  static constexpr const char* Headers[] = {"\r\n\r\nRoot Page # ", "\r\n\r\nInternal Page # ",
                                           "\r\n\r\nExternal Page # ", "\r\n\r\nRoot/External Page # "};
  const AnsiString rule(30, '=');
  AnsiString text;
  WithSlotReadLocked(*this, static_cast<Byte>(IndexPosToDump), [&] {
    try {
      WalkTree(*this, [&](const TVDBPage& Page, Integer Number) {
        if (Page.PageType() < std::size(Headers)) text += Headers[Page.PageType()] + std::to_string(Number);
        text += "\r\n" + rule + "\r\nKey Count: " + std::to_string(Page.NumberOfKeys()) +
                "\r\nTotal Page Size: " + std::to_string(Page.CompressedSize()) + "\r\n" + rule + "\r\n";
        for (Integer entry = 1; entry <= Page.NumberOfKeys(); ++entry) {
          AppendEscapedKey(text, Page.GetKey(entry), Page.KeySize());
          text += "\r\n\r\nRow/Page Pointer: " + std::to_string(Page.GetRecordNumber(entry)) + "\r\n\r\n";
        }
      });
    } catch (const std::exception&) {
      // A damaged tree ends the dump where it was met.
    }
  });
  return text;
}

void TVDBCursor::GetIndexSpaceStats(Byte IndexPosToCheck, Integer& InternalCount, Integer& InternalSpace,
                                    Integer& ExternalCount, Integer& ExternalSpace, Integer& KeyCount) {
  InternalCount = InternalSpace = ExternalCount = ExternalSpace = KeyCount = 0;
  WithSlotReadLocked(*this, IndexPosToCheck, [&] {
    WalkTree(*this, [&](const TVDBPage& Page, Integer) {
      const Integer entries = Page.NumberOfKeys();
      if (Page.IsBranchPage()) {
        ++InternalCount;
        InternalSpace += entries * (FKeySize + 8);
        return;
      }
      ++ExternalCount;
      ExternalSpace += FKeyCompressionType != 0 ? Page.CompressedSize() : entries * (FKeySize + 4);
      KeyCount += entries;
    });
  });
}

void TVDBCursor::GetIndexFreeSpaceStats(Byte IndexPosToCheck, Integer& InternalCount, Integer& InternalSpace,
                                        Integer& ExternalCount, Integer& ExternalSpace) {
  InternalCount = InternalSpace = ExternalCount = ExternalSpace = 0;
  WithSlotReadLocked(*this, IndexPosToCheck, [&] {
    const Integer room = IndexPageBufferSize();
    WalkTree(*this, [&](const TVDBPage& Page, Integer) {
      const Integer entries = Page.NumberOfKeys();
      if (Page.IsBranchPage()) {
        ++InternalCount;
        InternalSpace += room - entries * (FKeySize + 8);
        return;
      }
      ++ExternalCount;
      const bool compressed = FKeyCompressionType != 0 && entries > Page.GetMaximumKeys();
      ExternalSpace += room - (compressed ? Integer{Page.CompressedSize()} : entries * (FKeySize + 4));
    });
  });
}

}  // namespace vdb::cursor
