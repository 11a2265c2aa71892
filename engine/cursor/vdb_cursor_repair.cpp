// Verifying and repairing a table: the header checks, every physical record
// with its BLOB chains and index keys, the structure of every index (not of
// a repair told to rebuild every index, which discards them unread), the
// rebuild of the indexes when they do not match the records, and the table's
// counters. A verification reports only and writes no byte to any file; a
// repair mends what it finds and never leaves the table worse than it was.
//
// The run may assume an exclusive cursor on a table no other cursor has
// open: it takes no locks. It may assume nothing about the files' contents:
// every count, number and length read from them is checked before use, and a
// definition the header pass rejected is never trusted (fields that reach
// past the record are not read or keyed, indexes keyed on them are neither
// checked nor rebuilt). Nor does a unique index whose key size the header
// pass corrected decide which records the rebuild keeps: when the records
// repeat one of its keys it is made non-unique instead.
//
// Records are checked on a private copy: a verification changes only that
// copy (a replaced record ID lives there alone), a repair copies it back
// into the record's cached buffer, which the close writes.
//
// A repaired table that verifies clean must take its records into a copy
// (optimise): a required field of an active record that holds no value is
// reported and given one, and a required BLOB value whose chain is lost
// becomes a value of no bytes, never null. A record whose damaged status
// byte leaves it in doubt comes back only with an ID the table gave out,
// so that a garbled ID never moves the next record ID on.
//
// The per-record index checks are done in the walk that checks each index's
// tree: for every index the record pass adds up a 64-bit hash of each active
// record's key together with its record number, and the walk adds up the
// same hash of each entry of the leaf level with the record number it
// names. An index is valid when every active record has exactly one entry
// with its key and no entry names anything else: then the entries are as
// many as the active records, each names a record of the file, and the two
// sums agree (entries that differ from the records' keys in any way give a
// sum that agrees by a chance of one in 2^64). Neither side keeps anything
// by record, and the walk takes each entry as it comes. Record hashes are
// computed several records at a time, ahead of the checks that compare
// them. Under a RepairKeyMemory too small for one sum an index, each
// record's key is looked up in every index instead, and the walk counts the
// entries: every active record's key leading to it and as many entries as
// active records say the same.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_cursor_page_hold.h"
#include "engine/cursor/vdb_cursor_record_hold.h"
#include "engine/cursor/vdb_sorted_keys.h"
#include "engine/cursor/vdb_table_findings.h"
#include "engine/cursor/vdb_table_restore_point.h"
#include "engine/core/vdb_table_swap.h"

namespace vdb::cursor {

using namespace vdb::core;
namespace text = table_findings;
using table_findings::NowText;
using table_findings::TRepairProgress;

namespace {

constexpr Integer MaxCounter = 2147483647;
constexpr Word DuplicateKeyError = 9729;
constexpr Word HeaderCorrupt = 8961;
// Requests of one record or page before a refusal counts as a failure.
constexpr Integer BufferRequests = 4;
// Records of a run hashed together at most.
constexpr Integer RunHashBatch = 512;
// Key bytes of the pseudo fields an index may key on.
constexpr Integer RecordIDKeyBytes = 5;
constexpr Integer RecordHashKeyBytes = 17;
// Bytes of a BLOB block header.
constexpr Integer BlobBlockHeaderBytes = 18;
// The data-lost causes of a repair: a record the index rebuild deletes for
// a key that a unique index holds for a record kept (the context is the
// index's name, as for an index build), a BLOB value a repair cannot keep
// (the context is the field's name), and a record slot the record pass
// frees though it may have held a row (the context is its physical record
// number).
constexpr Byte LostByKeyViolation = 1;
constexpr Byte LostBlobValue = 5;
constexpr Byte LostRecord = 6;

// A BLOB block held from the table manager, given back once.
class TBlockHold {
 public:
  explicit TBlockHold(TVDBCursor& Cursor) : FCursor(Cursor) {}
  ~TBlockHold() { Release(); }
  TBlockHold(const TBlockHold&) = delete;
  TBlockHold& operator=(const TBlockHold&) = delete;
  // False when the block could not be read.
  bool Fetch(Integer Number, Integer ReadAhead) {
    Release();
    for (Integer i = 0; i < BufferRequests && FBlock == nullptr; ++i) {
      if (!FCursor.FetchBlock(Number, ReadAhead > 1, ReadAhead, FBlock)) FBlock = nullptr;
    }
    return FBlock != nullptr;
  }
  void Release() {
    if (FBlock != nullptr) FCursor.ReleaseBlock(FBlock);
    FBlock = nullptr;
  }
  TVDBBlock* operator->() const { return FBlock; }
  TVDBBlock* Get() const { return FBlock; }
  // Hands the held block over to Other (this one then holds none).
  void MoveTo(TBlockHold& Other) {
    Other.Release();
    Other.FBlock = FBlock;
    FBlock = nullptr;
  }

 private:
  TVDBCursor& FCursor;
  TVDBBlock* FBlock = nullptr;
};

// The records of a verification's record pass, read straight from the data
// file a run at a time with one read each: a pass over the whole file needs
// no cache buffer per record, and a verification only looks at the bytes.
class TRecordRuns {
 public:
  // Bytes of one run, unless a single record is larger.
  static constexpr Int64 RunBytes = Int64{1} << 20;

  TRecordRuns(TVDBTableManager& Table, Integer Records)
      : FTable(Table), FFile(*Table.DataFile()), FBlockSize(FFile.IOBlockSize()), FRecords(Records) {
    FRunRecords = static_cast<Integer>(std::clamp<Int64>(RunBytes / FBlockSize, 1, std::max(Records, 1)));
  }
  TRecordRuns(const TRecordRuns&) = delete;
  TRecordRuns& operator=(const TRecordRuns&) = delete;

  // The stored bytes of record Number (1 to the records given), valid until
  // a record of another run is asked for. Raises when the read fails.
  const Byte* Record(Integer Number) {
    if (Number < FFirst || Number >= FFirst + FCount) Read(Number);
    return FBytes.data() + static_cast<std::size_t>(Number - FFirst) * static_cast<std::size_t>(FBlockSize);
  }
  // The number after the last record of the run that holds Number (read by
  // Record).
  Integer RunEnd() const { return FFirst + FCount; }

 private:
  void Read(Integer Number) {
    FCount = 0;
    const Integer count = std::min<Integer>(FRunRecords, FRecords - Number + 1);
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(FBlockSize);
    FBytes.resize(bytes);
    const Int64 position = FFile.HeaderSize() + Int64{Number - 1} * FBlockSize;
    {
      TVDBEngineFileGuard guard(FFile);
      if (FFile.Seek(position, soFromBeginning) != position) FFile.RaiseBuffersCorrupt();
      FFile.Read(FBytes.data(), static_cast<Integer>(bytes), false);
    }
    if (FTable.Encrypted()) {
      for (std::size_t at = 0; at < bytes; at += static_cast<std::size_t>(FBlockSize))
        FTable.Decrypt(FBytes.data() + at, FBlockSize);
    }
    FFirst = Number;
    FCount = count;
  }

  TVDBTableManager& FTable;
  TVDBDataFile& FFile;
  Integer FBlockSize;
  Integer FRecords;
  Integer FRunRecords = 1;
  std::vector<Byte> FBytes;
  Integer FFirst = 0;
  Integer FCount = 0;
};

// The record IDs a pass has met: a bit by ID in memory for the IDs up to a
// bound (those of a table's records but for damage), the cursor's sparse
// bitmap for the others.
class TRecordIDs {
 public:
  // IDs a bit in memory at most.
  static constexpr Integer MostDenseIDs = Integer{1} << 27;

  explicit TRecordIDs(TVDBSparseBitmap& Sparse) : FSparse(Sparse) {}
  // Empty, with the IDs 1 to Dense (at most MostDenseIDs) in memory.
  void Reset(Integer Dense) {
    FSparse.ClearBits();
    FDense = std::clamp<Integer>(Dense, 0, MostDenseIDs);
    FBits.assign(static_cast<std::size_t>(FDense / 64) + 1, 0);
  }
  bool Has(Integer ID) const {
    if (ID < 1 || ID > FDense) return FSparse.BitSet(ID);
    return (FBits[static_cast<std::size_t>(ID / 64)] >> (ID % 64) & 1u) != 0;
  }
  void Add(Integer ID) {
    if (ID < 1 || ID > FDense) {
      FSparse.SetBit(ID);
    } else {
      FBits[static_cast<std::size_t>(ID / 64)] |= std::uint64_t{1} << (ID % 64);
    }
  }

