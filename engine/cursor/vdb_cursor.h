// The table cursor: one open view of one table, through which every record,
// index and maintenance operation of the engine runs.
//
// A cursor belongs to one database manager, which owns it (the cursor
// registers itself when it is created and unregisters itself when it is
// destroyed). Opening it asks the database manager for the table's shared
// table manager; every cursor on that table in the database shares its
// files, buffer caches and locks. What a cursor keeps for itself: its copies
// of the field definitions, four record buffers, its current index and
// position, its range and filters, its open BLOB values, and the update
// stamps of the table as it last saw them. The buffered files meet the
// cursor only through TVDBBufferedFileClient.
//
// The implementation is split by what each file holds:
// - vdb_cursor.cpp: the object, naming, opening and closing, change
//   detection, the properties and the forwarding operations;
// - vdb_cursor_events.cpp: the event and error hooks;
// - vdb_cursor_locks.cpp: the read check and the lock wrappers;
// - vdb_cursor_records.cpp: record buffers, reading records, field access
//   and the field-definition lookups;
// - vdb_cursor_defaults.cpp: default values of new records;
// - vdb_cursor_positions.cpp: index selection, range sequence numbers,
//   positioning, and the moves in physical record order;
// - vdb_cursor_header.cpp: the data header of a closed table;
// - vdb_cursor_definitions.cpp: checking and completing table and index
//   definitions, and installing a field list;
// - vdb_cursor_tables.cpp: creating, deleting, renaming and emptying tables;
// - vdb_cursor_keys.cpp, vdb_cursor_btree.cpp: index keys, and searching and
//   moving in index order;
// - vdb_cursor_bookmarks.cpp: bookmarks;
// - vdb_cursor_blobs.cpp: BLOB values and their block chains;
// - vdb_cursor_btree_updates.cpp: inserting and removing keys, releasing a
//   tree;
// - vdb_cursor_ranges.cpp: ranges, their sequence numbers and positioning by
//   record number;
// - vdb_cursor_primary_rebuild.cpp: rebuilding the primary index from the
//   records.
// - vdb_cursor_text.cpp: the full-text index and its parameters.
// - vdb_cursor_repair.cpp: verifying and repairing a table.
// - vdb_cursor_optimize.cpp: optimising and copying tables (the swap of the
//   copy in vdb_table_swap.cpp).
// - vdb_cursor_index_changes.cpp, vdb_cursor_purge.cpp: adding and dropping indexes, index dumps, purging records.
// - vdb_cursor_expression_hooks.cpp: what the expression evaluator asks of the cursor behind a column.
// - vdb_cursor_filters.cpp: the filter list, the view, the record loops of filters.
// - vdb_cursor_filter_optimize.cpp: filter optimisation: levels, costs, rewrites and key ranges.
// - vdb_cursor_find.cpp: find, exact find, compare find, locate, and moving onto another cursor's record.
// - vdb_cursor_alter.cpp: altering a table's fields, indexes and properties (vdb_maintenance_scopes.cpp: the scopes maintenance holds).
// - vdb_cursor_import_export.cpp: delimited text import and export.
// - vdb_cursor_streams.cpp: the binary table stream.
// - vdb_cursor_cached_updates.cpp: the private copy of cached updates and its apply.
//
// A cursor is used by one thread at a time and takes no lock of its own.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/vdb_buffer_journal.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_handle_objects.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_locale.h"
#include "engine/core/vdb_locale_string_list.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_sparse_bitmap.h"
#include "engine/core/vdb_table_context.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/core/vdb_types.h"
#include "engine/cursor/vdb_blob_buffer.h"
#include "engine/expressions/vdb_expr_evaluator.h"
#include "engine/expressions/vdb_filter.h"

