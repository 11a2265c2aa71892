// Writing records: inserting, changing and deleting the cursor's records with
// their index keys, the record counters, the free-record chain, the record
// hash, auto-increment values and RecordIDs, and the validity checks of the
// fields.
//
// A write runs under the table write lock (or the running transaction's) and
// the record lock, both released on every path. The checks come first; then
// the key updates of every index share one page journal, and the BLOB
// blocks, the records and the headers the write changes are kept in the
// write's journal, until the flush has written them: a failure anywhere up
// to there puts all of it back, so that the table is as it was. An append to
// a copy whose keys are collected for a bulk build (FKeyCollector) gives its
// keys to the collection only once the record is in; AppendCopyRecords
// appends a batch to such a copy with no journal and no record lock, the
// copy being discarded whole when an append fails.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/vdb_buffer_journal.h"
#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_sorted_keys.h"
#include "platform/silent_abort.h"

namespace vdb::cursor {

using core::TVDBFieldDefinition;
using core::TVDBRecord;

namespace {

constexpr Word RecordBuffersCorrupt = 8962;
constexpr Word RecordChanged = 8708;
constexpr Word NoCurrentRecord = 8709;
// A write to a record the edit does not hold locked.
constexpr Word RecordNotHeld = 10258;
constexpr Word BelowMinimum = 9730;
constexpr Word AboveMaximum = 9731;
constexpr Word ValueRequired = 9732;

// The record header: status, number, RecordID and hash; the fields follow.
constexpr std::size_t RecordHeaderSize = 25;

// The table write lock for one write, or the running transaction's.
class TWriteLock {
 public:
  explicit TWriteLock(TVDBCursor& Cursor) : FCursor(Cursor), FTransaction(Cursor.InTransaction()) {
    if (FTransaction)
      FCursor.DetectChanges();
    else
      FCursor.WriteLockTable();
  }
  ~TWriteLock() {
    if (FTransaction) return;
    try {
      FCursor.WriteUnlockTable();
    } catch (...) {
    }
  }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;

 private:
  TVDBCursor& FCursor;
  bool FTransaction;
};

// A record lock released when the holder ends (unless Keep was called).
class TRecordLock {
 public:
  TRecordLock(TVDBCursor& Cursor, Integer Number, bool Take = true) : FCursor(Cursor), FNumber(Number) {
    if (Take) FCursor.LockRecord(Number);
  }
  ~TRecordLock() {
    if (FNumber == 0) return;
    try {
      FCursor.UnlockRecord(FNumber);
    } catch (...) {
    }
  }
  void Keep() { FNumber = 0; }
  TRecordLock(const TRecordLock&) = delete;
  TRecordLock& operator=(const TRecordLock&) = delete;

 private:
  TVDBCursor& FCursor;
  Integer FNumber;
};

// Puts the selected index back when a write ends.
class TIndexRestore {
 public:
  explicit TIndexRestore(TVDBCursor& Cursor) : FCursor(Cursor), FIndexPos(Cursor.IndexPos()) {}
  ~TIndexRestore() {
    try {
      Restore();
    } catch (...) {
    }
  }
  void Restore() { FCursor.InternalSetIndexPos(FIndexPos); }
  Byte IndexPos() const { return FIndexPos; }
  TIndexRestore(const TIndexRestore&) = delete;
  TIndexRestore& operator=(const TIndexRestore&) = delete;

 private:
  TVDBCursor& FCursor;
  Byte FIndexPos;
};

// The journal of a write's key updates: rolled back unless committed.
class TKeyJournal {
 public:
  explicit TKeyJournal(TVDBCursor& Cursor) : FCursor(Cursor) { FCursor.BeginPageJournal(); }
  ~TKeyJournal() {
    if (!FEnded) FCursor.EndPageJournal(false);
  }
  void Commit() {
    FEnded = true;
    FCursor.EndPageJournal(true);
  }
  TKeyJournal(const TKeyJournal&) = delete;
  TKeyJournal& operator=(const TKeyJournal&) = delete;

 private:
  TVDBCursor& FCursor;
  bool FEnded = false;
};

// A record of the cache held for a write.
class THeldRecord {
 public:
  explicit THeldRecord(TVDBCursor& Cursor) : FCursor(Cursor) {}
  ~THeldRecord() { FCursor.ReleaseRecord(Record); }
  THeldRecord(const THeldRecord&) = delete;
  THeldRecord& operator=(const THeldRecord&) = delete;
  TVDBRecord* Record = nullptr;

