// Optimising a table (rewriting it in the order of one of its indexes,
// without deleted records, and putting the copy in its place) and copying
// what a cursor shows into a new table.
//
// Both build the new table with CreateTable from the source's properties
// and definitions and write every record through AppendRecord (optimise's
// records without BLOB values in batches through AppendCopyRecords), so
// that the copy's counters and free-record chain are those of any table.
// The records go in without their keys, one after the other, and each
// index tree is written whole from its sorted keys once every record is
// in (the copy's keys in the order of the records when they do not fit the
// engine's IndexBuildMemory). Optimise gathers the records in its index's order in
// sequential passes over the data file (GatherRecords) instead of reading
// them along the index one at a time. The
// optimised copy is built in a temporary database and then handed to the
// table swap (vdb_table_swap.h), which stages it in the table's own folder
// and swaps it in so that no failure or kill leaves the table without its
// records. Before that the records copied are compared, number by number,
// with the live records of the data file: an index that leads to a record
// twice, or to none of some live record, is damaged, and the table stays as
// it was. What a status byte says of its record is the record format's rule
// (core::RecordStateOf): a damaged status stops the optimise or the copy
// before the record is written anywhere.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/vdb_bitmap.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_field_copy.h"
#include "engine/cursor/vdb_maintenance_scopes.h"
#include "engine/core/vdb_table_swap.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

constexpr Word IndexDamaged = 8965;
constexpr Word TableDoesNotExist = 11010;
constexpr std::array<Word, 2> PseudoFieldNumbers = {RecordIDFieldNum, RecordHashFieldNum};
// A gathering pass after the first that takes fewer than one record in
// this many of the data file reads its records one at a time instead of
// with the records that follow them.
constexpr Int64 SparsePassRatio = 16;
// The cache of each of the copy's data and index files: the copy is
// written from its first record and page to its last and not read back
// meanwhile, so that a larger cache only recycles colder buffers.
constexpr Integer CopyCacheBytes = 256 * 1024;
// The cache of each of the source's data and index files: each gathering
// pass reads the data file from its first record to its last (a read
// takes 256 KiB at most), the ranks come from one walk along the index's
// leaves, and nothing is read again but the few records of a later pass.
constexpr Integer SourceCacheBytes = 1024 * 1024;

// The definitions of a new table: 1024 field slots and 32 index slots.
struct TCopyDefinitions {
  std::vector<TVDBFieldDefinition> Fields = std::vector<TVDBFieldDefinition>(MaxFieldDefinitions);
  Word FieldCount = 0;
  std::vector<TVDBIndexDefinition> Indexes = std::vector<TVDBIndexDefinition>(IndexDefinitionSlots);
  Byte IndexCount = 0;
};

// The table's own definitions as it reads them. A stored definition may hold
// bytes that nothing reads and that a new table's definitions may not hold:
// a compression level on a field that is no BLOB field, key fields after the
// end of an index's list (its first 0). The copy leaves them out, so that a
// table the open and the verification take optimises.
TVDBFieldDefinition AsTheTableReadsIt(const TVDBFieldDefinition& Field) {
  TVDBFieldDefinition read = Field;
  if (read.DataType != dtBlob) read.Compression = 0;
  return read;
}

TVDBIndexDefinition AsTheTableReadsIt(const TVDBIndexDefinition& Index) {
  TVDBIndexDefinition read = Index;
  std::fill(std::find(read.KeyFields.begin(), read.KeyFields.end(), Word{0}), read.KeyFields.end(), Word{0});
  return read;
}

// Creates Copy's table (Copy closed and exclusive) with the definitions and
// Source's properties, replacing a table of that name.
void CreateCopy(TVDBCursor& Source, TVDBCursor& Copy, TCopyDefinitions& Definitions, bool LeaveOpen) {
  Source.ReadTextIndexParams();
  Copy.CreateTable(Source.LocaleID(), Source.UserMajorVersion(), Source.UserMinorVersion(), Source.Encrypted(),
                   Source.Password(), Source.Description(), Source.IndexPageSize(), Source.BlobBlockSize(),
                   Source.LastAutoIncID(), Source.FTextStopWords.get(), Source.FTextSpaceChars,
                   Source.FTextIncludeChars, true, Definitions.FieldCount,
                   std::span(Definitions.Fields).first(std::max<Word>(Definitions.FieldCount, 1)),
                   Definitions.IndexCount, Definitions.Indexes, LeaveOpen);
}

