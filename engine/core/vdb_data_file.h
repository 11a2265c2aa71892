// The data file of a table: its header, its field definitions and its
// records, read and written through the buffer cache.
//
// File layout:
//   0                          the 512-byte header (vdb_data_header.h)
//   512                        FieldCount x 768-byte field definitions
//   512 + 768 x FieldCount     the records, RecordLength bytes each; record N
//                              starts at header size + (N - 1) x RecordLength
//
// Record layout (RecordLength bytes, the same on disk and in every record
// buffer the cursor hands out):
//   0       status: 0 in use, 1 free (on the free-record chain), 3 written by
//           a cached-updates copy
//   1-4     a free record: the next free record (0 ends the chain); any other
//           record: the record's own number while it is in memory
//   5-8     RecordID
//   9-24    MD5 hash of the record
//   25...   each field at its Offset: a null-flag byte (1 = has a value)
//           followed by DataSize value bytes, fields in order without gaps
//   rest    padding up to a multiple of 8
//
// In an encrypted table the field definitions and every record (header and
// padding included) are enciphered with the table's cipher; the file header
// never is.
//
// The same file carries the table's cross-process byte-range locks, far
// beyond any real file size: record N at FRecordLockByte - N, the whole table
// over the FRecordLockRange bytes below FRecordLockByte (covering every
// record's byte), and semaphore S at FSemaphoreLockByte - S, just below the
// table lock.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "engine/core/vdb_buffer.h"
#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_table_context.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// Bytes of the file before the records of a table with FieldCount fields.
constexpr Int64 DataFileHeaderSize(Int64 FieldCount) {
  return static_cast<Int64>(DataHeaderSize) + static_cast<Int64>(FieldDefinitionSize) * FieldCount;
}

// Limits of the data file's cache.
inline constexpr Integer DataFileMRUBuffers = 4;
inline constexpr Integer DataFileBufferExpand = 64;
// Bytes of records a walk reads with one physical read at least.
inline constexpr Integer ReadAheadRunBytes = 256 * 1024;
// Records of a walk's group at most (see GetWalkGroupCount).
inline constexpr Integer WalkGroupBytes = 8 * 1024;

// One cached record of a data file. The buffer is the record's bytes; the
// properties read and write its 25-byte header.
class TVDBRecord : public TVDBBuffer {
public:
  explicit TVDBRecord(TVDBBufferedFile* Owner);

  void Copy(const TVDBBuffer& ToCopy) override;
  void Initialize(Byte DefinitionPos) override;
  // A buffer that is in use, dirty or carries the read flag keeps its content
  // (the read flag is cleared). Otherwise the record's slot is deciphered in
  // place when the table is encrypted and copied into the buffer, which
  // becomes clean.
  void Read(Byte* ReadBuffer) override;
  // Copies the record into its slot and enciphers the slot in place when the
  // table is encrypted; the write and dirty flags are cleared.
  void Write(Byte* WriteBuffer) override;

  // Byte 0. The setter marks the buffer dirty.
  Byte Status() const;
  void SetStatus(Byte Value);
  // Bytes 1-4 of a free record (Status 1); 0 for any other record. The
  // setter marks the buffer dirty.
  Integer NextFreeNumber() const;
  void SetNextFreeNumber(Integer Value);
  // Bytes 1-4 whatever the status; the setter leaves the dirty flag alone.
  Integer OriginalNumber() const;
  void SetOriginalNumber(Integer Value);
  // Bytes 5-8, the RecordID. The setter marks the buffer dirty.
  Integer ID() const;
  void SetID(Integer Value);
  // Bytes 9-24, the record hash. The setter marks the buffer dirty.
  TMD5Digest Hash() const;
  void SetHash(const TMD5Digest& Value);

private:
  // The record bytes: the whole allocation, which always holds the record
  // header even when the file's RecordLength is shorter.
  TVDBByteSpan Bytes() const;
  TVDBConstByteSpan ConstBytes() const;
  // The cipher length of a slot: the file's RecordLength.
  Integer SlotSize() const;
};

class TVDBDataFile : public TVDBBufferedFile {
public:
  // Fills the two pseudo field definitions.
  explicit TVDBDataFile(TVDBBufferedFileOwner* Owner);
  // Closes the file when it is open.
  ~TVDBDataFile() override;

  // --- Engine file --------------------------------------------------------