 private:
  TVDBCursor& FCursor;
};

// What a write changes besides the index pages (the page journal's): the
// data header (record count, free-record chain, counters, BLOB signature)
// and the records, the BLOB header and the blocks of the values written,
// records and blocks appended, and the state of the open BLOB values. A
// write that fails, also while its flush writes the files, puts them back
// before the error hook runs, so that a retry starts from the table as it
// was; inside a transaction the same holds for the transaction's buffers.
// What a failed flush wrote is written over again with the old contents.
class TWriteJournal {
 public:
  explicit TWriteJournal(TVDBCursor& Cursor) : FCursor(Cursor) {
    core::TVDBTableManager& table = *Cursor.TableManager();
    table.DataFile()->GetHeader(FDataHeader);
    table.IndexFile()->GetHeader(FIndexHeader);
    FIndexWrites = table.IndexFile()->Writes();
    FRecords.emplace(*table.DataFile());
    Cursor.FRecordJournal = &*FRecords;
    FBlobs = Cursor.BlobFieldCount() > 0 && table.BlobFile()->IsOpen();
    if (!FBlobs) return;
    table.BlobFile()->GetHeader(FBlobHeader);
    FBlocks.emplace(*table.BlobFile());
    Cursor.FBlockJournal = &*FBlocks;
    Integer handle = 0;
    core::TVDBHandleObject* object = nullptr;
    while (Cursor.BlobBuffers().NextObject(handle, object)) {
      auto* buffer = static_cast<TVDBBlobBuffer*>(object);
      FValues.push_back({buffer->FieldHandle(), buffer->FSignature, buffer->FBlockNumber, buffer->FIsDirty});
    }
  }
  ~TWriteJournal() {
    FCursor.FBlockJournal = nullptr;
    FCursor.FRecordJournal = nullptr;
    if (!FCommitted) Rollback();
  }
  // Keeps the image of a record of the data file before it changes.
  void KeepRecord(const TVDBRecord& Record) { FRecords->Keep(Record); }
  void Commit() { FCommitted = true; }
  TWriteJournal(const TWriteJournal&) = delete;
  TWriteJournal& operator=(const TWriteJournal&) = delete;

 private:
  void Rollback() noexcept {
    core::TVDBTableManager& table = *FCursor.TableManager();
    bool written = false;
    try {
      core::TVDBDataFile& data = *table.DataFile();
      written = FRecords->Written() || data.Header().UpdateStamp != FDataHeader.UpdateStamp;
      data.RestoreHeader(core::HeaderToRestore(FDataHeader, data.Header()));
      FRecords->Rollback();
    } catch (...) {
    }
    // The page journal has put the index file back already.
    written = written || table.IndexFile()->Writes() != FIndexWrites ||
              table.IndexFile()->Header().UpdateStamp != FIndexHeader.UpdateStamp;
    if (FBlobs) {
      try {
        FCursor.FreeAllBlobs(false);
        for (const TValue& value : FValues) {
          TVDBBlobBuffer* buffer = FCursor.FindBlobBuffer(value.Handle);
          if (buffer == nullptr) continue;
          buffer->FSignature = value.Signature;
          buffer->FBlockNumber = value.BlockNumber;
          buffer->FIsDirty = value.Dirty;
        }
        core::TVDBBlobFile& blobs = *table.BlobFile();
        core::TVDBBlobHeader now;
        blobs.GetHeader(now);
        written = written || FBlocks->Written() || now.UpdateStamp != FBlobHeader.UpdateStamp;
        blobs.RestoreHeader(core::HeaderToRestore(FBlobHeader, now));
        FBlocks->Rollback();
      } catch (...) {
      }
    }
    // A flush that failed half-way: the old contents go back to the files
    // (when this fails too, they stay dirty in the cache for the next one).
    if (written && !FCursor.Exclusive() && !FCursor.InTransaction()) {
      try {
        FCursor.FlushBuffers(false, false, false, false, false);
      } catch (...) {
      }
    }
  }