 private:
  TVDBSparseBitmap& FSparse;
  Integer FDense = 0;
  std::vector<std::uint64_t> FBits;
};

// The 128-bit product of A and B folded to 64 bits.
inline std::uint64_t FoldedProduct(std::uint64_t A, std::uint64_t B) {
  const unsigned __int128 product = static_cast<unsigned __int128>(A) * B;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t Load64(const Byte* P) {
  std::uint64_t value = 0;
  std::memcpy(&value, P, 8);
  return value;
}

inline std::uint64_t Load32(const Byte* P) {
  std::uint32_t value = 0;
  std::memcpy(&value, P, 4);
  return value;
}

// A 64-bit hash of a key: 16 bytes at a time folded in by one wide
// multiplication; a key of up to 16 bytes is read in overlapping words
// (every byte at least once), so keys of every length take a few
// instructions.
std::uint64_t KeyHash(const Byte* Key, std::size_t Length) {
  constexpr std::uint64_t K0 = 0xA0761D6478BD642Full;
  constexpr std::uint64_t K1 = 0xE7037ED1A0B428DBull;
  constexpr std::uint64_t K2 = 0x8EBC6AF09C88C6E3ull;
  std::uint64_t seed = K0 ^ (Length * K2);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (Length <= 16) {
    if (Length >= 4) {
      const std::size_t step = (Length >> 3) << 2;
      a = (Load32(Key) << 32) | Load32(Key + step);
      b = (Load32(Key + Length - 4) << 32) | Load32(Key + Length - 4 - step);
    } else if (Length > 0) {
      a = (std::uint64_t{Key[0]} << 16) | (std::uint64_t{Key[Length >> 1]} << 8) | Key[Length - 1];
    }
  } else {
    const Byte* at = Key;
    std::size_t left = Length;
    while (left > 16) {
      seed = FoldedProduct(Load64(at) ^ K1, Load64(at + 8) ^ seed);
      at += 16;
      left -= 16;
    }
    a = Load64(at + left - 16);
    b = Load64(at + left - 8);
  }
  return FoldedProduct(K1 ^ Length, FoldedProduct(a ^ K1, b ^ seed));
}

// The hash of an index entry: its key's with the record number it names.
inline std::uint64_t EntryHash(const Byte* Key, std::size_t Length, Integer RecNo) {
  constexpr std::uint64_t K3 = 0x589965CC75374CC3ull;
  constexpr std::uint64_t K4 = 0x1D8E4E27C47D124Full;
  return FoldedProduct(KeyHash(Key, Length) ^ K3, std::uint64_t{static_cast<Cardinal>(RecNo)} ^ K4);
}

// Thrown when the data-lost handler stops a repair: everything is put back.
struct TRepairStopped {};

// The table's files as a repair found them, kept under a restore point from
// before the first byte is written: a repair that raises or is stopped puts
// them back byte for byte (a process killed on the way leaves that to the
// next open), and removes the files the repair open made.
class TRepairFiles {
 public:
  explicit TRepairFiles(TVDBCursor& Cursor)
      : FCursor(Cursor), FPoint(*Cursor.DatabaseManager(), Cursor.TableName()) {
    TVDBTableManager& table = *Cursor.TableManager();
    FPoint.Begin();
    FPoint.Keep(TVDBTableRestorePoint::DataKind, *table.DataFile());
    FPoint.Keep(TVDBTableRestorePoint::IndexKind, *table.IndexFile());
  }
  TRepairFiles(const TRepairFiles&) = delete;
  TRepairFiles& operator=(const TRepairFiles&) = delete;
  // The BLOB file, once the header pass opened it.
  void KeepBlobFile() {
    TVDBTableManager& table = *FCursor.TableManager();
    if (table.BlobFile()->IsOpen() && !table.BlobFileCreated())
      FPoint.Keep(TVDBTableRestorePoint::BlobKind, *table.BlobFile());
  }
  // The repair's changes on disk, then the copies go.
  void Commit() {
    TVDBTableManager& table = *FCursor.TableManager();
    table.FlushBuffers(false, false, false, false, false);
    table.FlushOSBuffers();
    FPoint.Commit(false);
    FPoint.Finish();
  }
  // Every file back as it was; the cursor is closed (Closed set).
  void PutBack(bool& Closed) {
    TVDBTableManager& table = *FCursor.TableManager();
    TVDBEngineManager& engine = GetEngineManager();
    const bool inMemory = FCursor.DatabaseManager()->InMemory();
    const AnsiString blobName = table.BlobFile()->FileName();
    const AnsiString indexName = table.IndexFile()->FileName();
    const bool blobCreated = table.BlobFileCreated();
    const bool indexCreated = table.IndexFileCreated();
    const bool indexReplaced = table.IndexFileReplaced();
    FPoint.Restore();
    // Nothing the run changed in memory reaches the files when the cursor
    // closes: the headers and definitions are read again, and a BLOB file
    // the run made or whose header it made is not read at all.
    if (blobCreated || table.BlobFileLost()) table.BlobFile()->CloseFile();
    table.FreeBuffers(false, true, true);
    table.DataFile()->ReadFieldDefinitions();
    FCursor.FTextParamsDirty = false;
    Closed = true;
    FCursor.CloseCursor(true);
    if (blobCreated) DeleteFile(engine, blobName, inMemory);
    if (indexCreated || indexReplaced) DeleteFile(engine, indexName, inMemory);
    if (indexReplaced) RenameFile(engine, indexName + DamagedFileSuffix, inMemory, indexName);
  }

 private:
  TVDBCursor& FCursor;
  TVDBTableRestorePoint FPoint;
};

// One verification or repair of an open table.
class TRepairRun {
 public:
  TRepairRun(TVDBCursor& Cursor, bool VerifyOnly, bool FixBlobSignatures, bool ForceIndexRebuild,
             bool RecoverDeletedRecords)
      : C(Cursor),
        FVerifyOnly(VerifyOnly),
        FFixBlobSignatures(FixBlobSignatures),
        FForce(ForceIndexRebuild),
        FRecover(RecoverDeletedRecords),
        FRecordIDs(*Cursor.FRecordIDBitmap) {}

  bool Run();

 private:
  TVDBCursor& C;
  bool FVerifyOnly;
  bool FFixBlobSignatures;
  bool FForce;
  bool FRecover;
  bool FResult = true;
  bool FIndexValid = true;
  // The record IDs met.
  TRecordIDs FRecordIDs;
  // The table's last record ID before the record pass.
  Integer FStoredLastID = 0;
  // Highest record ID met (replacements included), and highest of the IDs
  // found valid as stored.
  Integer FMaxID = 0;
  Integer FMaxStoredID = 0;
  // The last ID handed out to a record whose ID was invalid; set on the
  // first one from the highest ID of all records and the counter.
  Integer FNewIDBase = 0;
  bool FNewIDBaseSet = false;
  Integer FMaxAutoInc = 0;
  Integer FActiveCount = 0;
  // The records the passes walk: the header's count, but never more than
  // the data file holds (a verification leaves a damaged count as it is).
  Integer FRecords = 0;
  // Whether the free-record chain's finding was logged (or is not to be).
  bool FChainReported = false;
  // By record number: on the free-record chain a repair keeps.
  std::vector<bool> FOnFreeChain;
  // By record number: active records whose stored hash failed (the record
  // pass of a repair stores the computed one); a unique key they share with
  // a record whose hash held goes to that record.
  std::vector<bool> FHashFailed;
  bool FAnyHashFailed = false;
  // Whether the data file's header pass found nothing: its last record ID
  // then bounds the IDs the table gave out.
  bool FDataHeaderSound = true;
  // What tells a record with a damaged status byte from a deleted one, read
  // once when the first such record is met: the records a free-record link
  // names, how many records carry each ID of such a record, and the highest
  // ID of the records whose status is sound.
  bool FStatusEvidenceRead = false;
  std::vector<bool> FNamedByLink;
  std::unordered_map<Integer, Integer> FDamagedIDCounts;
  Integer FHighestSoundID = 0;
  // Fields whose value lies inside the record, by position (index 0 unused).
  std::vector<bool> FTrustedFields;
  // Index slots 0 to the index count whose definitions can be keyed.
  std::vector<bool> FTrustedIndexes;
  // Per index slot: the sum of the entry hashes of the active records' keys
  // (empty when the walks do not match the entries).
  std::vector<std::uint64_t> FKeySums;
  // The keys are looked up record by record (the budget is below the
  // sums).
  bool FKeyLookup = false;
  std::vector<Byte> FWork;
  std::array<Byte, MaxKeyBufferSize> FKey{};
  // Active records whose keys are still to be hashed: a batch is keyed
  // index by index, as making an index current costs more than a key.
  std::vector<Byte> FKeyBatch;
  std::vector<Integer> FKeyBatchNumbers;
  std::size_t FKeyBatchLimit = 1;
  // The batched record being keyed.
  std::size_t FKeyBatchAt = 0;
  // The record hashes of the records from FHashedFirst on, computed side by
  // side before the records are checked one by one (checking a record
  // changes no other record's bytes).
  std::vector<TMD5Digest> FHashes;
  std::vector<Byte> FHashedRecords;
  Integer FHashedFirst = 0;
  // A verification's records, read in runs from the file (nil: a repair,
  // which works on the cached buffers it mends).
  std::optional<TRecordRuns> FRuns;
  std::vector<const Byte*> FRunRecords;
  // The data-lost handler's two flags, alive for the whole run.
  bool FLostContinue = true;
  bool FLostStopAsking = false;

  void Log(const TVDBRepairLine& Line) { C.DoLog(Line); }
  void Log(const AnsiString& Line) { C.DoLog(Line); }
  // The verify text, or the repair text with Ending.
  void Finding(const AnsiString& VerifyText, TVDBRepairEnding Ending = reFixed) {
    Log(TVDBRepairLine::Finding(FVerifyOnly, VerifyText, Ending));
  }
  void Report(TRepairProgress& Progress, Int64 Done, Int64 Total) {
    if (Progress.Advance(Done, Total)) C.DoSteppedProgress(Progress.Step(), Progress.LastPercent());
  }
  void Finish(TRepairProgress& Progress) {
    if (Progress.Finish()) C.DoSteppedProgress(Progress.Step(), 100);
  }
  Word StepPercent() const { return C.ProgressPercent(); }
  bool IndexChecks() const { return !FForce && FIndexValid; }
  // Whether the tree checks read the index file straight (a verification,
  // whose cache holds nothing unwritten).
  bool TreesFromFile() const { return FVerifyOnly && C.TableManager()->IndexFile()->WriteBufferCount() == 0; }
  bool HashFailed(Integer RecNo) const {
    return RecNo >= 1 && static_cast<std::size_t>(RecNo) < FHashFailed.size() &&
           FHashFailed[static_cast<std::size_t>(RecNo)];
  }
  Byte IndexCount() const { return std::min<Byte>(C.TableManager()->IndexCount(), MaxSecondaryIndexCount); }

  void ReloadDefinitions();
  void CheckTextParams();
  void CheckFreeBlockHead();
  void LoadTrust();
  bool IndexTrusted(Byte Slot);

  void RecordPass();
  // Whether the stored free-record chain is sound (a repair keeps it then),
  // with FOnFreeChain its records.
  bool FreeChainSound();
  void FreeChainFinding();
  void CheckRecordID(Integer RecNo, Integer& ID, bool& Changed);
  // The checks of a record that holds one: its ID, its status, and the
  // checks of an active or of a deleted record.
  void CheckRecord(Integer RecNo, Byte& Status, Integer& ID, bool& Changed);
  // The BLOB fields of the record in hand made null.
  void ClearBlobFields();
  // A slot whose bytes hold no record (logged).
  bool RecordLost(Integer RecNo, Byte Status, Integer ID);
  // Whether a record whose status byte is damaged is live by its own bytes.
  bool StatusDamageOnly(Integer RecNo, Integer ID);
  void ReadStatusEvidence();
  // The highest ID the table gave out: the last record ID the header held
  // when the header is sound, else the highest ID of the records whose
  // status is sound. A damaged status byte garbles the ID beside it (they
  // share the first cipher block of an enciphered record): an ID above
  // this one was never given out.
  Integer HighestIDGivenOut();
  // The highest ID of the records from RecNo on whose status is sound: the
  // IDs a later record keeps as its own.
  Integer HighestIDFrom(Integer RecNo);
  // A slot the repair frees though it may have held a row (a lost record, a
  // record whose damaged status is not taken as live) goes to the data-lost
  // handler with its physical record number.
  void RecordFreed(Integer RecNo);
  void SetNewIDBase(Integer RecNo);
  // A repair frees a slot that held no row (a lost record, a record whose
  // status is damaged) with an ID of its own, so that its old ID clashes
  // with no row.
  void NewIDForFreed(Integer RecNo, bool& Changed);
  // The hashes of the records from RecNo on (as many as a batch holds and
  // can be read).
  void HashAhead(Integer RecNo);
  TMD5Digest RecordHash(Integer RecNo);
  void CheckActiveRecord(Integer RecNo, Integer ID, bool& Changed);
  void CollectKeys(Integer RecNo);
  void BatchRecord(const Byte* Record, Integer RecNo);
  // Builds the key of every batched record for each trusted index slot
  // below Slots, index by index: Visit(Slot, Position in the batch, Key).
  // The batch is empty afterwards.
  template <class F>
  void KeyBatch(std::size_t Slots, F Visit);
  void HashBatchKeys();
  // Looks the batched records' keys up in each index, in key order (one
  // lookup after another goes down the same pages); the first key not found
  // settles the indexes' fate.
  void LookUpBatchKeys();
  // A required BLOB field keeps a value (of no bytes when its chain is
  // lost), in a deleted record too: a record the index rebuild deletes
  // keeps its flags while its chains are emptied.
  void CheckBlobFields(Integer RecNo, Integer ID, bool& Changed);
  // The required fields of the active record in hand that hold no value
  // are reported and given one; true when a field was.
  bool FillRequiredFields(Integer RecNo);
  // What a repair cannot keep goes to the data-lost handler, which may stop
  // the repair (TRepairStopped); once it stopped asking, the repair goes on
  // without asking again.
  void DataLost(Byte Cause, const AnsiString& Context);
  // A BLOB value the repair empties.
  void ValueLost(const TVDBFieldDefinition& Field) { DataLost(LostBlobValue, Field.FieldName); }
  // A record the rebuild deletes for a key that the unique index in Slot
  // holds for a record kept.
  void KeyViolationLost(Byte Slot);

  // The entries of the index in Slot by its leaf links, matched against
  // the records' keys.
  bool IndexEntriesMatch(Byte Slot);
  // The structure pass: each index's tree, and with Entries its entries
  // against the records' keys.
  void StructurePass();
  // IndexEntriesMatch, false when it raises.
  bool EntriesMatch(Byte Slot);
  // Whether the index in Slot is sound: its tree, and with Entries its
  // entries; EntriesSound tells the entries' match when EntriesKnown (the
  // walk may end before the entries are known).
  bool IndexSound(Byte Slot, bool Entries, bool& EntriesKnown, bool& EntriesSound);
  bool IndexEmpty();
  void RebuildPass();
  // The unique indexes whose key size the header pass corrected that the
  // records do not hold unique are made non-unique (see the definition).
  void SettleCorrectedUniqueIndexes();
  bool SortedRebuildFits() const;
  void SortedRebuild(TRepairProgress& Progress);
  void KeySortedBatch(std::vector<std::vector<Byte>>& Keys);
  void AddRecordKeys(Integer RecNo, TRecordHold& Held);
  void AddRecordTextWords(Integer RecNo, TRecordHold& Held);
  // TextWordsAdded: the record's words went into the text index already
  // (the sorted rebuild adds them before the unique keys are settled).
  void DeleteRebuiltRecord(TRecordHold& Held, bool TextWordsAdded);
  void CounterChecks();

};

bool TRepairRun::Run() {
  Log(TVDBRepairLine::Opening(text::Started(FVerifyOnly, C.GetProperTableName(), NowText())));
  TRepairProgress headers(StepPercent(), text::HeadersStep(FVerifyOnly));
  C.DoSteppedProgress(headers.Step(), 0);
  bool dataValid = true;
  bool indexValid = true;
  bool blobValid = true;
  C.RepairHeaders(FVerifyOnly, dataValid, indexValid, blobValid);
  FResult = dataValid && indexValid && blobValid;
  FDataHeaderSound = dataValid;
  FIndexValid = indexValid;
  // A repair that met what it cannot fix writes nothing after the headers;
  // a verification cannot place the records while the layout is in doubt.
  if (!C.FHeadersFixable || (FVerifyOnly && C.FHeadersLayoutMended)) {
    Finish(headers);
    Log(TVDBRepairLine::Closing(text::Completed(FVerifyOnly, C.GetProperTableName(), NowText())));
    return false;
  }
  ReloadDefinitions();
  // The memos of a lost BLOB file are gone from the records: the text index
  // is made anew from what they hold now.
  const TVDBIndexDefinition* textIndex = C.GetIndexDefinition(TextIndexPos);
  if (C.TableManager()->BlobFileLost() && textIndex != nullptr && textIndex->KeyFields[0] != 0) FIndexValid = false;
  CheckTextParams();
  CheckFreeBlockHead();
  Finish(headers);
  C.InternalSetIndexPos(NoIndexPos);
  LoadTrust();
  RecordPass();
  StructurePass();
  RebuildPass();
  CounterChecks();
  if (!FVerifyOnly && C.FTextParamsDirty) C.WriteTextIndexParams();
  Log(TVDBRepairLine::Closing(text::Completed(FVerifyOnly, C.GetProperTableName(), NowText())));
  return FResult;
}

void TRepairRun::ReloadDefinitions() {
  // The header repair may have changed the definitions the open loaded.
  if (FVerifyOnly) return;
  C.InternalSetIndexPos(NoIndexSelectedPos);
  C.FRecordSize = static_cast<Word>(C.TableManager()->RecordSize());
  C.LoadFieldDefinitions();
  C.SizeRecordBuffers();
}

void TRepairRun::CheckTextParams() {
  try {
    C.ReadTextIndexParams();
    C.FTextParamsRead = true;
  } catch (const std::exception&) {
    Finding(text::TextParamsInvalid());
    if (!FVerifyOnly) {
      TVDBLocaleStringList stopWords;
      stopWords.SetLocaleID(C.FLocaleID);
      TVDBCharSet spaceChars{};
      TVDBCharSet includeChars{};
      GetEngineManager().GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
      C.SetTextIndexParams(&stopWords, spaceChars, includeChars);
    }
    FIndexValid = false;
  }
}

void TRepairRun::CheckFreeBlockHead() {
  // Blocks never go back to the BLOB file's free chain, so its head is 0;
  // one the header check already rejected was reported there.
  TVDBTableManager& table = *C.TableManager();
  if (!table.HasBlobFields() || table.BlobFile() == nullptr || !table.BlobFile()->IsOpen()) return;
  TVDBBlobHeader header;
  table.GetBlobHeader(header);
  if (header.NextFreeBlock == 0 || !table.BlobFile()->ValidBlockNumber(header.NextFreeBlock)) return;
  Finding(text::FreeBlobBlockPointer());
  FResult = false;
  if (!FVerifyOnly) C.SetNextFreeBlockNumber(0);
}

void TRepairRun::LoadTrust() {
  const Word count = C.PhysicalFieldCount();
  const Int64 recordSize = C.PhysicalRecordSize();
  FTrustedFields.assign(std::size_t{count} + 1, false);
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(position);
    if (d == nullptr || d->ExpressionField) continue;
    const Int64 size = d->DataType == dtBlob ? 9 : Int64{d->DataSize};
    FTrustedFields[position] =
        d->Offset >= RecordHeaderSize && Int64{d->Offset} + 1 + size <= recordSize;
  }
  const Byte indexes = IndexCount();
  FTrustedIndexes.assign(std::size_t{indexes} + 1, false);
  for (Byte slot = 0; slot <= indexes; ++slot) {
    FTrustedIndexes[slot] = IndexTrusted(slot);
    if (!FTrustedIndexes[slot]) FIndexValid = false;
  }
}

bool TRepairRun::IndexTrusted(Byte Slot) {
  TVDBTableManager& table = *C.TableManager();
  const TVDBIndexDefinition* d = table.GetIndexDefinition(Slot);
  if (d == nullptr) return false;
  if (d->KeyFieldCount == 0 || d->KeyFieldCount > MaxIndexKeyFields) return false;
  if (!ValidKeySize(d->KeySize, C.IndexPageSize()) || d->KeySize > MaxKeyBufferSize) return false;
  Integer sum = 0;
  for (std::size_t i = 0; i < d->KeyFieldCount; ++i) {
    const Word number = d->KeyFields[i];
    if (number == RecordIDFieldNum) {
      sum += RecordIDKeyBytes;
      continue;
    }
    if (number == RecordHashFieldNum) {
      sum += RecordHashKeyBytes;
      continue;
    }
    const TVDBFieldDefinition* field = table.GetFieldDefinitionByNumber(number);
    if (field == nullptr || field->DataType == dtBlob) return false;
    // The field's position among the loaded definitions.
    Word position = 0;
    for (Word p = 1; p < FTrustedFields.size() && position == 0; ++p) {
      const TVDBFieldDefinition* candidate = C.GetPhysicalFieldDefinitionByPos(p);
      if (candidate != nullptr && candidate->FieldNum == number) position = p;
    }
    if (position == 0 || !FTrustedFields[position]) return false;
    sum += GetFieldKeySize(*field) + 1;
  }
  return sum + (d->KeyUnique ? 0 : NonUniqueKeySuffixSize) == d->KeySize;
}

// --- Record pass ------------------------------------------------------------------------

void TRepairRun::RecordPass() {
  TRepairProgress progress(StepPercent(), text::RecordsStep(FVerifyOnly));
  FStoredLastID = C.LastRecordID();
  FRecords = std::max(C.PhysicalRecordsUsed(), 0);
  if (FVerifyOnly) {
    // The repair's header pass made the count agree with the file; a
    // verification reported it and walks only what the file holds.
    TVDBDataFile& data = *C.TableManager()->DataFile();
    const Int64 inFile =
        data.IOBlockSize() > 0 ? std::max<Int64>(data.GetSize() - data.HeaderSize(), 0) / data.IOBlockSize() : 0;
    FRecords = static_cast<Integer>(std::min<Int64>(FRecords, inFile));
  }
  FRecordIDs.Reset(std::max(FStoredLastID, FRecords));
  C.FBlockOffsetBitmap->ClearBits();
  C.FTextKeysChecked = 0;
  if (FRecover) FForce = true;
  // A sound free-record chain stays as it is, and the deleted records it
  // misses join it; any other is made anew from the deleted records met.
  // Either changes the chain, and is reported once (a head the header pass
  // rejected was reported there; recovery takes every record off it).
  FOnFreeChain.clear();
  FChainReported = FRecover || C.TableManager()->DataFile()->FreeRecordHeadRejected();
  if (!FreeChainSound()) {
    if (!FChainReported) FreeChainFinding();
    if (!FVerifyOnly) {
      FOnFreeChain.clear();
      C.SetNextFreeRecordNumber(0);
    }
  }
  FOnFreeChain.resize(static_cast<std::size_t>(FRecords) + 1, false);
  FHashFailed.assign(static_cast<std::size_t>(FRecords) + 1, false);
  FStatusEvidenceRead = false;
  FKeySums.clear();
  FKeyLookup = false;
  if (IndexChecks()) {
    FKeyLookup = TVDBCursor::RepairLooksUpKeys(FTrustedIndexes.size());
    if (!FKeyLookup) FKeySums.assign(FTrustedIndexes.size(), 0);
  }
  FWork.assign(C.PhysicalRecordSize(), 0);
  FHashes.clear();
  FHashedFirst = 0;
  FKeyBatchLimit = std::max<std::size_t>(1, std::min<std::size_t>(1024, (std::size_t{1} << 20) / FWork.size()));
  // Looked-up keys go in larger batches: the more keys a batch sorts, the
  // more of them share the pages of their lookups.
  if (FKeyLookup) {
    FKeyBatchLimit = static_cast<std::size_t>(std::clamp<Int64>(
        TVDBCursor::RepairKeyMemory / (4 * static_cast<Int64>(FWork.size())), 1024, 65536));
  }
  FKeyBatch.reserve(FKeyBatchLimit * FWork.size());
  // A verification reads the records straight from the file when the cache
  // holds nothing newer than the file (it holds nothing unwritten) and a
  // record fills its block.
  TVDBDataFile& data = *C.TableManager()->DataFile();
  FRuns.reset();
  if (FVerifyOnly && data.WriteBufferCount() == 0 && data.IOBlockSize() > 0 &&
      static_cast<std::size_t>(data.IOBlockSize()) == FWork.size()) {
    FRuns.emplace(*C.TableManager(), FRecords);
  }
  for (Integer recNo = 1; recNo <= FRecords; ++recNo) {
    std::optional<TRecordHold> held;
    if (FRuns) {
      std::copy_n(FRuns->Record(recNo), FWork.size(), FWork.begin());
    } else {
      held.emplace(C, recNo);
      std::copy_n((**held).Buffer(), FWork.size(), FWork.begin());
    }
    bool changed = false;
    Integer id = TVDBCursor::GetRecordID(FWork.data());
    Byte status = FWork[0];
    bool lost = false;
    try {
      lost = RecordLost(recNo, status, id);
      if (lost) {
        // The slot is freed; what its BLOB fields hold is no chain of its.
        status = RecordFree;
        RecordFreed(recNo);
        if (!FVerifyOnly) {
          ClearBlobFields();
          NewIDForFreed(recNo, changed);
        }
      } else {
        CheckRecord(recNo, status, id, changed);
      }
    } catch (const std::exception& E) {
      Log(text::UnexpectedRecordError(FVerifyOnly, E.what(), recNo, id));
      FResult = false;
    }
    const bool onChain = !lost && status == RecordFree && FOnFreeChain[static_cast<std::size_t>(recNo)];
    if (!lost && status == RecordFree && !onChain && !FChainReported) FreeChainFinding();
    if (!FVerifyOnly) {
      if (changed) {
        std::copy_n(FWork.begin(), FWork.size(), (**held).Buffer());
        (**held).SetIsDirty(true);
      }
      if (status != RecordInUse && !onChain) C.FreeRecord(held->Get());
    }
    Report(progress, recNo, FRecords);
    C.InternalSetIndexPos(NoIndexPos);
  }
  HashBatchKeys();
  FRuns.reset();
  Finish(progress);
}

void TRepairRun::CheckRecord(Integer RecNo, Byte& Status, Integer& ID, bool& Changed) {
  // The evidence is taken from the ID as stored, before a duplicate is
  // replaced.
  const bool damaged = RecordStateOf(Status) == TVDBRecordState::Damaged;
  const bool statusOnly = damaged && StatusDamageOnly(RecNo, ID);
  // A record taken as deleted for its status holds no ID a row could
  // clash with.
  if (!damaged || statusOnly) {
    CheckRecordID(RecNo, ID, Changed);
  } else if (!FVerifyOnly) {
    NewIDForFreed(RecNo, Changed);
  }
  if (Status == RecordFree && FRecover) {
    Status = RecordInUse;
    FWork[0] = RecordInUse;
    Changed = true;
  }
  if (damaged) {
    FResult = false;
    if (statusOnly) {
      Finding(text::RecordStatusRestored(Status, RecNo, ID));
      // Both modes go on with the record as active, so that they find
      // the same; a verification writes nothing.
      Status = RecordInUse;
      FWork[0] = RecordInUse;
      if (!FVerifyOnly) Changed = true;
    } else {
      Finding(text::RecordStatusInvalid(Status, RecNo, ID));
      RecordFreed(RecNo);
    }
  }
  if (Status != RecordInUse) {
    CheckBlobFields(RecNo, ID, Changed);
  } else {
    CheckActiveRecord(RecNo, ID, Changed);
  }
  if (TVDBCursor::RepairRecordHook) TVDBCursor::RepairRecordHook(RecNo);
}

bool TRepairRun::RecordLost(Integer RecNo, Byte Status, Integer ID) {
  // A blank slot reads as an active record: it is none.
  const bool blank = std::all_of(FWork.begin(), FWork.end(), [](Byte B) { return B == 0; });
  if (!blank) {
    if (Status != RecordInUse || (ID > 0 && ID <= FStoredLastID)) return false;
    if (MD5DigestsEqual(RecordHash(RecNo), TVDBCursor::GetRecordHash(FWork.data()))) return false;
  }
  Finding(text::RecordLost(RecNo, ID));
  FResult = false;
  return true;
}

void TRepairRun::ClearBlobFields() {
  for (Word position = 1; position < FTrustedFields.size(); ++position) {
    const TVDBFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(position);
    if (d == nullptr || d->DataType != dtBlob || !FTrustedFields[position]) continue;
    std::fill_n(FWork.begin() + d->Offset, 9, Byte{0});
  }
}

bool TRepairRun::StatusDamageOnly(Integer RecNo, Integer ID) {
  if (ID <= 0 || FRecordIDs.Has(ID)) return false;
  if (!MD5DigestsEqual(RecordHash(RecNo), TVDBCursor::GetRecordHash(FWork.data()))) return false;
  if (!FStatusEvidenceRead) ReadStatusEvidence();
  if (ID > HighestIDGivenOut()) return false;
  const auto count = FDamagedIDCounts.find(ID);
  return !FNamedByLink[static_cast<std::size_t>(RecNo)] && count != FDamagedIDCounts.end() && count->second == 1;
}

Integer TRepairRun::HighestIDGivenOut() {
  if (FDataHeaderSound) return FStoredLastID;
  if (!FStatusEvidenceRead) ReadStatusEvidence();
  return FHighestSoundID;
}

void TRepairRun::ReadStatusEvidence() {
  FStatusEvidenceRead = true;
  FNamedByLink.assign(static_cast<std::size_t>(FRecords) + 1, false);
  FDamagedIDCounts.clear();
  FHighestSoundID = 0;
  TVDBDataHeader header;
  C.TableManager()->GetDataHeader(header);
  const auto name = [&](Integer Number) {
    if (Number >= 1 && Number <= FRecords) FNamedByLink[static_cast<std::size_t>(Number)] = true;
  };
  name(header.NextFreeRecord);
  // The IDs of the damaged records are known after one read of the
  // records, the number of records carrying them after a second.
  for (int round = 0; round < 2; ++round) {
    for (Integer number = 1; number <= FRecords; ++number) {
      TRecordHold held(C, number, true, false);
      if (held.Get() == nullptr) continue;
      const Byte* record = (*held).Buffer();
      const Integer id = TVDBCursor::GetRecordID(record);
      if (round == 0) {
        if (record[0] == RecordFree) name(GetInteger(TVDBConstByteSpan(record, C.PhysicalRecordSize()), RecordNumberOffset));
        if (RecordStateOf(record[0]) == TVDBRecordState::Damaged) {
          FDamagedIDCounts[id] = 0;
        } else {
          FHighestSoundID = std::max(FHighestSoundID, id);
        }
      } else {
        const auto count = FDamagedIDCounts.find(id);
        if (count != FDamagedIDCounts.end()) ++count->second;
      }
    }
  }
}

bool TRepairRun::FreeChainSound() {
  // Undeleting takes records off the chain.
  if (FRecover) return false;
  TVDBDataHeader header;
  C.TableManager()->GetDataHeader(header);
  const Integer used = FRecords;
  FOnFreeChain.assign(static_cast<std::size_t>(used) + 1, false);
  // Each record of the chain deleted, met once, and the chain ends with 0.
  for (Integer number = header.NextFreeRecord; number != 0;) {
    if (number < 1 || number > used || FOnFreeChain[static_cast<std::size_t>(number)]) return false;
    TRecordHold held(C, number, false);
    if ((*held).Status() != RecordFree) return false;
    FOnFreeChain[static_cast<std::size_t>(number)] = true;
    number = GetInteger(TVDBConstByteSpan((*held).Buffer(), C.PhysicalRecordSize()), RecordNumberOffset);
  }
  return true;
}

// The chain is reported as the header's pointer to it is: a record's link
// to the next free record is a next free record pointer too.
void TRepairRun::FreeChainFinding() {
  Finding(header_findings::NextFreeRecordInvalid());
  FResult = false;
  FChainReported = true;
}

void TRepairRun::NewIDForFreed(Integer RecNo, bool& Changed) {
  SetNewIDBase(RecNo);
  if (FNewIDBase == MaxCounter) return;
  TVDBCursor::PutRecordID(++FNewIDBase, FWork.data());
  C.SetLastRecordID(FNewIDBase);
  FRecordIDs.Add(FNewIDBase);
  FMaxID = std::max(FMaxID, FNewIDBase);
  Changed = true;
}

void TRepairRun::SetNewIDBase(Integer RecNo) {
  // New IDs lie above every ID of the table and above the counter, in both
  // modes, so that no replacement collides with a later record.
  if (FNewIDBaseSet) return;
  FNewIDBase = std::max({FStoredLastID, FMaxID, HighestIDFrom(RecNo + 1)});
  FNewIDBaseSet = true;
}

Integer TRepairRun::HighestIDFrom(Integer RecNo) {
  Integer highest = 0;
  for (Integer number = RecNo; number <= FRecords; ++number) {
    TRecordHold held(C, number);
    if (RecordStateOf((*held).Status()) == TVDBRecordState::Damaged) continue;
    highest = std::max(highest, (*held).ID());
  }
  return highest;
}

void TRepairRun::RecordFreed(Integer RecNo) {
  if (!FVerifyOnly) DataLost(LostRecord, std::to_string(RecNo));
}

void TRepairRun::CheckRecordID(Integer RecNo, Integer& ID, bool& Changed) {
  const bool invalid = ID <= 0 || FRecordIDs.Has(ID);
  if (!invalid) {
    FRecordIDs.Add(ID);
    FMaxID = std::max(FMaxID, ID);
    FMaxStoredID = std::max(FMaxStoredID, ID);
    return;
  }
  SetNewIDBase(RecNo);
  FResult = false;
  if (FNewIDBase == MaxCounter) {
    Finding(text::RecordIDInvalid(ID, RecNo), reCannotBeFixed);
    return;
  }
  Finding(text::RecordIDInvalid(ID, RecNo));
  ID = ++FNewIDBase;
  TVDBCursor::PutRecordID(ID, FWork.data());
  if (!FVerifyOnly) {
    C.SetLastRecordID(ID);
    Changed = true;
  }
  FRecordIDs.Add(ID);
  FMaxID = std::max(FMaxID, ID);
}

void TRepairRun::HashAhead(Integer RecNo) {
  const std::size_t size = FWork.size();
  if (FRuns) {
    // The run holding RecNo is in hand: its records from RecNo on are
    // hashed where they lie.
    const Integer end = std::min<Integer>(FRuns->RunEnd(), RecNo + RunHashBatch);
    std::vector<const Byte*>& records = FRunRecords;
    records.clear();
    for (Integer number = RecNo; number < end; ++number) records.push_back(FRuns->Record(number));
    FHashedFirst = RecNo;
    FHashes.resize(records.size());
    C.CalcRecordHashes(records.data(), records.size(), FHashes.data());
    return;
  }
  const std::size_t batch = std::clamp<std::size_t>((std::size_t{1} << 14) / std::max<std::size_t>(size, 1),
                                                    MD5Lanes, 8 * MD5Lanes);
  FHashedRecords.resize(batch * size);
  FHashes.clear();
  FHashedFirst = RecNo;
  std::vector<const Byte*> records;
  // A record that cannot be read ends the batch: its own check meets the
  // failure in its turn.
  try {
    for (Integer number = RecNo; number <= FRecords && records.size() < batch; ++number) {
      TRecordHold held(C, number, true, false);
      if (held.Get() == nullptr) break;
      Byte* copy = FHashedRecords.data() + records.size() * size;
      std::copy_n((*held).Buffer(), size, copy);
      records.push_back(copy);
    }
  } catch (const std::exception&) {
  }
  FHashes.resize(records.size());
  C.CalcRecordHashes(records.data(), records.size(), FHashes.data());
}

TMD5Digest TRepairRun::RecordHash(Integer RecNo) {
  if (RecNo < FHashedFirst || RecNo - FHashedFirst >= static_cast<Integer>(FHashes.size())) HashAhead(RecNo);
  if (RecNo - FHashedFirst >= static_cast<Integer>(FHashes.size())) return C.CalcRecordHash(FWork.data());
  return FHashes[static_cast<std::size_t>(RecNo - FHashedFirst)];
}

void TRepairRun::CheckActiveRecord(Integer RecNo, Integer ID, bool& Changed) {
  const TMD5Digest hash = RecordHash(RecNo);
  if (!MD5DigestsEqual(hash, TVDBCursor::GetRecordHash(FWork.data()))) {
    Finding(text::ChecksumInvalid(RecNo, ID));
    FResult = false;
    FHashFailed[static_cast<std::size_t>(RecNo)] = true;
    FAnyHashFailed = true;
    if (!FVerifyOnly) {
      TVDBCursor::PutRecordHash(hash, FWork.data());
      Changed = true;
    }
  }
  ++FActiveCount;
  if (FillRequiredFields(RecNo)) {
    // The flags are hashed: the filled record gets its hash.
    TVDBCursor::PutRecordHash(C.CalcRecordHash(FWork.data()), FWork.data());
    if (!FVerifyOnly) Changed = true;
  }
  if (IndexChecks()) CollectKeys(RecNo);
  if (C.HasAutoIncFields()) {
    for (Word position = 1; position < FTrustedFields.size(); ++position) {
      const TVDBFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(position);
      if (d == nullptr || d->DataType != dtInteger || d->SubType != sdtAutoInc || !FTrustedFields[position])
        continue;
      if (FWork[d->Offset] != 1) continue;
      const Integer value = GetInteger(FWork, d->Offset + 1u);
      if (value != 0) FMaxAutoInc = std::max(FMaxAutoInc, value);
    }
  }
  CheckBlobFields(RecNo, ID, Changed);
  if (IndexChecks()) {
    try {
      if (!C.CheckRecordTextWords(FWork.data(), RecNo)) FIndexValid = false;
    } catch (const std::exception&) {
      FIndexValid = false;
    }
  }
}

void TRepairRun::CollectKeys(Integer RecNo) {
  BatchRecord(FWork.data(), RecNo);
  if (FKeyBatchNumbers.size() >= FKeyBatchLimit) HashBatchKeys();
}

void TRepairRun::BatchRecord(const Byte* Record, Integer RecNo) {
  FKeyBatch.insert(FKeyBatch.end(), Record, Record + FWork.size());
  FKeyBatchNumbers.push_back(RecNo);
}

template <class F>
void TRepairRun::KeyBatch(std::size_t Slots, F Visit) {
  for (std::size_t slot = 0; slot < Slots; ++slot) {
    if (!FTrustedIndexes[slot]) continue;
    C.InternalSetIndexPos(static_cast<Byte>(slot));
    for (std::size_t i = 0; i < FKeyBatchNumbers.size(); ++i) {
      FKeyBatchAt = i;
      C.GetKeyValues(FKeyBatch.data() + i * FWork.size(), FKey.data());
      Visit(slot, i, FKey.data());
    }
  }
  C.InternalSetIndexPos(NoIndexPos);
  FKeyBatch.clear();
  FKeyBatchNumbers.clear();
}

void TRepairRun::HashBatchKeys() {
  if (FKeyBatchNumbers.empty()) return;
  try {
    if (FIndexValid && FKeyLookup) {
      LookUpBatchKeys();
    } else if (FIndexValid) {
      KeyBatch(FKeySums.size(), [&](std::size_t Slot, std::size_t I, const Byte* Key) {
        FKeySums[Slot] += EntryHash(Key, C.KeySize(), FKeyBatchNumbers[I]);
      });
    }
  } catch (const std::exception&) {
    FIndexValid = false;
  }
  C.InternalSetIndexPos(NoIndexPos);
  FKeyBatch.clear();
  FKeyBatchNumbers.clear();
}

void TRepairRun::LookUpBatchKeys() {
  const std::size_t count = FKeyBatchNumbers.size();
  std::vector<Byte> keys;
  std::vector<std::uint32_t> order;
  for (std::size_t slot = 0; slot < FTrustedIndexes.size() && FIndexValid; ++slot) {
    if (!FTrustedIndexes[slot]) continue;
    C.InternalSetIndexPos(static_cast<Byte>(slot));
    const std::size_t keySize = C.KeySize();
    keys.resize(count * keySize);
    for (std::size_t i = 0; i < count; ++i) {
      FKeyBatchAt = i;
      FKey.fill(0);
      C.GetKeyValues(FKeyBatch.data() + i * FWork.size(), FKey.data());
      std::copy_n(FKey.data(), keySize, keys.data() + i * keySize);
    }
    order = SortedKeyOrder(C, keys.data(), count, static_cast<Word>(keySize));
    for (const std::uint32_t i : order) {
      std::copy_n(keys.data() + i * keySize, keySize, FKey.data());
      if (!C.KeyExistsForRecord(FKey.data(), FKeyBatchNumbers[i])) {
        FIndexValid = false;
        break;
      }
    }
  }
  C.InternalSetIndexPos(NoIndexPos);
  FKeyBatch.clear();
  FKeyBatchNumbers.clear();
}

bool TRepairRun::FillRequiredFields(Integer RecNo) {
  // The flag byte says whether a field holds a value; the bytes beside it
  // stay as they are: cleared (as a blank field's are) they are the field's
  // empty value, and after a damaged flag byte they are the value. Both
  // modes go on with the filled record, so that they find the same.
  bool filled = false;
  for (Word position = 1; position < FTrustedFields.size(); ++position) {
    if (!FTrustedFields[position]) continue;
    const TVDBFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(position);
    if (d == nullptr || !d->Required || FWork[d->Offset] == 1) continue;
    Finding(text::RequiredFieldEmpty(d->FieldName, RecNo));
    FResult = false;
    FWork[d->Offset] = 1;
    filled = true;
  }
  return filled;
}

void TRepairRun::CheckBlobFields(Integer RecNo, Integer ID, bool& Changed) {
  TVDBTableManager& table = *C.TableManager();
  // A BLOB file found missing holds no block: every value that names one
  // is lost.
  const bool fileLost = table.BlobFileLost() && !table.BlobFile()->IsOpen();
  if (C.BlobFieldCount() == 0 || (!table.HasBlobFields() && !fileLost)) return;
  const Integer blocksUsed = fileLost ? 0 : table.BlobBlocksInFile();
  for (Word position = 1; position < FTrustedFields.size(); ++position) {
    const TVDBFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(position);
    if (d == nullptr || d->DataType != dtBlob || !FTrustedFields[position]) continue;
    const std::size_t at = d->Offset;
    const bool isNull = FWork[at] != 1;
    // A required field's value of no bytes has no chain: it stays a value.
    const bool keepsValue = d->Required;
    Integer block = GetInteger(FWork, at + 1);
    const Integer original = block;
    if (block != 0) {
      if (block < 0 || block > blocksUsed) {
        Log(text::BlobOffsetIntoFileLine(FVerifyOnly, RecNo, ID));
        FResult = false;
        block = 0;
      } else if (!C.VerifyBlobBlocks(FVerifyOnly, block, GetInteger(FWork, at + 5), RecNo, ID, FFixBlobSignatures)) {
        FResult = false;
      }
      if (!FVerifyOnly && block != original) {
        if (block == 0 && !isNull) ValueLost(*d);
        PutInteger(FWork, at + 1, block);
        if (block == 0 && !keepsValue) FWork[at] = 0;
        Changed = true;
      }
    } else if (!isNull && !keepsValue) {
      Log(text::BlobOffsetIntoFileLine(FVerifyOnly, RecNo, ID));
      FResult = false;
      if (!FVerifyOnly) {
        FWork[at] = 0;
        Changed = true;
      }
    }
  }
}

void TRepairRun::DataLost(Byte Cause, const AnsiString& Context) {
  if (!FLostContinue || FLostStopAsking) return;
  C.DoDataLost(Cause, Context, FLostContinue, FLostStopAsking);
  if (!FLostContinue) throw TRepairStopped{};
}

void TRepairRun::KeyViolationLost(Byte Slot) {
  const TVDBIndexDefinition* d = C.TableManager()->GetIndexDefinition(Slot);
  const bool primary = Slot == PrimaryIndexPos || d == nullptr || d->IndexName.empty();
  DataLost(LostByKeyViolation, primary ? AnsiString(PrimaryIndexErrorName) : d->IndexName);
}

// --- Indexes ------------------------------------------------------------------------------

namespace {

// Adds the entry hashes of one leaf page to Sum and counts its entries in
// Entries. False at an entry that names no record of the file (Records).
bool SumLeafEntries(const TVDBPage& Page, Integer Records, std::size_t KeySize, std::uint64_t& Sum,
                    Int64& Entries) {
  const Integer count = Page.NumberOfKeys();
  if (count == 0) return true;
  // The entries lie one after the other, each its key, then its record
  // number (little-endian) and the rest of the entry.
  const Byte* first = Page.GetKey(1);
  const std::size_t stride = count > 1 ? static_cast<std::size_t>(Page.GetKey(2) - first) : 0;
  const std::size_t numberAt = stride > PageEntryExtraSize ? stride - PageEntryExtraSize : 0;
  std::uint64_t sum = 0;
  for (Integer k = 1; k <= count; ++k) {
    const Byte* key = first + static_cast<std::size_t>(k - 1) * stride;
    Integer record = 0;
    if (k == 1 || numberAt == 0) {
      record = Page.GetRecordNumber(k);
    } else {
      const Byte* number = key + numberAt;
      record = static_cast<Integer>(static_cast<Cardinal>(number[0]) | (static_cast<Cardinal>(number[1]) << 8) |
                                    (static_cast<Cardinal>(number[2]) << 16) |
                                    (static_cast<Cardinal>(number[3]) << 24));
    }
    if (record < 1 || record > Records) return false;
    sum += EntryHash(key, KeySize, record);
  }
  Sum += sum;
  Entries += count;
  return true;
}

// The entry check made while the structure check walks the tree in key
// order: the pages it shows are those the leaf links lead through when the
// tree is sound. The level of the leftmost leaf is the leaf level; its
// pages are summed in turn, any other page there fails the match, and
// leaves elsewhere are not on the walk.
class TLeafLevelMatch {
 public:
  TLeafLevelMatch(std::uint64_t Expected, Integer Records, std::size_t KeySize, Integer Active)
      : FExpected(Expected), FRecords(Records), FKeySize(KeySize), FActive(Active) {}
  void Visit(const TVDBPage& Page, std::size_t Level) {
    if (!FMatched) return;
    if (!FLevelKnown) {
      if (!Page.IsLeafPage()) return;
      FLevelKnown = true;
      FLeafLevel = Level;
    }
    if (Level != FLeafLevel) return;
    if (!Page.IsLeafPage() || !SumLeafEntries(Page, FRecords, FKeySize, FSum, FEntries)) FMatched = false;
  }
  // Every active record's key met once, nothing else.
  bool Complete() const { return FMatched && FEntries == FActive && FSum == FExpected; }

