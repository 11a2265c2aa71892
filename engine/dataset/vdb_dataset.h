// The datasets over a table cursor.
//
// TVDBBaseDataSet is the dataset base (platform/dataset.h) with the cursor
// it works through, its Handle. TVDBDataSet works over exactly one
// TVDBCursor: every row it shows is a copy of an engine record the cursor
// read, and every field value is read from that copy through the cursor.
// The table and query components derive from it (through TVDBDBDataSet,
// vdb_db_dataset.h), and supply the cursor by overriding CreateHandle.
//
// A record buffer of the ring (and the old-record buffer) is one block of
// FRecBufSize bytes:
//   - the record image, FRecordSize bytes, exactly as the cursor reads and
//     writes it;
//   - the calculated-field area, CalcFieldsSize bytes (per calculated or
//     lookup field at its Offset a null-flag byte, then its data);
//   - the record info at FRecInfoOfs: the row's logical record number in
//     the cursor's current order (signed 32-bit) and the bookmark flag (one
//     byte: 0 a current row, 3 an inserted one);
//   - the bookmark at FBookmarkOfs, BookmarkSize bytes: the cursor's
//     bookmark of the row, 4 bytes (a physical record number) in physical
//     order, else the current index's key.
// InitBufferPointers computes the offsets after the fields are bound and
// again whenever the index changes.
//
// Editing (vdb_dataset_edit.cpp): Edit re-reads the active row through the
// cursor and takes its record lock (the cursor raises when the row changed
// or went since it was read, or when the lock cannot be had); Post writes
// the row with the cursor's ModifyRecord or AppendRecord, which check the
// keys and release the lock; Cancel releases the lock and the BLOBs the
// edit opened. The old-record buffer holds the row as it was before Edit
// or Delete, or as a new row started; dsOldValue reads it.
//
// The index part (vdb_dataset_keys.cpp): the current index's key fields,
// the switch to another index, six key buffers in which a search key or a
// range limit is edited field by field (state dsSetKey), six saved copies,
// and the application of a range to the cursor. A key buffer is a header
// (Modified, FieldCount) and a record image whose key fields hold the key
// values:
//   0 the lookup key, 1 and 2 the range start and end as edited, 3 and 4
//   the range start and end as last applied to the cursor, 5 the copy of
//   the buffer being edited, for a cancel.
//
// Filters and searches (vdb_dataset_search.cpp): the dataset keeps at most
// two filters on its cursor, the expression filter of Filter and
// FilterOptions and the callback filter that asks OnFilterRecord about each
// record, and activates them while Filtered is on, or for the length of a
// FindFirst to FindLast search (internal filtering). A handle the dataset
// replaces is dropped from the cursor first; a callback filter exists only
// while a handler is assigned. Locate and Lookup write the key values into
// the spare ring buffer (the search buffer, in state dsFilter) and hand it
// to the cursor's Locate, which reads the row found into it.
//
// Cached updates (vdb_dataset_cached_updates.cpp): the dataset works on a
// private in-memory copy of what its table cursor shows, which that cursor
// makes and keeps; the copy's changes go back to the table in one step
// (ApplyCachedUpdates) or are dropped (CancelCachedUpdates, Refresh,
// Close). The write-back is not atomic: the rows written before a failure
// that stops it stay written.
//
// The cursor has no records-to-read count: RemoteReadSize is only stored
// (remote sessions are not supported). LocalReadSize is the cursor's
// read-ahead record count.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_dataset_events.h"
#include "engine/dataset/vdb_update_object.h"
#include "platform/dataset.h"
#include "platform/field.h"
#include "platform/host_string.h"
#include "platform/variant.h"