namespace vdb::cursor {

using core::AnsiString;
using core::Byte;
using core::Int64;
using core::Integer;
using core::SmallInt;
using core::Word;

// Most field definitions of one cursor (positions 1 to this).
inline constexpr Word MaxFieldDefinitions = 1024;
// Most levels of an index tree.
inline constexpr Byte MaxIndexLevels = 64;
// Bytes of a key buffer: the longest key of an index.
inline constexpr Integer MaxKeyBufferSize = core::MaxIndexKeySize;
// Most filters and most open BLOB values of one cursor.
inline constexpr Integer MaxFilterHandles = 64;
inline constexpr Integer MaxBlobBuffers = 256;
// Index slot of a cursor whose open has not selected an index yet (and of a
// cursor opened for verification or repair).
inline constexpr Byte NoIndexSelectedPos = 128;

// Results of the record reads: returned, not raised.
inline constexpr Word ReadOK = 0;
inline constexpr Word ReadBeginningOfTable = 8705;
inline constexpr Word ReadEndOfTable = 8706;
inline constexpr Word ReadNoCurrentRecord = 8709;

// Directions of a refresh, a verification and a read-ahead.
inline constexpr Byte DirectionNone = 0;
inline constexpr Byte DirectionForward = 1;
inline constexpr Byte DirectionBackward = 2;

// Record status bytes.
inline constexpr Byte RecordInUse = 0;
inline constexpr Byte RecordFree = 1;
inline constexpr Byte RecordCached = 3;

// Events of maintenance operations. The log carries each line of a
// verification or repair with its kind and its repair's ending; the other
// operations that log (upgrade, restore points) send plain findings.
using core::TVDBLogEvent;
using core::TVDBRepairLine;
using TVDBCursorLogEvent = core::TVDBRepairLogEvent;
using core::TVDBSteppedProgressEvent;
using TVDBProgressEvent = std::function<void(Word PercentDone)>;
using TVDBDataLostEvent =
    std::function<void(Byte Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking)>;
using TVDBCacheErrorEvent =
    std::function<void(Integer RecordNumber, Word RecordSize, Byte* RecordBuffer, Byte* OldRecordBuffer,
                       const std::exception& E, Byte OperationType, bool Retrying, Byte& Response)>;

// The page images an index update keeps to undo itself
// (vdb_cursor_btree_updates.cpp).
class TVDBPageJournal;

// The keys a copy's appends collect for its trees (vdb_sorted_keys.h).
class TVDBCollectedKeys;

// A key buffer of the sorted filter-key list.
using TVDBFilterKey = std::vector<Byte>;

class TVDBCursor : public core::TVDBDatabaseCursor,
                   public core::TVDBBufferedFileClient,
                   public expressions::TVDBFilterCursor {
 public:
  // Registers the cursor with Owner, which then owns it. NoRemoteCall has no
  // effect on a cursor of a local session.
  explicit TVDBCursor(core::TVDBDatabaseManager* Owner, bool NoRemoteCall = false);
  // Unregisters the cursor from its database manager, then Reset.
  ~TVDBCursor() override;

  TVDBCursor(const TVDBCursor&) = delete;
  TVDBCursor& operator=(const TVDBCursor&) = delete;

  // Closes the cursor (freeing a temporary table) and frees its own
  // objects. The database manager calls it for each cursor when it resets.
  void Reset() override;

  // --- Opening and closing -----------------------------------------------

  // Opens the table named by TableName. With InitializeOnly the table
  // manager is already in FTableManager and only the cursor's own state is
  // set up. A failure after the table manager was obtained closes the
  // cursor again and passes the exception on.
  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
  // Gives everything back to the table manager and closes the table; with
  // FreeIfTemporary a temporary table goes with its last user.
  void CloseCursor(bool FreeIfTemporary);
  // 10031 when the cursor is open.
  void CheckNotOpen() const;
  // Test seam: when set, called with the number of each step of an open
  // after the table manager was obtained (1 to OpenStepCount); a hook that
  // throws makes the open fail at that step.
  static inline std::function<void(int Step)> OpenStepHook;
  static constexpr int OpenStepCount = 5;

  // --- Naming ------------------------------------------------------------

  // The file-name part of Value ("/" and "\" delimit folders), without the
  // data extension, cut to 60 characters. 10031 while open.
  void SetTableName(const AnsiString& Value);
  const AnsiString& TableName() const { return FTableName; }
  // The same normalisation; allowed while open.
  void SetErrorTableName(const AnsiString& Value);
  const AnsiString& ErrorTableName() const { return FErrorTableName; }
  // The error table name when set, else the table name.
  AnsiString GetProperTableName() const;
  AnsiString ProperTableName() const { return GetProperTableName(); }
  AnsiString GetProperDatabaseName() const;
  AnsiString ProperDatabaseName() const { return GetProperDatabaseName(); }
  // The bare table name of Value as SetTableName stores it.
  static AnsiString NormalizeTableName(const AnsiString& Value);
  // 11010 naming the table when Name cannot name a file of the database
  // folder: empty, ".", "..", or holding a NUL or a control character.
  void CheckTableFileName(const AnsiString& Name) const;

  // --- Change detection --------------------------------------------------

  void SynchLastUpdateStamps();
  // False when exclusive or marked read-only; else whether any of the table
  // manager's stamps differs from the cursor's copy.
  bool PerformChangeDetection() const;
  void DetectChanges();
  // The read check at the start of every read: the table read lock under
  // strict change detection, else DetectChanges. End it with
  // ReadUnlockTable (ReadCheckScope does).
  void BeginReadCheck();
  void ForceRefresh();
  void Refresh();

  // --- Locks (vdb_cursor_locks.cpp) ----------------------------------------
  // Nothing (false) for an exclusive or read-only-marked cursor.

  void LockRecord(Integer RecordToLock);
  void UnlockRecord(Integer RecordToUnlock, bool NoRemoteCall = false);
  void LockTable();
  void UnlockTable();
  void ReadLockTable();
  void ReadUnlockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  bool ReadLockTableNoRefresh() override;
  bool LockSemaphore(Integer SemaphoreToLock);
  bool UnlockSemaphore(Integer SemaphoreToUnlock);
  bool RecordIsLocked() const;
  bool TableIsLocked() const;
  // Runs SynchLastUpdateStamps, RefreshRangeAndFilters and
  // RepositionCurrentRecord when Changed or PerformChangeDetection.
  void RefreshAfterLock(bool Changed);
  // Exclusive and read-only-marked cursors take no record, table, read or
  // write lock.
  bool LocksSkipped() const;

  // Holds the read check of one operation and ends it with ReadUnlockTable
  // on every exit path.
  class ReadCheckScope {
   public:
    explicit ReadCheckScope(TVDBCursor& Cursor, bool Begin = true);
    ~ReadCheckScope();
    ReadCheckScope(const ReadCheckScope&) = delete;
    ReadCheckScope& operator=(const ReadCheckScope&) = delete;

   private:
    TVDBCursor& FCursor;
  };

  // --- Bookmarks (vdb_cursor_bookmarks.cpp) ---------------------------------
  // GetBookmarkSize bytes: the physical record number in physical order,
  // else the current key as the index page holds it.

  void GetBookmark(Byte* BookmarkBuffer) const;
  void ClearBookmark(Byte* BookmarkBuffer) const;
  // True with NearSet; otherwise whether the position reached is the
  // bookmark's (the record is still there and in the view). The cursor
  // moves forward when the record left the view.
  bool SetToBookmark(const Byte* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection);
  // -1, 0 or 1.
  Integer CompareBookmarks(const Byte* FirstBuffer, const Byte* SecondBuffer) const;

  // --- Buffers -------------------------------------------------------------

  void FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                    bool ForceBlobHeader);
  void FlushOSBuffers();
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);

  // --- Events and errors (vdb_cursor_events.cpp) ---------------------------

  void DoSteppedProgress(const AnsiString& Step, Word PercentDone);
  void DoLog(const TVDBRepairLine& Line);
  // A line that is no verification's or repair's own (a finding by its
  // text alone).
  void DoLog(const AnsiString& LogMessage);
  void DoProgress(Word PercentDone);
  void DoDataLost(Byte Cause, const AnsiString& ContextInfo, bool& Continue, bool& StopAsking);
  // Nothing for 0; otherwise raises ErrorCode with ErrorMsg, naming the
  // table and the database.
  void CheckError(Word ErrorCode, const AnsiString& ErrorMsg = "");
  // Raises ErrorCode naming the proper table and database names.
  [[noreturn]] void RaiseTableError(Word ErrorCode, const core::TVDBErrorContext& Extra = {}) const;

  // --- Pages, blocks and records of the table manager ----------------------

  Integer GetNextFreePageNumber() const;
  void SetNextFreePageNumber(Integer Value);
  bool AllocatePage(core::TVDBPage*& Page);
  bool AllocateTextPage(core::TVDBPage*& Page);
  void ReleasePage(core::TVDBPage* Page);
  Integer GetRootPageNumber() const;
  void SetRootPageNumber(Integer Value);
  Integer GetTextRootPageNumber() const;
  void SetTextRootPageNumber(Integer Value);
  bool GetRootPage(core::TVDBPage*& Page, bool& Retry);
  bool GetTextRootPage(core::TVDBPage*& Page);
  bool GetPage(Integer PageNum, core::TVDBPage*& Page);
  bool GetTextPage(Integer PageNum, core::TVDBPage*& Page);
  void PutPage(core::TVDBPage* Page);
  std::unique_ptr<core::TVDBPage> CreatePageBuffer();
  void FreePageBuffer(std::unique_ptr<core::TVDBPage>& Page);
  Integer GetParentPage() const;
  void SetParentPage(Integer Value);
  void ClearParentPages();
  Integer GetLevelKeyCounter() const;
  void SetLevelKeyCounter(Integer Value);
  void ClearLevelKeyCounters();
  void IncIndexLevel();
  void DecIndexLevel();
  void ClearFilterKeys();
  bool FindFilterKey(const Byte* Key, Integer& Index);
  // A record buffer of the cursor: the physical record followed by the
  // cursor's expression fields (RecordSize bytes in all).
  std::unique_ptr<core::TVDBRecord> CreateRecordBuffer();
  // Grows the cursor's own record buffers to RecordSize bytes.
  void SizeRecordBuffers();
  void FreeRecordBuffer(std::unique_ptr<core::TVDBRecord>& Record);
  Integer GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(Integer Value);

  // --- Records (vdb_cursor_records.cpp) --------------------------------------

  // The record header of a caller's buffer.
  static Byte GetRecordStatus(const Byte* RecordBuffer);
  static void PutRecordStatus(Byte RecordStatus, Byte* RecordBuffer);
  static Integer GetRecordNo(const Byte* RecordBuffer);
  static void PutRecordNo(Integer Value, Byte* RecordBuffer);
  static Integer GetRecordID(const Byte* RecordBuffer);
  static void PutRecordID(Integer Value, Byte* RecordBuffer);
  static core::TMD5Digest GetRecordHash(const Byte* RecordBuffer);
  static void PutRecordHash(const core::TMD5Digest& Value, Byte* RecordBuffer);
  // Whether the record in RecordBuffer is live by the status rule of the
  // record format (core::RecordStateOf, 3 live in a cached-updates copy):
  // false for a free record, 8962 for a damaged status byte. The passes
  // that copy, index or purge records ask this, so that none of them drops
  // or keeps such a record without a word.
  bool IsLiveRecord(const Byte* RecordBuffer) const;

  // Record RecordNum held from the table manager until ReleaseRecord; false
  // when the request was refused (start again).
  bool FetchRecord(Integer RecordNum, bool ReadAhead, Byte Direction, core::TVDBRecord*& Record,
                   bool SetOriginalNumber);
  void ReleaseRecord(core::TVDBRecord* Record);
  // Copies record RecordNum into RecordBuffer (asked twice when refused).
  bool ReadRecordToBuffer(Integer RecordNum, bool ReadAhead, Byte Direction, Byte* RecordBuffer,
                          bool SetOriginalNumber);

  // 0, 8705, 8706 or 8709 (see the constants above).
  Word GetCurrentRecord(Byte* RecordBuffer, bool LockIt);
  Word CloneCurrentRecord(Byte* RecordBuffer);
  Word GetNextRecord(Byte* RecordBuffer);
  Word GetPriorRecord(Byte* RecordBuffer);
  // Test seam: when set, called with the table's name at the start of each
  // GetNextRecord; a hook that throws stands for a read that fails there.
  static inline std::function<void(const AnsiString& TableName)> NextRecordHook;
  void ClearRecord(Byte* RecordBuffer) const;
  void InitRecord(Byte* RecordBuffer);

  // Field access on a record buffer in place; FieldBuffer receives or
  // supplies the stored form and may be nil.
  void GetField(Word FieldNum, const Byte* RecordBuffer, void* FieldBuffer, bool& IsBlank);
  void GetPhysicalField(Word FieldNum, const Byte* RecordBuffer, void* FieldBuffer, bool& IsBlank);
  void PutField(Word FieldNum, Byte* RecordBuffer, const void* FieldBuffer, bool WriteToExpressions = false,
                bool BlobEmpty = false);
  void PutPhysicalField(Word FieldNum, Byte* RecordBuffer, const void* FieldBuffer, bool BlobEmpty = false);
  static void ReadFieldValue(const core::TVDBFieldDefinition& Definition, const Byte* RecordBuffer,
                             void* FieldBuffer, bool& IsBlank);
  void WriteFieldValue(const core::TVDBFieldDefinition& Definition, Byte* RecordBuffer, const void* FieldBuffer,
                       bool WriteToExpressions, bool BlobEmpty);

  // Field definitions.
  core::TVDBFieldDefinition* GetFieldDefinition(Word FieldNum);
  core::TVDBFieldDefinition* GetPhysicalFieldDefinition(Word FieldNum);
  core::TVDBFieldDefinition* GetFieldDefinitionByNumber(Word FieldNum);
  core::TVDBFieldDefinition* GetFieldDefinitionByPos(Word FieldIndex);
  core::TVDBFieldDefinition* GetPhysicalFieldDefinitionByNumber(Word FieldNum);
  core::TVDBFieldDefinition* GetPhysicalFieldDefinitionByPos(Word FieldIndex);
  core::TVDBFieldDefinition* GetPhysicalFieldDefinitionByName(const AnsiString& NameOfField);
  Word GetPhysicalFieldNumber(const AnsiString& NameOfField);
  core::TVDBFieldDefinition* GetFieldDefinitionByName(const AnsiString& NameOfField);
  bool FieldExists(const AnsiString& NameOfField);
  core::TVDBFieldDefinition* GetPhysicalFieldDefinitionForFieldName(const AnsiString& NameOfField);
  void UpdateFieldDefinitionByPos(Word FieldIndex, const core::TVDBFieldDefinition& Buffer);
  void UpdatePhysicalFieldDefinitionByPos(Word FieldIndex, const core::TVDBFieldDefinition& Buffer);
  core::TVDBIndexDefinition* GetIndexDefinition(Byte CurIndexPos);
  void LoadFieldDefinitions();

  // Expression fields: each is computed from its token tree over the
  // record, its columns read through EvaluateFieldValue.
  void CalculateExpressionFields(Byte* RecordBuffer);
  // The evaluator's column loader: fills FieldToken from the physical field
  // of its field number in RecordBuffer (nothing while the expression
  // fields are being read already).
  void EvaluateFieldValue(const Byte* RecordBuffer, expressions::TVDBExprToken& FieldToken);
  // The value of a field that is neither a string nor a BLOB into FieldToken.
  static void ReadFixedSizeFieldValue(const core::TVDBFieldDefinition& Definition, const Byte* RecordBuffer,
                                      expressions::TVDBExprToken& FieldToken);
  const expressions::TVDBEvaluateFieldEvent& FieldValueLoader() const { return FFieldValueLoader; }

  // --- Index selection, ranges and positions (vdb_cursor_positions.cpp) -----

  void InternalSetIndexPos(Byte IndexPos);
  void LoadKeyLayout();
  void SetIndexPos(Byte Value);
  Byte IndexPos() const { return FIndexPos; }
  const AnsiString& IndexName() const { return FIndexName; }
  void SetIndexName(const AnsiString& Value);
  void ClearRange();
  void CalcRangeSequenceNumbers();
  void RefreshRangeAndFilters();
  void SetToBegin();
  void SetToEnd();
  bool SetToRecordNumber(Integer Value);
  void SetToPhysicalRecord(Integer Value);
  void RepositionCurrentRecord();
  void RefreshCurrentRecord(Byte Direction);
  void SetCurrentRecord(Integer RecNumber);
  void VerifyCurrentRecord(Byte Direction);
  Integer GetRecordNumber() const;
  Integer RecordNumber() const { return GetRecordNumber(); }
  Integer GetPhysicalRecordNumber() const;
  Integer PhysicalRecordNumber() const { return GetPhysicalRecordNumber(); }
  Integer GetRecordCount() const;
  Integer RecordCount() const { return GetRecordCount(); }
  Integer GetTotalRecordCount() const;
  void SetTotalRecordCount(Integer Value);
  void IncRecordCount();
  void DecRecordCount();
  bool InTransaction() const;

  // Moves: the physical-order branches here, the index-order ones in
  // vdb_cursor_btree.cpp.
  void SetToFirstKey();
  void SetToLastKey();
  void MoveBy(Integer Count);
  void ResetPosition();
  void RepositionPhysical();
  void RepositionOnCurrentKey();
  // Where AddKey put a key: its leaf page, its entry there and its place in
  // the index (0s when it does not tell).
  struct TAddedKey {
    Integer PageNumber = 0;
    Integer KeyCounter = 0;
    Integer SequenceNumber = 0;
  };
  // Under the write lock of the write that added Added to the current index
  // for record RecordNumber, the current record's key: takes the position
  // RepositionCurrentRecord would find, without a search, and reads the
  // record as it does. False (nothing done) unless the view is an index
  // without range or filters and the entry at Added still holds that key
  // and record.
  bool RepositionOnAddedKey(const TAddedKey& Added, Integer RecordNumber);
  void SetToLogicalRecordNumber(Integer N);
  Integer GetReadAheadCount(Integer Count, Byte Direction) override;
  Integer GetReadAheadBlockCount(Integer Count) override;
  Integer CountPhysicalReadAhead(Integer Count, Byte Direction) const;
  // The next (prior) record number of the view in physical order.
  bool NextInView(Integer& Number) const;
  bool PriorInView(Integer& Number) const;
  // Reading a view that leaves records out, in physical order, or along an
  // index: after a move read its record from the file, the next records of
  // the view in the direction of the move are read into the data cache under
  // the same read lock. Along an index only a step of a walk reads ahead
  // (FWalkingAlongIndex): a search or a bookmark lands on one key, and the
  // records of its neighbours would be read for nothing.
  void ReadAheadInView(Byte Direction);
  void ReadAheadAlongIndex(Byte Direction);
  Integer ReadAheadAllowance() const;
  // Reads the listed records not cached yet, those close together with one
  // read each; Ascending tells the order of the list.
  void ReadListedAhead(const std::vector<Integer>& Numbers, bool Ascending);
  Integer CountConsecutiveRecords(const core::TVDBPage& Page, Integer Count, Integer EntryNumber,
                                  Byte Direction) const;
  void IndexSetToFirstKey();
  void IndexSetToLastKey();
  void IndexMoveBy(Integer Count);

  // --- Ranges (vdb_cursor_ranges.cpp) ------------------------------------------
  // A missing begin (end) buffer leaves the range open at that end.

  void SetRange(bool KeysProvided, const Byte* BeginBuffer, Integer BeginFieldCount, const Byte* EndBuffer,
                Integer EndFieldCount);
  void ResetRange();
  void SetRangeBeginKey(const Byte* Key);
  void SetRangeEndKey(const Byte* Key);
  void SetRangeInEffect();
  // After a record of the table was updated (deleted): the range's bounds
  // again, and the filters' view of the record.
  void RefreshRangeAndFilterUpdate(Integer RecordUpdated, const Byte* RecordBuffer, const Byte* OldRecordBuffer);
  void RefreshRangeAndFilterDelete(Integer RecordDeleted, const Byte* RecordBuffer);
  // -1, 0 or 1 as First is below, equal to or above Second.
  static Integer CompareSequenceNumbers(Integer First, Integer Second);
  // Sets in Bitmap the record number of every entry from KeyCounter on the
  // leaf Page up to the last key not above EndKey, along the right siblings.
  void SetRangeBitsToEndKey(core::TVDBPage*& Page, core::TVDBSparseBitmap& Bitmap, bool& Retry,
                            Integer& KeyCounter, const Byte* EndKey);

  // --- B+-tree updates (vdb_cursor_btree_updates.cpp) ----------------------------
  // Under the caller's write lock, on the current index. A failed update
  // leaves every page, the root page and the free-page chain as they were.

  // Inserts Key with RecordNumber; equal keys are not checked here, unless
  // RefuseEqual: then a Key the index holds already changes nothing and
  // gives false.
  // Added, when given, learns where the key went.
  bool AddKey(const Byte* Key, Integer RecordNumber, bool RefuseEqual = false, TAddedKey* Added = nullptr);
  // 8965 when Key is not in the index.
  void DeleteKey(const Byte* Key);
  void ModifyKey(const Byte* OldKey, const Byte* NewKey, Integer RecordNumber);
  bool KeyExists(const Byte* Key);
  // 9729 naming the current index ("Primary" for the primary index).
  [[noreturn]] void RaiseKeyViolation();
  bool IndexIsUnique(Byte IndexPos);
  // Releases the page and every page below it onto the free-page chain;
  // 8965 (nothing freed) for a damaged subtree.
  void FreeIndexPages(Integer PageNumber);
  // Test seam: called before each page an update allocates; a hook that
  // throws makes the allocation fail.
  static inline std::function<void()> AllocatePageHook;
  // The journal of the running update (nil between updates).
  TVDBPageJournal* FPageJournal = nullptr;
  // A journal spanning the key updates of several indexes: EndPageJournal
  // without Commit puts every page, root page and the free-page chain back
  // as they were at BeginPageJournal.
  void BeginPageJournal();
  void EndPageJournal(bool Commit);

  // --- Record writing (vdb_cursor_writes.cpp) ---------------------------------------
  // Each write takes the table write lock (outside a transaction) and the
  // record lock, keeps every index, the counters and the free-record chain,
  // and flushes. A write that fails leaves the table as it was.
  // Inserts RecordBuffer; on return its bytes 1-4 hold the new record's
  // number, which is the current record.
  void AppendRecord(Byte* RecordBuffer, bool RefreshFilter = false, bool SetRecordHash = true,
                    bool SkipKeyChecks = false, bool SkipAutoInc = false, bool CopyRecordNo = false);
  // Appends Count records to a copy under construction whose keys go to a
  // bulk build (FKeyCollector), as AppendRecord(Record, false, true, true,
  // SkipAutoInc) would one by one, but without a journal or a record lock
  // per record: the copy is a new table of the operation's own, opened
  // exclusively and outside a transaction, that nobody else can see, and a
  // failure discards it whole. The records' hashes are computed together
  // and each index's keys taken for every record in turn. The buffers
  // receive the records' status, number and hash. Any other cursor (BLOB
  // fields, triggers, no collection) appends one record at a time through
  // AppendRecord.
  void AppendCopyRecords(Byte* const* Records, std::size_t Count, bool SkipAutoInc);
  // Replaces the current record (read with GetCurrentRecord and LockIt).
  void ModifyRecord(Byte* RecordBuffer, bool UnlockIt = true, bool RefreshFilter = false,
                    bool SkipKeyChecks = false);
  // Deletes the current record; RecordBuffer is the caller's copy of it.
  void DeleteRecord(Byte* RecordBuffer, bool RefreshFilter = false);
  void CancelRecord();
  // 9732 for a blank required field, 9730 / 9731 below the minimum or above
  // the maximum.
  void CheckRecordValidity(const Byte* RecordBuffer);
  bool CheckFieldValueLimit(const core::TVDBFieldDefinition& Definition, const Byte* RecordBuffer,
                            const AnsiString& Limit, bool Minimum);
  void SetAutoIncFields(Byte* RecordBuffer, bool Increment);
  void SetRecordID(Byte* RecordBuffer, bool Increment);
  core::TMD5Digest CalcRecordHash(const Byte* RecordBuffer);
  // The free-record chain: the record the next insert takes (8961 when the
  // chain names a record in use or past the records in use), and a record
  // given back to the chain.
  void AllocateRecord(core::TVDBRecord*& Record);
  // Puts the image of a new record into a record buffer of its own, dirty,
  // counted, its auto-increment fields and RecordID stamped.
  void StoreNewRecord(const Byte* Image);
  void FreeRecord(core::TVDBRecord* Record);

  // --- Rebuilding the primary index (vdb_cursor_primary_rebuild.cpp) ---------------

  // Under the write lock: the keys from the records, then a flush.
  void RebuildPrimaryIndex();
  // Recounts the records and adds the primary key of each one in use.
  void RebuildPrimaryIndexKeys();

  // --- Table and index definitions (vdb_cursor_definitions.cpp) -----------
  // The checks raise the engine error of the first rule broken, naming the
  // table, the database and the field or index; what they trimmed or derived
  // before that stays changed in the caller's arrays. IndexDefinitions holds
  // the 32 index slots (0 primary, 1 to 30 secondary, 31 the text index).

  // Checks the table's properties, then the fields (offsets assigned) and
  // the indexes; completes both arrays in place.
  void CheckTableDefinitions(Integer NewLocaleID, bool NewEncrypted, const AnsiString& NewPassword,
                             Integer NewIndexPageSize, Integer NewBlobBlockSize, Integer NewLastAutoIncID,
                             Word NumberOfFields, std::span<core::TVDBFieldDefinition> FieldDefinitions,
                             Byte NumberOfIndexes, std::span<core::TVDBIndexDefinition> IndexDefinitions,
                             bool AllowExpressionFields);
  // Trims and checks each field and derives its sizes; with AssignOffsets
  // lays the physical fields out after the record header.
  void CheckFieldDefinitions(bool AssignOffsets, Word NumberOfFields,
                             std::span<core::TVDBFieldDefinition> FieldDefinitions,
                             bool AllowExpressionFields);
  // Checks the primary and secondary indexes and the text index, and
  // computes every key size. NewLocaleID is not consulted.
  void CheckIndexDefinitions(Integer NewLocaleID, Integer NewIndexPageSize, Word NumberOfFields,
                             std::span<const core::TVDBFieldDefinition> FieldDefinitions,
                             Byte NumberOfIndexes, std::span<core::TVDBIndexDefinition> IndexDefinitions);
  // The index page size the definitions need: 4096, 8192 or 16384 by the
  // longest key (the derived sizes of the key fields are filled in).
  Integer GetMaxPageSize(Word NumberOfFields, std::span<core::TVDBFieldDefinition> FieldDefinitions,
                         Byte NumberOfIndexes, std::span<core::TVDBIndexDefinition> IndexDefinitions);
  // Whether a restructure changes what is stored for the field, or the keys
  // of the index (the old key fields are positions in the open table).
  static bool FieldDefinitionChanged(const core::TVDBFieldDefinition& OldField,
                                     const core::TVDBFieldDefinition& NewField);
  bool IndexDefinitionChanged(const core::TVDBIndexDefinition& OldIndex,
                              const core::TVDBIndexDefinition& NewIndex,
                              std::span<const core::TVDBFieldDefinition> NewFieldDefinitions,
                              Word NumberOfNewFields);
  // Installs checked copies of the definitions as the cursor's fields;
  // expression fields are placed after the physical record.
  void SetFieldMapping(Word NewNumberOfFields, std::span<core::TVDBFieldDefinition> NewFieldDefinitions);
  // Field numbers of the table's physical fields in the key become their
  // positions.
  void MapIndexKeyFields(core::TVDBIndexDefinition& Definition);
  // After a restructure: the key fields of every index and every field
  // number of the table become positions again.
  void RenumberFields();
  bool IndexExists(const AnsiString& NewName) const;

  // --- Creating, deleting, renaming, emptying (vdb_cursor_tables.cpp) ------

  // Commits the database's running transaction, unless the cursor is a
  // result set that is not a source table.
  void CheckTransaction();
  // 10253 unless opened exclusively; 11013 when read-only.
  void CheckExclusive() const;
  void CheckNotReadOnly() const;
  // Finishes what an earlier run left of a swap or a restore point of the
  // cursor's table (closed), so that no old record acts on the files later;
  // 11013 while another process holds one of them.
  void FinishPendingTableWork();
  // Creates the cursor's table from the definitions (completed in place):
  // 13060 when it exists and OverwriteExisting is false, with the files
  // left alone. The cursor must be closed and exclusive; with LeaveOpen it
  // ends open on the new table. A failure once the files exist deletes
  // them again.
  void CreateTable(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion, bool NewEncrypted,
                   const AnsiString& NewPassword, const AnsiString& NewDescription, Integer NewIndexPageSize,
                   Integer NewBlobBlockSize, Integer NewLastAutoIncID,
                   const platform::TStringList* NewTextIndexStopWords,
                   const core::TVDBCharSet& NewTextIndexSpaceChars,
                   const core::TVDBCharSet& NewTextIndexIncludeChars, bool OverwriteExisting,
                   Word NumberOfFields, std::span<core::TVDBFieldDefinition> FieldDefinitions,
                   Byte NumberOfIndexes, std::span<core::TVDBIndexDefinition> IndexDefinitions,
                   bool LeaveOpen);
  // The closed table's files: deleted, or renamed within the database
  // (never onto an existing table).
  void DeleteTable();
  void RenameTable(const AnsiString& NewTableName);
  // Drops every record, key and BLOB of the open table; its text-indexing
  // parameters stay. The cursor ends at the beginning.
  void EmptyTable();
  void EmptyIndex();
  // The moves of whole tables and index files that optimise, alter and
  // repair build on.
  void InternalBackupTable();
  void InternalRestoreTable(core::TVDBDatabaseManager* ActualDatabaseManager,
                            const AnsiString& ActualTableName);
  void InternalBackupIndex(core::TVDBDatabaseManager* TempDatabaseManager);
  void InternalRestoreIndex(core::TVDBDatabaseManager* TempDatabaseManager, bool RemoveOnly,
                            bool RemoveBackup);
  // Bytes of the BLOB file taken by the BLOB values of every record
  // (deleted ones included) and by the free blocks; 0 without BLOB fields.
  Int64 GetBlobSpaceUsed();
  // Test seam: when set, called after the table's files were created and
  // before the text-indexing parameters are written; a hook that throws
  // makes the create fail there.
  static inline std::function<void()> CreateFilesMadeHook;

  // --- Index keys (vdb_cursor_keys.cpp) ----------------------------------------
  // Keys of the current index: FKeySize bytes, one segment (flag byte and the
  // value's byte-comparable form) per key field, then the RecordID of a
  // non-unique index. String fields compare by the table's locale.

  // The key of the record in RecordBuffer (FKeySize bytes, zeros first).
  void GetKeyValues(const Byte* RecordBuffer, Byte* KeyBuffer);
  // -1, 0 or 1 over the first Length bytes; the text index ignores Length.
  Integer CompareKeys(const Byte* First, const Byte* Second, Word Length) const;
  // Whether the current record's key equals KeyBuffer over CompareLength.
  bool CompareCurrentRecordToKey(const Byte* KeyBuffer, Word CompareLength);
  // Complete a partial key from byte Length on with the lowest or highest
  // bytes of the current index's order.
  void FillKeyLow(Byte* KeyBuffer, Word Length) const;
  void FillKeyHigh(Byte* KeyBuffer, Word Length) const;
  // The bytes a search compares for SearchFieldCount whole key fields and
  // PartialLength leading bytes of the next one.
  Word GetCompareLength(Integer SearchFieldCount, Integer PartialLength) const;
  // 4 in physical order, else FKeySize.
  Word GetBookmarkSize() const;
  Word BookmarkSize() const { return GetBookmarkSize(); }
  bool CompareIndexDefinitions(const core::TVDBIndexDefinition* FirstIndexDefinition,
                               const core::TVDBIndexDefinition* SecondIndexDefinition, bool PartialFieldsMatch,
                               bool DescendingFieldsMatch);
  // The first of slots 0 to IndexCount whose leading key fields are Fields.
  bool IndexAvailableForFields(Word NumberOfFields, const core::TVDBKeyFields& Fields, bool IsCaseInsensitive,
                               bool MatchDescending, Byte& AvailableIndexPos);

  // --- B+-tree search and navigation (vdb_cursor_btree.cpp) ----------------------
  // Searches and moves raise 8965 for a damaged tree (a child or sibling
  // outside the pages in use, a cycle, more than 64 levels, a bad link);
  // refused pages make them start again, under the table's read lock after
  // a few refusals.

  bool FindKey(const Byte* Key, bool SoftSeek, bool KeepBOFEOF);
  bool FindExactKey(const Byte* Key);
  bool FindKeyPosition(const Byte* Key, bool& Retry);
  // The key at FCurKeyCounter in FCurrentPage; nil without one.
  const Byte* GetCurrentKey() const;
  bool KeyFound(const Byte* Key);
  bool KeyExistsForRecord(const Byte* Key, Integer RecordNumber);
  // Tests the subtree under PageNumber: first key, record numbers, key
  // order, lower-key counts against ExpectedCount (-1: not compared), and
  // the links of its leaf level.
  bool VerifyIndexPage(Integer PageNumber, const Byte* FirstKey, Integer ExpectedCount);
  // VerifyIndexPage that also shows Visit every page it met and found sound,
  // in key order, each with its depth below PageNumber (a check of the
  // entries in the same walk). With FromFile (a verification: the cache
  // holds nothing newer than the file) the walk reads the pages straight
  // from the index file, consecutive leaves in runs of one read each, and
  // checks them on a page of its own: the same check without a cache buffer
  // per page.
  using TIndexPageVisitor = std::function<void(const core::TVDBPage& Page, std::size_t Level)>;
  bool VerifyIndexPage(Integer PageNumber, const Byte* FirstKey, Integer ExpectedCount,
                       const TIndexPageVisitor& Visit, bool FromFile = false);
  bool GetNextPage(core::TVDBPage*& Page, bool& Retry, Integer& KeyCounter);
  bool GetPriorPage(core::TVDBPage*& Page, bool& Retry, Integer& KeyCounter);
  bool StepNext(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry, Integer& KeyCounter);
  bool StepPrior(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry, Integer& KeyCounter);
  bool StepNextInRange(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                       Integer& KeyCounter);
  bool StepPriorInRange(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                        Integer& KeyCounter);
  bool StepNextFiltered(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                        Integer& KeyCounter);
  bool StepPriorFiltered(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                         Integer& KeyCounter);
  bool StepNextInRangeFiltered(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                               Integer& KeyCounter);
  bool StepPriorInRangeFiltered(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                                Integer& KeyCounter);
  bool AdjustToRange(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Retry, Integer& KeyCounter);
  // BLOB blocks from Position to TotalSize (at least 1).
  Integer CalcBlobBlocksLeft(Integer TotalSize, Integer Position);

  // Pages met by VerifyIndexPage, with their links and their depth below
  // the page the check started from.
  struct TLeafLinks {
    Integer Number;
    Integer Left;
    Integer Right;
    std::size_t Level = 0;
  };
  // After the key layout is loaded: whether keys compare as plain bytes
  // (no descending field, no string field under a locale, every key field
  // defined).
  void UpdateKeyComparison();
  bool FKeyBytewise = false;
  // Pages crossed along the leaf level by the current operation.
  Integer FLevelWalkPages = 0;

 private:
  // --- B+-tree internals (vdb_cursor_btree.cpp) ---
  // GetPage of a page number checked against the pages in use (8965
  // beyond them); false with Retry set when the cache refused the page.
  bool GetTreePage(Integer PageNum, core::TVDBPage*& Page, bool& Retry);
  void TakePosition(const core::TVDBPage& Page, Integer KeyCounter, Integer SequenceNumber);
  bool RecordInView(const core::TVDBPage& Page, Integer KeyCounter) const;
  bool FilterKeysInEffect() const;
  Integer SearchPage(const core::TVDBPage& Page, const Byte* Key, Word Length, bool SoftLeaf, bool& Equal) const;
  Integer ScanPageInRange(const core::TVDBPage& Page, const Byte* Key, bool SoftLeaf, bool& Equal) const;
  bool DescendTree(const Byte* Key, Word Length, bool SoftLeaf, bool ScanRange, core::TVDBPage*& Page,
                   Integer& KeyCounter, Integer& SequenceNumber, bool& Found, bool& Retry);
  bool DescendToEdge(bool Last, core::TVDBPage*& Page, Integer& KeyCounter, Integer& SequenceNumber, bool& Retry);
  // The entry of each page a descent follows (Equal: its key is the one
  // searched for).
  using TEntryChoice = std::function<Integer(const core::TVDBPage& Page, bool& Equal)>;
  bool Descend(const TEntryChoice& Choose, core::TVDBPage*& Page, Integer& KeyCounter, Integer& SequenceNumber,
               bool& Found, bool& Retry);
  bool GetSiblingPage(bool Right, core::TVDBPage*& Page, bool& Retry, Integer& KeyCounter);
  bool StepInView(bool Forward, core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                  Integer& KeyCounter);
  // Steps with Step until the entry's record is in the view.
  using TStepper = bool (TVDBCursor::*)(core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                                        Integer& KeyCounter);
  bool StepUntilInView(TStepper Step, core::TVDBPage*& Page, Integer& SequenceNumber, bool& Moved, bool& Retry,
                       Integer& KeyCounter);
  void SetToEdgeKey(bool Last);
  // The first or last record of the view in index order.
  void SetToEdgeOfView(bool Last);
  // Whether the first Length bytes of Key are in the tree, searched again
  // after refused pages; with TakeIt the cursor stands on the key found.
  bool SearchWithRetries(const Byte* Key, Word Length, bool TakeIt);
  bool PositionOnKey(const Byte* Key);
  // The pages a tree check reads straight from the index file
  // (vdb_cursor_btree.cpp).
  class TFilePages;
  bool VerifyIndexSubtree(Integer PageNumber, const Byte* FirstKey, Integer ExpectedCount,
                          std::vector<Integer>& Path, std::vector<TLeafLinks>& Leaves,
                          const TIndexPageVisitor* Visit, TFilePages* FromFile);
  Integer CompareTextIndexKeys(const Byte* First, const Byte* Second) const;

  // --- B+-tree update internals (vdb_cursor_btree_updates.cpp) ---
  // The number of a page taken from the free-page chain (or appended).
  Integer AllocateTreePage();
  template <class THold>
  bool DescendForUpdate(const Byte* Key, bool Insertion, THold& Page, bool RefuseEqual = false,
                        Integer* KeysBefore = nullptr);
  void InsertKeyInPage(core::TVDBPage& Page, const Byte* Key, Integer LowerKeyCount, Integer Number);
  void SplitPage(core::TVDBPage& Page, core::TVDBPage& NewPage);
  void PropagateFirstKey(core::TVDBPage& Page, const Byte* Key);
  void RemoveKey(const Byte* Key);
  void RemoveKeyFromPage(core::TVDBPage& Page);
  // Unlinks a page left without entries from its level, releases it and
  // removes its entry from the parent.
  void RemoveEmptyPage(core::TVDBPage& Page);
  void BorrowFromLeft(core::TVDBPage& Page, core::TVDBPage& Sibling);
  void BorrowFromRight(core::TVDBPage& Page, core::TVDBPage& Sibling);
  void MergeIntoLeft(core::TVDBPage& Page, core::TVDBPage& Sibling);
  void MergeIntoRight(core::TVDBPage& Page, core::TVDBPage& Sibling);

  // --- Range internals (vdb_cursor_ranges.cpp) ---
  // The range sequence number of the begin (End: the end) key by one
  // descent; 0 when no key lies within the bound.
  bool CalcRangeBound(bool End, Integer& Result, bool& Retry);
  // The keys from the begin to the end key, counted along the leaf level
  // (indexes without key statistics).
  bool CountRangeKeys(Integer& Begin, Integer& End, bool& Retry);
  bool DescendToLogical(Integer N, core::TVDBPage*& Page, Integer& KeyCounter, Integer& SequenceNumber,
                        bool& Exact, bool& Retry);
  void BuildRangeKey(bool KeysProvided, const Byte* Buffer, Integer FieldCount, bool High, Byte* Key);
  void FillKey(Byte* KeyBuffer, Word Length, bool High) const;

 public:

  // --- BLOB fields (vdb_cursor_blobs.cpp) -----------------------------------
  // A BLOB field holds after its flag byte the first block of its chain (0:
  // none) or, while open, the negated handle of a TVDBBlobBuffer of this
  // cursor; its signature follows at Offset + 5. UsePhysicalFields chooses
  // the stored field definitions instead of the cursor's own.

  // Opens the value (Mode 1 read, 2 read-write, 3 private copy) and returns
  // its size; SystemBlob marks it engine-allocated. A failure leaves no
  // buffer behind.
  void OpenBlob(Word FieldNum, Byte* RecordBuffer, Byte Mode, bool UsePhysicalFields, bool SystemBlob,
                Integer& NewSize, bool NoRemoteCall = false);
  // Releases one open; the last gives the field its chain head back.
  void FreeBlob(Word FieldNum, Byte* RecordBuffer, bool UsePhysicalFields, bool SystemBlob);
  void GetBlob(Word FieldNum, Byte* RecordBuffer, Integer Offset, void* Buffer, Integer ReadBytes,
               Integer& ActualBytes, bool UsePhysicalFields);
  // Nothing unless opened read-write.
  void PutBlob(Word FieldNum, Byte* RecordBuffer, Integer Offset, const void* Buffer, Integer WriteBytes,
               bool UsePhysicalFields);
  void TruncateBlob(Word FieldNum, Byte* RecordBuffer, Integer NewBytes, bool UsePhysicalFields);
  // Test seam: called as TruncateBlob begins; a hook that throws makes the
  // truncation fail there.
  static inline std::function<void()> TruncateBlobHook;
  void GetBlobSize(Word FieldNum, Byte* RecordBuffer, Integer& Size, bool UsePhysicalFields);
  bool ValidBlobHandle(Word FieldNum, const Byte* RecordBuffer, bool UsePhysicalFields);
  // Nil for a field handle (the negated field value) that names no open
  // buffer, also when its number now belongs to a later buffer.
  TVDBBlobBuffer* FindBlobBuffer(Integer Handle) const;
  Integer GetBlobSignature(Word FieldNum, const Byte* RecordBuffer, bool UsePhysicalFields);
  void PutBlobSignature(Word FieldNum, Byte* RecordBuffer, Integer BlobSignature, bool UsePhysicalFields);
  // Sets the field's flag byte to 1.
  void ResetBlobNull(Word FieldNum, Byte* RecordBuffer, bool UsePhysicalFields);

  // Record-level operations of the record writes.
  void DeleteAllBlobs(Byte* RecordBuffer);
  void CopyBlobBlocks(const Byte* SourceRecordBuffer, Byte* DestRecordBuffer, bool UsePhysicalFields);
  void UpdateBlobBlocks(Byte* RecordBuffer, bool ReuseBlockNumbers, bool UsePhysicalFields);
  void UpdateBlobSignatures(Byte* RecordBuffer, bool UsePhysicalFields);
  // Writes every dirty buffer (all of one record) to its chain; true when
  // there was one.
  bool SaveDirtyBlobs();
  void CancelAllBlobs(Byte* RecordBuffer);
  // Every open buffer with ForceFree, else the engine-allocated ones.
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false);
  void CreateBlobCopies(Byte* RecordBuffer, bool UsePhysicalFields);
  void FreeBlobCopies(Byte* RecordBuffer, bool UsePhysicalFields);

  // Blocks of the BLOB file through the table manager.
  bool FetchBlock(Integer BlockNum, bool ReadAhead, Integer ReadAheadBlocks, core::TVDBBlock*& Block);
  void ReleaseBlock(core::TVDBBlock* Block);
  // The head of the free-block chain, its header zeroed; its next block
  // becomes the head.
  bool AllocateBlock(core::TVDBBlock*& Block);
  // Reads the buffer's chain; Retry when the chain changed under the read.
  void ReadBlobBlocks(TVDBBlobBuffer& Buffer, bool& Retry);
  void WriteBlobBlocks(TVDBBlobBuffer& Buffer);
  void ClearBlobBlocks(TVDBBlobBuffer& Buffer);
  // The open buffer named by the field (10030 otherwise).
  TVDBBlobBuffer& DecodeBlobHandle(Word FieldNum, const Byte* RecordBuffer, bool UsePhysicalFields);

  // --- Closed tables (vdb_cursor_header.cpp) -------------------------------

  // The data header and password of the table: from the table manager when
  // open, else read from the closed table's data file.
  void GetDataHeader(core::TVDBDataHeader& Header, AnsiString& Password);

  // --- Properties ------------------------------------------------------------

  core::TVDBDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  core::TVDBTableManager* TableManager() const { return FTableManager; }
  void SetTableManager(core::TVDBTableManager* Value) { FTableManager = Value; }
  bool IsOpen() const { return FIsOpen; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool SystemOpen() const { return FSystemOpen; }
  void SetSystemOpen(bool Value) { FSystemOpen = Value; }
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool Value) { FCachedUpdates = Value; }
  bool ResultSet() const { return FResultSet; }
  void SetResultSet(bool Value) { FResultSet = Value; }
  bool SourceTable() const { return FSourceTable; }
  void SetSourceTable(bool Value) { FSourceTable = Value; }
  bool Repairing() const { return FRepairing; }
  // Why the next open opens the table: verification and repair set
  // Repairing, and the table manager treats the index file accordingly.
  void SetOpenPurpose(core::TVDBOpenPurpose Value);
  core::TVDBOpenPurpose OpenPurpose() const { return FOpenPurpose; }
  bool AlteringStructure() const { return FAlteringStructure; }
  void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }
  bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
  void SetSuppressRecordIDs(bool Value) { FSuppressRecordIDs = Value; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }
  bool SuppressFieldTrimming() const { return FSuppressFieldTrimming; }
  void SetSuppressFieldTrimming(bool Value) { FSuppressFieldTrimming = Value; }
  core::TVDBRecord* CurrentRecord() const { return FCurrentRecord.get(); }
  core::TVDBRecord* LastRecord() const { return FLastRecord.get(); }
  core::TVDBPage* CurrentPage() const { return FCurrentPage.get(); }
  // The entry of the current key in CurrentPage (from 1).
  Integer CurrentKeyEntry() const { return FCurKeyCounter; }
  core::TVDBHandleObjects& BlobBuffers() const { return *FBlobBuffers; }
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }
  Word RecordSize() const { return FRecordSize; }
  Word FieldCount() const { return FFieldCount; }
  Word KeySize() const { return FKeySize; }
  bool KeyUnique() const { return FKeyUnique; }
  Byte KeyFieldCount() const { return FKeyFieldCount; }
  bool KeyDescending() const { return FKeyDescending; }
  bool KeyCaseInsensitive() const { return FKeyCaseInsensitive; }
  Byte CompressionType() const { return FKeyCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  bool RangeInEffect() const { return FRangeInEffect; }
  core::TVDBHandleObjects& FilterHandles() const { return *FFilterHandles; }
  core::TVDBObjectList& Filters() const { return *FFilters; }
  bool FiltersInEffect() const { return FFiltersInEffect; }
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  bool IsEOF() const { return FEOF; }
  bool IsBOF() const { return FBOF; }
  Byte CurIndexLevel() const { return FCurIndexLevel; }
  Integer ReadAheadRecords() const { return FReadAheadRecords; }
  void SetReadAheadRecords(Integer Value) { FReadAheadRecords = Value; }
  Integer TotalRecordCount() const { return GetTotalRecordCount(); }
  core::TVDBBaseObject* CallbackRecordObject() const { return FCallbackRecordObject.get(); }
  void SetCallbackRecordObject(std::unique_ptr<core::TVDBBaseObject> Value) {
    FCallbackRecordObject = std::move(Value);
  }
  core::TVDBBaseObject* CacheCallbackRecordObject() const { return FCacheCallbackRecordObject.get(); }
  void SetCacheCallbackRecordObject(std::unique_ptr<core::TVDBBaseObject> Value) {
    FCacheCallbackRecordObject = std::move(Value);
  }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }
  const TVDBSteppedProgressEvent& OnSteppedProgress() const { return FOnSteppedProgress; }
  void SetOnSteppedProgress(TVDBSteppedProgressEvent Value) { FOnSteppedProgress = std::move(Value); }
  const TVDBCursorLogEvent& OnLog() const { return FOnLog; }
  void SetOnLog(TVDBCursorLogEvent Value) { FOnLog = std::move(Value); }
  const TVDBProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TVDBProgressEvent Value) { FOnProgress = std::move(Value); }
  const TVDBDataLostEvent& OnDataLost() const { return FOnDataLost; }
  void SetOnDataLost(TVDBDataLostEvent Value) { FOnDataLost = std::move(Value); }
  const TVDBCacheErrorEvent& OnCacheError() const { return FOnCacheError; }
  void SetOnCacheError(TVDBCacheErrorEvent Value) { FOnCacheError = std::move(Value); }

  bool IsPhysicalNavigation() const { return FIndexPos == core::NoIndexPos; }
  Word ProgressPercent() const;
  Byte* CurrentRecordBuffer() const;
  Word PhysicalRecordSize() const;
  Word PhysicalFieldCount() const;
  Word BlobFieldCount() const;
  Integer PhysicalRecordsUsed() const;
  Integer PhysicalPagesUsed() const;
  Integer PhysicalBlocksUsed() const;
  Integer LastRecordID() const;
  void SetLastRecordID(Integer Value);
  Integer NextRecordID();
  Integer LastAutoIncID();
  void SetLastAutoIncID(Integer Value);
  Integer LastBlobSignature() const;
  void SetLastBlobSignature(Integer Value);
  Integer NextBlobSignature();
  Integer NextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(Integer Value);
  Integer BlobBlockSize();
  Integer BlobBlockBufferSize();
  Integer IndexPageSize();
  Integer IndexPageBufferSize();
  Integer LocaleID();
  Word UserMajorVersion();
  Word UserMinorVersion();
  AnsiString VersionNum();
  AnsiString Description();
  bool Encrypted();
  // The table password: never logged, shown or put into an error text.
  AnsiString Password();
  double LastUpdated();
  Int64 TableSize() const;
  Int64 DataFileSize() const;
  Int64 IndexFileSize() const;
  Int64 BlobFileSize() const;

  // --- Fields ----------------------------------------------------------------
  // In the order the engine declares them; the index, filter and maintenance
  // units of the cursor work on them directly.

  core::TVDBDatabaseManager* FDatabaseManager = nullptr;
  core::TVDBTableManager* FTableManager = nullptr;
  AnsiString FTableName;
  AnsiString FErrorTableName;
  Integer FLastDataUpdateStamp = 0;
  Integer FLastIndexUpdateStamp = 0;
  Integer FLastBlobUpdateStamp = 0;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FResultSet = false;
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FSystemOpen = false;
  bool FCachedUpdates = false;
  bool FRepairing = false;
  bool FAlteringStructure = false;
  bool FSuppressRecordIDs = false;
  bool FSuppressTriggers = false;
  bool FSuppressFieldTrimming = false;
  std::unique_ptr<core::TVDBRecord> FCurrentRecord;
  std::unique_ptr<core::TVDBRecord> FLastRecord;
  std::unique_ptr<core::TVDBRecord> FScratchRecord;
  std::unique_ptr<core::TVDBRecord> FHashRecord;
  TVDBSteppedProgressEvent FOnSteppedProgress;
  TVDBCursorLogEvent FOnLog;
  TVDBProgressEvent FOnProgress;
  TVDBDataLostEvent FOnDataLost;
  Integer FSequenceNumber = 0;
  std::unique_ptr<core::TVDBPage> FCurrentPage;
  Integer FCurKeyCounter = 0;
  Byte FCurIndexLevel = 1;
  std::array<Integer, MaxIndexLevels> FParentPages{};
  std::array<Integer, MaxIndexLevels> FIndexKeyCounters{};
  Integer FCurRecordNumber = 0;
  AnsiString FIndexName;
  Byte FIndexPos = NoIndexSelectedPos;
  Word FKeySize = 0;
  Byte FKeyFieldCount = 0;
  core::TVDBKeyFields FKeyFields{};
  Byte FKeyCompressionType = 0;
  bool FKeyDescending = false;
  bool FKeyUnique = false;
  bool FKeyCaseInsensitive = false;
  std::array<core::TVDBFieldDefinition*, core::MaxIndexKeyFields> FKeyFieldDefinitions{};
  core::TVDBDescendingKeyFields FKeyDescendingFields{};
  bool FNoKeyStatistics = false;
  bool FEOF = false;
  bool FBOF = false;
  Integer FBeginSequenceNumber = 0;
  Integer FEndSequenceNumber = 0;
  Integer FFilterRecordCount = 0;
  std::array<Byte, MaxKeyBufferSize> FBeginBuffer{};
  std::array<Byte, MaxKeyBufferSize> FEndBuffer{};
  bool FRangeInEffect = false;
  // The filter parser and verifier (their classes come with the filters).
  std::unique_ptr<core::TVDBBaseObject> FFilterExpressionParser;
  std::unique_ptr<core::TVDBBaseObject> FFilterExpressionVerifier;
  std::unique_ptr<core::TVDBHandleObjects> FFilterHandles;
  std::unique_ptr<core::TVDBObjectList> FFilters;
  bool FFiltersInEffect = false;
  std::unique_ptr<core::TVDBSparseBitmap> FFilterBitmap;
  Integer FFilterKeyIndexPos = 0;
  std::vector<TVDBFilterKey> FFilterKeys;
  Integer FFilterKeyPos = 0;
  double FFilterExecutionTime = 0.0;
  std::unique_ptr<core::TVDBSparseBitmap> FRangeBitmap;
  bool FRangeFilterUpdating = false;
  std::unique_ptr<core::TVDBHandleObjects> FBlobBuffers;
  // The generation given to the last BLOB buffer opened.
  Integer FBlobGeneration = 0;
  // Positions 1 to FFieldCount are element 0 to FFieldCount - 1.
  std::vector<std::unique_ptr<core::TVDBFieldDefinition>> FFieldDefinitions;
  Integer FLocaleID = 0;
  const Byte* FCharMap = nullptr;
  Word FFieldCount = 0;
  Word FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
  bool FCalculatingFields = false;
  // EvaluateFieldValue as the evaluator's callback, made once so that
  // computing a record's fields allocates nothing.
  expressions::TVDBEvaluateFieldEvent FFieldValueLoader{
      [this](const Byte* RecordBuffer, expressions::TVDBExprToken& FieldToken) {
        EvaluateFieldValue(RecordBuffer, FieldToken);
      }};
  std::unique_ptr<core::TVDBLocaleStringList> FTextStopWords;
  core::TVDBCharSet FTextSpaceChars{};
  core::TVDBCharSet FTextIncludeChars{};
  bool FTextParamsDirty = false;
  bool FTextParamsRead = false;
  Integer FReadAheadRecords = 1;
  Integer FReadAheadBlocks = 0;
  Integer FTotalReadAheads = 0;
  Integer FTotalSizeReadAheads = 0;
  std::unique_ptr<core::TVDBSparseBitmap> FRecordIDBitmap;
  std::unique_ptr<core::TVDBSparseBitmap> FBlockOffsetBitmap;
  std::unique_ptr<core::TVDBBaseObject> FCallbackRecordObject;
  // The cached-updates copy: a session of its own (the engine owns it), its
  // in-memory database (the session's) and the copy's cursor (the
  // database's); nil while there is no copy.
  core::TVDBSessionManager* FCacheSessionManager = nullptr;
  core::TVDBDatabaseManager* FCacheDatabaseManager = nullptr;
  TVDBCursor* FCacheCursor = nullptr;
  TVDBCacheErrorEvent FOnCacheError;
  std::unique_ptr<core::TVDBBaseObject> FCacheCallbackRecordObject;
  bool FNoCursorChangeDetection = false;
  core::TVDBOpenPurpose FOpenPurpose = core::opNormal;
  // Set by CalcFilterBitmap when every bit from 1 to the filter bitmap's bit
  // count is set (no active filter): the physical-order moves then count
  // instead of searching the bitmap. Whatever else changes FFilterBitmap
  // must clear it.
  bool FAllRecordsInView = false;
  // Set by CalcFilterBitmap when the filter bitmap is the table's live
  // records (no active filter, no range): the records on the free-record
  // chain are left out. The cursor's own writes then keep it bit by bit,
  // and CalcFilterBitmap reads the chain again only after a refresh.
  bool FLiveRecordsInView = false;
  // Set while GetNextRecord or GetPriorRecord moves: see ReadAheadInView.
  bool FWalkingAlongIndex = false;

  // --- Record writing: undoing a failed write (vdb_cursor_writes.cpp) ---
  // The journal of the BLOB blocks the running write changes (nil between
  // writes): the BLOB code keeps each block in it before changing it.
  core::TVDBBufferJournal* FBlockJournal = nullptr;
  // The journal of the records the running write changes (nil between
  // writes): AllocateRecord keeps the record it takes in it.
  core::TVDBBufferJournal* FRecordJournal = nullptr;
  // While set, AppendRecord gives the keys of the records it appends to
  // this collection instead of the index trees (the text index excepted),
  // and asks it whether a unique key is taken: the bulk build of a copy,
  // which writes each tree whole once every record is in.
  TVDBCollectedKeys* FKeyCollector = nullptr;
  // Test seam: when set, called at each fallible step of a write (by name:
  // "keys", "blobs", "record"); a hook that throws makes the write fail
  // there. (A failing flush is met through the OS layer's fault seam.)
  static inline std::function<void(const char* Step)> WriteStepHook;

  // --- Full-text index (vdb_cursor_text.cpp) ------------------------------------
  // The text-indexing parameters (stop words, space and include characters,
  // kept in data pages of the index file) and the words of the text-indexed
  // fields in slot 31: one key per distinct word per field per record. The
  // record operations select slot 31 without refresh; the caller restores
  // its own slot. They run inside the caller's page journal and write lock.

  // ReadTextIndexParams unless the parameters were read already.
  void GetTextIndexParams();
  // Loads the stored parameters, or the engine's defaults when none are
  // stored; 8965 for a damaged chain (not on data pages, a count or length
  // out of range, a chain that ends early, leaves the pages or meets a page
  // twice). Clears FTextParamsDirty.
  void ReadTextIndexParams();
  // Copies the stop words (none for nil) and both sets; the parameters are
  // then read and dirty.
  void SetTextIndexParams(const platform::TStringList* StopWords, const core::TVDBCharSet& SpaceChars,
                          const core::TVDBCharSet& IncludeChars);
  // When FTextParamsDirty: writes the parameters into the data-page chain
  // and flushes. A link of the chain that does not lead to a data page of
  // the chain is replaced by a new page, never written through.
  void WriteTextIndexParams();
  core::TVDBLocaleStringList& TextStopWords();
  core::TVDBCharSet TextSpaceChars();
  core::TVDBCharSet TextIncludeChars();
  // The engine manager's word splitter with the cursor's two sets.
  void BuildWordList(const AnsiString& TableName, const AnsiString& FieldName, const void* WordBuffer,
                     Integer WordBufferSize, core::TVDBLocaleStringList& WordList, bool Occurrences,
                     bool PartialWords);
  // Whether FieldNum is one of slot 31's key fields.
  bool IsTextIndexField(Word FieldNum);
  // The words of a record (RecordNumber its number) on insertion, change
  // and deletion: string fields from the record buffers, memo fields from
  // the cursor's dirty BLOB buffers of the field. An old word whose key is
  // missing is skipped. ModifyRecordTextWords: whether any key went or came.
  void AddRecordTextWords(const Byte* RecordBuffer, Integer RecordNumber);
  bool ModifyRecordTextWords(const Byte* RecordBuffer, const Byte* OldRecordBuffer, Integer RecordNumber);
  void DeleteRecordTextWords(const Byte* RecordBuffer);
  // As AddRecordTextWords and DeleteRecordTextWords, with memo values read
  // from the BLOB file (index rebuilds).
  void AddAllRecordTextWords(Byte* RecordBuffer, Integer RecordNumber);
  void DeleteAllRecordTextWords(Byte* RecordBuffer);
  // For verification: whether every word of the record (memo values read
  // from the BLOB file) is in the text index with RecordNumber.
  bool CheckRecordTextWords(Byte* RecordBuffer, Integer RecordNumber);
  void AddFieldTextWords(Word FieldNum, const AnsiString& FieldName, Integer RecordNumber, Integer RecordID,
                         Integer Length, const void* Buffer);
  bool UpdateFieldTextWords(Word FieldNum, const AnsiString& FieldName, Integer RecordNumber,
                            Integer NewRecordID, Integer OldRecordID, Integer NewLength, const void* NewBuffer,
                            Integer OldLength, const void* OldBuffer);
  void DeleteFieldTextWords(Word FieldNum, const AnsiString& FieldName, Integer RecordID, Integer Length,
                            const void* Buffer);
  bool CheckFieldTextWords(Word FieldNum, const AnsiString& FieldName, Integer RecordNumber, Integer RecordID,
                           Integer Length, const void* Buffer);
  // The query language's TEXTSEARCH and TEXTOCCURS over a value of field
  // FieldNum: whether every word of the search text is in the value (a word
  // ending in "*" as a prefix; stop words always match), and how often the
  // search words occur in it.
  bool TextSearch(Word FieldNum, const AnsiString& FieldName, const void* SearchWordBuffer,
                  Integer SearchWordBufferSize, const void* ValueWordBuffer, Integer ValueWordBufferSize);
  Integer TextOccurs(Word FieldNum, const AnsiString& FieldName, const void* SearchWordBuffer,
                     Integer SearchWordBufferSize, const void* ValueWordBuffer, Integer ValueWordBufferSize);

  // --- Verifying and repairing a table (vdb_cursor_repair.cpp) -------------------
  // The table must be closed by every cursor and this cursor closed and
  // exclusive; the run opens it and closes it again on every exit path.
  // Findings go to the log event, the passes' steps to the stepped-progress
  // event. A verification writes nothing to any file. What a repair cannot
  // keep (a BLOB value it empties, a record the index rebuild deletes for a
  // duplicate unique key) goes to the data-lost event first: a handler that
  // stops the repair finds every file as it was.

  // True when the table was found sound. SendProgress and SendLog are not
  // consulted (the handlers set decide); RecoverDeletedRecords implies
  // ForceIndexRebuild and needs a repair.
  bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                   bool ForceIndexRebuild, bool RecoverDeletedRecords);
  // The three headers through the table manager, logged through this
  // cursor; FHeadersFixable tells whether the repair may write after them.
  void RepairHeaders(bool VerifyOnly, bool& DataValid, bool& IndexValid, bool& BlobValid);
  // Whether the table has its data file and no index file: a verification
  // reports that rather than open the table.
  bool IndexFileMissing() const;
  // Checks (and on repair mends) the chain of one BLOB field of record RecNo
  // starting at BlockNumber; a repair may set BlockNumber to 0 (the value is
  // dropped: so is one whose bytes ran on into the lost tail of a cut BLOB
  // file, reported by the record's offset line). False when anything was
  // found.
  bool VerifyBlobBlocks(bool VerifyOnly, Integer& BlockNumber, Integer BlobSignature, Integer RecNo, Integer ID,
                        bool FixBlobSignatures);

  // --- Upgrading tables of the older formats (vdb_cursor_upgrade.cpp) --------------
  // The closed table of file version 0 to 5 becomes a table of version 6:
  // converted into a copy in the operation's temporary database, repaired
  // there, and put in the table's place by one recorded swap, the old files
  // set aside under the upgrade extensions. Until the swap the old files
  // are only read; a failure or a kill leaves them as they were. Everything
  // read from them is checked first: a header or definition that cannot be
  // right is 12036 and nothing is swapped. SendProgress and SendLog go to
  // the repair; the log and stepped-progress handlers are cleared at the
  // end.
  void UpgradeTable(bool SendProgress, bool SendLog);
  // A default, minimum or maximum text of an old field in the current form
  // (read with the engine's current format settings); unchanged when it is
  // empty, of another type, or does not read.
  static AnsiString ConvertLegacyDefault(const AnsiString& OldText, Byte DataType);
  // The record hash of a converted record: the MD5 digest, from byte 25 to
  // RecordLength, of a zeroed copy (in WorkBuffer, RecordLength bytes) that
  // takes the null flag and value of every field that is neither a BLOB
  // field nor hidden.
  static void CalcUpgradeRecordHash(const Byte* NewRecord, Byte* WorkBuffer,
                                    std::span<const core::TVDBFieldDefinition> FieldDefinitions, Word FieldCount,
                                    Word RecordLength, core::TMD5Digest& Hash);
  // Whether the last RepairHeaders met only findings a repair can fix, and
  // whether it found the stored layout wrong (field count, record length,
  // a field's offset or size: the records' places in the data file then
  // follow only from the mended layout, which a verification does not load).
  bool FHeadersFixable = true;
  bool FHeadersLayoutMended = false;
  // Called by a repair's header pass before it writes (the repair keeps
  // the files as found then).
  std::function<void()> FRepairBeforeWrite;
  // Test seam: called with each physical record number at the end of the
  // record pass's checks of that record; a hook that throws stands for an
  // unexpected error there.
  static inline std::function<void(Integer RecordNumber)> RepairRecordHook;

  // --- Record hashes of many records at once (vdb_cursor_writes.cpp) ---
  // The hashes CalcRecordHash gives, of Count records (RecordBuffers[i] the
  // buffer of record i), computed side by side.
  void CalcRecordHashes(const Byte* const* RecordBuffers, std::size_t Count, core::TMD5Digest* Digests);
  // Whether a record's hash covers its bytes as they stand (after the
  // record header); otherwise it covers them as MaskHashedBytes leaves them.
  bool RecordHashCoversBytes() const { return BlobFieldCount() == 0 && !FResultSet; }
  // Into Hashed (the record's size): the bytes of RecordBuffer's fields
  // other than BLOB and hidden ones, zeros everywhere else.
  void MaskHashedBytes(const Byte* RecordBuffer, Byte* Hashed);

  // --- Optimising and copying tables (vdb_cursor_optimize.cpp) -------------

  // Rewrites the closed table in the order of the index OptimizeIndexName
  // (compared without regard to case; empty: the primary index), without
  // its deleted records, and swaps the copy in (vdb_table_swap.h); the
  // table's old files stay as backup files unless SuppressBackups.
  // SendProgress is not consulted: progress goes to FOnProgress. Result:
  // the records copied. 10031, 10253, 11013 (also for files that turn out
  // read-only at the open) before anything changes; 10022 for an unknown
  // index. With the table untouched: 8965 when the index does not lead to
  // every live record exactly once, 8962 for a damaged status byte.
  Integer OptimizeTable(const AnsiString& OptimizeIndexName, bool SuppressBackups, bool SendProgress);
  // Writes the records the open cursor shows (its index, range and view)
  // into a new table NewTableName of the database NewDatabaseName (empty:
  // the cursor's own), replacing a table of that name. Hidden fields are
  // left out and expression fields become stored fields; with CopyIndexes
  // the indexes over the kept fields come along. SendProgress is not
  // consulted. The cursor ends at its end with CopyData. A record shown
  // twice is 8965 and a damaged status byte 8962; what was copied before
  // stays in the new table.
  void CopyTable(const AnsiString& NewDatabaseName, const AnsiString& NewTableName, bool CopyIndexes,
                 bool SendProgress, bool CopyData);
  // Creates Copy's table (Copy closed, exclusive and named) with the
  // definitions CopyTable gives a copy of what this open cursor shows, its
  // indexes included, and this table's properties, replacing a table of
  // that name; with LeaveOpen Copy ends open on it.
  void CreateTableCopy(TVDBCursor& Copy, bool LeaveOpen);
  // The records of the open table whose status byte says in use, counted
  // in the data file (not the header's count).
  Integer CountRecordsInUse();

  // --- Adding and dropping indexes, dumps, purges (vdb_cursor_index_changes.cpp, vdb_cursor_purge.cpp) ---
  // Adding and dropping require an exclusive, writable table. An add
  // computes KeySize and KeyFieldCount into NewIndexDefinition and builds
  // the keys of every record in use. Duplicates of a unique index are
  // data-lost events: a handler that stops the build leaves the table's
  // files as they were and raises 9729; otherwise (and with no handler, or
  // SuppressKeyViolation) the duplicate records are purged. Any other
  // failure puts the files back and passes on. SendProgress and SendDataLost
  // change nothing: the events go to whatever handlers are assigned.
  void AddPrimaryIndex(core::TVDBIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                       bool SendProgress, bool SendDataLost);
  void AddSecondaryIndex(core::TVDBIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                         bool SendProgress, bool SendDataLost);
  // The index of that name (trimmed, without regard to case; the empty name
  // is the primary index); 10022 when there is none.
  void DeleteIndex(const AnsiString& DeleteIndexName);
  void DeleteIndexByPos(Byte CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions);
  // Leaves only the automatic primary index, rebuilt from the records.
  void DeleteAllIndexes();
  bool GetAutoPrimaryIndex() const;
  bool AutoPrimaryIndex() const { return GetAutoPrimaryIndex(); }
  Byte IndexCount() const;
  void SetIndexCount(Byte Value);
  // Diagnostics under the read lock. The dump shows key bytes outside
  // printable ASCII as \xHH; an encrypted table's keys are refused (11013)
  // unless AllowEncrypted.
  AnsiString DumpIndex(Integer IndexPosToDump, bool AllowEncrypted = false);
  void GetIndexSpaceStats(Byte IndexPosToCheck, Integer& InternalCount, Integer& InternalSpace,
                          Integer& ExternalCount, Integer& ExternalSpace, Integer& KeyCount);
  void GetIndexFreeSpaceStats(Byte IndexPosToCheck, Integer& InternalCount, Integer& InternalSpace,
                              Integer& ExternalCount, Integer& ExternalSpace);
  // Writes Keys (sorted by the current index, KeySize bytes each) with the
  // record Numbers as the tree of the current index, which must be empty:
  // full pages from left to right, level by level, taken from the
  // free-page chain first.
  void LoadSortedKeys(std::span<const Byte* const> Keys, std::span<const Integer> Numbers);
  // Takes a record in use back: its keys from every index that holds them,
  // its text words and BLOB values, the record count, and the record onto
  // the free-record chain. Record is held from FetchRecord.
  void PurgeRecord(core::TVDBRecord* Record);
  // Most bytes of keys an index build sorts in memory; a build that needs
  // more adds its keys one by one.
  static inline Int64 IndexBuildMemory = Int64{256} << 20;
  // Most bytes of records optimise holds at once while it gathers them in
  // the order of its index: a table with more records is read in that many
  // more passes over its data file.
  static inline Int64 OptimizeGatherMemory = Int64{128} << 20;
  // Most bytes a verification or repair keeps for its index checks: the
  // record pass sums the entry hashes of the records' keys, 8 bytes for
  // each index whatever the record count; a budget smaller than the sums
  // has each record's keys looked up in the indexes instead, with the same
  // findings.
  static inline Int64 RepairKeyMemory = Int64{256} << 20;
  // Whether the pass over a table of IndexCount checked indexes looks the
  // records' keys up rather than summing them (RepairKeyMemory).
  static bool RepairLooksUpKeys(std::size_t IndexCount);
  // Test seam: called with each record number before an index build adds
  // its key (Purging false) and before it purges a record (Purging true); a
  // hook that throws makes the build fail there.
  static inline std::function<void(Integer RecordNumber, bool Purging)> IndexBuildHook;

  // --- Filter optimisation ------------------------------------------------
  // Which conditions of a filter tree indexes can answer, what each costs,
  // the reordering of AND chains, key ranges of the current index for a
  // comparison, and the record sets built from index ranges and record
  // reads. Key buffers are MaxKeyBufferSize bytes.
  static expressions::TVDBOptimizeLevel EvaluateAndOptimizeLevels(expressions::TVDBOptimizeLevel LeftLevel,
                                                                  expressions::TVDBOptimizeLevel RightLevel);
  static expressions::TVDBOptimizeLevel EvaluateOrOptimizeLevels(expressions::TVDBOptimizeLevel LeftLevel,
                                                                 expressions::TVDBOptimizeLevel RightLevel);
  // Also stored in the token; the current index slot is restored.
  expressions::TVDBOptimizeLevel GetExpressionOptimizeLevel(expressions::TVDBExprToken* NextToken,
                                                            bool CalculateCosts);
  // True when the tree was reordered.
  bool RewriteExpression(expressions::TVDBExprToken* NextToken, bool UseCosts);
  expressions::TVDBExprToken* GetSmallestCost(expressions::TVDBExprToken* UpperToken,
                                              expressions::TVDBExprToken* NextToken, bool UseCosts);
  expressions::TVDBExprToken* CompareCosts(expressions::TVDBExprToken* LeftToken,
                                           expressions::TVDBExprToken* RightToken, bool UseCosts);
  // Switches (without refresh) to the index with the smallest key size whose
  // first key field is FieldNum; false when there is none.
  bool ChangeToIndexForFields(Word FieldNum, bool IsCaseInsensitive, bool AnyIndex);
  // Encodes ConstantToken as a key of the current index for the column of
  // FieldToken (the index's first key field) into Key: the null flag and the
  // key form of the value, the rest of the key zero. A missing or NULL
  // constant gives the null key; the result tells whether it was NULL.
  bool EncodeConstantKey(const expressions::TVDBExprToken& FieldToken,
                         const expressions::TVDBExprToken* ConstantToken, Byte* Key);
  Integer GetOptimizationCount(expressions::TVDBExprOperator Operator, const expressions::TVDBExprToken& FieldToken,
                               const expressions::TVDBExprToken* ConstantToken, Word PartialLength);
  Integer GetTextSearchOptimizationCount(Word FieldNum, const AnsiString& FieldName, const char* WordBuffer,
                                         Integer WordBufferSize);
  // The lower and upper keys of one word (or, with Prefix, every word that
  // starts with it) of field FieldNum in the full-text index. Word is
  // already upper-cased and has no trailing "*".
  void BuildTextWordRangeKeys(Word FieldNum, const AnsiString& Word, bool Prefix, Byte* LowerKey, Byte* UpperKey);
  Integer CountKeysInRange(const Byte* LowerKey, const Byte* UpperKey);
  // LowerKey arrives holding the encoded constant (for eoBETWEEN and
  // eoNOTBETWEEN, UpperKey the upper bound): both leave as the lowest and
  // highest key of the operator's range over the current index, padded;
  // an empty range leaves LowerKey above UpperKey. eoNE and eoNOTBETWEEN
  // give the range of the equal keys (of the bounds) that their callers
  // take out. A constant EncodeConstantKey could not encode exactly moves
  // the range so that it holds what comparing records with it holds.
  // FieldKeySize is the column's key bytes without the null flag.
  void BuildOperatorRangeKeys(expressions::TVDBExprOperator Operator, Byte FieldDataType, bool KeepNulls,
                              bool NullConstant, Byte* UpperKey, Byte* LowerKey, Word PartialLength,
                              Word FieldKeySize);
  void KeyLowest(Byte* Key);
  void KeyHighest(Byte* Key);
  void IncrementKey(Byte* Key, Integer Position, Integer Length);
  void DecrementKey(Byte* Key, Integer Position, Integer Length);
  void NextKeyAbove(Byte* Key, const Byte* ReferenceKey, Integer Length, bool StringField);
  void NextKeyBelow(Byte* Key, const Byte* ReferenceKey, Integer Length, bool StringField);
  // Sets the record number of every key of the current index from LowerKey
  // to UpperKey in Bitmap.
  void SetIndexRangeBits(const Byte* LowerKey, const Byte* UpperKey, core::TVDBSparseBitmap& Bitmap);
  // Tests records by Condition or Callback (one of the two): with eoAND only
  // the records whose bits are set, otherwise every physical record; a
  // record that fails loses its bit.
  void EvaluateBitmapRecords(core::TVDBSparseBitmap& Bitmap, expressions::TVDBExprToken* Condition,
                             const expressions::TVDBFilterEvent* Callback,
                             expressions::TVDBExprOperator UpperOperator);
  void ClearDeletedRecordBits(core::TVDBSparseBitmap& Bitmap);
  // Clears the bits of the records on the free-record chain, as far as the
  // chain leads from free record to free record inside the file.
  void ClearFreeChainBits(core::TVDBSparseBitmap& Bitmap);
  bool TestBitmapRecord(const Byte* RecordBuffer, Integer RecordNumber, const expressions::TVDBFilterEvent* Callback,
                        expressions::TVDBExprToken* Condition, core::TVDBSparseBitmap& Bitmap);
  // A condition that compares a column of fixed size (no string, no BLOB)
  // with a constant: the column's definition (nil for any other condition),
  // and the condition tested on a record as the evaluator tests it.
  const core::TVDBFieldDefinition* ComparedFixedSizeColumn(const expressions::TVDBExprToken* Condition);
  bool TestColumnComparison(expressions::TVDBExprToken& Condition, const core::TVDBFieldDefinition& Column,
                            const Byte* RecordBuffer);

  // --- Counting the text index's keys (vdb_cursor_text.cpp) ---------------------
  // The keys CheckFieldTextWords has looked for since this was last set to
  // 0: when every record's words were found, what the text index holds.
  Int64 FTextKeysChecked = 0;

  // --- Find and locate (vdb_cursor_find.cpp) ---------------------------------
  // Searches of the current index by a key or a record buffer. A search
  // field count above the index's key field count, or below 0, raises 9487
  // before anything moves; so does a Locate of 0 or more than 128 fields,
  // and a field number the table does not have raises 9985. A nil buffer,
  // and a search in physical order, return false and change nothing.

  // Buffer is a key of the current index (KeyProvided) or a record buffer.
  // SearchFieldCount leading key fields and PartialLength bytes of the next
  // one make a partial key; a non-unique index always compares the field
  // values only. IsSoftSeek keeps the nearest record when a whole key of a
  // unique index is not there; a search beyond the end ends on the last
  // record. The record reached is copied into NewRecordBuffer (when given)
  // whether found or not.
  bool Find(bool KeyProvided, const Byte* Buffer, Integer SearchFieldCount, bool IsSoftSeek, Word PartialLength,
            Byte* NewRecordBuffer);
  // The key built from Buffer, searched whatever the range and filters
  // (any RecordID of a non-unique index matches); the sequence number stays
  // as it was. Under the caller's read lock.
  bool ExactFind(const Byte* Buffer, Byte* NewRecordBuffer);
  // Positions on the nearest key not below the key built from Buffer over
  // SearchFieldCount fields (0: all) and tells whether the leading fields
  // reached are equal to it or, past the end, below it. Under the caller's
  // read lock.
  bool CompareFind(const Byte* Buffer, Integer SearchFieldCount);
  // The first record in the current order whose fields Fields[0 ..
  // NumberOfFields - 1] hold the values of RecordBuffer (a blank value
  // matches a blank field); LastPartialLength > 0 compares that many
  // leading characters of a last string field. Through the current index
  // or another one (unless a range is set) whose leading key fields are
  // those fields, else by a temporary filter. Not found: false, the cursor
  // where it was.
  bool Locate(Word NumberOfFields, const core::TVDBKeyFields& Fields, const Byte* RecordBuffer,
              bool IsCaseInsensitive, Word LastPartialLength, Byte* NewRecordBuffer);
  // Positions on the record SourceCursor (open on the same table) stands
  // on; 8710 with the cursor where it was when that record is not in this
  // cursor's view.
  void SetToCursor(TVDBCursor& SourceCursor);
  bool LocateByIndex(Byte IndexPos, const Byte* RecordBuffer, Byte* NewRecordBuffer, Word PartialLength,
                     bool IsSoftSeek, Integer SearchFieldCount);
  bool LocateByScan(Word NumberOfFields, const core::TVDBKeyFields& Fields, Byte* NewRecordBuffer,
                    Word LastPartialLength, bool IsCaseInsensitive, const Byte* RecordBuffer);
  // Find's search of the current index with Key built: refresh, the view's
  // verification, the last record when beyond the end; whether the record
  // reached carries the key over CompareLength (0: a whole-key search).
  bool SearchIndex(Byte* Key, Integer SearchFieldCount, Word PartialLength, bool IsSoftSeek, Word& CompareLength);
  void CheckSearchFieldCount(Integer SearchFieldCount) const;
  Word PartialSearchLength(Integer SearchFieldCount, Word PartialLength) const;
  // The current index when its leading key fields are Fields, else (no
  // range set) the first index that leads with them.
  bool LocateIndexForFields(Word NumberOfFields, const core::TVDBKeyFields& Fields, bool IsCaseInsensitive,
                            Byte& IndexPos);

 private:
  // How an encoded constant relates to its key: equal to it, lying between
  // the key's value and the next value above or below it (a constant that
  // does not fit the column's type exactly), or comparing with no value.
  enum class TConstantFit : Byte { Exact, AboveKey, BelowKey, NoValue };
  struct TEncodedConstant {
    std::vector<Byte> Segment;
    TConstantFit Fit = TConstantFit::Exact;
  };
  TConstantFit FitOfConstant(const core::TVDBFieldDefinition& Column, const expressions::TVDBExprToken& Constant,
                             std::vector<Byte>& Value) const;
  void RememberConstantFit(const Byte* Key, TConstantFit Fit);
  TConstantFit RememberedConstantFit(const Byte* Key) const;
  // Moves the first key field of Key to the next value above (Up) or below
  // in the field's own order; false when there is none.
  bool StepKeyValue(Byte* Key, bool Up);
  bool StepKeyBytes(Byte* Key, Integer Position, bool IndexUp);
  // The ordinal (1-based) of the first key not below Key, or (Last) of the
  // last key not above it; 0 when there is none.
  Integer KeyOrdinal(const Byte* Key, bool Last);
  // The estimate of one comparison of Column with Constant.
  Integer ComparisonCount(expressions::TVDBExprOperator Operator, const expressions::TVDBExprToken& Column,
                          const expressions::TVDBExprToken* Constant, Word PartialLength);
  Int64 IndexCost(Integer Count) const;
  // The first key not below Key (or, with End, the last key not above it)
  // by one descent: its sequence number in Result, 0 when there is none.
  bool KeyBound(const Byte* Key, bool End, Integer& Result, bool& Retry);
  // The keys from LowerKey to UpperKey counted along the leaf level.
  bool CountKeysAlongLeaves(const Byte* LowerKey, const Byte* UpperKey, Integer& Count, bool& Retry);
  // The nearest key that compares above (or below) Key over Length bytes,
  // copied into Key; false when there is none.
  bool IndexNeighbour(Byte* Key, Integer Length, bool Above);
  // Counts of the words of a text search; AnyWord false when the index
  // cannot answer it: every word a stop word, or a prefix that a stop word
  // begins with.
  Integer TextSearchCount(Word FieldNum, const AnsiString& FieldName, const char* WordBuffer, Integer WordBufferSize,
                          bool Count, bool& AnyWord);
  std::array<TEncodedConstant, 2> FEncodedConstants;
  Integer FNextEncodedConstant = 0;

 public:
  // --- Altering a table (vdb_cursor_alter.cpp) -------------------------------
  // The table must be closed by every cursor and this cursor closed,
  // exclusive and writable (10031, 10253, 11013, and the definition errors,
  // before anything changes). Fields carry in FieldNum the number of the
  // field they continue; a number of no existing field is a new field, an
  // existing field without a new definition is dropped. The alteration does
  // the least work the change needs: definitions written in place, only the
  // changed indexes rebuilt, or every record copied into a new table of the
  // new structure that is then swapped in (vdb_table_swap.h). Values that
  // cannot be carried over go to the data-lost event (causes 0 to 4); a
  // handler that stops the run leaves the table's files as they were.
  // SendProgress and SendDataLost are not consulted; NewLastAutoIncID -1
  // keeps the table's value.
  void AlterTable(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion, bool NewEncrypted,
                  const AnsiString& NewPassword, const AnsiString& NewDescription, Integer NewIndexPageSize,
                  Integer NewBlobBlockSize, Integer NewLastAutoIncID,
                  const platform::TStringList* NewTextIndexStopWords,
                  const core::TVDBCharSet& NewTextIndexSpaceChars,
                  const core::TVDBCharSet& NewTextIndexIncludeChars, bool SuppressBackups, bool SendProgress,
                  bool SendDataLost, Word NumberOfFields, std::span<core::TVDBFieldDefinition> FieldDefinitions,
                  Byte NumberOfIndexes, std::span<core::TVDBIndexDefinition> IndexDefinitions);
  // The open table's data header takes the properties (the digest of an
  // encrypted table from the session's password of that text).
  void UpdateDataHeader(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                        bool NewEncrypted, const AnsiString& NewPassword, const AnsiString& NewDescription,
                        Integer NewIndexPageSize, Integer NewBlobBlockSize, Integer NewLastAutoIncID);
  // Store an index definition in slot CurIndexPos of the open table: Set
  // as a new, empty index; Update its name and key fields only, the index
  // header marked changed. Either reloads the key layout when the slot is
  // the current index.
  void SetIndexDefinition(Byte CurIndexPos, const core::TVDBIndexDefinition& Buffer);
  void UpdateIndexDefinition(Byte CurIndexPos, const core::TVDBIndexDefinition& Buffer);
  // Test seam: called with the name of each step of an alteration ("open",
  // "create", "record", "swap", "backup", "drop", "build", "purge",
  // "definitions") as it begins; a hook that throws makes the alteration
  // fail there.
  static inline std::function<void(const char* Step)> AlterStepHook;

  // --- Filters and the view (vdb_cursor_filters.cpp) --------------------------
  // The filter list, the view it makes with the range (the filter bitmap,
  // its record count and the sorted filter keys), and the bookkeeping that
  // keeps them current as records are written. Filter texts raise 10051 for
  // syntax and type errors; at most MaxFilterHandles filters (9482).

  // Adds an inactive filter from FilterExpr (when not empty), else from the
  // prepared tree NextToken (freed by the filter when FreeTokens, and freed
  // on a failure then too), else with the callback FilterHandler. A failure
  // leaves the list unchanged.
  void AddFilter(const AnsiString& FilterExpr, expressions::TVDBExprToken* NextToken, bool FreeTokens,
                 expressions::TVDBFilterEvent FilterHandler, bool UseExisting, bool CalculateCosts,
                 bool CaseInsensitive, bool NoPartialMatch, Integer& FilterHandle);
  // Test seam: when set, called with the table's name as a filter is about
  // to be added; a hook that throws makes AddFilter fail there, with
  // nothing added.
  static inline std::function<void(const AnsiString& TableName)> AddFilterHook;
  // 10050 for an unknown handle.
  expressions::TVDBFilter* FindFilter(Integer FilterHandle);
  // Handle 0: every filter. Dropping or deactivating a filter rebuilds the
  // active filters after it that were built on its result.
  void DropFilter(Integer FilterHandle);
  void ActivateFilter(Integer FilterHandle);
  void DeactivateFilter(Integer FilterHandle);
  // Re-binds the filter's parameters (activating it) and rebuilds its
  // record set when a value changed or ForceReset.
  void ResetFilter(Integer FilterHandle, const Byte* RecordBuffer,
                   const expressions::TVDBEvaluateFieldEvent& FieldEvaluationHandler, Integer LocaleID,
                   bool ForceReset);
  expressions::TVDBOptimizeLevel GetFilterOptimizeLevel();
  bool HasActiveCallbackFilter() const;
  void FreeAllFilters();
  void ActivateAllFilters();
  void DeactivateAllFilters();
  void UpdateFiltersInEffect();
  void ResetActiveFilters();
  void UpdateFilterBitmap(expressions::TVDBFilter& Filter);
  void UpdateFilterBitmaps();
  void RebuildRangeBitmap();
  void CalcFilterBitmap();
  void BuildFilterKeys();
  // The bookkeeping of one inserted, changed or deleted record.
  bool VerifyRangeAndFilters(Integer RecordNumber, const Byte* RecordBuffer);
  void UpdateRangeAndFiltersForRecord(Integer RecordNumber, const Byte* RecordBuffer);
  void UpdateFilterKey(Integer RecordNumber, const Byte* RecordBuffer, const Byte* OldRecordBuffer);
  void DeleteRangeAndFiltersForRecord(Integer RecordNumber);
  void DeleteFilterKey(const Byte* RecordBuffer);
  // The field loader of filter expressions (BLOB values read from the BLOB
  // file), and the column lookup of filter texts.
  void LoadFilterField(const Byte* RecordBuffer, expressions::TVDBExprToken& FieldToken);
  bool ResolveFilterField(expressions::TVDBExprToken& FieldToken);
  expressions::TVDBExprTree ParseFilterExpression(const AnsiString& FilterExpr);
  void VerifyFilterExpression(expressions::TVDBExprToken& Root);
  // A top-level comparison (or one under NOT) of a constant with a column
  // is turned round so that the column stands left.
  static void NormalizeFilterComparison(expressions::TVDBExprToken& Root);
  // The filters' cached token record sets go (records changed).
  void ResetFilterCaches();

  // What a filter asks of its cursor.
  core::TVDBBaseObject* FilterCursorObject() override { return this; }
  Integer FilterRecordSize() const override { return FRecordSize; }
  Integer FilterRecordsUsed() const override { return PhysicalRecordsUsed(); }
  Integer FilterLocaleID() const override { return FLocaleID; }
  const expressions::TVDBEvaluateFieldEvent& FilterFieldLoader() const override { return FFilterFieldLoader; }
  void RemoveFilterHandle(core::TVDBHandleObject* Filter) override;
  Byte FilterIndexPos() const override { return FIndexPos; }
  void SetFilterIndexPos(Byte IndexPos) override { InternalSetIndexPos(IndexPos); }
  Word FilterFieldKeySize(Word FieldNum) override;
  void FilterSearchWords(const AnsiString& FieldName, const char* Text, Integer Size,
                         core::TVDBLocaleStringList& Words) override;
  bool FilterIsStopWord(const AnsiString& Word) override;

  expressions::TVDBEvaluateFieldEvent FFilterFieldLoader{
      [this](const Byte* RecordBuffer, expressions::TVDBExprToken& FieldToken) {
        LoadFilterField(RecordBuffer, FieldToken);
      }};

 private:
  // Inserts a new filter before the first filter that uses existing
  // bitmaps (UseExisting false), else at the end.
  void InsertFilter(expressions::TVDBFilter* Filter);
  // The filter's bitmap from the range and (UseExisting) the active
  // filters before it, then its own condition.
  void BuildFilterBitmap(expressions::TVDBFilter& Filter);
  // Rebuilds the active filters after list position Position that start
  // from the bitmaps of the filters before them.
  void RebuildDependentFilters(Integer Position);
  // After the filter list changed: range sequence numbers, the view, the
  // key list and the position (under the read check).
  void RefreshFilterView(Integer ChangedPosition);
  // Releases the table read lock in a long record loop, unless the session
  // uses strict change detection.
  void ReleaseLoopReadLock();
  // The key of the current index for RecordBuffer, FKeySize bytes.
  TVDBFilterKey FilterKeyOf(const Byte* RecordBuffer);


 public:
  // --- Delimited text import and export (vdb_cursor_import_export.cpp) -------
  // One record per line, lines ended by CR LF, fields separated by
  // Delimiter, string values in double quotes with each double quote inside
  // doubled, an optional first line of field names. Delimiter may not be
  // DecSeparator, a quote, a blank, CR, LF or NUL, nor occur in DateFormat or
  // TimeFormat (11309 for an import, 11310 for an export, before anything is
  // read or written). SendProgress is not consulted: progress goes to
  // FOnProgress.

  // Appends the rows of the file to the open table; the result is the
  // number of records appended. FieldDefinitions gives the definition of
  // each column (an empty slot: the column is read and dropped); with
  // ReadHeaders the caller passes NumberOfFields 0 and room for 1024 slots,
  // which the header line fills and which are empty again on return. Errors
  // of the text are 11309 at their line and column; an append that fails
  // keeps its own code with the row's line and column 1. The records
  // appended before an error stay; the cursor is refreshed on every exit.
  Integer ImportTable(const AnsiString& FileToImport, char Delimiter, Word NumberOfFields,
                      std::span<core::TVDBFieldDefinition*> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, char DecSeparator, bool ReadHeaders, bool SendProgress);
  // Writes the records the cursor shows (its index, range and filters) to
  // the file, which is created or replaced; the result is the number of
  // records written. 11310 "No fields specified for export data" for no
  // fields, and "Error exporting data value" naming the field for a value
  // without a text form (bytes and variable bytes among them).
  Integer ExportTable(const AnsiString& ExportToFile, char Delimiter, Word NumberOfFields,
                      std::span<core::TVDBFieldDefinition* const> FieldDefinitions, const AnsiString& DateFormat,
                      const AnsiString& TimeFormat, char DecSeparator, bool WriteHeaders, bool SendProgress);

  // --- Binary table stream (vdb_cursor_streams.cpp) -----------------------------
  // A 16-byte signature digest, the version (engine version x 10000, 45000
  // when written), the field count and one entry per field (type, size,
  // decimals, name), then the records: mode 0 the values of the records the
  // cursor shows; mode 1 the same with each record's number, ID, hash and
  // status; mode 2 every physical record whose status is not 0 (the changes
  // of a cached-updates copy), with the same prefix. A stream that is read
  // is untrusted: every count and length is checked against the bytes left
  // before anything is allocated, and damage is 11312 with what was found.

  // DestBuffer receives a block of the engine's heap (the caller frees it
  // with FreeBufferAndNil) and DestBufferSize its size; 11313 for a stream
  // that would pass 2^31 - 1 bytes, with nothing handed out.
  void SaveToStream(Byte*& DestBuffer, Integer& DestBufferSize, Byte Mode, bool SendProgress);
  // Loads the records of the stream into the open table, matching fields
  // by name (9985 for a field the table lacks) and converting values whose
  // type or size differ. The records loaded before an error stay. Mode 2
  // deletes, changes and appends the records of a cached-updates copy; a
  // failing record goes to CacheError. SendProgress and SendErrors are not
  // consulted.
  void LoadFromStream(const Byte* SourceBuffer, Integer SourceBufferSize, Byte Mode, bool SendProgress,
                      bool SendErrors);

  // --- Cached updates (vdb_cursor_cached_updates.cpp) ----------------------------
  // A private copy of the table in the in-memory database of a session of
  // the cursor's own, filled from what the cursor shows; its changes are
  // carried back by ApplyCachedUpdatesToCursor, record by record. The apply
  // is not atomic: the records applied before a failure that stops it stay
  // applied.

  // The copy's cursor, the copy made on first use and (re)filled.
  TVDBCursor* GetCachedUpdatesCursor();
  // Test seam: called as GetCachedUpdatesCursor fills the copy; a hook that
  // throws makes it fail.
  static inline std::function<void()> CachedUpdatesCopyHook;
  // Refills the copy from the table.
  void PopulateCachedUpdates();
  // On the copy's cursor: its changes into DestCursor's table. SendErrors is
  // not consulted.
  void ApplyCachedUpdatesToCursor(TVDBCursor& DestCursor, bool SendErrors);
  // Asks FOnCacheError how to go on after a failed record (0 raise, 1
  // stop silently, 2 retry, any other value skip); 0 without a handler.
  void CacheError(Integer RecordNumber, Byte* RecordBuffer, Byte* OldRecordBuffer, const std::exception& E,
                  Byte OperationType, bool Retrying, Byte& Response);
  // Closes and frees the copy's cursor, closes its database and ends its
  // session (which forgets the copy's password).
  void FreeCachedUpdatesObjects();
  TVDBCursor* CacheCursor() const;

 private:
  // The bitmaps, lists and handle tables the cursor owns while it exists.
  void CreateOwnObjects();
  // The data header of the closed table's data file (the table name
  // checked); true for a header older than version 6, mapped into Header,
  // with the password it stores in OldPassword.
  bool ReadClosedDataHeader(core::TVDBDataHeader& Header, AnsiString& OldPassword);
  void ReadOldDataHeader(std::span<Byte> Bytes, core::TVDBDataHeader& Header, AnsiString& OldPassword) const;
  // The table manager: the operations that use it require an open cursor.
  core::TVDBTableManager& Table() const { return *FTableManager; }
};

}  // namespace vdb::cursor