 private:
  std::uint64_t FExpected;
  Integer FRecords;
  std::size_t FKeySize;
  Int64 FActive;
  std::uint64_t FSum = 0;
  Int64 FEntries = 0;
  bool FMatched = true;
  bool FLevelKnown = false;
  std::size_t FLeafLevel = 0;
};

}  // namespace

bool TRepairRun::IndexEntriesMatch(Byte Slot) {
  C.InternalSetIndexPos(Slot);
  const Integer pages = C.PhysicalPagesUsed();
  const auto fetch = [&](Integer Number, TPageHold& Hold) {
    if (Number < 1 || Number > pages) return false;
    Hold.Release();
    for (Integer i = 0; i < BufferRequests && Hold.Page() == nullptr; ++i) {
      if (!C.GetPage(Number, Hold.Page())) Hold.Page() = nullptr;
    }
    return Hold.Page() != nullptr;
  };
  std::uint64_t sum = 0;
  Int64 entries = 0;
  Integer number = C.GetRootPageNumber();
  if (number != 0) {
    TPageHold page(C);
    // Down the first entries to the leftmost leaf.
    for (Integer level = 0;; ++level) {
      if (level >= MaxIndexLevels || !fetch(number, page)) return false;
      if (page->IsLeafPage()) break;
      if (!page->IsBranchPage() || page->NumberOfKeys() == 0) return false;
      number = page->GetRecordNumber(1);
    }
    // Along the leaf level by the right links, each page once.
    std::vector<bool> visited(static_cast<std::size_t>(pages) + 1, false);
    for (;;) {
      if (visited[static_cast<std::size_t>(number)] || !page->IsLeafPage()) return false;
      visited[static_cast<std::size_t>(number)] = true;
      if (!SumLeafEntries(*page.Page(), FRecords, C.KeySize(), sum, entries)) return false;
      number = page->RightNumber();
      if (number == 0) break;
      if (!fetch(number, page)) return false;
    }
  }
  return entries == FActiveCount && sum == FKeySums[Slot];
}

bool TRepairRun::IndexEmpty() {
  const Integer root = C.GetRootPageNumber();
  if (root == 0) return true;
  TPageHold page(C);
  if (root < 1 || root > C.PhysicalPagesUsed()) return false;
  for (Integer i = 0; i < BufferRequests && page.Page() == nullptr; ++i) {
    if (!C.GetPage(root, page.Page())) page.Page() = nullptr;
  }
  return page.Page() != nullptr && page->NumberOfKeys() == 0;
}

void TRepairRun::StructurePass() {
  TRepairProgress progress(StepPercent(), text::IndexDataStep(FVerifyOnly));
  // The entries are matched against the records' keys when the record pass
  // kept them.
  const bool entries = IndexChecks() && !FKeySums.empty();
  if (FIndexValid && FForce && !FVerifyOnly) {
    // A repair that rebuilds every index has no use for their trees: the
    // step passes over them as it does over sound ones.
    const Byte count = IndexCount();
    if (count > 0) {
      for (Byte slot = 0; slot <= count; ++slot) Report(progress, slot, count);
    }
  } else if (FIndexValid) {
    const Byte count = IndexCount();
    // The step reports each index only when every index's entries match:
    // an index whose entries do not needs no look at any tree.
    bool entriesMatch = true;
    for (Byte slot = 0; slot <= count && FIndexValid; ++slot) {
      bool entriesKnown = false;
      bool entriesSound = false;
      bool sound = false;
      try {
        sound = IndexSound(slot, entries, entriesKnown, entriesSound);
      } catch (const std::exception&) {
        entriesKnown = false;
      }
      if (sound) continue;
      FIndexValid = false;
      if (!entries) continue;
      entriesMatch = entriesKnown ? entriesSound : EntriesMatch(slot);
      for (Byte later = slot + 1; later <= count && entriesMatch; ++later) entriesMatch = EntriesMatch(later);
    }
    if (entriesMatch && count > 0) {
      for (Byte slot = 0; slot <= count; ++slot) Report(progress, slot, count);
    }
    // The text index: its tree, and as many keys as the records' words.
    const TVDBIndexDefinition* text = C.GetIndexDefinition(TextIndexPos);
    if (FIndexValid && text != nullptr && text->KeyFields[0] != 0) {
      try {
        C.InternalSetIndexPos(TextIndexPos);
        const Int64 keys = C.FTextKeysChecked;
        const bool valid = keys > 0 ? keys <= MaxCounter &&
                                          C.VerifyIndexPage(C.GetRootPageNumber(), nullptr, static_cast<Integer>(keys))
                                    : IndexEmpty();
        if (!valid) FIndexValid = false;
      } catch (const std::exception&) {
        FIndexValid = false;
      }
    }
    C.InternalSetIndexPos(NoIndexPos);
  }
  FKeySums.clear();
  Finish(progress);
}

bool TRepairRun::EntriesMatch(Byte Slot) {
  try {
    return IndexEntriesMatch(Slot);
  } catch (const std::exception&) {
    return false;
  }
}

bool TRepairRun::IndexSound(Byte Slot, bool Entries, bool& EntriesKnown, bool& EntriesSound) {
  C.InternalSetIndexPos(Slot);
  EntriesKnown = !Entries;
  EntriesSound = true;
  // An index still holding keys while no record is active is wrong too.
  if (FActiveCount == 0) {
    if (Entries) {
      EntriesSound = EntriesMatch(Slot);
      EntriesKnown = true;
      C.InternalSetIndexPos(Slot);
    }
    return EntriesSound && IndexEmpty();
  }
  if (!Entries) return C.VerifyIndexPage(C.GetRootPageNumber(), nullptr, FActiveCount, {}, TreesFromFile());
  // One walk checks the structure and matches the entries; when the tree is
  // sound the match is the one its leaf links give.
  TLeafLevelMatch match(FKeySums[Slot], FRecords, C.KeySize(), FActiveCount);
  const bool sound = C.VerifyIndexPage(C.GetRootPageNumber(), nullptr, FActiveCount,
                                       [&](const TVDBPage& Page, std::size_t Level) { match.Visit(Page, Level); },
                                       TreesFromFile());
  EntriesKnown = sound;
  EntriesSound = match.Complete();
  return sound && EntriesSound;
}

void TRepairRun::RebuildPass() {
  if (!FForce && FIndexValid) return;
  if (FVerifyOnly) {
    if (!FIndexValid) Log(text::IndexesInvalid(true));
  } else {
    if (!FForce) Log(text::IndexesInvalid(false));
    C.FTextParamsDirty = true;
    SettleCorrectedUniqueIndexes();
    C.EmptyIndex();
    C.InternalSetIndexPos(NoIndexPos);
    TRepairProgress progress(StepPercent(), text::RebuildStep(FForce));
    if (SortedRebuildFits()) {
      SortedRebuild(progress);
    } else {
      // The records whose stored hash held go in first: a unique key one of
      // them shares with a record whose hash failed stays with it.
      for (const bool failedRound : {false, true}) {
        if (failedRound && !FAnyHashFailed) break;
        for (Integer recNo = 1; recNo <= FRecords; ++recNo) {
          if (HashFailed(recNo) == failedRound) {
            TRecordHold held(C, recNo);
            if ((*held).Status() != RecordFree) AddRecordKeys(recNo, held);
          }
          if (failedRound == FAnyHashFailed) Report(progress, recNo, FRecords);
          C.InternalSetIndexPos(NoIndexPos);
        }
      }
    }
    Finish(progress);
  }
  if (!FForce) {
    if (!FVerifyOnly) Log(text::IndexesFixed());
    FResult = false;
  }
}

// The header pass corrects a key size that disagrees with the key fields
// and the uniqueness by taking those as they read; yet a damaged byte may
// lie in them instead (a key field turned to another field, a non-unique
// index turned unique). Such a definition does not decide which records
// stay: when the records hold one of its keys more than once, the index
// keeps them all and is no longer unique (a defined primary index becomes
// the automatic one on the RecordID, which the record pass made unique),
// rather than the rebuild deleting every record after the first of each
// key. The keys are looked up in the index's own tree, built here from
// empty and emptied again by the rebuild. A secondary index whose key
// leaves no room for the record number of a non-unique key stays unique.
void TRepairRun::SettleCorrectedUniqueIndexes() {
  TVDBIndexFile& file = *C.TableManager()->IndexFile();
  std::vector<Byte> slots;
  for (std::size_t slot = 0; slot < FTrustedIndexes.size(); ++slot) {
    const auto s = static_cast<Byte>(slot);
    if (!FTrustedIndexes[slot] || !file.KeySizeCorrected(s) || !C.IndexIsUnique(s)) continue;
    const Integer nonUnique = Integer{file.GetIndexDefinition(s).KeySize} + NonUniqueKeySuffixSize;
    const bool fits = s == PrimaryIndexPos ? !file.AutoPrimaryIndex()
                                           : ValidKeySize(nonUnique, C.IndexPageSize()) &&
                                                 nonUnique <= static_cast<Integer>(MaxKeyBufferSize);
    if (fits) slots.push_back(s);
  }
  if (slots.empty()) return;
  TRepairProgress progress(StepPercent(), text::RebuildStep(FForce));
  std::vector<bool> repeated(slots.size(), false);
  std::size_t left = slots.size();
  C.EmptyIndex();
  for (Integer recNo = 1; recNo <= FRecords && left > 0; ++recNo) {
    TRecordHold held(C, recNo);
    if ((*held).Status() == RecordFree) continue;
    try {
      for (std::size_t k = 0; k < slots.size(); ++k) {
        if (repeated[k]) continue;
        C.InternalSetIndexPos(slots[k]);
        FKey.fill(0);
        C.GetKeyValues((*held).Buffer(), FKey.data());
        if (C.KeyExists(FKey.data())) {
          repeated[k] = true;
          --left;
        } else {
          C.AddKey(FKey.data(), recNo);
        }
      }
    } catch (const std::exception& E) {
      Log(text::UnexpectedRebuildError(E.what(), recNo, (*held).ID()));
      FResult = false;
      throw;
    }
    C.InternalSetIndexPos(NoIndexPos);
    Report(progress, recNo, FRecords);
  }
  C.InternalSetIndexPos(NoIndexPos);
  Finish(progress);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!repeated[k]) continue;
    if (slots[k] == PrimaryIndexPos) {
      file.DeleteIndex(PrimaryIndexPos, false);
      Log(text::PrimaryKeysRepeated());
      continue;
    }
    TVDBIndexDefinition d = file.GetIndexDefinition(slots[k]);
    d.KeyUnique = false;
    d.KeySize = static_cast<Word>(d.KeySize + NonUniqueKeySuffixSize);
    file.SetIndexDefinition(slots[k], d);
    Log(text::UniqueKeysRepeated(d.IndexName));
  }
}