  // The table manager's ProperTableName.
  AnsiString GetProperFileName() const override;
  // Opens the file unless it is open, reads the header and checks it:
  // version 6 (12035 for an older version, 12036 otherwise), the file
  // signature (the engine's or the default one, else 12036), at most 1024
  // fields (8961); for an encrypted table the table manager verifies the
  // session's password. Then reads the field definitions and initialises the
  // cache. A file cut short inside its header or definitions gives 9217. A
  // failing open leaves a file that was closed closed again.
  void OpenFile() override;
  // Frees the field definitions, the cached records, and closes the file.
  void CloseFile() override;
  // Creates a new, empty file: the header is zero apart from the version,
  // the engine's signature and NextEndingRecord 1, and marked dirty; there
  // are no field definitions. Nothing is written yet.
  void CreateFile() override;

  // --- Buffered file ------------------------------------------------------

  std::unique_ptr<TVDBBuffer> CreateBuffer() override;
  // 8962 naming the table and the database.
  [[noreturn]] void RaiseBuffersCorrupt() override;
  // 9479 when the file holds the engine's maximum number of records or is
  // larger than its maximum file size.
  void CheckFileFull() override;
  // NextEndingRecord + 1; dirty.
  void AddIOBlock() override;
  // max(min(FMaxDataBufferSize div BufferSize, FMaxDataBufferCount), 1).
  Integer GetMaxBufferCount() override;
  // max(min(cache limit div 4, the records of ReadAheadRunBytes), 1).
  Integer GetReadAheadBufferCount() override;
  // A walk reads at least ReadAheadRunBytes of records at once, whatever
  // the size of the cache.
  Integer GetReadAheadRunCount() override;
  // The read-ahead allowance, at most WalkGroupBytes of records: a walk
  // through a full cache copies its records into buffers that stay close to
  // the processor, whatever the size of the cache.
  Integer GetWalkGroupCount() override;
  // RecordLength.
  Integer GetIOBlockSize() const override;
  Integer GetBufferSize() const override;
  // 512 + 768 x FieldCount.
  Int64 GetHeaderSize() const override;
  // NextEndingRecord - 1.
  Integer GetIOBlocksUsed() const override;
  // UpdateStamp.
  Integer GetLastUpdateStamp() const override;
  Integer GetMRUBuffers() const override;
  Integer GetBufferExpand() const override;
  // The cursor's read-ahead count for the file's read-ahead run and
  // Direction; 1 without a cursor.
  Integer CalcReadAhead(TVDBBufferedFileClient* Cursor, Byte Direction, Integer Limit) override;
  // Reads the 512 header bytes (9217 when short); IsDirty := false.
  void ReadHeader() override;
  // Unless ForceHeader or IsDirty: nothing, false. Otherwise UpdateStamp + 1,
  // LastUpdated := now, the header is written, the table manager's
  // WrittenTo := true, IsDirty := false, true.
  bool WriteHeader(bool ForceHeader) override;
  // UpdateStamp + 1, dirty, the table manager's WrittenTo := true (inside a
  // transaction this stands in for a header write).
  void UpdateHeaderStamp() override;
  // Cuts the file after the header and resets the record counters: stamp,
  // free chain, records, RecordID and auto-increment value; dirty.
  void ClearHeader() override;
  // Header checks on open: 15878 for a locale that is not installed, 8961
  // for the first inconsistency of the field definitions (names, numbers,
  // types, lengths, value texts, decimals, offsets), of the BLOB field count
  // against the definitions, or of the record length, the file size and the
  // record counters. The definitions' DataSize and DataDecimals are
  // recomputed in memory.
  void CheckHeader() override;
  // Verification (VerifyOnly) or repair of the field definitions and the
  // header: one line per finding through OnLog. A repair corrects in memory
  // what it can (header and definitions then dirty, written by the next
  // flush) and cuts a partial record off the end of the file; a verification
  // writes nothing. True when nothing was found. File errors of the cut pass
  // on.
  //
  // The layout (field sizes and offsets, field count, record length) is
  // judged by all its witnesses first (stored sizes and offsets, the types,
  // the record length and the file size): fields move, the count changes
  // and the file is cut only when exactly one layout fits them.
  // LayoutFixable then tells whether it did, whether the BLOB field count
  // could follow the definitions and the locale be mended (false after any
  // finding that cannot be fixed); LocaleReset whether the repair
  // replaced a malformed locale id by 0 (every index then needs a rebuild).
  bool RepairHeader(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) override;
  bool LayoutFixable() const { return FLayoutFixable; }
  bool LocaleReset() const { return FLocaleReset; }
  // Whether the last RepairHeader found the records placed otherwise than
  // the stored header places them (a field count, record length, field
  // offset or field size other than the stored one): the records' places in
  // the file follow from the mended layout, and the stored definitions
  // cannot read them.
  bool LayoutMended() const { return FLayoutMended; }
  // Whether the last RepairHeader rejected the head of the free-record
  // chain (and so reported it).
  bool FreeRecordHeadRejected() const { return FFreeRecordHeadRejected; }
  // An open for verification or repair: a stored field count beyond the
  // most a table holds loads the definitions the file can hold (at most
  // 1024) instead of failing, so that RepairHeader can judge the count.
  void SetRepairOpen(bool Value) { FRepairOpen = Value; }
  // The BLOB fields of the definitions as the last RepairHeader left them
  // (or, verifying, would leave them).
  Word RepairedBlobFieldCount() const { return FRepairedBlobFieldCount; }
  // Whether the table's BLOB file exists, a witness of the BLOB field count
  // for RepairHeader (true until set).
  void SetBlobFileFound(bool Value) { FBlobFileFound = Value; }
  // Stores a BLOB block size that the BLOB file's own evidence confirmed;
  // dirty on a change.
  void SetBlobBlockSize(Integer Value);
  // Re-reads the header from disk (discarding unsaved changes); true when its
  // stamp differs from the one held before.
  bool CheckForChanges() override;

