// The record view that the engine's events hand to the application: one
// engine record with field access by name.
//
// A TVDBTriggerRecord owns a TVDBRecordDataSet (vdb_record_dataset.h) and
// binds it, for each event, to the cursor and the buffers of the record in
// question; the buffers stay the engine's. For an event before a change
// the caller puts the view into edit (BeginEdit), so that the handler's
// assignments land in the record the engine writes, and ends the edit
// afterwards (EndEdit). The view is kept with its cursor (the cursor's
// callback-record slots) and made by its caller on first use; the cursor
// frees it before its own buffers.
//
// A binding lasts while its buffers hold that record: Bind to another
// record, or Unbind, ends it without reading or writing the buffers of the
// former one, which may hold another record by then.
#pragma once

#include <memory>

#include "engine/core/vdb_types.h"
#include "engine/dataset/vdb_record_dataset.h"
#include "platform/field.h"
#include "platform/stream.h"
#include "platform/string_list.h"
#include "platform/variant.h"

namespace vdb::dataset {

class TVDBTriggerRecord : public core::TVDBBaseObject {
 public:
  TVDBTriggerRecord();
  ~TVDBTriggerRecord() override;

  // Shows record RecordNumber of Cursor, held in RecordBuffer, with
  // OldRecordBuffer (may be null) as its state before the change, laid
  // out by the data file's field definitions with PhysicalFields. The view
  // opens the first time; bound again to the same cursor and layout it
  // reads the new buffers (a pending edit of the former record is dropped
  // unread); another cursor or layout opens it anew.
  void Bind(cursor::TVDBCursor* Cursor, Integer RecordNumber, Byte* RecordBuffer, Byte* OldRecordBuffer,
            bool PhysicalFields);
  // Closes the view and forgets cursor and buffers; a pending edit is
  // dropped without touching the buffers.
  void Unbind();
  bool IsBound() const { return FRecordDataSet->Active(); }

  // Edit of the record; EndEdit posts a modified edit and cancels another.
  void BeginEdit();
  void EndEdit();
  bool IsEditing() const { return FRecordDataSet->State() == platform::dsEdit; }

  // The named field's value and its assignment ("Field '%s' not found" for
  // a name no field has). Outside edit an assignment changes nothing.
  platform::TVariant GetFieldValue(const String& FieldName);
  void SetFieldValue(const String& FieldName, const platform::TVariant& Value);
  platform::TField* FieldByName(const String& FieldName) const { return FRecordDataSet->FieldByName(FieldName); }
  platform::TField* FindField(const String& FieldName) const { return FRecordDataSet->FindField(FieldName); }
  Integer GetBlobFieldData(Integer FieldNo, platform::TBlobByteData& Buffer) {
    return FRecordDataSet->GetBlobFieldData(FieldNo, Buffer);
  }
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* Field, platform::TBlobStreamMode Mode) {
    return FRecordDataSet->CreateBlobStream(Field, Mode);
  }
  // The names of the fields, in order.
  void GetFieldNames(platform::host::TStrings& List) const;

  int FieldCount() const { return FRecordDataSet->FieldCount(); }
  platform::TFields& Fields() const { return FRecordDataSet->Fields(); }
  bool Modified() const { return FRecordDataSet->Modified(); }
  Integer RecNo() const { return FRecordDataSet->RecNo(); }
  Integer RecordID() const { return FRecordDataSet->RecordID(); }
  String RecordHash() const { return FRecordDataSet->RecordHash(); }
  Integer RecordSize() const { return FRecordDataSet->GetRecordSize(); }

  // The record dataset itself, for navigation and state values.
  TVDBRecordDataSet& RecordDataSet() const { return *FRecordDataSet; }

 private:
  std::unique_ptr<TVDBRecordDataSet> FRecordDataSet;
};

}  // namespace vdb::dataset
