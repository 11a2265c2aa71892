// The dataset base: a component that shows the rows of a record source
// through field objects, a ring of record buffers at a time.
//
// The base owns the state, the ring, the fields and field definitions, the
// data links and the public navigation. A descendant supplies the record
// source through the protocol hooks below: it opens and closes its cursor,
// lays out and allocates the record buffers, reads a record into a buffer
// (GetRecord), positions its cursor (InternalFirst, InternalLast,
// InternalSetToRecord, InternalGotoBookmark) and reads and writes field
// values in a buffer (GetFieldData, SetFieldData of TAbstractDataSet).
//
// The ring. While the dataset is open it holds BufferCount buffers plus one
// spare, every one from AllocRecordBuffer. The first FilledBuffers of them
// hold consecutive records of the source in its order; ActiveRecord is the
// index of the record the fields show. The cursor of the source is on the
// record of one buffer, or on an unknown one after CursorPosChanged;
// UpdateCursorPos moves it onto the active record. The spare receives the
// record being read before the ring takes it in. BufferCount is 1, or the
// largest BufferCount of the attached data links.
//
// A record buffer carries a bookmark flag (current row or inserted row) and
// the source's bookmark of its row (BookmarkSize bytes), both kept by the
// descendant (GetBookmarkFlag, GetBookmarkData ...). The calculated and
// lookup fields live in a calculated-field area of every buffer, which
// BindFields lays out (CalcFieldsSize bytes: per field at its Offset a
// null-flag byte, 1 for a value, then the field's DataSize bytes); where the
// area lies in a buffer is the descendant's choice.
//
// Data events go to the data links (data_link.h) unless the controls are
// disabled (DisableControls); while they are, nothing reaches the links, and
// EnableControls sends one dataset change (and a state change when the
// dataset opened or closed meanwhile) when the count comes back to 0.
//
// An exception raised while the base fills its buffers (GetNextRecords,
// GetPriorRecords) does not reach the caller: InternalHandleException hands
// it to the process's handler (exception_handler.h), and the dataset keeps
// the records read so far.
//
// Editing. Edit enters dsEdit on the active row (InternalEdit re-reads and
// holds it), Insert and Append dsInsert on a new row (InitRecord, then
// OnNewRecord) placed before the active row or after the last one; Post
// writes the row (InternalPost), Cancel drops it (InternalCancel), and
// Delete removes the active row (InternalDelete). Each leaves the dataset in
// dsBrowse with the ring read again around the cursor. A failure of
// InternalEdit, InternalPost or InternalDelete (an EDatabaseError) goes to
// OnEditError, OnPostError or OnDeleteError, whose answer decides: daFail
// raises it (the state stays as it was), daAbort raises the silent abort
// instead, daRetry runs the operation again.
//
// Filters and searches. The base stores the filter properties (Filter,
// Filtered, FilterOptions, OnFilterRecord) and nothing more; a descendant
// that can filter overrides their setters. FindFirst, FindNext, FindPrior
// and FindLast search through FindRecord, and Found tells what the last
// one found; Locate moves to the first row whose key fields hold the given
// values, LookupValues reads fields of that row without moving. The base
// finds nothing.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "platform/abstract_dataset.h"
#include "platform/field.h"
#include "platform/field_defs.h"
#include "platform/variant.h"

namespace vdb::platform {

class TDataLink;
class TDataSource;
class TCustomConnection;

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue, dsCurValue,
  dsBlockRead, dsInternalCalc, dsOpening
};

// What a data event says. deFieldChange and deRecordChange carry the field
// (a TField*, null for the whole record) in the event's information,
// deDataSetScroll the number of buffers the ring moved by.
enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deUpdateState, deCheckBrowseMode,
  dePropertyChange
};

// Which record GetRecord reads: the one the cursor is on, the one after it
// or the one before it; and what it found.
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

// What a record buffer holds: a row of the source (bfCurrent, 0), a
// position before the first or after the last row, or a new row not yet in
// the source (bfInserted, 3).
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