  // --- Header -------------------------------------------------------------

  // A copy of the header.
  void GetHeader(TVDBDataHeader& Header) const;
  const TVDBDataHeader& Header() const { return FHeader; }
  // Puts back a copy of the header taken before a failed update, its dirty
  // flag included (the caller then cuts the blocks it no longer counts).
  void RestoreHeader(const TVDBDataHeader& Header) { FHeader = Header; }
  // Stores the values of a new or altered table (the description cut to 100
  // characters); dirty.
  void UpdateHeader(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                    bool NewEncrypted, const TMD5Digest& NewDigest, const AnsiString& NewDescription,
                    Integer NewIndexPageSize, Integer NewBlobBlockSize, Integer NewLastAutoIncID);

  const AnsiString& Description() const { return FHeader.Description; }
  // The local date and time of the last header write.
  double LastUpdated() const { return FHeader.LastUpdated + LastUpdatedDelta; }
  bool Encrypted() const { return FHeader.Encrypted; }
  Integer RecordCount() const { return FHeader.RecordCount; }
  // Dirty only on a change.
  void SetRecordCount(Integer Value);
  Word FieldCount() const { return FHeader.FieldCount; }
  Word BlobFieldCount() const { return FHeader.BlobFieldCount; }
  Integer BlobBlockSize() const { return FHeader.BlobBlockSize; }
  Integer IndexPageSize() const { return FHeader.IndexPageSize; }
  Integer LocaleID() const { return FHeader.LocaleID; }
  Word UserMajorVersion() const { return FHeader.UserMajorVersion; }
  Word UserMinorVersion() const { return FHeader.UserMinorVersion; }
  Byte VersionNum() const { return FHeader.VersionNum; }
  Word RecordLength() const { return FHeader.RecordLength; }
  bool HeaderIsDirty() const { return FHeader.IsDirty; }
  bool FieldsAreDirty() const { return FFieldsAreDirty; }
  // One more or one less record in use; dirty.
  void IncRecordCount();
  void DecRecordCount();

  // --- Counters (setters mark dirty only on a change) ----------------------

  Integer GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(Integer Value);
  // Advances LastRecordID (1 after 2147483647); dirty; the new value.
  Integer GetNextRecordID();
  Integer GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(Integer Value);
  Integer GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(Integer Value);
  // Advances LastBlobSignature (1 after 2147483647); dirty; the new value.
  Integer GetNextBlobSignature();

  // --- Free-record chain ----------------------------------------------------

  // The head of the chain when there is one, else NextEndingRecord (the
  // number an appended record gets).
  Integer GetNextFreeRecordNumber() const;
  // Stores the head of the chain; dirty on a change.
  void SetNextFreeRecordNumber(Integer Value);

  // --- Field definitions ----------------------------------------------------

  // Installs the definitions of a new table: copies of the first FieldCount
  // entries, the BLOB field count and the record length (25 plus DataSize + 1
  // for every field not computed from an expression, rounded up to a multiple
  // of 8). 9492 for more than 1024 fields or fewer entries than FieldCount;
  // 9498 for a 257th BLOB field; 9477 for a record longer than 65534 bytes.
  // The caller has checked the definitions and set DataSize and Offset. On a
  // failure the definitions installed so far stay for FreeFieldDefinitions.
  void SetFieldDefinitions(Word FieldCount, std::span<const TVDBFieldDefinition* const> FieldDefinitions);
  // Reads the stored definitions of FieldCount fields (deciphered when the
  // table is encrypted) into the allocated entries; the fields-dirty flag is
  // cleared.
  void ReadFieldDefinitions();
  // When the definitions are dirty, writes their stored form (enciphered
  // when the table is encrypted), flushes when the session forces it, clears
  // the flag and returns true; otherwise false.
  bool WriteFieldDefinitions();
  // The definitions of FieldCount fields as WriteFieldDefinitions stores
  // them.
  std::vector<Byte> StoredFieldDefinitions();
  // Whether the header and the definitions, written now, would store the
  // bytes the file holds (the dirty flag aside).
  bool HeaderWrittenAsStored();
  // Frees the entries 1 to FieldCount.
  void FreeFieldDefinitions();