  struct TValue {
    Integer Handle;
    Integer Signature;
    Integer BlockNumber;
    bool Dirty;
  };
  TVDBCursor& FCursor;
  bool FCommitted = false;
  bool FBlobs = false;
  core::TVDBDataHeader FDataHeader;
  core::TVDBIndexHeader FIndexHeader;
  Int64 FIndexWrites = 0;
  core::TVDBBlobHeader FBlobHeader;
  std::optional<core::TVDBBufferJournal> FRecords;
  std::optional<core::TVDBBufferJournal> FBlocks;
  std::vector<TValue> FValues;
};

// The test seam of the writes' fallible steps.
void Step(const char* Name) {
  if (TVDBCursor::WriteStepHook) TVDBCursor::WriteStepHook(Name);
}

// Releases, at the end of a change or a delete, the private copies of the
// old record's BLOB values that the trigger hook opened, then clears the
// old record.
struct TClearLast {
  TVDBCursor& Cursor;
  ~TClearLast() {
    if (!Cursor.SuppressTriggers() && Cursor.BlobFieldCount() > 0) {
      try {
        Cursor.FreeBlobCopies(Cursor.FLastRecord->Buffer(), true);
      } catch (...) {
      }
    }
    Cursor.ClearRecord(Cursor.FLastRecord->Buffer());
    Cursor.FLastRecord->SetNumber(0);
  }
};

using TKey = std::array<Byte, MaxKeyBufferSize>;

// Ordering of a stored value against a limit, -1, 0 or 1.
template <class T>
Integer Order(T Value, T Limit) {
  return Value < Limit ? -1 : (Limit < Value ? 1 : 0);
}

// A stored integer of type T against a decimal limit.
template <class T>
Integer OrderInteger(const Byte* Value, const AnsiString& Limit) {
  T number{};
  std::memcpy(&number, Value, sizeof number);
  return Order<Int64>(static_cast<Int64>(number), core::AnsiStrToInt64(Limit));
}

// The next entry of the free-record chain after record Number, which the
// chain names: 8962 when the record is in use or its next entry lies
// outside the records (taking it would overwrite a record).
Integer NextFreeAfter(const TVDBCursor& Cursor, const TVDBRecord& Record, Integer Number) {
  const Integer next = Record.Status() == RecordFree ? Record.NextFreeNumber() : -1;
  if (next < 0 || next > Cursor.PhysicalRecordsUsed() || next == Number)
    Cursor.RaiseTableError(RecordBuffersCorrupt);
  return next;
}

// The engine manager's trigger hook, unless the cursor suppresses triggers.
void FireTrigger(TVDBCursor& Cursor, Byte TriggerType, Integer RecordNumber, Byte* RecordBuffer,
                 Byte* OldRecordBuffer) {
  if (Cursor.SuppressTriggers()) return;
  core::GetEngineManager().Trigger(TriggerType, Cursor.DatabaseManager()->SessionManager(),
                                   Cursor.DatabaseManager(), &Cursor, RecordNumber, RecordBuffer,
                                   OldRecordBuffer);
}

// The frame of a write: Before (the before-trigger, whose failure
// propagates) and Body in passes; a failure of Body goes to the error hook,
// whose answer 2 runs the whole write again and 1 turns the failure into the
// silent abort. Every other answer lets the failure propagate.
template <class TBefore, class TBody>
void RunWrite(TVDBCursor& Cursor, Byte ErrorType, Integer RecordNumber, Byte* RecordBuffer,
              const TBefore& Before, const TBody& Body) {
  for (;;) {
    Before();
    try {
      Body();
      return;
    } catch (const std::exception& E) {
      Byte response = 0;
      if (!Cursor.SuppressTriggers())
        core::GetEngineManager().Error(ErrorType, Cursor.DatabaseManager()->SessionManager(),
                                       Cursor.DatabaseManager(), &Cursor, RecordNumber, RecordBuffer, E,
                                       response);
      if (response == 1) platform::Abort();
      if (response != 2) throw;
    }
  }
}

}  // namespace

void TVDBCursor::StoreNewRecord(const Byte* Image) {
  THeldRecord held(*this);
  AllocateRecord(held.Record);
  TVDBRecord& record = *held.Record;
  std::memcpy(record.Buffer(), Image, FRecordSize);
  record.SetIsDirty(true);
  IncRecordCount();
  if (FHasAutoIncFields) SetAutoIncFields(record.Buffer(), true);
  SetRecordID(record.Buffer(), true);
}

// --- Counters, hash, validity --------------------------------------------------------------

void TVDBCursor::SetAutoIncFields(Byte* RecordBuffer, bool Increment) {
  const Word count = PhysicalFieldCount();
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition& definition = *GetPhysicalFieldDefinitionByPos(position);
    if (definition.DataType != core::dtInteger || definition.SubType != core::sdtAutoInc) continue;
    Integer value = 0;
    bool blank = true;
    ReadFieldValue(definition, RecordBuffer, &value, blank);
    if (!Increment) {
      if (!blank) continue;
      value = core::NextCounterValue(LastAutoIncID());
      WriteFieldValue(definition, RecordBuffer, &value, false, false);
    } else if (!blank) {
      const Integer last = LastAutoIncID();
      SetLastAutoIncID(last == 2147483647 ? value : std::max(last, value));
    }
  }
  if (Increment && FDatabaseManager->SessionManager() != nullptr)
    FDatabaseManager->SessionManager()->SetSessionLastAutoInc(LastAutoIncID());
}

void TVDBCursor::SetRecordID(Byte* RecordBuffer, bool Increment) {
  if (!Increment) {
    if (!FSuppressRecordIDs) PutRecordID(core::NextCounterValue(LastRecordID()), RecordBuffer);
    return;
  }
  SetLastRecordID(std::max(LastRecordID(), GetRecordID(RecordBuffer)));
}

core::TMD5Digest TVDBCursor::CalcRecordHash(const Byte* RecordBuffer) {
  core::TMD5Digest digest{};
  const std::size_t size = PhysicalRecordSize();
  if (size <= RecordHeaderSize) {
    core::MD5OfBuffer(nullptr, 0, digest);
    return digest;
  }
  if (RecordHashCoversBytes()) {
    core::MD5OfBuffer(RecordBuffer + RecordHeaderSize, size - RecordHeaderSize, digest);
    return digest;
  }
  Byte* hash = FHashRecord->Buffer();
  MaskHashedBytes(RecordBuffer, hash);
  core::MD5OfBuffer(hash + RecordHeaderSize, size - RecordHeaderSize, digest);
  return digest;
}