// How Resync finds the record again: exactly the one the cursor is on
// (rmExact; else a neighbour will do), and centred in the ring (rmCenter;
// else at the active index it had).
enum TResyncModeItem { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeItem>;

using TRecordBuffer = Byte*;
// A bookmark: the source's bookmark bytes of a row; empty for none.
using TBookmark = std::vector<Byte>;

class TDataSet;
class EDatabaseError;
using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;

// The options of a filter expression: letter case ignored in comparisons
// of strings, and a trailing "*" of a string constant taken as a
// character rather than as "begins with".
enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;
// Called for each record a callback filter tests, with the record as the
// dataset's fields read it; Accept comes in true.
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

// The options of Locate: letter case ignored, and the value of a last
// string key field matched as the beginning of the field's text.
enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

// The answer of an error event of an editing operation.
enum TDataAction { daFail, daAbort, daRetry };
// The answer of an error event of a row's update: give up with the error,
// stop silently, leave the row, try it again, or take it as done.
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;

class TDataSet : public TAbstractDataSet {
 public:
  explicit TDataSet(TComponent* AOwner);
  // Detaches the data links and leaves the connection the dataset is
  // registered with. The base destructor can no longer reach the protocol
  // hooks: a descendant closes the dataset in its own destructor
  // (CloseOnDestroy).
  ~TDataSet() override;

  // --- State ---
  TDataSetState State() const { return FState; }
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  // Opens (BeforeOpen, OpenCursor, AfterOpen, AfterScroll when a row shows)
  // or closes (BeforeClose, CloseCursor, AfterClose) the dataset; the state
  // it is in does nothing. A failed open leaves it closed. While the
  // component is loading the value is only remembered and applied in
  // Loaded.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // "Cannot perform this operation on a closed dataset".
  void CheckActive() const;
  // "Cannot perform this operation on an open dataset".
  void CheckInactive() override;
  // Tells the links to take over their pending edits (deCheckBrowseMode),
  // then ends the dataset's own: a modified row in dsEdit or dsInsert is
  // posted, an unmodified one cancelled, a key in dsSetKey posted. Raises
  // CheckActive's error on a closed dataset.
  virtual void CheckBrowseMode();
  // A field changed in the current record since the last state change.
  bool Modified() const { return FModified; }
  // The dataset shows no row (also while it is closed).
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  bool CanModify() { return GetCanModify(); }

  // --- Editing ---
  // Each raises CheckActive's error on a closed dataset; Edit, Insert,
  // Append and Delete raise "Cannot modify a read-only dataset" when
  // CanModify is false. Edit of an empty dataset inserts; Edit in dsEdit or
  // dsInsert does nothing.
  void Edit();
  void Insert();
  void Append();
  // Post and Cancel do nothing outside dsEdit and dsInsert. Before the
  // write, every required, writable data field must have a value ("Field
  // '%s' must have a value").
  virtual void Post();
  virtual void Cancel();
  // In dsInsert or dsSetKey a cancel; on an empty dataset "Cannot perform
  // this operation on an empty dataset".
  void Delete();
  // A new row with Values for the first fields (in field order; a null
  // variant leaves the field null), written at once (InternalAddRecord).
  // A value that does not fit, or more values than fields, raises and
  // writes nothing.
  void AppendRecord(const std::vector<TVariant>& Values) { AddRecord(Values, true); }
  void InsertRecord(const std::vector<TVariant>& Values) { AddRecord(Values, false); }
  // The values into the first fields of the row being edited.
  void SetFields(const std::vector<TVariant>& Values);

  // --- Fields ---
  TFields& Fields() override { return FFields; }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  int FieldCount() const { return FFields.Count(); }
  TField* FindField(const String& FieldName) const { return FFields.FindField(FieldName); }
  TField* FieldByName(const String& FieldName) const { return FFields.FieldByName(FieldName); }
  // The fields were made from the definitions at open (the dataset had no
  // persistent fields); they are destroyed at close.
  bool DefaultFields() const { return FDefaultFields; }
  // The value of Field as it reads in state AState (dsOldValue, dsCurValue,
  // dsNewValue), and its setter.
  virtual TVariant GetStateFieldValue(TDataSetState AState, TField* Field);
  virtual void SetStateFieldValue(TDataSetState AState, TField* Field, const TVariant& Value);