namespace vdb::dataset {

using core::Byte;
using core::Integer;
using core::Word;
using platform::String;
using platform::TRecordBuffer;

// How far the cursor's indexes answer the filters in effect.
enum TFilterOptimizeLevel { foNone, foPartial, foFull };

// The numbers of the key buffers.
enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
inline constexpr int KeyBufferCount = kiSave + 1;

// A key buffer: whether it holds a key that was set, how many leading key
// fields the key uses, and an engine record image whose key fields hold
// the key values. Two key buffers are equal when header and image are.
struct TKeyBuffer {
  bool Modified = false;
  Integer FieldCount = 0;
  std::vector<Byte> Data;
  bool operator==(const TKeyBuffer&) const = default;
};

class TVDBBlobStream;
class TVDBTriggerRecord;

// What the write-back of a cached row was to do (the cursor's operation
// types 0 to 2).
enum TUpdateType { utInsert, utUpdate, utDelete };
// A cached row could not be written back: Record shows it (its new values,
// its old ones as dsOldValue, editable), E is the failure; Action comes in
// uaFail.
using TCachedUpdateErrorEvent = std::function<void(platform::TDataSet* DataSet, TVDBTriggerRecord* Record,
                                                   const std::exception& E, TUpdateType UpdateType,
                                                   platform::TUpdateAction& Action)>;

class TVDBBaseDataSet : public platform::TDataSet {
  // A BLOB stream works on the active record buffer through the cursor.
  friend class TVDBBlobStream;

 public:
  explicit TVDBBaseDataSet(platform::TComponent* AOwner) : TDataSet(AOwner) {}

  // The cursor the dataset works through; null while closed.
  cursor::TVDBCursor* Handle() const { return FHandle; }

  // --- Field access through the cursor ---------------------------------------
  // Each reads or writes the active record buffer of the state, by the
  // cursor's field definitions, or by the data file's when
  // UsePhysicalFields.

  using TDataSet::GetFieldData;
  // By field number (above 0: a field of the record): false when the field
  // is blank or there is no active buffer.
  bool GetFieldData(Integer FieldNo, void* Buffer);
  Integer GetBlobFieldData(Integer FieldNo, platform::TBlobByteData& Buffer) override;
  // A TVDBBlobStream on the field (a BLOB field, else "Cannot create a BLOB
  // stream on field '%s'").
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* Field,
                                                      platform::TBlobStreamMode Mode) override;

 protected:
  // The record buffer that field access works on in the current state;
  // false when there is none.
  virtual bool GetActiveRecordBuffer(TRecordBuffer& Buffer) = 0;
  // Adds one field definition to FieldDefs (nothing for ftUnknown);
  // Required is false for ftAutoInc.
  virtual void AddFieldDesc(const String& Name, platform::TFieldType DataType, Integer Size, bool Required,
                            Integer FieldNo);
  // The record buffers are laid out by the data file's own field
  // definitions rather than the cursor's.
  virtual bool UsePhysicalFields() const { return false; }
  // The BLOBs of the record buffers are the engine's: one opened for a
  // buffer is opened as the engine's own, which the engine frees with the
  // record.
  virtual bool EngineOwnsBlobs() const { return false; }
  // Adds every field definition of the cursor that is not hidden (the data
  // file's with UsePhysicalFields) to FieldDefs; nothing without a cursor.
  void AddCursorFieldDescs();
  // Releases the field's BLOB in the active buffer when it holds one open
  // (unless EngineOwnsBlobs).
  void CloseBlob(platform::TField* Field) override;
  // The record hash in the header of Buffer as 32 upper-case hexadecimal
  // digits (zeros without a buffer).
  static String RecordHashText(const Byte* Buffer);

  cursor::TVDBCursor* FHandle = nullptr;
};

// The key fields, their count, the key size and the case-insensitivity of
// the cursor's current index (the primary index's in physical order); all
// cleared without a cursor and for a query result.
void GetCursorIndexInfo(cursor::TVDBCursor* Cursor, core::TVDBKeyFields& FieldMap, int& FieldCount,
                        Word& KeySize, bool& CaseInsensitive);
// Field is a record field that is one of the first FieldCount key fields.
bool IsIndexField(const platform::TField& Field, const core::TVDBKeyFields& FieldMap, int FieldCount);