// Copies the fields of the source record into the copy's buffer: nulls as
// nulls, every other value as the source holds it.
void CopyFields(TFieldCopier& Copier, Byte* SourceRecord, TVDBCursor& Copy, Byte* CopyRecord,
                const std::vector<TFieldMove>& Map) {
  for (const TFieldMove& field : Map) {
    bool blank = true;
    TVDBCursor::ReadFieldValue(*field.Old, SourceRecord, nullptr, blank);
    if (blank)
      Copy.PutField(field.New->FieldNum, CopyRecord, nullptr);
    else
      Copier.CopyValue(field, SourceRecord, CopyRecord);
  }
}

// Calls Visit (number, record) for every record of the open table's data
// file that Wanted (number) asks for, in physical order; 8962 for a record
// the cache keeps refusing. With ReadAhead each read from the file takes
// the following records too, as many as the data file's cache reads ahead;
// without, a read takes the one record (records wanted far apart).
template <class TWanted, class TVisit>
void ForEachStoredRecord(TVDBCursor& Cursor, const TWanted& Wanted, const TVisit& Visit, bool ReadAhead = true) {
  TVDBCursor::ReadCheckScope check(Cursor);
  struct TReadAhead {
    TVDBCursor& Cursor;
    Integer Former;
    ~TReadAhead() { Cursor.SetReadAheadRecords(Former); }
  } readAhead{Cursor, Cursor.ReadAheadRecords()};
  Cursor.SetReadAheadRecords(
      ReadAhead ? std::max(Cursor.ReadAheadRecords(), Cursor.TableManager()->DataFile()->ReadAheadBuffers()) : 1);
  const Integer used = Cursor.PhysicalRecordsUsed();
  for (Integer number = 1; number <= used; ++number) {
    if (!Wanted(number)) continue;
    TRecordHold hold(Cursor, number);
    Visit(number, *hold);
  }
}

template <class TVisit>
void ForEachStoredRecord(TVDBCursor& Cursor, const TVisit& Visit) {
  ForEachStoredRecord(Cursor, [](Integer) { return true; }, Visit);
}

// Appends every live record that Source shows, in its order, to Copy, and
// each physical record once: the order leading to a record again, or to a
// number the data file does not hold, is 8965 (the index is damaged); a
// damaged status byte is 8962. Either stops before the record is appended.
// Copied receives the numbers of the records appended. KeepHash takes the
// source's record hash instead of a new one.
Integer CopyRecords(TVDBCursor& Source, TVDBCursor& Copy, const std::vector<TFieldMove>& Map, bool KeepHash,
                    TCopyProgress& Progress, TVDBBitmap& Copied) {
  TFieldCopier copier(Source, Copy, Map);
  std::vector<Byte> record(Source.RecordSize(), 0);
  std::vector<Byte> copy(Copy.RecordSize(), 0);
  Integer copied = 0;
  Integer visited = 0;
  Copied.SetBitCount(std::max(Source.PhysicalRecordsUsed(), 0));
  Copied.ClearBits();
  // Where the order follows the records' physical order (a table optimised
  // before, an index of ascending values), each read from the file takes the
  // following records too, as many as the data file's cache reads ahead;
  // elsewhere a read takes the one record.
  struct TReadAhead {
    TVDBCursor& Cursor;
    Integer Former;
    ~TReadAhead() { Cursor.SetReadAheadRecords(Former); }
  } readAhead{Source, Source.ReadAheadRecords()};
  const Integer ahead = std::max(Source.ReadAheadRecords(), Source.TableManager()->DataFile()->ReadAheadBuffers());
  Integer previous = -1;
  Source.SetToBegin();
  while (Source.GetNextRecord(record.data()) == ReadOK) {
    ++visited;
    const Integer read = Source.CurrentRecord()->Number();
    Source.SetReadAheadRecords(read != 0 && read == previous + 1 ? ahead : readAhead.Former);
    previous = read;
    if (Source.IsLiveRecord(record.data())) {
      // A record that could not be read comes as an empty buffer numbered 0.
      const Integer number = Source.CurrentRecord()->Number();
      if (number < 1 || number > Copied.BitCount() || Copied.BitSet(number)) Source.RaiseTableError(IndexDamaged);
      Copied.SetBit(number);
      struct TFreeBlobs {
        TVDBCursor& Cursor;
        ~TFreeBlobs() {
          try {
            Cursor.FreeAllBlobs(false);
          } catch (...) {
          }
        }
      } freeSource{Source}, freeCopy{Copy};
      Copy.InitRecord(copy.data());
      CopyFields(copier, record.data(), Copy, copy.data(), Map);
      TVDBCursor::PutRecordID(TVDBCursor::GetRecordID(record.data()), copy.data());
      if (KeepHash) TVDBCursor::PutRecordHash(TVDBCursor::GetRecordHash(record.data()), copy.data());
      Copy.AppendRecord(copy.data(), false, !KeepHash, true, true, false);
      ++copied;
    }
    Progress.Visited(visited);
  }
  return copied;
}