void TVDBCursor::MaskHashedBytes(const Byte* RecordBuffer, Byte* Hashed) {
  const std::size_t size = PhysicalRecordSize();
  std::memset(Hashed, 0, size);
  const Word count = PhysicalFieldCount();
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition& definition = *GetPhysicalFieldDefinitionByPos(position);
    if (definition.DataType == core::dtBlob || definition.Hidden) continue;
    // A damaged definition may place the field outside the record.
    if (definition.Offset >= size) continue;
    const std::size_t length = std::min<std::size_t>(definition.DataSize + 1u, size - definition.Offset);
    std::memcpy(Hashed + definition.Offset, RecordBuffer + definition.Offset, length);
  }
}

void TVDBCursor::CalcRecordHashes(const Byte* const* RecordBuffers, std::size_t Count, core::TMD5Digest* Digests) {
  const std::size_t size = PhysicalRecordSize();
  if (size <= RecordHeaderSize) {
    for (std::size_t i = 0; i < Count; ++i) core::MD5OfBuffer(nullptr, 0, Digests[i]);
    return;
  }
  const bool plain = RecordHashCoversBytes();
  std::vector<Byte> masked(plain ? 0 : core::MD5Lanes * size);
  std::array<const Byte*, core::MD5Lanes> hashed{};
  for (std::size_t first = 0; first < Count; first += core::MD5Lanes) {
    const std::size_t lanes = std::min(core::MD5Lanes, Count - first);
    for (std::size_t l = 0; l < lanes; ++l) {
      const Byte* record = RecordBuffers[first + l];
      if (!plain) {
        MaskHashedBytes(record, masked.data() + l * size);
        record = masked.data() + l * size;
      }
      hashed[l] = record + RecordHeaderSize;
    }
    core::MD5OfEqualBuffers(hashed.data(), lanes, size - RecordHeaderSize, Digests + first);
  }
}

bool TVDBCursor::CheckFieldValueLimit(const TVDBFieldDefinition& Definition, const Byte* RecordBuffer,
                                      const AnsiString& Limit, bool Minimum) {
  std::vector<Byte> value(std::max<std::size_t>(Definition.DataSize, 16) + 1, 0);
  bool blank = true;
  ReadFieldValue(Definition, RecordBuffer, value.data(), blank);
  Integer order = 0;
  switch (Definition.DataType) {
    case core::dtString:
      // The table's locale decides, with letter case, over whole strings.
      order = core::LocaleCompareStr(FLocaleID, reinterpret_cast<const char*>(value.data()), Limit.c_str(), false, 0);
      break;
    case core::dtTimeStamp: {
      double msecs = 0;
      std::memcpy(&msecs, value.data(), sizeof msecs);
      const core::TTimeStamp limit = core::DateTimeToTimeStamp(core::SQLTextToTimeStamp(Limit));
      order = Order(msecs, static_cast<double>(limit.Date) * core::MSecsPerDay + static_cast<double>(limit.Time));
      break;
    }
    case core::dtBCD: {
      core::Currency amount = 0;
      if (!core::TryBcdFieldToCurr(value.data(), amount)) amount = 0;
      order = Order<core::Currency>(amount, core::SQLTextToCurrency(Limit));
      break;
    }
    case core::dtDate: {
      Integer day = 0;
      std::memcpy(&day, value.data(), sizeof day);
      order = Order(day, core::DateTimeToTimeStamp(core::SQLTextToDate(Limit)).Date);
      break;
    }
    case core::dtTime: {
      Integer msecs = 0;
      std::memcpy(&msecs, value.data(), sizeof msecs);
      order = Order(msecs, core::DateTimeToTimeStamp(core::SQLTextToTime(Limit)).Time);
      break;
    }
    case core::dtBoolean: {
      Word flag = 0;
      std::memcpy(&flag, value.data(), sizeof flag);
      // True sorts below false.
      order = Order(flag != 0 ? 0 : 1, core::SQLTextToBoolean(Limit) ? 0 : 1);
      break;
    }
    case core::dtSmallInt:
      order = OrderInteger<SmallInt>(value.data(), Limit);
      break;
    case core::dtWord:
      order = OrderInteger<Word>(value.data(), Limit);
      break;
    case core::dtInteger:
      order = OrderInteger<Integer>(value.data(), Limit);
      break;
    case core::dtLargeInt:
      order = OrderInteger<Int64>(value.data(), Limit);
      break;
    case core::dtFloat: {
      double number = 0;
      std::memcpy(&number, value.data(), sizeof number);
      order = Order(number, core::SQLTextToFloat(Limit));
      break;
    }
    default:
      return true;
  }
  return Minimum ? order >= 0 : order <= 0;
}

void TVDBCursor::CheckRecordValidity(const Byte* RecordBuffer) {
  const Word count = PhysicalFieldCount();
  std::vector<Byte> value;
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition& definition = *GetPhysicalFieldDefinitionByPos(position);
    if (!definition.Required && definition.Minimum.empty() && definition.Maximum.empty()) continue;
    value.assign(std::max<std::size_t>(definition.DataSize, 16) + 1, 0);
    bool blank = true;
    if (definition.DataType == core::dtBlob)
      blank = RecordBuffer[definition.Offset] == 0;
    else
      ReadFieldValue(definition, RecordBuffer, value.data(), blank);
    const core::TVDBErrorContext context{.FieldName = definition.FieldName};
    if (definition.Required && blank) RaiseTableError(ValueRequired, context);
    if (blank && definition.DataType != core::dtString) continue;
    if (!definition.Minimum.empty() &&
        !CheckFieldValueLimit(definition, RecordBuffer, definition.Minimum, true))
      RaiseTableError(BelowMinimum, context);
    if (!definition.Maximum.empty() &&
        !CheckFieldValueLimit(definition, RecordBuffer, definition.Maximum, false))
      RaiseTableError(AboveMaximum, context);
  }
}

