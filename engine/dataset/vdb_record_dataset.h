// The one-row dataset over a record buffer of the engine.
//
// TVDBRecordDataSet shows one engine record, the one the engine is about to
// write, has written or failed to write, through field objects. Its record
// buffer is the engine's own: every buffer of the ring is that one buffer,
// so a value assigned in an editing state lands in the record the engine
// writes, and posting only ends the edit. None of the buffers, nor the
// cursor, belongs to the dataset; TVDBTriggerRecord (vdb_trigger_record.h)
// sets them, and is the only way in.
//
// Field values are read and written by the cursor's field definitions, or
// by the data file's own (FPhysicalFields) while a table's structure is
// being changed and the two differ. dsOldValue reads the buffer with the
// record before the change; nothing can be assigned there. Assignments
// outside dsEdit, dsInsert and dsSetKey are ignored, without an error. A
// BLOB written through the view is opened as the engine's own: the engine
// writes it with the record and frees it afterwards.
#pragma once

#include "engine/core/vdb_index_definition.h"
#include "engine/dataset/vdb_dataset.h"

namespace vdb::dataset {

class TVDBTriggerRecord;

class TVDBRecordDataSet : public TVDBBaseDataSet {
 public:
  explicit TVDBRecordDataSet(platform::TComponent* AOwner) : TVDBBaseDataSet(AOwner) {}
  ~TVDBRecordDataSet() override;

  // The RecordID and the record hash in the header of the record buffer (0
  // and zeros without one).
  Integer RecordID() const;
  String RecordHash() const;

  using TVDBBaseDataSet::GetFieldData;
  using TVDBBaseDataSet::SetFieldData;
  bool GetFieldData(platform::TField* Field, void* Buffer) override;
  // In dsEdit, dsInsert and dsSetKey the native value (null: blank) into
  // the active buffer, then a field-change event; nothing in other states.
  void SetFieldData(platform::TField* Field, const void* Buffer) override;
  // Nothing in dsOldValue.
  void SetStateFieldValue(platform::TDataSetState AState, platform::TField* Field,
                          const platform::TVariant& Value) override;

 protected:
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }
  bool UsePhysicalFields() const override { return FPhysicalFields; }
  // The BLOBs of the record belong to the engine, which writes and frees
  // them with the record: the view's edits never free one.
  bool EngineOwnsBlobs() const override { return true; }

  // --- The dataset base's protocol ---------------------------------------------

  // Every buffer of the ring is the engine's record buffer; nothing is
  // freed.
  TRecordBuffer AllocRecordBuffer() override { return FRecordBuffer; }
  void FreeRecordBuffer(TRecordBuffer& Buffer) override { Buffer = nullptr; }
  // Moves over the single row (FPosition 0 before it, 1 on it, 2 after
  // it); the buffer is never copied.
  platform::TGetResult GetRecord(TRecordBuffer Buffer, platform::TGetMode GetMode, bool DoCheck) override;
  Integer GetRecordSize() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  // Before and after the row.
  void InternalFirst() override { FPosition = 0; }
  void InternalLast() override { FPosition = 2; }
  // The values are in the engine's buffer already.
  void InternalPost() override {}
  int GetRecNo() override { return FRecordNumber; }
  int GetRecordCount() override { return 1; }
  bool GetCanModify() override { return true; }
  // dsOldValue: the old-record buffer; every other state the record buffer.
  bool GetActiveRecordBuffer(TRecordBuffer& Buffer) override;
  // A field of the current index (the primary index's in physical order).
  bool GetIsIndexField(platform::TField* Field) const {
    return IsIndexField(*Field, FIndexFieldMap, FIndexFieldCount);
  }

 private:
  friend class TVDBTriggerRecord;

  void GetIndexInfo();

  bool FPhysicalFields = false;
  Integer FPosition = 0;
  core::TVDBKeyFields FIndexFieldMap{};
  bool FCaseInsIndex = false;
  Word FKeySize = 0;
  Integer FRecordNumber = 0;
  Byte* FRecordBuffer = nullptr;
  Byte* FOldRecordBuffer = nullptr;
  int FIndexFieldCount = 0;
};

}  // namespace vdb::dataset