bool TRepairRun::SortedRebuildFits() const {
  TVDBTableManager& table = *C.TableManager();
  Int64 bytes = 0;
  for (std::size_t slot = 0; slot < FTrustedIndexes.size(); ++slot) {
    const TVDBIndexDefinition* d = table.GetIndexDefinition(static_cast<Byte>(slot));
    if (FTrustedIndexes[slot] && d != nullptr) bytes += Int64{d->KeySize} + 16;
  }
  return bytes * FRecords <= TVDBCursor::IndexBuildMemory;
}

// The rebuild of indexes whose keys fit in memory: every record's keys are
// collected in one read of the records, and each index is written from its
// sorted keys as a whole tree. What it finds and leaves is what adding the
// keys record by record in physical order gives: a record whose key a
// unique index holds for an earlier record kept is deleted.
void TRepairRun::SortedRebuild(TRepairProgress& Progress) {
  const std::size_t slots = FTrustedIndexes.size();
  std::vector<std::vector<Byte>> keys(slots);
  std::vector<Integer> numbers;
  std::vector<Integer> ids;
  const TVDBIndexDefinition* textIndex = C.GetIndexDefinition(TextIndexPos);
  const bool textWords = textIndex != nullptr && textIndex->KeyFields[0] != 0;
  for (Integer recNo = 1; recNo <= FRecords; ++recNo) {
    {
      TRecordHold held(C, recNo);
      if ((*held).Status() != RecordFree) {
        // A record's text words go in together; its keys wait for the
        // trees.
        if (textWords) AddRecordTextWords(recNo, held);
        BatchRecord((*held).Buffer(), recNo);
        numbers.push_back(recNo);
        ids.push_back((*held).ID());
        if (FKeyBatchNumbers.size() >= FKeyBatchLimit) KeySortedBatch(keys);
      }
    }
    Report(Progress, recNo, FRecords);
    C.InternalSetIndexPos(NoIndexPos);
  }
  KeySortedBatch(keys);

  // Each index's records in key order (equal keys in physical order), and
  // for a unique index the group of equal keys each record falls in.
  const std::size_t count = numbers.size();
  std::vector<std::vector<std::uint32_t>> orders(slots);
  std::vector<std::vector<std::uint32_t>> groups(slots);
  std::vector<std::uint32_t> groupCount(slots, 0);
  for (std::size_t slot = 0; slot < slots; ++slot) {
    if (!FTrustedIndexes[slot]) continue;
    C.InternalSetIndexPos(static_cast<Byte>(slot));
    const Word keySize = C.KeySize();
    const Byte* base = keys[slot].data();
    const auto keyAt = [&](std::uint32_t I) { return base + std::size_t{I} * keySize; };
    std::vector<std::uint32_t>& order = orders[slot];
    order = SortedKeyOrder(C, base, count, keySize);
    if (!C.KeyUnique()) continue;
    std::vector<std::uint32_t>& group = groups[slot];
    group.resize(count);
    std::uint32_t current = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0 && C.CompareKeys(keyAt(order[k - 1]), keyAt(order[k]), keySize) != 0) ++current;
      group[order[k]] = current;
    }
    groupCount[slot] = current + 1;
  }
  C.InternalSetIndexPos(NoIndexPos);

  // In physical order, the records whose stored hash held before those
  // whose hash failed: a record whose key of some unique index belongs to a
  // group a record kept before it took is a violation.
  std::vector<bool> kept(count, true);
  // By record not kept: the unique index slot whose key it lost.
  std::vector<Byte> violated(count, 0);
  std::vector<std::vector<bool>> taken(slots);
  for (std::size_t slot = 0; slot < slots; ++slot) taken[slot].assign(groupCount[slot], false);
  for (const bool failedRound : {false, true}) {
    for (std::size_t i = 0; i < count; ++i) {
      if (HashFailed(numbers[i]) != failedRound) continue;
      for (std::size_t slot = 0; slot < slots && kept[i]; ++slot) {
        if (!groups[slot].empty() && taken[slot][groups[slot][i]]) {
          kept[i] = false;
          violated[i] = static_cast<Byte>(slot);
        }
      }
      if (!kept[i]) continue;
      for (std::size_t slot = 0; slot < slots; ++slot) {
        if (!groups[slot].empty()) taken[slot][groups[slot][i]] = true;
      }
    }
    if (!FAnyHashFailed) break;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (kept[i]) continue;
    Log(text::RebuildKeyViolation(numbers[i], ids[i]));
    KeyViolationLost(violated[i]);
    TRecordHold held(C, numbers[i]);
    DeleteRebuiltRecord(held, textWords);
    --FActiveCount;
    FResult = false;
    C.InternalSetIndexPos(NoIndexPos);
  }

  // Each tree is written whole; one that fails is taken back (its pages,
  // the free chain and its root as before), and the repair ends with the
  // error: the next repair rebuilds the indexes again.
  for (std::size_t slot = 0; slot < slots; ++slot) {
    if (!FTrustedIndexes[slot]) continue;
    C.InternalSetIndexPos(static_cast<Byte>(slot));
    const Word keySize = C.KeySize();
    std::vector<const Byte*> sortedKeys;
    std::vector<Integer> sortedNumbers;
    sortedKeys.reserve(count);
    sortedNumbers.reserve(count);
    for (const std::uint32_t i : orders[slot]) {
      if (!kept[i]) continue;
      sortedKeys.push_back(keys[slot].data() + std::size_t{i} * keySize);
      sortedNumbers.push_back(numbers[i]);
    }
    C.BeginPageJournal();
    try {
      C.LoadSortedKeys(sortedKeys, sortedNumbers);
    } catch (const std::exception& E) {
      try {
        C.EndPageJournal(false);
      } catch (...) {
      }
      // The trees are written after the last record was read: the line
      // names it.
      Log(text::UnexpectedRebuildError(E.what(), numbers.empty() ? 0 : numbers.back(), ids.empty() ? 0 : ids.back()));
      FResult = false;
      throw;
    }
    C.EndPageJournal(true);
    std::vector<Byte>().swap(keys[slot]);
  }
  C.InternalSetIndexPos(NoIndexPos);
}