// --- The free-record chain -----------------------------------------------------------------

void TVDBCursor::AllocateRecord(TVDBRecord*& Record) {
  Record = nullptr;
  const Integer number = NextFreeRecordNumber();
  const Integer used = PhysicalRecordsUsed();
  if (number < 1 || Int64{number} > Int64{used} + 1) RaiseTableError(RecordBuffersCorrupt);
  TVDBRecord* record = nullptr;
  if (!FetchRecord(number, false, DirectionNone, record, false) &&
      !FetchRecord(number, false, DirectionNone, record, false))
    RaiseTableError(RecordBuffersCorrupt);
  if (FRecordJournal != nullptr) FRecordJournal->Keep(*record);
  Integer next = 0;
  if (number <= used) {
    try {
      next = NextFreeAfter(*this, *record, number);
    } catch (...) {
      ReleaseRecord(record);
      throw;
    }
  }
  SetNextFreeRecordNumber(next);
  // The record joins the view of live records, whether or not the write
  // brings the view up to date afterwards.
  if (FLiveRecordsInView) {
    FFilterBitmap->SetBitCount(std::max(FFilterBitmap->BitCount(), number));
    FFilterBitmap->SetBit(number);
  }
  Record = record;
}

void TVDBCursor::FreeRecord(TVDBRecord* Record) {
  Record->SetStatus(RecordFree);
  Record->SetIsDirty(true);
  if (FCachedUpdates) return;
  const Integer next = NextFreeRecordNumber();
  Record->SetNextFreeNumber(Int64{next} == Int64{PhysicalRecordsUsed()} + 1 ? 0 : next);
  SetNextFreeRecordNumber(Record->Number());
}

// --- Inserting ---------------------------------------------------------------------------------