  // --- Navigation ---
  // Each raises CheckActive's error on a closed dataset, ends a pending edit
  // first and runs BeforeScroll and AfterScroll around the move.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by Distance rows (as far as there are rows); the result is the
  // number of rows moved, negative backwards.
  int MoveBy(int Distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  // Reads the rows again from the source around the active row.
  void Refresh();
  // Fills the ring again from the cursor's position (see the .cpp). With
  // rmExact the record the cursor is on must exist, else "Record not
  // found"; without it, when that record is gone, the next or else the
  // prior one takes its place, and with none the dataset is empty.
  virtual void Resync(TResyncMode Mode);
  // Moves the cursor onto the active record when it is not there.
  void UpdateCursorPos();
  // Forgets which record the cursor is on.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Copies the current row into Buffer (the descendant's record layout);
  // false when there is none. The base has no row to give.
  virtual bool GetCurrentRecord(TRecordBuffer Buffer);
  // The number of the active row, from 1 (-1 when the source cannot say),
  // and the move to a row by its number.
  int RecNo() { return GetRecNo(); }
  virtual void SetRecNo(int Value) { (void)Value; }
  // The number of rows of the source (-1 when it cannot say).
  int RecordCount() { return GetRecordCount(); }

  // --- Bookmarks ---
  // The bookmark of the active row; empty when the dataset is closed or
  // shows no source row.
  TBookmark Bookmark();
  void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
  // Moves to the bookmark's row, centred in the ring; an empty bookmark
  // does nothing.
  void GotoBookmark(const TBookmark& Bookmark);
  // The base knows no source: false.
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // 0 for two empty bookmarks, 1 when only the first is empty, -1 when only
  // the second is; two full bookmarks the base cannot order: 0.
  virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

  // --- Filters ---
  // Stored here; a descendant's setters build and switch its filters.
  const String& Filter() const { return FFilterText; }
  virtual void SetFilter(const String& Value) { FFilterText = Value; }
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value) { FFiltered = Value; }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& Value) { FOnFilterRecord = Value; }

  // --- Searches ---
  // The first, next, prior or last row that the filter conditions accept,
  // searched without filtering the dataset (FindRecord); the result, which
  // Found keeps until the next search, is whether one was found.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  bool Found() const { return FFound; }
  // Moves to the first row whose fields KeyFields (";"-separated) hold the
  // key values: KeyValue for the first key field, the others searched
  // blank; or KeyValues[i] for key field i. False when there is none: the
  // dataset stays where it was. The base finds nothing.
  virtual bool Locate(const String& KeyFields, const TVariant& KeyValue, TLocateOptions Options);
  virtual bool Locate(const String& KeyFields, const std::vector<TVariant>& KeyValues, TLocateOptions Options);
  // The values of the fields ResultFields (";"-separated) in the first row
  // whose key fields hold the key values (compared exactly, as Locate
  // without options), without moving the dataset; empty when there is no
  // such row (always in the base).
  virtual std::vector<TVariant> LookupValues(const String& KeyFields, const TVariant& KeyValue,
                                             const String& ResultFields);
  virtual std::vector<TVariant> LookupValues(const String& KeyFields, const std::vector<TVariant>& KeyValues,
                                             const String& ResultFields);
  // The value of the field ResultField in that row (of the first field
  // when it names several), Null when there is none.
  TVariant Lookup(const String& KeyFields, const TVariant& KeyValue, const String& ResultField);
  TVariant Lookup(const String& KeyFields, const std::vector<TVariant>& KeyValues, const String& ResultField);

  // --- Controls ---
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // Tells the data links (unless the controls are disabled). A field change
  // marks the dataset modified and computes the calculated fields again
  // when a data field changed.
  virtual void DataEvent(TDataEvent Event, std::intptr_t Info = 0);

  // --- The calculated fields ---
  // Runs for every record read, in dsCalcFields, with the calculated-field
  // area of that record cleared.
  TDataSetNotifyEvent OnCalcFields;
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  // The bytes of the calculated-field area, as BindFields laid it out.
  Integer CalcFieldsSize() const { return FCalcFieldsSize; }

  // --- Following another dataset ---
  // The data source whose dataset this one follows (a detail's master
  // source); null here. The data sources refuse circular links by it.
  virtual TDataSource* DataSource() const { return nullptr; }