void TRepairRun::KeySortedBatch(std::vector<std::vector<Byte>>& Keys) {
  if (FKeyBatchNumbers.empty()) return;
  try {
    KeyBatch(Keys.size(), [&](std::size_t Slot, std::size_t, const Byte* Key) {
      Keys[Slot].insert(Keys[Slot].end(), Key, Key + C.KeySize());
    });
  } catch (const std::exception& E) {
    const Integer recNo = FKeyBatchNumbers[FKeyBatchAt];
    const Integer id = TVDBCursor::GetRecordID(FKeyBatch.data() + FKeyBatchAt * FWork.size());
    Log(text::UnexpectedRebuildError(E.what(), recNo, id));
    FResult = false;
    throw;
  }
}

void TRepairRun::AddRecordKeys(Integer RecNo, TRecordHold& Held) {
  const Byte count = IndexCount();
  const Byte* record = (*Held).Buffer();
  const Integer id = (*Held).ID();
  // The unique index slot being looked up, and whether the key was found.
  Byte at = 0;
  bool violation = false;
  try {
    for (Byte slot = 0; slot <= count; ++slot) {
      if (!FTrustedIndexes[slot] || !C.IndexIsUnique(slot)) continue;
      at = slot;
      C.InternalSetIndexPos(slot);
      FKey.fill(0);
      C.GetKeyValues(record, FKey.data());
      if (C.KeyExists(FKey.data())) C.RaiseKeyViolation();
    }
  } catch (const std::exception& E) {
    if (TVDBEngineManager::ConvertExceptionToCode(E) != DuplicateKeyError) {
      Log(text::UnexpectedRebuildError(E.what(), RecNo, id));
      FResult = false;
      throw;
    }
    violation = true;
  }
  if (violation) {
    Log(text::RebuildKeyViolation(RecNo, id));
    KeyViolationLost(at);
    DeleteRebuiltRecord(Held, false);
    --FActiveCount;
    FResult = false;
    return;
  }
  // The keys of one record go in together: a failure takes back the ones
  // already added, and the repair ends with the error (the next repair
  // rebuilds the indexes again).
  C.BeginPageJournal();
  try {
    for (Byte slot = 0; slot <= count; ++slot) {
      if (!FTrustedIndexes[slot]) continue;
      C.InternalSetIndexPos(slot);
      FKey.fill(0);
      C.GetKeyValues(record, FKey.data());
      C.AddKey(FKey.data(), RecNo);
    }
    C.AddAllRecordTextWords((*Held).Buffer(), RecNo);
  } catch (const std::exception& E) {
    try {
      C.EndPageJournal(false);
    } catch (...) {
    }
    Log(text::UnexpectedRebuildError(E.what(), RecNo, id));
    FResult = false;
    throw;
  }
  C.EndPageJournal(true);
}