void TVDBCursor::AppendRecord(Byte* RecordBuffer, bool RefreshFilter, bool SetRecordHash, bool SkipKeyChecks,
                              bool SkipAutoInc, bool CopyRecordNo) {
  CheckNotReadOnly();
  const auto before = [&] {
    ClearRecord(FLastRecord->Buffer());
    FLastRecord->SetNumber(0);
    FireTrigger(*this, 0, -1, RecordBuffer, FLastRecord->Buffer());
  };
  RunWrite(*this, 0, -1, RecordBuffer, before, [&] {
    TWriteLock writeLock(*this);
    const Integer number = NextFreeRecordNumber();
    FLastRecord->SetNumber(number);
    TRecordLock recordLock(*this, number);
    TIndexRestore restore(*this);

    // The record being written; the cursor's scratch record takes it at the
    // end (searches may use that one meanwhile).
    std::vector<Byte> image(RecordBuffer, RecordBuffer + FRecordSize);
    Byte* scratch = image.data();
    PutRecordStatus(FCachedUpdates ? RecordCached : RecordInUse, scratch);
    if (!CopyRecordNo) PutRecordNo(0, scratch);
    if (FHasAutoIncFields && !SkipAutoInc) SetAutoIncFields(scratch, false);
    if (FHasValidityChecks) CheckRecordValidity(scratch);
    SetRecordID(scratch, false);
    if (SetRecordHash) PutRecordHash(CalcRecordHash(scratch), scratch);

    const Byte slots = Table().IndexCount();
    TKey key{};
    // The key of the first index goes in before any other change; when that
    // index is unique and the record is appended (no free-record chain to
    // check first), its insertion refuses an equal key itself, in place of
    // a search of its own. A violation of a later unique index then first
    // asks whether the first one's key is taken, so that the error names the
    // first index violated, as always.
    const bool firstRefusesEqual = !SkipKeyChecks && FKeyCollector == nullptr &&
                                   Int64{number} == Int64{PhysicalRecordsUsed()} + 1 && IndexIsUnique(0);
    if (!SkipKeyChecks) {
      for (Byte slot = firstRefusesEqual ? 1 : 0; slot <= slots; ++slot) {
        if (!IndexIsUnique(slot)) continue;
        InternalSetIndexPos(slot);
        GetKeyValues(scratch, key.data());
        if (FKeyCollector != nullptr ? FKeyCollector->KeyTaken(slot, key.data()) : KeyExists(key.data())) {
          if (firstRefusesEqual) {
            InternalSetIndexPos(0);
            GetKeyValues(scratch, key.data());
            if (!KeyExists(key.data())) InternalSetIndexPos(slot);
          }
          RaiseKeyViolation();
        }
      }
    }

    // The chain entry is checked before any key goes in; the new record
    // takes over the BLOB chains of the free record it reuses.
    // (Zeros for an appended record: only BLOB fields read them.)
    const bool blobs = BlobFieldCount() > 0;
    std::vector<Byte> reused;
    if (number <= PhysicalRecordsUsed() || blobs) reused.assign(FRecordSize, 0);
    if (number <= PhysicalRecordsUsed()) {
      THeldRecord probe(*this);
      if (!FetchRecord(number, false, DirectionNone, probe.Record, false))
        RaiseTableError(RecordBuffersCorrupt);
      NextFreeAfter(*this, *probe.Record, number);
      std::memcpy(reused.data(), probe.Record->Buffer(), std::min<std::size_t>(FRecordSize, PhysicalRecordSize()));
    } else if (number != PhysicalRecordsUsed() + 1) {
      RaiseTableError(RecordBuffersCorrupt);
    }

    TWriteJournal undo(*this);
    TKeyJournal journal(*this);
    Step("keys");
    // Collected keys go in once the record is. Where the key of the view's
    // index goes, for the view to follow it.
    TAddedKey added;
    for (Byte slot = 0; slot <= slots && FKeyCollector == nullptr; ++slot) {
      InternalSetIndexPos(slot);
      GetKeyValues(scratch, key.data());
      if (!AddKey(key.data(), number, slot == 0 && firstRefusesEqual, slot == restore.IndexPos() ? &added : nullptr)) {
        // Refused before anything changed: nothing to put back.
        journal.Commit();
        undo.Commit();
        RaiseKeyViolation();
      }
    }
    AddRecordTextWords(scratch, number);
    bool blobsWritten = false;
    if (blobs) {
      CopyBlobBlocks(reused.data(), scratch, false);
      UpdateBlobBlocks(scratch, true, false);
      UpdateBlobSignatures(scratch, false);
      Step("blobs");
      blobsWritten = SaveDirtyBlobs();
      UpdateBlobBlocks(scratch, false, false);
    }
    Step("record");
    StoreNewRecord(scratch);
    FlushBuffers(false, false, true, true, blobsWritten);
    for (Byte slot = 0; slot <= slots && FKeyCollector != nullptr; ++slot) {
      InternalSetIndexPos(slot);
      GetKeyValues(scratch, key.data());
      FKeyCollector->Add(slot, key.data(), number);
    }
    journal.Commit();
    undo.Commit();
    if (blobs) FreeAllBlobs(false);

    // The write is in: the cursor takes the new record.
    std::memcpy(FCurrentRecord->Buffer(), scratch, FRecordSize);
    FCurrentRecord->SetNumber(number);
    std::memcpy(FScratchRecord->Buffer(), scratch, FRecordSize);
    FScratchRecord->SetNumber(number);
    FCurRecordNumber = number;
    FBOF = false;
    FEOF = false;
    PutRecordNo(number, RecordBuffer);
    // A trigger may change the record, the cursor or the table.
    const bool triggered = !SuppressTriggers() && core::GetEngineManager().FOnTrigger;
    FireTrigger(*this, 1, number, FCurrentRecord->Buffer(), FLastRecord->Buffer());
    restore.Restore();
    if (RefreshFilter) {
      RefreshRangeAndFilterUpdate(number, FCurrentRecord->Buffer(), nullptr);
      if (triggered || !RepositionOnAddedKey(added, number)) RepositionCurrentRecord();
    }
  });
  ClearRecord(FLastRecord->Buffer());
  FLastRecord->SetNumber(0);
}

void TVDBCursor::AppendCopyRecords(Byte* const* Records, std::size_t Count, bool SkipAutoInc) {
  if (FKeyCollector == nullptr || !FExclusive || !FSuppressTriggers || FCachedUpdates || InTransaction() ||
      BlobFieldCount() > 0) {
    for (std::size_t i = 0; i < Count; ++i) AppendRecord(Records[i], false, true, true, SkipAutoInc, false);
    return;
  }
  CheckNotReadOnly();
  if (Count == 0) return;
  TWriteLock writeLock(*this);
  TIndexRestore restore(*this);
  for (std::size_t i = 0; i < Count; ++i) {
    Byte* record = Records[i];
    PutRecordStatus(RecordInUse, record);
    PutRecordNo(0, record);
    if (FHasAutoIncFields && !SkipAutoInc) SetAutoIncFields(record, false);
    if (FHasValidityChecks) CheckRecordValidity(record);
    SetRecordID(record, false);
  }
  std::vector<core::TMD5Digest> digests(Count);
  CalcRecordHashes(Records, Count, digests.data());
  std::vector<Integer> numbers(Count, 0);
  for (std::size_t i = 0; i < Count; ++i) {
    Byte* image = Records[i];
    PutRecordHash(digests[i], image);
    // A new table has no free records: each record goes past the last.
    const Integer number = NextFreeRecordNumber();
    if (number != PhysicalRecordsUsed() + 1) RaiseTableError(RecordBuffersCorrupt);
    AddRecordTextWords(image, number);
    Step("record");
    StoreNewRecord(image);
    numbers[i] = number;
  }
  FlushBuffers(false, false, true, true, false);
  TKey key{};
  const Byte slots = Table().IndexCount();
  for (Byte slot = 0; slot <= slots; ++slot) {
    InternalSetIndexPos(slot);
    for (std::size_t i = 0; i < Count; ++i) {
      GetKeyValues(Records[i], key.data());
      FKeyCollector->Add(slot, key.data(), numbers[i]);
    }
  }
  for (std::size_t i = 0; i < Count; ++i) PutRecordNo(numbers[i], Records[i]);
  restore.Restore();
}

