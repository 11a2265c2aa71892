// The table manager: the engine object of one open table in one database.
//
// The database manager keeps one table manager per open table and hands the
// same one to every cursor on the table, so that all of them share its three
// files (data, index and BLOB file), their buffer caches, the table's header
// information, its password and its locks:
// - naming, opening, creating, closing, renaming, deleting and emptying the
//   files, the backup copy of the index file, writing and dropping buffers,
//   the header operations, the password digests and the pass-throughs that
//   the cursor uses (vdb_table_manager.cpp);
// - record, table and semaphore locks in the data file, the table's read and
//   write locks in the database's lock file, change detection, and the
//   table's part of a transaction (vdb_table_locks.cpp).
//
// The table manager takes no in-process lock of its own: its callers use one
// table manager from one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_table_context.h"
#include "engine/core/vdb_types.h"

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdb::core {

// Added to the name of a damaged index file that a repair open set aside.
inline constexpr const char* DamagedFileSuffix = ".damaged";

class TVDBSessionManager;
class TVDBDatabaseLockManager;
class TVDBTableLockManager;
class TVDBSparseBitmap;
class TVDBPassword;

// What a table manager needs of the database that owns it. The database
// manager implements it (its own getters of the same names and signatures
// override these); tests implement it with a small database of their own.
class TVDBTableManagerOwner {
public:
  virtual ~TVDBTableManagerOwner() = default;

  // The database folder, ending in a delimiter; may be empty for the
  // in-memory database.
  virtual const AnsiString& Directory() const = 0;
  // Whether every file of the database is an in-memory file.
  virtual bool InMemory() const = 0;
  // The name used in every error message about the database.
  virtual AnsiString ProperDatabaseName() const = 0;
  // The session: settings (lock retries and wait, forced flushes, strict
  // change detection) and passwords.
  virtual TVDBSessionManager* SessionManager() const = 0;
  // The database's lock file; nil when the database has none.
  virtual TVDBDatabaseLockManager* LockManager() const = 0;
  // Keep the files of shared tables open after their last cursor closes.
  virtual bool KeepTablesOpen() const = 0;
  // Whether the running (or last) transaction was started with a list of
  // tables.
  virtual bool RestrictedTransaction() const = 0;
};

// Why a cursor opens a table. It decides what happens to an index file that
// is missing or cannot be read:
// - opNormal: a missing index file is rebuilt empty; an unreadable one fails
//   the open with its read error, so that its secondary indexes are not lost
//   by accident;
// - opVerify: nothing is rebuilt (a verification writes nothing): a missing
//   or unreadable index file fails the open with its error;
// - opRepair: a missing index file is rebuilt empty. One of a foreign version
//   or signature whose header and definitions pass the checks is taken as
//   it is; one that cannot be read or checked is renamed to its name with
//   ".damaged" appended (replacing an older one) and rebuilt empty.
// A verification or repair open leaves the BLOB file to RepairHeaders.
enum TVDBOpenPurpose : Byte { opNormal = 0, opVerify = 1, opRepair = 2 };

class TVDBTableManager : public TVDBBaseObject, public TVDBBufferedFileOwner {
public:
  // Creates the password object, the record-lock bitmaps, the semaphore
  // bitmap and the three file objects; no file is opened.
  explicit TVDBTableManager(TVDBTableManagerOwner* Owner);
  // Closes the table (freeing a temporary one) and frees what it owns.
  ~TVDBTableManager() override;

  // Does nothing.
  void Reset();

  // Count opens, or take them back (never below 0).
  void IncUseCount();
  void DecUseCount();
  void IncClientUseCount();
  void DecClientUseCount();

  // --- Files ----------------------------------------------------------------

  // Sets the three files' names and open modes from the table name, the
  // database folder and the manager's flags.
  void AssignTableParams(bool UseTemporaryFlag, bool IsResultSet);
  // Counts a use (unless SystemOpen) and, when the files are not open yet,
  // opens them, registers the table in the lock file and reads (and with
  // DoHeaderChecks checks) the headers. Purpose decides what happens to a
  // missing or unreadable index file (TVDBOpenPurpose). A failure closes the
  // files again and takes the use back.
  void OpenTable(bool SystemOpen, bool DoHeaderChecks, TVDBOpenPurpose Purpose = opNormal);
  // Takes a use back (unless SystemOpen); the last use outside a transaction
  // writes (or, for a temporary exclusive table with FreeIfTemporary, drops)
  // the buffers, releases every lock and closes the files, unless the
  // database keeps shared tables open.
  void CloseTable(bool FreeIfTemporary, bool SystemOpen);
  // Creates the three files of a new table and leaves them open with one use.
  // IndexDefinitions holds up to 32 definition pointers: slot 0 the primary
  // index (nil: the automatic one), 1 to NumberOfIndexes the secondary
  // indexes, 31 the text index (nil or absent: the default one). A failure
  // deletes the files that this call created and takes the use back.
  void CreateTable(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion, bool NewEncrypted,
                   const AnsiString& NewPassword, const AnsiString& NewDescription, Integer NewIndexPageSize,
                   Integer NewBlobBlockSize, Integer NewLastAutoIncID, Word NumberOfFields,
                   std::span<const TVDBFieldDefinition* const> FieldDefinitions, Byte NumberOfIndexes,
                   std::span<const TVDBIndexDefinition* const> IndexDefinitions, bool UseTemporaryFlag,
                   bool IsResultSet);
  // Deletes the table's files: 11010 when the data or the index file is
  // missing (nothing is deleted then); the BLOB file when it exists.
  void DeleteTable();
  // Whether the table's data file exists and its index file does not, by
  // the names an open would use (the temporary extensions of a temporary
  // table). For a manager whose files are closed.
  bool IndexFileMissing();
  // Renames (and may move into NewDatabaseManager's folder) the table's
  // files. 11010 when the data file does not exist. With BackupExtensions the
  // new names take the backup extensions and an existing file of such a
  // name is replaced. A failure undoes the renames already done.
  void RenameTable(TVDBTableManagerOwner* NewDatabaseManager, const AnsiString& NewTableName,
                   bool BackupExtensions);
  // Clears the open files' headers and drops the buffers.
  void EmptyTable();
  // Clears the index file's header and drops its buffers.
  void EmptyIndex();
  // Writes the buffers and copies the index file into TempDatabaseManager's
  // folder under the table name with the index backup extension.
  void InternalBackupIndex(TVDBTableManagerOwner* TempDatabaseManager);
  // Copies the backup over the index file (unless RemoveOnly); then deletes
  // the backup (RemoveBackup), or moves it into the table's own folder when
  // it lies in another database's folder (a failed move keeps the backup).
  void InternalRestoreIndex(TVDBTableManagerOwner* TempDatabaseManager, bool RemoveOnly, bool RemoveBackup);

  // --- Buffers and headers ----------------------------------------------------

  // Writes the dirty buffers, headers and definitions of the open files;
  // every header write of the index or BLOB file also writes the data
  // header. Nothing for a read-only table; inside a transaction only the
  // forced header stamps move.
  void FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader,
                    bool ForceOSFlush);
  // Drops every buffer of the open files without writing; optionally adjusts
  // the caches and reads the headers (and index definitions) again.
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);
  // Asks the OS to write the open files to disk, unless the table is
  // read-only or the session flushes after every write anyway.
  void FlushOSBuffers();
  // Advances the chosen headers' update stamps in memory (dirty).
  void UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader, bool UpdateBlobHeader);
  void ReadHeaders();
  // The header checks of an open: data, index (unless rebuilt), BLOB.
  void CheckHeaders();
  void ClearHeaders();
  void ClearIndexHeader();
  // Verifies or repairs the three headers through the files; BlobValid is
  // true for a table without BLOB fields. At a verification or repair open
  // the BLOB file is opened here when the definitions have BLOB fields and
  // the file exists. Fixable is false after a finding that cannot be fixed
  // (in the data file's layout, the BLOB field count or block size, the
  // locale): a repair then corrects nothing (every finding ends ", error
  // cannot be fixed") and its caller writes nothing after it. IndexValid is false
  // when every index needs its rebuild (a replaced index file, a locale
  // reset to 0).
  // A BLOB file that is missing, or whose header is cut short, while the
  // definitions have BLOB fields is a finding of its own (BlobFileLost); a
  // repair makes it anew, empty, from the data header's block size. A
  // repair calls BeforeWrite once every file it may write is open and
  // before anything is written; a BLOB file that opened read-only stops it
  // before that with 11013.
  void RepairHeaders(const TVDBRepairLogEvent& OnLog, bool VerifyOnly, bool& DataValid, bool& IndexValid,
                     bool& BlobValid, bool& Fixable, const std::function<void()>& BeforeWrite = {});
  // Since the last RepairHeaders of this open: the BLOB file was missing or
  // its header cut short, and whether the repair created the file.
  bool BlobFileLost() const { return FBlobFileLost; }
  bool BlobFileCreated() const { return FBlobFileCreated; }
  // The BLOB blocks in use that the file holds whole: a verification reads
  // no further than a cut file reaches (a repair has made the count agree).
  Integer BlobBlocksInFile() const;
  // Whether block Number is one that the BLOB file's header counted at the
  // last header check past the blocks the file holds whole: the file lost
  // its tail there, and a chain that runs into such a block lost the rest
  // of its value.
  bool BlobBlockLost(Integer Number) const;
  // The index file was missing at this repair open and made anew, or the
  // damaged one set aside under DamagedFileName.
  bool IndexFileCreated() const { return FMissingIndex && !FIndexFileReplaced; }
  bool IndexFileReplaced() const { return FIndexFileReplaced; }
  // Whether the index file the repair open set aside gave its definitions
  // to the new one.
  bool IndexDefinitionsRecovered() const { return FIndexDefinitionsRecovered; }
  // Sets the data header's properties (the digest as CreateTable computes
  // it, without adding the password to the session).
  void UpdateDataHeader(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                        bool NewEncrypted, const AnsiString& NewPassword, const AnsiString& NewDescription,
                        Integer NewIndexPageSize, Integer NewBlobBlockSize, Integer NewLastAutoIncID);
  // Copies of the headers; GetBlobHeader leaves Header alone for a table
  // without BLOB fields.
  void GetDataHeader(TVDBDataHeader& Header) const;
  void GetIndexHeader(TVDBIndexHeader& Header) const;
  void GetBlobHeader(TVDBBlobHeader& Header) const;

  // --- Passwords and encryption ---------------------------------------------

  // The digest an encrypted table's data header stores for the password
  // text: the password's MD5 digest enciphered with its own key. Asks the
  // session for the password (prompting while the prompt supplies one);
  // 10498 when none is found. The password becomes the table's key.
  TMD5Digest GetDigestForPassword(const AnsiString& Value);
  // Finds the session's password that produces the digest (prompting as
  // above; 10498 when the prompt gives up) and makes it the table's key.
  void VerifyDigest(const TMD5Digest& Value) override;
  // The session's password that produces the digest, or nil.
  TVDBPassword* CheckForDigest(const TMD5Digest& Value) const;
  // The session's password of that text, or nil.
  TVDBPassword* GetDataPassword(const AnsiString& Value) const;
  // The session's password prompt: true when a password was supplied.
  bool AskForPassword();
  // Whole 8-byte blocks in place with the table's key.
  void Encrypt(void* Buffer, Integer BufferSize) override;
  void Decrypt(void* Buffer, Integer BufferSize) override;

  // --- Pass-throughs used by the cursor ---------------------------------------
  // The Get operations return the cache's result: false (and nil) when the
  // cursor's change detection found the table changed and the request is to
  // be started again.

  bool GetRecord(TVDBBufferedFileClient* Cursor, Integer RecordNum, bool ReadAhead, Byte Direction,
                 TVDBRecord*& RecordToGet);
  void PutRecord(TVDBRecord* RecordToRelease);
  // An uncached record buffer of the data file, initialised; and freeing one
  // (the variable becomes nil).
  std::unique_ptr<TVDBRecord> CreateRecord();
  void FreeRecord(std::unique_ptr<TVDBRecord>& ExistingRecord);
  bool GetPage(TVDBBufferedFileClient* Cursor, Byte DefinitionPos, Integer PageNum, TVDBPage*& PageToGet);
  void PutPage(TVDBPage* PageToRelease);
  // Reads index pages First to First + Count - 1 of the index in
  // DefinitionPos into the cache with one read, as the index file's
  // ReadAheadBuffers allows.
  void ReadAheadPages(Byte DefinitionPos, Integer First, Integer Count);
  // Reads the records Numbers lists (ascending) into the cache with one read
  // of the range they span, as the data file's ReadListedBuffers allows.
  bool ReadListedRecords(TVDBBufferedFileClient* Cursor, const std::vector<Integer>& Numbers);
  std::unique_ptr<TVDBPage> CreatePage(Byte IndexPos);
  void FreePage(std::unique_ptr<TVDBPage>& ExistingPage);
  bool GetBlock(TVDBBufferedFileClient* Cursor, Integer BlockNum, bool ReadAhead, Byte Direction,
                TVDBBlock*& BlockToGet);
  void PutBlock(TVDBBlock* BlockToRelease);

  TVDBFieldDefinition* GetFieldDefinitionByPos(Word FieldIndex);
  void UpdateFieldDefinitionByPos(Word FieldIndex, const TVDBFieldDefinition& Buffer);
  TVDBFieldDefinition* GetFieldDefinitionByNumber(Word FieldNum) override;
  TVDBFieldDefinition* GetFieldDefinitionByName(const AnsiString& NameOfField);
  Word GetFieldNumber(const AnsiString& NameOfField);

  // The slot itself; nil for a position beyond the 32 slots.
  TVDBIndexDefinition* GetIndexDefinition(Byte CurIndexPos) override;
  void SetIndexDefinition(Byte CurIndexPos, const TVDBIndexDefinition& Buffer);
  void UpdateIndexDefinition(Byte CurIndexPos, const TVDBIndexDefinition& Buffer);
  bool IndexExists(const AnsiString& NewName) const;
  void AddPrimaryIndex(const TVDBIndexDefinition& NewIndexDefinition);
  void AddSecondaryIndex(const TVDBIndexDefinition& NewIndexDefinition);
  void DeleteIndex(Byte CurIndexPos, bool AdjustIndexDefinitions);
  Integer GetRootPageNumber(Byte IndexPos) const;
  void SetRootPageNumber(Byte IndexPos, Integer Value);
  Integer GetDataRootPageNumber(Byte IndexPos) const;
  void SetDataRootPageNumber(Byte IndexPos, Integer Value);
  Integer GetNextFreePageNumber() const;
  void SetNextFreePageNumber(Integer Value);

  Integer GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(Integer Value);
  void IncRecordCount();
  void DecRecordCount();
  Integer GetLastRecordID() const;
  void SetLastRecordID(Integer Value);
  Integer GetNextRecordID();
  Integer GetLastAutoIncID() const;
  void SetLastAutoIncID(Integer Value);
  Integer GetLastBlobSignature() const;
  void SetLastBlobSignature(Integer Value);
  Integer GetNextBlobSignature();
  Integer GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(Integer Value);

  // --- Locks, change detection and transactions (vdb_table_locks.cpp) -------

  // Locks a record for this database's cursors (10258 for 0, for a record
  // already held here, or when another user holds it after the session's
  // retries). True when the table read lock taken for it found the table
  // changed. Nothing (false) while the table lock is held.
  bool LockRecord(Integer RecordToLock);
  // 10242 for 0, a record not held, or an OS refusal. Inside a transaction
  // the OS lock is kept until the transaction ends.
  void UnlockRecord(Integer RecordToUnlock);
  // 10241 while the table lock or any record lock is held here, or when
  // another user holds a lock in the table after the retries. True when
  // change detection found the table changed.
  bool LockTable();
  // 10242 when the table lock is not held.
  void UnlockTable();
  // Releases every record lock and the table lock, or with TransactionLocks
  // those kept by the running transaction.
  void UnlockAll(bool TransactionLocks);
  // False for a number outside 1 to the semaphore range or when another user
  // holds it after the retries.
  bool LockSemaphore(Integer SemaphoreToLock);
  bool UnlockSemaphore(Integer SemaphoreToUnlock);
  void UnlockAllSemaphores();
  // The table's read and write locks in the lock file (not while the table
  // lock is held); true when taking them found the table changed.
  bool ReadLockTable();
  bool WriteLockTable();
  void ReadUnlockTable();
  void WriteUnlockTable();
  // Re-reads the data header; when its stamp moved, drops the caches and
  // reads the other headers again. True then.
  bool PerformChangeDetection();
  bool CheckForRecordLock(Integer RecordNum) const;
  bool CheckForTransactionRecordLock(Integer RecordNum) const;
  bool RecordIsLocked(Integer RecordNum) const;
  bool TableIsLocked() const { return FTableLock; }
  void StartTransaction();
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks);
  void RollbackTransaction();

  // --- Buffered file owner --------------------------------------------------

  const AnsiString& TableName() const override { return FTableName; }
  AnsiString ProperTableName() const override;
  AnsiString ProperDatabaseName() const override;
  bool Encrypted() const override;
  bool ForceBufferFlush() const override;
  bool StrictChangeDetection() const override;
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool Value) override { FWrittenTo = Value; }
  bool InTransaction() const override { return FInTransaction; }
  Integer BlobBlockSize() const override;
  Integer IndexPageSize() const override;
  Integer CacheLimit() const override { return FCacheLimit; }
  // Caches at most Bytes (0: the engine's limits) of each of the data and
  // index files from now on until the table is closed. A table read or
  // written once from its first record to its last (the source and the
  // copy of an optimise) gains nothing from a large cache but the cost of
  // recycling cold buffers.
  void LimitCache(Integer Bytes);

  // --- Properties -----------------------------------------------------------

  TVDBTableManagerOwner* DatabaseManager() const { return FDatabaseManager; }
  Word UseCount() const { return FUseCount; }
  Word ClientUseCount() const { return FClientUseCount; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  void SetTableName(const AnsiString& Value) { FTableName = Value; }
  const AnsiString& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(const AnsiString& Value) { FErrorTableName = Value; }
  bool IsOpen() const { return FIsOpen; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool MissingIndex() const { return FMissingIndex; }
  TVDBDataFile* DataFile() const { return FDataFile.get(); }
  TVDBIndexFile* IndexFile() const { return FIndexFile.get(); }
  TVDBBlobFile* BlobFile() const { return FBlobFile.get(); }
  TVDBPassword* DataPassword() const { return FDataPassword.get(); }
  TVDBTableLockManager* TableLockManager() const { return FTableManagerLocks; }
  // The text of the table's password; empty when there is none.
  AnsiString Password() const;

  // Whether the data header counts BLOB fields; at a verification or repair
  // open, whether RepairHeaders opened the BLOB file.
  bool HasBlobFields() const;

  Integer RecordCount() const;
  void SetRecordCount(Integer Value);
  Word FieldCount() const;
  Word BlobFieldCount() const;
  Integer LocaleID() const;
  Word UserMajorVersion() const;
  Word UserMinorVersion() const;
  Byte VersionNum() const;
  const AnsiString& Description() const;
  // The local date and time of the data header's last write.
  double LastUpdated() const;
  Byte IndexCount() const;
  void SetIndexCount(Byte Value);
  bool AutoPrimaryIndex() const;
  Integer RecordSize() const;
  Integer RecordBufferSize() const;
  Integer IndexPageBufferSize() const;
  Integer BlobBlockBufferSize() const;
  Integer PhysicalRecordsUsed() const;
  Integer PhysicalPagesUsed() const;
  Integer PhysicalBlocksUsed() const;
  Integer LastDataUpdateStamp() const;
  Integer LastIndexUpdateStamp() const;
  // 0 for a table without BLOB fields.
  Integer LastBlobUpdateStamp() const;
  Int64 DataFileSize() const;
  Int64 IndexFileSize() const;
  // 0 for a table without BLOB fields.
  Int64 BlobFileSize() const;
  Int64 DataCacheHits() const;
  Int64 DataCacheMisses() const;
  Int64 DataReads() const;
  Int64 DataWrites() const;
  Int64 IndexCacheHits() const;
  Int64 IndexCacheMisses() const;
  Int64 IndexReads() const;
  Int64 IndexWrites() const;
  Int64 BlobCacheHits() const;
  Int64 BlobCacheMisses() const;
  Int64 BlobReads() const;
  Int64 BlobWrites() const;

  // --- Fields ---------------------------------------------------------------

  TVDBTableManagerOwner* FDatabaseManager;
  Word FUseCount = 0;
  Word FClientUseCount = 0;
  AnsiString FTableName;
  AnsiString FErrorTableName;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  TVDBTableLockManager* FTableManagerLocks = nullptr;
  std::unique_ptr<TVDBSparseBitmap> FRecordLocks;
  std::unique_ptr<TVDBSparseBitmap> FTransactionRecordLocks;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  std::unique_ptr<TVDBSparseBitmap> FSemaphoreLocks;
  std::unique_ptr<TVDBDataFile> FDataFile;
  std::unique_ptr<TVDBIndexFile> FIndexFile;
  std::unique_ptr<TVDBBlobFile> FBlobFile;
  bool FMissingIndex = false;
  // The repair open renamed a damaged index file and rebuilt it.
  bool FIndexFileReplaced = false;
  bool FIndexDefinitionsRecovered = false;
  bool FBlobFileLost = false;
  bool FBlobFileCreated = false;
  TVDBOpenPurpose FOpenPurpose = opNormal;
  bool FInTransaction = false;
  // The records the data file held when the running transaction started:
  // while it holds the table's transaction byte nobody else writes the
  // table, so the records it appends past them are seen by no one else.
  Integer FTransactionEnd = 0;
  // The first record of the one OS lock that stands for the locks of those
  // records (0: none held); whether taking it failed in this transaction.
  Integer FUnseenLockStart = 0;
  bool FUnseenLockRefused = false;
  // A commit is writing the transaction's buffers: each file writes them in
  // block order.
  bool FCommitting = false;
  bool FWrittenTo = false;
  // The most bytes each of the data and index files caches (LimitCache).
  Integer FCacheLimit = 0;
  std::unique_ptr<TVDBPassword> FDataPassword;

private:
  // Raises ErrorCode naming the table and the database.
  [[noreturn]] void RaiseTableError(Word ErrorCode) const;
  // The file name of the table in Folder with extension Ext in place of the
  // data extension.
  AnsiString TableFileName(const AnsiString& Folder, const AnsiString& Ext) const;
  // The open's handling of the index file (TVDBOpenPurpose).
  void OpenIndexFile(TVDBOpenPurpose Purpose);
  // Replaces the index file by a new one holding only the default
  // definitions (the automatic primary index and the text index slot).
  void RebuildIndexFile();
  // Renames the index file that a repair open could not use and rebuilds it.
  void ReplaceDamagedIndexFile();
  // One verification or repair of the three headers.
  void HeaderPass(const TVDBRepairLogEvent& OnLog, bool VerifyOnly, bool& DataValid, bool& IndexValid,
                  bool& BlobValid, bool& Fixable);
  // Closes whichever files are open and clears the open state.
  void CloseFiles() noexcept;
  // The retry rule of record, table and semaphore locks: TryLock once, then
  // after each failure (unless the retries are used up) OnFailure, a sleep
  // of the session's LockWait and OnRetry. False when the retries ran out,
  // and at once when the lock was refused because the file is open for
  // reading only.
  template <class TTry, class TFailure, class TRetry>
  bool RetryLock(TTry TryLock, TFailure OnFailure, TRetry OnRetry);
  // Raises the bit counts of the record-lock bitmaps to RecordNum.
  void GrowRecordLockBitmaps(Integer RecordNum);
  // Whether the OS lock of the unseen records covers RecordNum, taking it
  // when RecordNum is the first such record the transaction locks.
  bool UnseenLockCovers(Integer RecordNum);
  // Gives the lock of the unseen records back once no lock of this table
  // manager in its range is held any more (10242 when the OS refuses).
  void ReleaseUnseenLock();
};

}  // namespace vdb::core