void TRepairRun::AddRecordTextWords(Integer RecNo, TRecordHold& Held) {
  C.BeginPageJournal();
  try {
    C.AddAllRecordTextWords((*Held).Buffer(), RecNo);
  } catch (const std::exception& E) {
    try {
      C.EndPageJournal(false);
    } catch (...) {
    }
    Log(text::UnexpectedRebuildError(E.what(), RecNo, (*Held).ID()));
    FResult = false;
    throw;
  }
  C.EndPageJournal(true);
}

void TRepairRun::DeleteRebuiltRecord(TRecordHold& Held, bool TextWordsAdded) {
  TVDBRecord& record = *Held;
  // The words were added from the stored values, memos read from the BLOB
  // file: they go the same way, before the memos are emptied.
  if (TextWordsAdded) C.DeleteAllRecordTextWords(record.Buffer());
  // The record's BLOB values are emptied as a deletion empties them: each
  // chain keeps its blocks for the slot's next record and holds no bytes.
  for (Word position = 1; position < FTrustedFields.size(); ++position) {
    const TVDBFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(position);
    if (d == nullptr || d->DataType != dtBlob || !FTrustedFields[position]) continue;
    const Integer block =
        GetInteger(TVDBConstByteSpan(record.Buffer(), C.PhysicalRecordSize()), d->Offset + 1u);
    if (block < 1 || block > C.PhysicalBlocksUsed()) continue;
    TBlockHold head(C);
    if (!head.Fetch(block, 1)) continue;
    head->SetTotalLength(0);
    head->SetLength(0);
  }
  C.FreeRecord(Held.Get());
}