  // --- Connection ---
  // The connection the dataset is registered with (null: none). Setting
  // another leaves the former; the dataset leaves it also when it is
  // destroyed, and forgets it when the connection is freed first.
  TCustomConnection* Connection() const { return FConnection; }
  void SetConnection(TCustomConnection* Value);
  void ConnectionFreed(TCustomConnection* AConnection) override;

  // --- Events ---
  TDataSetNotifyEvent BeforeOpen;
  TDataSetNotifyEvent AfterOpen;
  TDataSetNotifyEvent BeforeClose;
  TDataSetNotifyEvent AfterClose;
  TDataSetNotifyEvent BeforeScroll;
  TDataSetNotifyEvent AfterScroll;
  TDataSetNotifyEvent BeforeEdit;
  TDataSetNotifyEvent AfterEdit;
  TDataSetNotifyEvent BeforeInsert;
  TDataSetNotifyEvent AfterInsert;
  TDataSetNotifyEvent BeforePost;
  TDataSetNotifyEvent AfterPost;
  TDataSetNotifyEvent BeforeCancel;
  TDataSetNotifyEvent AfterCancel;
  TDataSetNotifyEvent BeforeDelete;
  TDataSetNotifyEvent AfterDelete;
  // A new row was made (its defaults in place), in dsInsert.
  TDataSetNotifyEvent OnNewRecord;
  TDataSetErrorEvent OnEditError;
  TDataSetErrorEvent OnPostError;
  TDataSetErrorEvent OnDeleteError;

  // Fills the field definitions: from the open cursor, or through a cursor
  // opened for that alone (OpenCursor(true) ... CloseCursor).
  void InitFieldDefs() override;

