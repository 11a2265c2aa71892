#include "engine/dataset/vdb_trigger_record.h"

namespace vdb::dataset {

TVDBTriggerRecord::TVDBTriggerRecord() : FRecordDataSet(std::make_unique<TVDBRecordDataSet>(nullptr)) {}

TVDBTriggerRecord::~TVDBTriggerRecord() {
  try {
    Unbind();
  } catch (...) {
    // Nothing can be reported from a destructor; the record dataset closes
    // itself as it goes.
  }
}

void TVDBTriggerRecord::Bind(cursor::TVDBCursor* Cursor, Integer RecordNumber, Byte* RecordBuffer,
                             Byte* OldRecordBuffer, bool PhysicalFields) {
  TVDBRecordDataSet& view = *FRecordDataSet;
  // The fields follow the cursor and layout: another of either, or an edit
  // of a record whose buffers are no longer that record's, starts anew.
  if (view.Active() && (view.FHandle != Cursor || view.FPhysicalFields != PhysicalFields ||
                        view.State() != platform::dsBrowse))
    Unbind();
  const bool newBuffer = view.FRecordBuffer != RecordBuffer;
  view.FHandle = Cursor;
  view.FPhysicalFields = PhysicalFields;
  view.FRecordNumber = RecordNumber;
  view.FRecordBuffer = RecordBuffer;
  view.FOldRecordBuffer = OldRecordBuffer;
  if (!view.Active()) {
    view.Open();
    return;
  }
  // The ring holds the engine's buffer itself: a buffer of another binding
  // leaves it.
  if (newBuffer) view.RemakeBuffers(nullptr);
  view.FPosition = 1;
  view.Refresh();
}

void TVDBTriggerRecord::Unbind() {
  TVDBRecordDataSet& view = *FRecordDataSet;
  // Closing reads and writes nothing of the buffers.
  if (view.Active()) view.Close();
  view.FHandle = nullptr;
  view.FRecordBuffer = nullptr;
  view.FOldRecordBuffer = nullptr;
  view.FRecordNumber = 0;
  view.FPhysicalFields = false;
}

void TVDBTriggerRecord::BeginEdit() { FRecordDataSet->Edit(); }

void TVDBTriggerRecord::EndEdit() {
  TVDBRecordDataSet& view = *FRecordDataSet;
  if (view.State() != platform::dsEdit) return;
  if (view.Modified()) view.Post();
  else view.Cancel();
}

platform::TVariant TVDBTriggerRecord::GetFieldValue(const String& FieldName) {
  return FRecordDataSet->Fields().FieldValues(FieldName);
}

void TVDBTriggerRecord::SetFieldValue(const String& FieldName, const platform::TVariant& Value) {
  FRecordDataSet->Fields().SetFieldValues(FieldName, Value);
}

void TVDBTriggerRecord::GetFieldNames(platform::host::TStrings& List) const {
  List.BeginUpdate();
  List.Clear();
  for (int i = 0; i < FRecordDataSet->FieldCount(); ++i) List.Add(FRecordDataSet->Fields()[i]->FieldName());
  List.EndUpdate();
}

}  // namespace vdb::dataset