// --- Changing ----------------------------------------------------------------------------------

void TVDBCursor::ModifyRecord(Byte* RecordBuffer, bool UnlockIt, bool RefreshFilter, bool SkipKeyChecks) {
  CheckNotReadOnly();
  const Integer number = FLastRecord->Number();
  TClearLast clearLast{*this};
  const auto before = [&] { FireTrigger(*this, 2, number, RecordBuffer, FLastRecord->Buffer()); };
  RunWrite(*this, 1, number, RecordBuffer, before, [&] {
    if (number < 1 || number > PhysicalRecordsUsed()) RaiseTableError(NoCurrentRecord);
    const core::TVDBSessionManager* session = FDatabaseManager->SessionManager();
    const bool optimistic = session != nullptr && session->LockProtocol() == core::lpOptimistic;
    // Under the pessimistic protocol the edit holds its record locked: a
    // write to any record this cursor's table does not hold locked is
    // refused before anything is written.
    if (!optimistic && !LocksSkipped() && !Table().RecordIsLocked(number)) RaiseTableError(RecordNotHeld);

    TWriteLock writeLock(*this);
    TIndexRestore restore(*this);
    // The journal keeps the record as it is on disk, before the cursor's
    // own number goes into its bytes 1-4.
    TWriteJournal undo(*this);
    THeldRecord held(*this);
    if (!FetchRecord(number, false, DirectionNone, held.Record, false)) RaiseTableError(RecordBuffersCorrupt);
    undo.KeepRecord(*held.Record);
    PutRecordNo(number, held.Record->Buffer());
    const Byte* stored = held.Record->Buffer();
    // Under the optimistic protocol the record is locked only now, and only
    // when nobody changed it since it was read.
    const bool lockNow = optimistic && !FExclusive;
    if (lockNow && (GetRecordStatus(stored) == RecordFree ||
                    !core::MD5DigestsEqual(GetRecordHash(stored), GetRecordHash(FLastRecord->Buffer()))))
      RaiseTableError(RecordChanged, {.TableName = FTableName});
    if (GetRecordStatus(stored) == RecordFree) RaiseTableError(RecordChanged, {.TableName = FTableName});
    TRecordLock optimisticLock(*this, lockNow ? number : 0, lockNow);

    std::vector<Byte> image(RecordBuffer, RecordBuffer + FRecordSize);
    Byte* scratch = image.data();
    PutRecordStatus(FCachedUpdates ? RecordCached : RecordInUse, scratch);
    if (FHasValidityChecks) CheckRecordValidity(scratch);
    if (!FSuppressRecordIDs) PutRecordID(GetRecordID(stored), scratch);
    if (!FCachedUpdates) PutRecordHash(CalcRecordHash(scratch), scratch);

    const Byte slots = Table().IndexCount();
    TKey oldKey{};
    TKey newKey{};
    if (!SkipKeyChecks) {
      for (Byte slot = 0; slot <= slots; ++slot) {
        if (!IndexIsUnique(slot)) continue;
        InternalSetIndexPos(slot);
        GetKeyValues(stored, oldKey.data());
        GetKeyValues(scratch, newKey.data());
        if (CompareKeys(oldKey.data(), newKey.data(), FKeySize) == 0) continue;
        if (KeyExists(newKey.data())) RaiseKeyViolation();
      }
    }

    const bool blobs = BlobFieldCount() > 0;
    bool indexesChanged = false;
    TKeyJournal journal(*this);
    Step("keys");
    for (Byte slot = 0; slot <= slots; ++slot) {
      InternalSetIndexPos(slot);
      GetKeyValues(stored, oldKey.data());
      GetKeyValues(scratch, newKey.data());
      if (std::memcmp(oldKey.data(), newKey.data(), FKeySize) == 0) continue;
      ModifyKey(oldKey.data(), newKey.data(), number);
      indexesChanged = true;
    }
    if (ModifyRecordTextWords(scratch, stored, number)) indexesChanged = true;
    bool blobsWritten = false;
    if (blobs) {
      UpdateBlobSignatures(scratch, false);
      Step("blobs");
      blobsWritten = SaveDirtyBlobs();
      UpdateBlobBlocks(scratch, false, false);
    }
    Step("record");
    std::memcpy(held.Record->Buffer(), scratch, FRecordSize);
    held.Record->SetIsDirty(true);
    SetRecordID(held.Record->Buffer(), true);
    ReleaseRecord(held.Record);
    held.Record = nullptr;
    FlushBuffers(false, false, true, indexesChanged, blobsWritten);
    journal.Commit();
    undo.Commit();
    if (blobs) FreeAllBlobs(false);

    std::memcpy(FCurrentRecord->Buffer(), scratch, FRecordSize);
    FCurrentRecord->SetNumber(number);
    std::memcpy(FScratchRecord->Buffer(), scratch, FRecordSize);
    FScratchRecord->SetNumber(number);
    FireTrigger(*this, 3, number, FScratchRecord->Buffer(), FLastRecord->Buffer());
    if (UnlockIt && !optimistic) UnlockRecord(number);
    restore.Restore();
    if (RefreshFilter) {
      RefreshRangeAndFilterUpdate(number, FCurrentRecord->Buffer(), FLastRecord->Buffer());
      RepositionCurrentRecord();
    }
  });
}