// The events of the long operations (vdb_dataset_events.h) are the
// dataset's, with the dataset as their sender.
class TVDBDataSet : public TVDBBaseDataSet, public TVDBDataSetEvents {
 public:
  // RemoteReadSize and LocalReadSize 1, StoreActive on.
  explicit TVDBDataSet(platform::TComponent* AOwner);
  // Gives up the update object, then closes the dataset (without its
  // close events).
  ~TVDBDataSet() override;

  // --- Properties ------------------------------------------------------------

  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  // A changed value is stored and the display labels are set again.
  void SetAutoDisplayLabels(bool Value);
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
  bool StoreActive() const { return FStoreActive; }
  void SetStoreActive(bool Value) { FStoreActive = Value; }
  // A value of 0 or less, or the current value, is ignored. The remote
  // size is only stored; the local one reaches an open cursor at once as
  // its read-ahead record count (a closed dataset passes it at the open).
  Integer RemoteReadSize() const { return FRemoteReadSize; }
  void SetRemoteReadSize(Integer Value);
  Integer LocalReadSize() const { return FLocalReadSize; }
  void SetLocalReadSize(Integer Value);
  // The key size of the current index.
  Word KeySize() const { return FKeySize; }

  // Each raises "Cannot perform this operation on a closed dataset" on a
  // closed dataset.
  // The records of the current range and filters (0 without a cursor).
  Integer FilterRecordCount();
  TFilterOptimizeLevel FilterOptimizeLevel();
  // The RecordID and the record hash (32 upper-case hexadecimal digits) in
  // the header of the active buffer (of the calculated-field buffer in
  // dsCalcFields); writing the RecordID stores it there.
  Integer RecordID();
  void SetRecordID(Integer Value);
  String RecordHash();
  // Writes an exclusively opened table's dirty buffers (outside a
  // transaction), then asks the operating system to write the table's
  // files to disk.
  void FlushBuffers();

  // The update object. Setting one takes it from the dataset it belonged
  // to and makes this its dataset; the object replaced no longer belongs
  // here. An object that is freed leaves the dataset.
  TVDBDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  void SetUpdateObject(TVDBDataSetUpdateObject* Value);

  // --- Cached updates (vdb_dataset_cached_updates.cpp) -------------------------

  bool CachingUpdates() const { return FCachingUpdates; }
  // A row was posted or deleted since they began (or since a Refresh).
  bool CachedUpdatesModified() const { return FCachedUpdatesModified; }
  // On an open dataset in browse mode (a pending edit is posted or
  // cancelled first): the dataset works on the table cursor's private copy,
  // which holds the rows the table showed, without the table's filters and
  // range (they stay on the table cursor) and, on a detail table, without
  // its master link (the copy keeps the master's rows of the moment).
  // Nothing when they run already.
  // On a failure the dataset stays on the table cursor as it was.
  void BeginCachedUpdates();
  // Writes the copy's changed rows back to the table, then ends caching as
  // CancelCachedUpdates does, in every case. A row that fails goes to
  // OnCachedUpdateError; without a handler, or when it answers uaFail, the
  // row's error ends the write-back (uaAbort: a silent abort), the rows
  // written before it staying written and the rest dropped.
  void ApplyCachedUpdates();
  // Drops the copy's changes: a pending edit is cancelled, the copy's
  // filters and range removed, and the dataset shows the table again with
  // its own filters, range and master link.
  void CancelCachedUpdates();
  // The table cursor is the dataset's cursor again; nothing is written,
  // nothing read again.
  void EndCachedUpdates();
  const TCachedUpdateErrorEvent& OnCachedUpdateError() const { return FOnCachedUpdateError; }
  void SetOnCachedUpdateError(TCachedUpdateErrorEvent Value) { FOnCachedUpdateError = std::move(Value); }

  // --- Navigation and bookmarks ---------------------------------------------

  void SetRecNo(int Value) override;
  bool GetCurrentRecord(TRecordBuffer Buffer) override;
  // False without a cursor, for an empty bookmark or one of another size.
  bool BookmarkValid(const platform::TBookmark& Bookmark) override;
  // Two full bookmarks are ordered by the cursor (0 without a cursor); a
  // bookmark of another size raises "Invalid bookmark".
  int CompareBookmarks(const platform::TBookmark& Bookmark1, const platform::TBookmark& Bookmark2) override;