// Appends every live record of the open table Source to Copy in the order
// of Source's current index, gathering the records in passes over the data
// file in physical order (each read takes the following records too) rather
// than reading them in the index's order one at a time. The index's record
// numbers are read first, each taking the rank of its place in the order;
// each pass then takes the records whose ranks fall in the next window of
// GatherMemory bytes of records and appends them in rank order. The first
// pass finds the live records: a damaged status byte is 8962 there, before
// any record is appended; an index that leads to a live record twice or to
// a number the data file does not hold, or that misses a live record, is
// 8965 once that pass is done. A key that leads to a record not live is
// passed over, as a read of the index passes it over.
Integer GatherRecords(TVDBCursor& Source, TVDBCursor& Copy, const std::vector<TFieldMove>& Map, Int64 GatherMemory,
                      TCopyProgress& Progress) {
  constexpr Integer Unranked = -1;
  constexpr Integer Twice = -2;
  const Integer used = std::max(Source.PhysicalRecordsUsed(), 0);
  std::vector<Integer> rankOf(static_cast<std::size_t>(used) + 1, Unranked);
  Integer ranks = 0;
  bool beyondFile = false;
  {
    const auto take = [&](Integer Number) {
      if (Number > used) {
        beyondFile = true;
      } else if (Number >= 1) {
        Integer& rank = rankOf[static_cast<std::size_t>(Number)];
        rank = rank == Unranked ? ranks : Twice;
        ++ranks;
      }
    };
    // A leaf at a time: its keys from the current one on, then a move past
    // them to the next leaf.
    TVDBCursor::ReadCheckScope check(Source);
    Source.SetToFirstKey();
    while (!Source.IsEOF()) {
      const TVDBPage* page = Source.CurrentPage();
      const Integer entry = Source.CurrentKeyEntry();
      const Integer keys = page != nullptr ? page->NumberOfKeys() : 0;
      if (entry < 1 || entry > keys) {
        take(Source.GetPhysicalRecordNumber());
        Source.MoveBy(1);
        continue;
      }
      for (Integer k = entry; k <= keys; ++k) take(page->GetRecordNumber(k));
      Source.MoveBy(keys - entry + 1);
    }
  }

  TFieldCopier copier(Source, Copy, Map);
  const std::size_t size = static_cast<std::size_t>(Source.RecordSize());
  const std::size_t physical = static_cast<std::size_t>(Source.PhysicalRecordSize());
  const Integer window = static_cast<Integer>(
      std::clamp<Int64>(GatherMemory / static_cast<Int64>(std::max<std::size_t>(size, 1)), 1, std::max(ranks, 1)));
  // Only the places of records read are used: the memory is not cleared.
  const std::unique_ptr<Byte[]> records(new Byte[static_cast<std::size_t>(window) * size]);
  std::vector<bool> held(static_cast<std::size_t>(window), false);
  std::vector<Byte> copy(Copy.RecordSize(), 0);
  const bool blobs = Source.BlobFieldCount() > 0;
  TVDBBitmap live;
  live.SetBitCount(used);
  live.ClearBits();
  Integer copied = 0;
  // Without BLOB values the records go to the copy in batches.
  constexpr std::size_t BatchRecords = 256;
  const std::size_t copySize = static_cast<std::size_t>(Copy.RecordSize());
  std::vector<Byte> batch(blobs ? 0 : BatchRecords * copySize, 0);
  std::vector<Byte*> batched;
  batched.reserve(BatchRecords);
  const auto appendBatch = [&] {
    Copy.AppendCopyRecords(batched.data(), batched.size(), true);
    copied += static_cast<Integer>(batched.size());
    batched.clear();
  };
  for (Integer first = 0; first < ranks || first == 0; first += window) {
    const Integer last = std::min(first + window, ranks);
    std::fill(held.begin(), held.end(), false);
    const auto inWindow = [&](Integer Number) {
      const Integer rank = rankOf[static_cast<std::size_t>(Number)];
      return rank >= first && rank < last;
    };
    // The first pass reads every record to find the live ones; a later one
    // reads the live records of its window, one at a time when they are
    // few among the records of the file.
    const auto wanted = [&](Integer Number) { return first == 0 || (live.BitSet(Number) && inWindow(Number)); };
    const bool sparse = first > 0 && Int64{last - first} * SparsePassRatio < Int64{used};
    ForEachStoredRecord(Source, wanted, [&](Integer Number, const TVDBRecord& Record) {
      if (first == 0) {
        if (!Source.IsLiveRecord(Record.Buffer())) return;
        live.SetBit(Number);
      }
      if (!inWindow(Number)) return;
      const Integer rank = rankOf[static_cast<std::size_t>(Number)];
      std::copy_n(Record.Buffer(), physical, records.get() + static_cast<std::size_t>(rank - first) * size);
      held[static_cast<std::size_t>(rank - first)] = true;
    }, !sparse);
    if (first == 0) {
      const bool missed = [&] {
        for (Integer number = 1; number <= used; ++number)
          if (live.BitSet(number) && rankOf[static_cast<std::size_t>(number)] < 0) return true;
        return false;
      }();
      if (beyondFile || missed) Source.RaiseTableError(IndexDamaged);
    }
    for (Integer rank = first; rank < last; ++rank) {
      Progress.Visited(rank + 1);
      if (!held[static_cast<std::size_t>(rank - first)]) continue;
      Byte* record = records.get() + static_cast<std::size_t>(rank - first) * size;
      if (!blobs) {
        Byte* target = batch.data() + batched.size() * copySize;
        if (!copier.CopyStoredFields(record, target)) {
          Copy.InitRecord(target);
          CopyFields(copier, record, Copy, target, Map);
        }
        TVDBCursor::PutRecordID(TVDBCursor::GetRecordID(record), target);
        batched.push_back(target);
        if (batched.size() == BatchRecords) appendBatch();
        continue;
      }
      struct TFreeBlobs {
        TVDBCursor& Cursor;
        bool Blobs;
        ~TFreeBlobs() {
          try {
            if (Blobs) Cursor.FreeAllBlobs(false);
          } catch (...) {
          }
        }
      } freeSource{Source, blobs}, freeCopy{Copy, blobs};
      Copy.InitRecord(copy.data());
      CopyFields(copier, record, Copy, copy.data(), Map);
      TVDBCursor::PutRecordID(TVDBCursor::GetRecordID(record), copy.data());
      Copy.AppendRecord(copy.data(), false, true, true, true, false);
      ++copied;
    }
    // The last records of the window go in before the next pass.
    if (!batched.empty()) appendBatch();
    if (ranks == 0) break;
  }
  return copied;
}