 protected:
  // --- The protocol of the record source ---
  // A new record buffer of the descendant's size, and its release (Buffer
  // becomes null).
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  // Reads the record of GetMode into Buffer, its bookmark and flag
  // included, and computes its calculated fields (GetCalcFields). grBOF and
  // grEOF when there is no such record; grError on a failure, which raises
  // only when DoCheck is set.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  // The bytes of the record image.
  virtual Integer GetRecordSize() { return 0; }
  // Opens the source's cursor on the beginning: takes the record and
  // bookmark sizes, updates FieldDefs, makes the default fields when
  // DefaultFields (CreateFields) and binds the fields (BindFields).
  virtual void InternalOpen() = 0;
  // Releases the cursor: unbinds the fields and destroys the default ones.
  // Runs also after a failed open or an information-only open, and must cope
  // with a cursor that is not there.
  virtual void InternalClose() = 0;
  // Fills FieldDefs from the cursor.
  virtual void InternalInitFieldDefs() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Put the cursor before the first / after the last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Puts the cursor on the row of Buffer / of Bookmark (BookmarkSize bytes).
  virtual void InternalSetToRecord(TRecordBuffer Buffer) { (void)Buffer; }
  virtual void InternalGotoBookmark(const void* Bookmark) { (void)Bookmark; }
  // Reads the source again (the cursor's position kept where it can be).
  virtual void InternalRefresh() {}
  // An empty record in Buffer (the source's defaults); InitRecord makes a
  // new row of it: the empty record, no calculated values, the flag
  // bfInserted.
  virtual void InternalInitRecord(TRecordBuffer Buffer) { (void)Buffer; }
  virtual void InitRecord(TRecordBuffer Buffer);
  // The editing hooks. InternalEdit takes the active row for editing,
  // InternalInsert prepares the new row, InternalPost writes the active
  // row (the base checks the required fields), InternalCancel releases
  // what an edit or insert held, InternalDelete removes the active row and
  // InternalAddRecord writes Buffer as a new row.
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() {}
  virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) { (void)Buffer, (void)Append; }
  // "Field '%s' must have a value" for the first required, writable data
  // field that is null.
  void CheckRequiredFields();
  // "Cannot modify a read-only dataset" when CanModify is false.
  void CheckCanModify();
  // Releases what the fields hold for the row being edited (the BLOBs a
  // field changed).
  virtual void FreeFieldBuffers();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoOnNewRecord();
  // Hands Error (an exception of a hook that the base cannot pass on) to
  // the process's handler.
  virtual void InternalHandleException(std::exception_ptr Error);
  // The bookmark flag and the bookmark bytes of a buffer.
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) {
    (void)Buffer;
    return bfCurrent;
  }
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { (void)Buffer, (void)Value; }
  virtual void GetBookmarkData(TRecordBuffer Buffer, void* Data) { (void)Buffer, (void)Data; }
  virtual void SetBookmarkData(TRecordBuffer Buffer, const void* Data) { (void)Buffer, (void)Data; }
  virtual bool GetCanModify() { return true; }
  virtual int GetRecNo() { return -1; }
  virtual int GetRecordCount() { return -1; }
  // The rows can be numbered (RecNo means something).
  virtual bool IsSequenced() { return true; }
  // Releases what a BLOB field of the active record holds open.
  virtual void CloseBlob(TField* Field) { (void)Field; }
  // Zero-fills the calculated-field area of Buffer.
  virtual void ClearCalcFields(TRecordBuffer Buffer) { (void)Buffer; }
  // Computes the calculated fields of Buffer in dsCalcFields (nothing when
  // the dataset has none).
  virtual void GetCalcFields(TRecordBuffer Buffer);
  // Clears the area and runs OnCalcFields, with Buffer as CalcBuffer.
  virtual void CalculateFields(TRecordBuffer Buffer);
  // The search of FindFirst and its kin: from the first (last) row with
  // Restart, else from the active one, forwards with GoForward. The base
  // finds nothing.
  virtual bool FindRecord(bool Restart, bool GoForward);
  void SetFound(bool Value) { FFound = Value; }
  // Makes Buffer the one whose calculated fields are read in dsCalcFields.
  void SetCalcBuffer(TRecordBuffer Buffer) { FCalcBuffer = Buffer; }
  // A block read (Value > 0) puts the dataset in dsBlockRead; 0 ends it.
  virtual void SetBlockReadSize(int Value);
  int BlockReadSize() const { return FBlockReadSize; }

  // --- Opening and closing ---
  // Opens the cursor: with InfoQuery only to fill the field definitions
  // (InternalInitFieldDefs), else fully (DefaultFields decided, InternalOpen,
  // the ring made and filled from the beginning).
  virtual void OpenCursor(bool InfoQuery = false);
  // Frees the ring, runs InternalClose and forgets the default fields.
  virtual void CloseCursor();
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoOnCalcFields();
  void Loaded() override;
  // Marks the dataset as being destroyed, releases a pending edit or
  // insert (InternalCancel; a failure is dropped) and closes the dataset
  // without its close events; the first step of a descendant's destructor.
  void CloseOnDestroy();

  // --- Fields at open ---
  // A field for every definition that is not hidden, owned by the dataset.
  virtual void CreateFields();
  // Binding: every data field gets its definition's number (a field without
  // a definition raises "Field '%s' not found", a type or size that differs
  // from the definition's "Type mismatch for field '%s', expecting: %s
  // actual: %s" or "Size mismatch for field '%s', expecting: %d actual:
  // %d"), every calculated or lookup field its place in the calculated-field
  // area; CalcFieldsSize is the area's size. Unbinding clears both.
  virtual void BindFields(bool Binding);
  // Frees the fields in the field list.
  virtual void DestroyFields();
  // The calculated or lookup field Field in the calculated-field area Area:
  // true when it has a value, with the value copied to Buffer when given;
  // and its store (Buffer null: no value).
  bool GetCalcFieldData(const Byte* Area, TField* Field, void* Buffer) const;
  void SetCalcFieldData(Byte* Area, TField* Field, const void* Buffer) const;

  // --- The state ---
  // Sets the state and tells the links (deUpdateState).
  void SetState(TDataSetState Value);
  // Enters AState for a moment without telling the links (the controls
  // count as disabled meanwhile) and returns the state before it;
  // RestoreState brings it back. Both clear Modified.
  TDataSetState SetTempState(TDataSetState AState);
  void RestoreState(TDataSetState AState);
  // A temporary state for the life of the object: SetTempState at the
  // start, RestoreState on every exit.
  class TTempStateScope {
   public:
    TTempStateScope(TDataSet& DataSet, TDataSetState AState)
        : FDataSet(DataSet), FSaved(DataSet.SetTempState(AState)) {}
    ~TTempStateScope() { FDataSet.RestoreState(FSaved); }
    TTempStateScope(const TTempStateScope&) = delete;
    TTempStateScope& operator=(const TTempStateScope&) = delete;

   private:
    TDataSet& FDataSet;
    TDataSetState FSaved;
  };
  void SetModified(bool Value) { FModified = Value; }

  // --- The ring ---
  int BufferCount() const { return FBufferCount; }
  // Changes the number of ring buffers (at least 1); on an open dataset the
  // active record stays in the ring, and a larger ring is filled.
  virtual void SetBufferCount(int Value);
  // The number of ring buffers that hold records, and the one shown.
  int FilledBuffers() const { return FRecordCount; }
  int ActiveRecord() const { return FActiveRecord; }
  // Buffer Index of the ring, from 0 to BufferCount (the last the spare).
  TRecordBuffer Buffers(int Index) const { return FBuffers[static_cast<std::size_t>(Index)]; }
  // The buffer of the active record (which holds a record only when
  // ActiveRecord < FilledBuffers), or null while there are no buffers.
  TRecordBuffer ActiveBuffer() const;
  // The buffer whose calculated fields are being computed (dsCalcFields).
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // Makes or frees buffers at the end of the list until it holds Value; a
  // failed allocation leaves the buffers made so far in the list.
  void SetBufListSize(int Value);
  // For a change of the record layout (another index): frees every buffer,
  // runs Relayout (the descendant takes its new sizes), and makes the
  // BufferCount + 1 buffers again at the new size. The ring is empty
  // afterwards with the active index kept, so that Resync fills it around
  // the record the cursor is on as it was shown. When Relayout or an
  // allocation fails, the dataset becomes inactive, its cursor closed, and
  // the error propagates.
  void RemakeBuffers(const std::function<void()>& Relayout);
  // Empties the ring (no records, Bof and Eof).
  void ClearBuffers();
  // Reads the record after the last buffer (before the first) into the
  // ring; a full ring drops its first (last) buffer for it. False at the
  // end (beginning), with the cursor position forgotten.
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  // Fill the ring forwards (backwards) until it is full or the source has
  // no more rows; the result is the number read. An exception of a hook
  // goes to InternalHandleException.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();

  // Bytes of a bookmark; set by the descendant at open.
  Integer BookmarkSize() const { return FBookmarkSize; }
  void SetBookmarkSize(Integer Value) { FBookmarkSize = Value; }

 private:
  friend class TDataLink;
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);
  void UpdateBufferCount();
  void FieldChanged(TField* Field);
  void NotifyDataLinks(TDataEvent Event, std::intptr_t Info);
  void SetCurrentRecord(int Index);
  // Moves the record in the spare (index FRecordCount) to the front or
  // takes it in as the only one.
  void ActivateBuffers();
  // Scroll bracket of First and Last.
  void MoveToEnd(bool ToLast);
  // Runs Operation (after UpdateCursorPos) until it succeeds or ErrorEvent
  // answers otherwise than daRetry.
  void CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent);
  // The steps of Insert, Append and AddRecord around the new row.
  void BeginInsertAppend();
  // The spare buffer becomes the active one, the buffers from the active
  // one on move down (a full ring drops its last record); or, with Append,
  // the ring holds the new row after the last rows. The new row is
  // initialised (InitRecord) and InternalInsert runs.
  TRecordBuffer MakeNewRow(bool AppendRow);
  void EndInsertAppend();
  void AddRecord(const std::vector<TVariant>& Values, bool AppendRow);
  // Back to dsBrowse after an edit, insert or delete, the ring read again.
  void EndEditing();
  void BindField(TField* Field);

  TFields FFields{this};
  TFieldDefs FFieldDefs{this};
  TDataSetState FState = dsInactive;
  std::vector<TRecordBuffer> FBuffers;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  Integer FCalcFieldsSize = 0;
  Integer FBookmarkSize = 0;
  int FBlockReadSize = 0;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FStreamedActive = false;
  int FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  String FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  bool FFound = false;
  std::vector<TDataLink*> FDataLinks;
  TCustomConnection* FConnection = nullptr;
};

}  // namespace vdb::platform