  // 65535 and 65534 give the pseudo definitions, 1 to 1024 the entry at that
  // position (nil beyond FieldCount); nil otherwise.
  TVDBFieldDefinition* GetFieldDefinitionByPos(Word FieldIndex);
  // The pseudo definitions for 65535 and 65534; otherwise the first
  // definition with that FieldNum, its FieldPos set to its position; nil when
  // none.
  TVDBFieldDefinition* GetFieldDefinitionByNumber(Word FieldNum);
  // "RecordID" and "RecordHash" give the pseudo definitions; otherwise the
  // first definition whose name equals NameOfField without regard to case,
  // its FieldPos set; nil when none.
  TVDBFieldDefinition* GetFieldDefinitionByName(const AnsiString& NameOfField);
  // 65535 for "RecordID", 65534 for "RecordHash", the position of the first
  // definition of that name, else 0.
  Word GetFieldNumber(const AnsiString& NameOfField);
  // Copies the number, name, sub-type, description, Required and the three
  // value texts of Buffer into the definition at FieldIndex (texts cut to
  // their capacities); the type, length, size and offset stay. Definitions
  // dirty. Nothing for a position without a definition.
  void UpdateFieldDefinitionByPos(Word FieldIndex, const TVDBFieldDefinition& Buffer);

  // --- Locks (each the result of the byte-range lock) -------------------------

  // Record numbers from 1 to the engine's record lock range; false outside.
  bool LockRecord(Integer RecordToLock);
  bool UnlockRecord(Integer RecordToUnlock);
  bool LockTable();
  bool UnlockTable();
  // One lock of every record from First to the end of the record lock
  // range; false when First lies outside the range or another user holds a
  // lock in it.
  bool LockRecordsFrom(Integer First);
  bool UnlockRecordsFrom(Integer First);
  // Semaphore numbers from 1 to the engine's semaphore lock range; false
  // outside.
  bool LockSemaphore(Integer SemaphoreToLock);
  bool UnlockSemaphore(Integer SemaphoreToUnlock);

  // The pseudo definitions of the RecordID and the record hash.
  const TVDBFieldDefinition& RecordIDField() const { return FRecordIDField; }
  const TVDBFieldDefinition& RecordHashField() const { return FRecordHashField; }

protected:
  // Raises ErrorCode naming the table and the database.
  [[noreturn]] void RaiseDataError(Word ErrorCode) const;
  // Header to 512 zero bytes, every definition entry freed.
  void ResetHeaderAndDefinitions();
  void MarkDirty() { FHeader.IsDirty = true; }
  // The offset of a record or semaphore lock byte; false for a number
  // outside the lock range.
  bool RecordLockOffset(Integer RecordNum, Int64& Offset) const;
  bool SemaphoreLockOffset(Integer SemaphoreNum, Int64& Offset) const;
  // Reads the stored definition at Position (1-based) directly from the
  // file, deciphered; false when the file does not hold it whole.
  bool ReadStoredSlot(std::size_t Position, TVDBFieldDefinition& Definition);

  TVDBDataHeader FHeader;
  bool FFieldsAreDirty = false;
  // Entries 1 to FieldCount in use (entry 0 is never used).
  std::array<std::unique_ptr<TVDBFieldDefinition>, MaxDataFieldCount + 1> FFieldDefinitions;
  TVDBFieldDefinition FRecordIDField;
  TVDBFieldDefinition FRecordHashField;
  // The DataSize of each definition as read, before any recomputation.
  std::array<Word, MaxDataFieldCount + 1> FStoredDataSizes{};
  bool FLayoutFixable = true;
  bool FLocaleReset = false;
  bool FLayoutMended = false;
  bool FFreeRecordHeadRejected = false;
  bool FRepairOpen = false;
  // The definitions OpenFile and ReadFieldDefinitions load.
  std::size_t LoadedFieldCount();
  Word FRepairedBlobFieldCount = 0;
  bool FBlobFileFound = true;
};

}  // namespace vdb::core