// The definitions of a copy of what Source shows: every field not marked
// hidden, in order and numbered anew (computed fields become stored ones),
// and with CopyIndexes every index whose key fields were all kept, its key
// fields renumbered. Map pairs each kept field with its new definition;
// SameLayout tells whether the copy stores the same fields in the same
// places.
void DefinitionsOfCopy(TVDBCursor& Source, bool CopyIndexes, TCopyDefinitions& Definitions,
                       std::vector<TFieldMove>& Map, bool& SameLayout) {
  // The fields the copy keeps, numbered anew; computed fields are stored.
  std::unordered_map<Word, Word> keptPhysical;
  SameLayout = Source.FieldCount() == Source.PhysicalFieldCount();
  for (Word position = 1; position <= Source.FieldCount(); ++position) {
    const TVDBFieldDefinition& field = *Source.GetFieldDefinitionByPos(position);
    if (field.Hidden) {
      SameLayout = false;
      continue;
    }
    TVDBFieldDefinition& kept = Definitions.Fields.at(Definitions.FieldCount);
    kept = field;
    kept.FieldNum = ++Definitions.FieldCount;
    kept.ExpressionField = false;
    kept.ExpressionTokens = nullptr;
    if (field.ExpressionField) {
      SameLayout = false;
    } else {
      keptPhysical.emplace(field.FieldNum, kept.FieldNum);
      if (field.FieldNum != position) SameLayout = false;
    }
    Map.push_back({position, &field, &kept});
  }
  // An index comes along when every field of its key was kept: its key
  // fields take the kept fields' new numbers. The primary index stays in
  // slot 0; without it the copy gets the automatic one.
  const auto renumbered = [&](const TVDBIndexDefinition& Index, TVDBIndexDefinition& Result) {
    Result = Index;
    for (std::size_t k = 0; k < MaxIndexKeyFields; ++k) {
      const Word field = Index.KeyFields[k];
      if (field == 0 || std::find(PseudoFieldNumbers.begin(), PseudoFieldNumbers.end(), field) !=
                            PseudoFieldNumbers.end())
        continue;
      const TVDBFieldDefinition* physical = Source.TableManager()->GetFieldDefinitionByPos(field);
      const auto it = physical != nullptr ? keptPhysical.find(physical->FieldNum) : keptPhysical.end();
      if (it == keptPhysical.end()) return false;
      Result.KeyFields[k] = it->second;
    }
    return true;
  };
  if (CopyIndexes) {
    const Byte count = std::min(Source.TableManager()->IndexCount(), MaxSecondaryIndexCount);
    for (Byte slot = 0; slot <= count; ++slot) {
      const TVDBIndexDefinition* index = Source.TableManager()->GetIndexDefinition(slot);
      if (index == nullptr) continue;
      TVDBIndexDefinition taken;
      if (!renumbered(*index, taken)) continue;
      if (slot == 0) {
        Definitions.Indexes[0] = taken;
      } else {
        Definitions.Indexes.at(++Definitions.IndexCount) = taken;
      }
    }
    if (const TVDBIndexDefinition* text = Source.TableManager()->GetIndexDefinition(TextIndexPos)) {
      TVDBIndexDefinition taken;
      if (renumbered(*text, taken)) Definitions.Indexes[TextIndexPos] = taken;
    }
  }
}

}  // namespace