// --- Counters -----------------------------------------------------------------------------

void TRepairRun::CounterChecks() {
  // Next record ID: the stored counter against the IDs stored valid; the
  // replaced IDs were handed out above both.
  // The line names the counter as it is now: a repair that replaced IDs
  // has moved it on.
  if (FStoredLastID < FMaxStoredID || FStoredLastID == MaxCounter) {
    FResult = false;
    const Integer lastID = C.LastRecordID();
    if (FMaxID == MaxCounter) {
      Finding(text::NextRecordIDInvalid(lastID), reCannotBeFixed);
    } else {
      Finding(text::NextRecordIDInvalid(lastID));
      if (!FVerifyOnly) C.SetLastRecordID(FMaxID);
    }
  }
  const Integer lastAutoInc = C.LastAutoIncID();
  if (lastAutoInc < FMaxAutoInc || lastAutoInc == MaxCounter) {
    FResult = false;
    if (FMaxAutoInc == MaxCounter) {
      Finding(text::NextAutoIncInvalid(lastAutoInc), reCannotBeFixed);
    } else {
      Finding(text::NextAutoIncInvalid(lastAutoInc));
      if (!FVerifyOnly) C.SetLastAutoIncID(FMaxAutoInc);
    }
  }
  const Integer stored = C.TableManager()->RecordCount();
  if (stored != FActiveCount) {
    FResult = false;
    if (FRecover) {
      Log(text::RecordCountUndeleted());
    } else {
      Finding(text::RecordCountInvalid(stored));
    }
    if (!FVerifyOnly) C.SetTotalRecordCount(FActiveCount);
  }
}

}  // namespace