  // --- Editing ---------------------------------------------------------------

  // The base's post and cancel; a key being edited (dsSetKey) is kept or
  // given up.
  void Post() override;
  void Cancel() override;

  // --- Field access ----------------------------------------------------------

  using TVDBBaseDataSet::GetFieldData;
  using TVDBBaseDataSet::SetFieldData;
  bool GetFieldData(platform::TField* Field, void* Buffer) override;
  // Writes the native value (null: blank) into the active buffer of the
  // state: "Dataset is not in edit or insert mode" outside the editing and
  // temporary states, "Field '%s' is not in the current index" for a
  // field outside the index in dsSetKey, "Field '%s' cannot be modified"
  // for a read-only field.
  void SetFieldData(platform::TField* Field, const void* Buffer) override;
  // "Field '%s' cannot be modified" in dsOldValue.
  void SetStateFieldValue(platform::TDataSetState AState, platform::TField* Field,
                          const platform::TVariant& Value) override;

  // --- Filters and searches (vdb_dataset_search.cpp) ----------------------------

  // On an open dataset: CheckBrowseMode; a changed value activates or
  // deactivates the filters (a failure to build one keeps the old value
  // with nothing active); then First, changed or not.
  void SetFiltered(bool Value) override;
  // On an open, filtered dataset a changed text or option set builds the
  // expression filter anew (none for an empty text), then First; the
  // cursor's error for an invalid expression or a 65th filter keeps the
  // former filter and value. Unfiltered, the values are only stored.
  void SetFilter(const String& Value) override;
  void SetFilterOptions(platform::TFilterOptions Value) override;
  // On an open, filtered dataset: the callback filter anew (none for an
  // empty handler), then First. An empty handler drops the callback filter
  // from the cursor at once, filtered or not.
  void SetOnFilterRecord(const platform::TFilterRecordEvent& Value) override;
  // Seconds the cursor reported for building the filters in effect.
  double FilterExecutionTime() const { return FFilterExecutionTime; }

  // Errors: "No fields specified for locate", "Too many fields for locate"
  // (above 128), "Blob field '%s' not allowed in locate or lookup", "Field
  // '%s' not found" (also for a field that is not in the table, such as a
  // calculated one), and for KeyValues with fewer elements than key fields
  // "Variant or safe array index out of bounds". Each leaves the dataset
  // on its row in dsBrowse.
  bool Locate(const String& KeyFields, const platform::TVariant& KeyValue,
              platform::TLocateOptions Options) override;
  bool Locate(const String& KeyFields, const std::vector<platform::TVariant>& KeyValues,
              platform::TLocateOptions Options) override;
  // The result fields are read from the row found with its calculated
  // fields computed; the ring, the row shown and its bookmark stay.
  std::vector<platform::TVariant> LookupValues(const String& KeyFields, const platform::TVariant& KeyValue,
                                               const String& ResultFields) override;
  std::vector<platform::TVariant> LookupValues(const String& KeyFields,
                                               const std::vector<platform::TVariant>& KeyValues,
                                               const String& ResultFields) override;

  // --- Index keys ------------------------------------------------------------

  // The field object of key field Index of the current index: "Field index
  // out of range" outside 0 to IndexFieldCount - 1, "Cannot access index
  // field '%s'" when no field has that field number. Writing assigns the
  // given field's value to it.
  platform::TField* IndexFields(int Index);
  void SetIndexFields(int Index, platform::TField* Value);
  int IndexFieldCount() const { return FIndexFieldCount; }
  // "Dataset is not in edit or insert mode" outside dsSetKey.
  Integer KeyFieldCount();
  void SetKeyFieldCount(Integer Value);

 protected:
  // --- The cursor ------------------------------------------------------------