// --- Records in use ---------------------------------------------------------------------

Integer TVDBCursor::CountRecordsInUse() {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(TableDoesNotExist);
  Integer inUse = 0;
  ForEachStoredRecord(*this, [&](Integer, const TVDBRecord& Record) {
    if (Record.Status() == RecordInUse) ++inUse;
  });
  return inUse;
}

// --- Optimising -------------------------------------------------------------------------

Integer TVDBCursor::OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups,
                                  bool /*SendProgress*/) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  CheckTableFileName(FTableName);
  // What an earlier optimise left is finished first; then the swap's marker
  // is held for the whole run, so that no other process opens the table or
  // swaps it meanwhile.
  TVDBTableSwap swap(*FDatabaseManager, FTableName);
  swap.Begin();

  // Closing the cursor drops its handlers; the caller's stays set.
  struct TKeepHandler {
    TVDBCursor& Cursor;
    TVDBProgressEvent Handler;
    ~TKeepHandler() { Cursor.FOnProgress = std::move(Handler); }
  } keepHandler{*this, FOnProgress};
  OpenCursor(false, false);
  TCloseOnExit closeSource{*this};
  // Files that turned out read-only at the open cannot be replaced.
  CheckNotReadOnly();
  SetIndexName(OptimizeIndexName);
  Table().LimitCache(SourceCacheBytes);

  TOpenedDatabase temp(*this);
  TTableCopy copy(*temp, FTableName);
  TCopyDefinitions definitions;
  definitions.FieldCount = PhysicalFieldCount();
  std::vector<TFieldMove> map;
  for (Word position = 1; position <= definitions.FieldCount; ++position) {
    const TVDBFieldDefinition& field = *Table().GetFieldDefinitionByPos(position);
    definitions.Fields[position - 1u] = AsTheTableReadsIt(field);
    map.push_back({position, &field, &definitions.Fields[position - 1u]});
  }
  definitions.IndexCount = std::min(Table().IndexCount(), MaxSecondaryIndexCount);
  for (Byte slot = 0; slot <= definitions.IndexCount; ++slot)
    if (const TVDBIndexDefinition* index = Table().GetIndexDefinition(slot))
      definitions.Indexes[slot] = AsTheTableReadsIt(*index);
  if (const TVDBIndexDefinition* text = Table().GetIndexDefinition(TextIndexPos))
    definitions.Indexes[TextIndexPos] = AsTheTableReadsIt(*text);
  CreateCopy(*this, *copy, definitions, true);
  TCloseOnExit closeCopy{*copy};
  copy->TableManager()->LimitCache(CopyCacheBytes);
  PrepareCopyForAppends(*copy);
  TBulkIndexBuild bulk(*copy, PhysicalRecordsUsed(), false);

  TCopyProgress progress(*this, GetRecordCount());
  const Integer copied = GatherRecords(*this, *copy, map, OptimizeGatherMemory, progress);
  bulk.Load();
  copy->SetLastAutoIncID(LastAutoIncID());
  copy->SetLastRecordID(LastRecordID());
  copy->CloseCursor(true);
  CloseCursor(true);

  swap.StageCopy(temp->Directory(), temp->InMemory(), copy->TableName());
  swap.Run(SuppressBackups);
  copy.Keep();
  progress.Finish();
  return copied;
}