// --- Deleting ----------------------------------------------------------------------------------

void TVDBCursor::DeleteRecord(Byte* RecordBuffer, bool RefreshFilter) {
  CheckNotReadOnly();
  const Integer number = FCurrentRecord->Number();
  TClearLast clearLast{*this};
  const auto before = [&] {
    std::memcpy(FLastRecord->Buffer(), FCurrentRecord->Buffer(), FRecordSize);
    FLastRecord->SetNumber(number);
    FireTrigger(*this, 4, number, FCurrentRecord->Buffer(), FLastRecord->Buffer());
  };
  RunWrite(*this, 3, number, RecordBuffer, before, [&] {
    TWriteLock writeLock(*this);
    TRecordLock recordLock(*this, number, number != 0);
    if (number < 1 || number > PhysicalRecordsUsed() || (FBOF && FEOF)) {
      ClearRecord(RecordBuffer);
      RaiseTableError(NoCurrentRecord);
    }
    TIndexRestore restore(*this);
    // The journal keeps the record as it is on disk, before the cursor's
    // own number goes into its bytes 1-4.
    TWriteJournal undo(*this);
    THeldRecord held(*this);
    if (!FetchRecord(number, false, DirectionNone, held.Record, false)) RaiseTableError(RecordBuffersCorrupt);
    undo.KeepRecord(*held.Record);
    // In a cached-updates copy bytes 1-4 carry the number the record has in
    // the real table (0 for a record new in the copy), which the apply needs
    // for a deleted record too.
    if (!FCachedUpdates) PutRecordNo(number, held.Record->Buffer());
    const Byte* stored = held.Record->Buffer();
    if (GetRecordStatus(stored) == RecordFree ||
        (!FExclusive && !core::MD5DigestsEqual(GetRecordHash(stored), GetRecordHash(RecordBuffer))))
      RaiseTableError(RecordChanged, {.TableName = FTableName});

    const Byte slots = Table().IndexCount();
    const bool blobs = BlobFieldCount() > 0;
    TKey key{};
    TKeyJournal journal(*this);
    Step("keys");
    for (Byte slot = 0; slot <= slots; ++slot) {
      InternalSetIndexPos(slot);
      GetKeyValues(stored, key.data());
      DeleteKey(key.data());
    }
    // Every BLOB value is emptied; its chain stays linked to the record
    // slot for the next record that takes it.
    std::vector<Byte> gone(stored, stored + FRecordSize);
    bool blobsWritten = false;
    if (blobs) {
      DeleteAllBlobs(gone.data());
      UpdateBlobSignatures(gone.data(), true);
      Step("blobs");
      blobsWritten = SaveDirtyBlobs();
      UpdateBlobBlocks(gone.data(), false, true);
    }
    // The memo words are those of the emptied values' old contents.
    DeleteRecordTextWords(stored);
    Step("record");
    std::memcpy(held.Record->Buffer(), gone.data(), FRecordSize);
    DecRecordCount();
    FreeRecord(held.Record);
    std::memcpy(gone.data(), held.Record->Buffer(), FRecordSize);
    ReleaseRecord(held.Record);
    held.Record = nullptr;
    FlushBuffers(false, false, true, true, blobsWritten);
    journal.Commit();
    undo.Commit();
    if (blobs) FreeAllBlobs(false);

    std::memcpy(FCurrentRecord->Buffer(), gone.data(), FRecordSize);
    FCurrentRecord->SetNumber(number);
    ClearRecord(FScratchRecord->Buffer());
    FScratchRecord->SetNumber(number);
    FireTrigger(*this, 5, number, FScratchRecord->Buffer(), FLastRecord->Buffer());
    restore.Restore();
    if (RefreshFilter) {
      RefreshRangeAndFilterDelete(number, RecordBuffer);
      RepositionCurrentRecord();
    }
  });
}

void TVDBCursor::CancelRecord() {
  const core::TVDBSessionManager* session = FDatabaseManager->SessionManager();
  const bool pessimistic = session == nullptr || session->LockProtocol() == core::lpPessimistic;
  // The lock the edit took: its record's.
  const Integer locked = FLastRecord->Number() != 0 ? FLastRecord->Number() : GetPhysicalRecordNumber();
  if (pessimistic && locked != 0) UnlockRecord(locked);
  ClearRecord(FLastRecord->Buffer());
  FLastRecord->SetNumber(0);
}

}  // namespace vdb::cursor