  // FHandle := CreateHandle ("Error creating table handle" for null), then
  // the base open.
  void OpenCursor(bool InfoQuery = false) override;
  // Cached updates end first (the changes are dropped; the filter state
  // the dataset had on the table comes back); then the base close, then
  // DestroyHandle; FHandle is null afterwards.
  void CloseCursor() override;
  // The open cursor of the dataset; null here.
  virtual cursor::TVDBCursor* CreateHandle() { return nullptr; }
  // Closes the cursor (freeing a temporary table) and frees it, unless it
  // is a query result set, which its statement owns.
  virtual void DestroyHandle();
  // Selects the dataset's index after the open; nothing here.
  virtual void OpenIndex() {}
  virtual Integer GetFilterRecordCount();
  virtual void ClearFieldDefs();
  // With a cursor and AutoDisplayLabels: the definitions' descriptions as
  // display labels; with a cursor: the definitions' origins as origins (of
  // the fields that are neither calculated nor lookup).
  virtual void SetFieldDisplayLabels();
  virtual void SetFieldOrigins();

  // --- The dataset base's protocol ---------------------------------------------

  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  platform::TGetResult GetRecord(TRecordBuffer Buffer, platform::TGetMode GetMode, bool DoCheck) override;
  Integer GetRecordSize() override { return FRecordSize; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const void* Bookmark) override;
  void InternalRefresh() override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InitRecord(TRecordBuffer Buffer) override;
  platform::TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, platform::TBookmarkFlag Value) override;
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  bool GetCanModify() override { return FCanModify; }
  int GetRecNo() override;
  int GetRecordCount() override;
  bool IsSequenced() override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void SetBlockReadSize(int Value) override;
  // The BeforeClose event, then a cancel of a pending edit or key.
  void DoBeforeClose() override;

  // --- Editing (vdb_dataset_edit.cpp) -------------------------------------------

  void InternalEdit() override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  // Errors are raised again, except while the dataset is being destroyed.
  void InternalCancel() override;
  void InternalDelete() override;
  // The active row into the old-record buffer, then the event.
  void DoBeforeDelete() override;
  // With CopyOnAppend the bookmark of the row current before the new row.
  void DoBeforeInsert() override;
  // With CopyOnAppend and a row current before: the new row a copy of it,
  // with its own copies of the BLOBs (auto-increment fields left for the
  // append to fill); else an empty old-record buffer.
  void DoOnNewRecord() override;
  void Notification(platform::TComponent* AComponent, platform::TOperation Operation) override;
  bool GetActiveRecordBuffer(TRecordBuffer& Buffer) override;

  // --- Cached updates (vdb_dataset_cached_updates.cpp) -------------------------

  // The table cursor's cache-error callback while ApplyCachedUpdates runs
  // with a handler: the row in the copy's record view, bound to the table
  // cursor's buffers of the row (the old one with its own copies of the
  // BLOBs) and in edit, then the handler; a retry finds the view as the
  // handler left it. Response: uaFail 0, uaAbort 1, uaRetry 2, uaSkip and
  // uaApplied 3.
  void CachedUpdateError(Integer RecordNumber, Word RecordSize, Byte* RecordBuffer, Byte* OldRecordBuffer,
                         const std::exception& E, Byte OperationType, bool Retrying, Byte& Response);
  // The record view kept with the copy's cursor, made on first use.
  TVDBTriggerRecord& CachedUpdatesRecordView();

  // --- Record buffers ----------------------------------------------------------

  // The offsets of the record info and the bookmark and the buffer size;
  // with ReadSizes the record and bookmark sizes are first taken from the
  // cursor again (and an old-record buffer made at the new size).
  void InitBufferPointers(bool ReadSizes);
  // The record number in a buffer's record info.
  Integer RecordInfoNumber(TRecordBuffer Buffer) const;
  void SetRecordInfoNumber(TRecordBuffer Buffer, Integer Value) const;
  // The buffer whose header RecordID and RecordHash read: the
  // calculated-field buffer in dsCalcFields, else the active one.
  TRecordBuffer HeaderBuffer();

  // --- Filters and searches (vdb_dataset_search.cpp) ----------------------------

  // The filter state set aside while the dataset works on another cursor:
  // both handles, the flags, the text, the options, the handler and the
  // time are kept, the handles and flags cleared (in the base's storage
  // only: no filter leaves its cursor), and the key buffers saved and
  // cleared. ClearFilterState clears the properties through their setters
  // and the range; RestoreFilterState brings everything back and applies
  // the range again.
  virtual void SaveFilterState();
  virtual void ClearFilterState();
  virtual void RestoreFilterState();
  // The rows the filter conditions accept are searched with the filters
  // activated for the search when Filtered is off (deactivated again on
  // every exit); a row found is shown centred, and a row that went before
  // it could be read (8709) counts as none found.
  bool FindRecord(bool Restart, bool GoForward) override;
  // New, inactive filters on the cursor (0 without one): from an
  // expression, or calling RecordFilter.
  Integer CreateExprFilter(const String& Text, platform::TFilterOptions Options);
  Integer CreateFuncFilter();
  // Drops the filter of Handle from the cursor and makes Handle NewHandle,
  // activated when filtering (Filtered or internal).
  void SetFilterHandle(Integer& Handle, Integer NewHandle);
  // Both filters anew from the properties, activated; and both
  // deactivated, their handles kept.
  void ActivateFilters();
  void DeactivateFilters();
  void SetFilterData(const String& Text, platform::TFilterOptions Options);
  // The filters for a search while Filtered is off.
  void SetInternalFiltered(bool Value);
  // The callback filter's test of one record: OnFilterRecord in dsFilter
  // with the record as FFilterBuffer. A handler that raises rejects the
  // record, its exception going to InternalHandleException; without a
  // handler every record passes.
  bool RecordFilter(const Byte* RecordBuffer);
  // The search of Locate and Lookup (see Locate for the errors): the key
  // values in the search buffer, the cursor's Locate through it. With
  // SingleValue the first key field takes KeyValues[0] alone.
  bool LocateRecord(const String& KeyFields, const std::vector<platform::TVariant>& KeyValues, bool SingleValue,
                    platform::TLocateOptions Options);
  // The search buffer: the spare ring buffer after the filled ones.
  TRecordBuffer SearchBuffer() const { return Buffers(FilledBuffers()); }
  // Resync exact and centred on the row the cursor found: false when the
  // row went before it could be read (8709); any other error passes on.
  bool ResyncOnFound();

  // --- Index keys (vdb_dataset_keys.cpp) ---------------------------------------

  // The current index's key fields, key size and case-insensitivity (the
  // primary index's in physical order); cleared without a cursor and for a
  // query result.
  void GetIndexInfo();
  bool GetIsIndexField(platform::TField* Field) const;
  // Resets the range, selects the index by name (the cursor's error for an
  // unknown name) and remakes the ring at the new bookmark size; when that
  // fails the dataset is closed and the error raised again. The ring is
  // empty afterwards: the caller resynchronises it.
  void SwitchToIndex(const String& IndexName);
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  // Header zero, record image blank.
  void InitKeyBuffer(TKeyBuffer& Buffer);
  // Each key buffer to its saved copy, then zero; back, with buffers 3 and
  // 4 zero so that the next SetCursorRange applies the range again.
  void SaveKeyBuffers();
  void RestoreKeyBuffers();
  TKeyBuffer& GetKeyBuffer(TKeyIndex Index) { return FKeyBuffers[Index]; }
  // Enters dsSetKey on buffer Index (a copy kept in buffer 5; cleared with
  // Clear).
  void SetKeyBuffer(TKeyIndex Index, bool Clear);
  // Leaves dsSetKey: with Commit the key is kept, else buffer 5 comes back.
  void PostKeyBuffer(bool Commit);
  void CheckSetKeyMode();
  // Values into the leading key fields of buffer Index: "No fields defined
  // for the current index" when the index has none.
  void SetKeyFields(TKeyIndex Index, const std::vector<platform::TVariant>& Values);
  // Range start and end both the values of the master fields.
  void SetLinkRanges(const std::vector<platform::TField*>& MasterFields);
  // Applies buffers 1 and 2 to the cursor unless they equal what was last
  // applied; true when the cursor's range changed.
  bool SetCursorRange();
  // Removes the cursor's range (buffers 1 to 4 cleared); false when it had
  // none.
  bool ResetCursorRange();

  // --- Fields ----------------------------------------------------------------

  // Filter handles of the cursor (0: none), the filters active for a
  // search, the buffer under test in dsFilter, the time of the filters'
  // build, and the saved filter state.
  Integer FExprFilter = 0;
  Integer FFuncFilter = 0;
  bool FInternalFiltered = false;
  TRecordBuffer FFilterBuffer = nullptr;
  double FFilterExecutionTime = 0.0;
  bool FSaveFiltered = false;
  bool FSaveInternalFiltered = false;
  String FSaveFilterText;
  platform::TFilterOptions FSaveFilterOptions;
  platform::TFilterRecordEvent FSaveOnFilterRecord;
  Integer FSaveExprFilter = 0;
  Integer FSaveFuncFilter = 0;
  double FSaveFilterExecutionTime = 0.0;
  core::TVDBKeyFields FIndexFieldMap{};
  bool FCaseInsIndex = false;
  bool FCanModify = false;
  Word FKeySize = 0;
  TRecordBuffer FOldRecordBuffer = nullptr;
  std::array<TKeyBuffer, KeyBufferCount> FKeyBuffers;
  std::array<TKeyBuffer, KeyBufferCount> FSaveKeyBuffers;
  TKeyBuffer* FKeyBuffer = nullptr;
  int FIndexFieldCount = 0;
  Word FRecordSize = 0;
  Word FBookmarkOfs = 0;
  Word FRecInfoOfs = 0;
  Word FRecBufSize = 0;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  bool FStoreActive = true;
  Integer FRemoteReadSize = 1;
  Integer FLocalReadSize = 1;
  TVDBDataSetUpdateObject* FUpdateObject = nullptr;
  // A post of the edit failed: the cursor no longer holds the row as the
  // edit read it.
  bool FEditReadLost = false;
  // The row a CopyOnAppend copies (empty: none).
  platform::TBookmark FCopySource;
  bool FCachingUpdates = false;
  bool FCachedUpdatesModified = false;
  // The table's own cursor while the dataset works on its copy's.
  cursor::TVDBCursor* FCachedHandle = nullptr;
  TCachedUpdateErrorEvent FOnCachedUpdateError;

 private:
  // Bytes of the record info: the record number and the bookmark flag.
  static constexpr Word RecordInfoSize = sizeof(Integer) + 1;
  // The size FOldRecordBuffer was made with.
  Word FOldRecordBufferSize = 0;
  void FreeOldRecordBuffer();
  // The BLOBs of the row the cursor is on, opened for writing in Buffer
  // (whose BLOB fields are blank) with the same bytes.
  void CopyBlobsOfCurrentRecord(TRecordBuffer Buffer);
  // Locate and LookupValues, whatever form their key values take.
  bool LocateAndShow(const String& KeyFields, const std::vector<platform::TVariant>& KeyValues, bool SingleValue,
                     platform::TLocateOptions Options);
  std::vector<platform::TVariant> LookupRow(const String& KeyFields,
                                            const std::vector<platform::TVariant>& KeyValues, bool SingleValue,
                                            const String& ResultFields);
  // The filters of a search off again; a failure is the caller's to
  // report or drop.
  void EndInternalFiltering();
  // The cursor stands on a row after the active one (in the current
  // order).
  bool CursorBeyondActiveRow() const;
  // InternalRefresh while caching: the copy filled again from the table.
  void RefreshCachedUpdates();
  // CloseCursor's end of caching: the copy's filters and range dropped (no
  // event, no read), the table cursor the handle again, and, unless the
  // dataset is being destroyed, the filter state set aside restored.
  void LeaveCachedUpdatesOnClose();
  // Ends the binding of the copy's record view, if it has one.
  void UnbindCachedUpdatesRecordView();
};

}  // namespace vdb::dataset