// --- Copying ------------------------------------------------------------------------------

void TVDBCursor::CreateTableCopy(TVDBCursor& Copy, bool LeaveOpen) {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(TableDoesNotExist);
  TCopyDefinitions definitions;
  std::vector<TFieldMove> map;
  bool sameLayout = true;
  DefinitionsOfCopy(*this, true, definitions, map, sameLayout);
  CreateCopy(*this, Copy, definitions, LeaveOpen);
}

void TVDBCursor::CopyTable(const AnsiString& NewDatabaseName, const AnsiString& NewTableName, bool CopyIndexes,
                           bool /*SendProgress*/, bool CopyData) {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(TableDoesNotExist);
  CheckTransaction();
  ReadLockTable();
  struct TReadUnlock {
    TVDBCursor& Cursor;
    ~TReadUnlock() {
      try {
        Cursor.ReadUnlockTable();
      } catch (...) {
      }
    }
  } unlock{*this};

  TVDBSessionManager& session = *FDatabaseManager->SessionManager();
  AnsiString name = StripTrailingDelimiters(NewDatabaseName);
  const bool ownDatabase = name.empty();
  if (ownDatabase) name = FDatabaseManager->InMemory() ? FDatabaseManager->Name() : FDatabaseManager->Directory();
  AnsiString path = name;
  if (IsMemoryDatabaseName(name)) {
    name = StripDelimiters(name);
    // The cursor's own in-memory database is the one it lives in, whatever
    // the path hook says of other names.
    path = ownDatabase ? FDatabaseManager->Directory() : AnsiString();
    if (!ownDatabase) session.DoGetPath(name, path);
  } else {
    name.clear();
  }
  TOpenedDatabase destination(session, name, path);
  std::unique_ptr<TVDBCursor> copy = NewCopyCursor(*destination, NewTableName, GetProperTableName());

  TCopyDefinitions definitions;
  std::vector<TFieldMove> map;
  bool sameLayout = true;
  DefinitionsOfCopy(*this, CopyIndexes, definitions, map, sameLayout);
  CreateCopy(*this, *copy, definitions, CopyData);
  if (!CopyData) return;

  TCloseOnExit closeCopy{*copy};
  PrepareCopyForAppends(*copy);
  TCopyProgress progress(*this, GetRecordCount());
  // The source's record hash describes the copy only when the copy stores
  // the same fields in the same places.
  TVDBBitmap copied;
  TBulkIndexBuild bulk(*copy, PhysicalRecordsUsed(), false);
  try {
    CopyRecords(*this, *copy, map, sameLayout, progress, copied);
  } catch (...) {
    // What was copied stays, with its keys.
    try {
      bulk.Load();
    } catch (...) {
    }
    throw;
  }
  bulk.Load();
  progress.Finish();
  copy->SetLastAutoIncID(LastAutoIncID());
  copy->SetLastRecordID(LastRecordID());
  copy->CloseCursor(true);
}

}  // namespace vdb::cursor