// --- The operation --------------------------------------------------------------------------

bool TVDBCursor::RepairLooksUpKeys(std::size_t IndexCount) {
  // One 64-bit sum an index; nothing is kept by record.
  const Int64 bytes = static_cast<Int64>(IndexCount) * static_cast<Int64>(sizeof(std::uint64_t));
  return bytes > RepairKeyMemory;
}

bool TVDBCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool /*SendProgress*/, bool /*SendLog*/,
                             bool ForceIndexRebuild, bool RecoverDeletedRecords) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!VerifyOnly) CheckNotReadOnly();
  // Undeleting writes: a verification cannot do it.
  if (VerifyOnly && RecoverDeletedRecords) RaiseTableError(11013);
  // A verification writes nothing: the files of an unfinished swap are
  // left to a repair or an open, which finish it.
  if (VerifyOnly && TableSwapUnfinished(*FDatabaseManager, FTableName)) {
    DoLog(TVDBRepairLine::Opening(text::Started(true, GetProperTableName(), NowText())));
    DoLog(text::UnfinishedSwap());
    DoLog(TVDBRepairLine::Closing(text::Completed(true, GetProperTableName(), NowText())));
    return false;
  }
  SetOpenPurpose(VerifyOnly ? opVerify : opRepair);
  struct Guard {
    TVDBCursor& Cursor;
    Integer ReadAheadRecords;
    bool Closed = false;
    ~Guard() {
      Cursor.FReadAheadRecords = ReadAheadRecords;
      Cursor.FRepairBeforeWrite = nullptr;
      if (!Closed) {
        try {
          Cursor.CloseCursor(true);
        } catch (...) {
        }
      }
      Cursor.FOpenPurpose = opNormal;
      Cursor.FRepairing = false;
    }
  } guard{*this, FReadAheadRecords};
  try {
    OpenCursor(false, false);
  } catch (...) {
    // Only a repair makes a missing index file anew: a verification
    // reports it and writes nothing.
    if (!VerifyOnly || TVDBEngineManager::ConvertExceptionToCode(std::current_exception()) != 11010 ||
        !IndexFileMissing())
      throw;
    DoLog(TVDBRepairLine::Opening(text::Started(true, GetProperTableName(), NowText())));
    DoLog(text::IndexFileMissing());
    DoLog(TVDBRepairLine::Closing(text::Completed(true, GetProperTableName(), NowText())));
    return false;
  }
  // The passes read the records in physical order, each read taking the
  // following records too: as many as the data file's cache reads ahead (a
  // read larger than the cache would recycle most of what it read).
  FReadAheadRecords = std::max(FReadAheadRecords, Table().DataFile()->BufferCapacity());
  // A table whose files turned out read-only cannot be repaired.
  if (!VerifyOnly && FReadOnly) RaiseTableError(11013);
  TRepairRun run(*this, VerifyOnly, FixBlobSignatures, ForceIndexRebuild, RecoverDeletedRecords);
  if (VerifyOnly) {
    const bool result = run.Run();
    guard.Closed = true;
    CloseCursor(true);
    return result;
  }
  TRepairFiles files(*this);
  FRepairBeforeWrite = [&files] { files.KeepBlobFile(); };
  bool result = false;
  try {
    result = run.Run();
    files.Commit();
  } catch (const TRepairStopped&) {
    // (Closing the cursor drops the log handler.)
    DoLog(text::RepairStopped());
    DoLog(TVDBRepairLine::Closing(text::Completed(false, GetProperTableName(), NowText())));
    files.PutBack(guard.Closed);
    return false;
  } catch (...) {
    try {
      files.PutBack(guard.Closed);
    } catch (...) {
    }
    throw;
  }
  guard.Closed = true;
  CloseCursor(true);
  return result;
}

bool TVDBCursor::IndexFileMissing() const {
  TVDBTableManager probe(FDatabaseManager);
  probe.SetTableName(FTableName);
  probe.SetTemporary(FTemporary);
  return probe.IndexFileMissing();
}

void TVDBCursor::RepairHeaders(bool VerifyOnly, bool& DataValid, bool& IndexValid, bool& BlobValid) {
  bool fixable = true;
  Table().RepairHeaders([this](const TVDBRepairLine& Line) { DoLog(Line); }, VerifyOnly, DataValid, IndexValid,
                        BlobValid, fixable, FRepairBeforeWrite);
  FHeadersFixable = fixable;
  FHeadersLayoutMended = Table().DataFile()->LayoutMended();
}

// --- BLOB chains ------------------------------------------------------------------------------

bool TVDBCursor::VerifyBlobBlocks(bool VerifyOnly, Integer& BlockNumber, Integer BlobSignature, Integer RecNo,
                                  Integer ID, bool FixBlobSignatures) {
  if (BlockNumber == 0) return true;
  const auto finding = [&](const AnsiString& VerifyText) {
    DoLog(TVDBRepairLine::Finding(VerifyOnly, VerifyText, reFixed));
  };
  const Integer blocksUsed = Table().BlobBlocksInFile();
  const Integer capacity = BlobBlockSize() - BlobBlockHeaderBytes;
  if (capacity <= 0) RaiseTableError(HeaderCorrupt);
  // A block of another chain is not touched: the chain is dropped before
  // anything is written to its head.
  if (FBlockOffsetBitmap->BitSet(BlockNumber)) {
    finding(text::BlobOffsetInFile(RecNo, ID));
    if (!VerifyOnly) BlockNumber = 0;
    return false;
  }
  TBlockHold current(*this);
  if (!current.Fetch(BlockNumber, 1) || current->UseCount() > 1) {
    finding(text::BlobOffsetInFile(RecNo, ID));
    if (!VerifyOnly) BlockNumber = 0;
    return false;
  }
  bool result = true;
  if (current->Signature() != BlobSignature) {
    // A verification only reports a signature it would give the block.
    if (!FixBlobSignatures || VerifyOnly) {
      finding(text::BlobOffsetInFile(RecNo, ID));
      if (!FixBlobSignatures) {
        if (!VerifyOnly) BlockNumber = 0;
        return false;
      }
      result = false;
    } else {
      finding(text::BlobOffsetInFile(RecNo, ID));
      current->SetSignature(BlobSignature);
      result = false;
    }
  }
  FBlockOffsetBitmap->SetBit(BlockNumber);
  const Integer total = current->TotalLength();
  // The back links are part of the chain: a wrong one is a finding in both
  // modes, and a sound one is not written.
  if (current->PrevNumber() != 0) {
    finding(text::BlobIntraBlockPointer(RecNo, ID));
    if (!VerifyOnly) current->SetPrevNumber(0);
    result = false;
  }
  // The chain is walked whenever its head holds bytes or leads on, whatever
  // its total says: the blocks and their lengths are what the value is.
  std::vector<Integer> chain{BlockNumber};
  std::vector<Word> lengths{current->Length()};
  Int64 seen = std::min<Int64>(current->Length(), capacity);
  // The walk stopped at a block of the lost tail of a cut file (the current
  // block still held).
  bool intoLostTail = false;
  if (total != 0 || current->Length() != 0 || current->NextNumber() != 0) {
    for (;;) {
      const Integer next = current->NextNumber();
      if (next == 0) break;
      if (Table().BlobBlockLost(next)) {
        intoLostTail = true;
        break;
      }
      if (next > blocksUsed || next <= 0) {
        finding(text::BlobIntraBlockPointer(RecNo, ID));
        if (!VerifyOnly) current->SetNextNumber(0);
        result = false;
        break;
      }
      if (FBlockOffsetBitmap->BitSet(next)) {
        finding(text::BlobRecursivePointer(RecNo, ID));
        if (!VerifyOnly) current->SetNextNumber(0);
        result = false;
        break;
      }
      FBlockOffsetBitmap->SetBit(next);
      const Int64 left = Int64{total} - seen;
      const Integer readAhead =
          left <= 0 ? 1 : static_cast<Integer>(std::min<Int64>((left + capacity - 1) / capacity, blocksUsed));
      TBlockHold following(*this);
      if (!following.Fetch(next, readAhead) || following->UseCount() > 1) {
        following.Release();
        finding(text::BlobRecursivePointer(RecNo, ID));
        if (!VerifyOnly) current->SetNextNumber(0);
        result = false;
        break;
      }
      if (following->PrevNumber() != current->Number()) {
        finding(text::BlobIntraBlockPointer(RecNo, ID));
        if (!VerifyOnly) following->SetPrevNumber(current->Number());
        result = false;
      }
      chain.push_back(next);
      lengths.push_back(following->Length());
      seen += std::min<Int64>(following->Length(), capacity);
      following.MoveTo(current);
    }
  }
  if (intoLostTail) {
    // A value whose every block is full and whose total needs more of them
    // ran on into the lost blocks: what is left of it is no value, and it
    // is dropped as one whose first block was lost. Otherwise only spare
    // blocks past its end were lost, and the chain is cut there.
    const bool allFull =
        std::all_of(lengths.begin(), lengths.end(), [&](Word Length) { return Integer{Length} >= capacity; });
    if (total > 0 && allFull && static_cast<Int64>(lengths.size()) * capacity < total) {
      current.Release();
      DoLog(text::BlobOffsetIntoFileLine(VerifyOnly, RecNo, ID));
      if (!VerifyOnly) BlockNumber = 0;
      return false;
    }
    finding(text::BlobIntraBlockPointer(RecNo, ID));
    if (!VerifyOnly) current->SetNextNumber(0);
    result = false;
  }
  current.Release();

  // The value a chain holds ends at its first block that is not full, or
  // at the full block where the total ends (a write fills every block but
  // the last; the blocks after it are spare, kept for the record's next
  // value, with whatever they held). A total below that end, at or below
  // 0, within what that short block itself can hold, or beyond what the
  // chain's blocks can hold is the total's damage: it follows the chain, so
  // that a value whose blocks are sound is kept byte for byte. A total that
  // needs the blocks after a short block is that block's damage: the
  // lengths follow the total.
  Int64 held = 0;
  Int64 shortBlockEnd = 0;
  for (const Word length : lengths) {
    held += std::min<Int64>(length, capacity);
    shortBlockEnd += capacity;
    if (length < capacity || (total > 0 && held == total)) break;
  }
  held = std::min<Int64>(held, MaxCounter);
  const Int64 blocks = static_cast<Int64>(chain.size());
  if (total > 0 && held < total && total > shortBlockEnd && total <= blocks * capacity) {
    for (std::size_t k = 0; k < chain.size() && static_cast<Int64>(k) * capacity < total; ++k) {
      const Word expected = static_cast<Word>(std::min<Int64>(capacity, total - static_cast<Int64>(k) * capacity));
      if (expected == lengths[k]) continue;
      finding(text::BlobBlockSize(RecNo, ID));
      result = false;
      if (VerifyOnly) continue;
      TBlockHold block(*this);
      if (block.Fetch(chain[k], 1)) block->SetLength(expected);
    }
    held = total;
  }
  if (held != total) {
    finding(text::BlobSizeMismatch(RecNo, ID));
    if (!VerifyOnly) {
      TBlockHold first(*this);
      if (first.Fetch(BlockNumber, 1)) first->SetTotalLength(static_cast<Integer>(held));
    }
    result = false;
  }
  return result;
}

}  // namespace vdb::cursor
