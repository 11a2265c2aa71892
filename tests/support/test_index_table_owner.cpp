#include "support/test_index_table_owner.h"

#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_file.h"

namespace vdbtest {

using namespace vdb::core;

TestIndexTableOwner::TestIndexTableOwner(const AnsiString& TableName, const AnsiString& DatabaseName)
    : TestTableOwner(TableName, DatabaseName) {
  FRecordIDField.FieldNum = RecordIDFieldNum;
  FRecordIDField.FieldName = "RecordID";
  FRecordIDField.DataType = dtInteger;
  FRecordIDField.DataSize = 4;
  FRecordIDField.Offset = 5;
  FRecordHashField.FieldNum = RecordHashFieldNum;
  FRecordHashField.FieldName = "RecordHash";
  FRecordHashField.DataType = dtBytes;
  FRecordHashField.SubType = 100;
  FRecordHashField.Length = 16;
  FRecordHashField.DataSize = 16;
  FRecordHashField.Offset = 9;
}

void TestIndexTableOwner::AddField(const AnsiString& Name, Byte DataType, Word Length) {
  TVDBFieldDefinition field;
  field.FieldNum = static_cast<Word>(FFields.size() + 1);
  field.FieldName = Name;
  field.DataType = DataType;
  field.Length = Length;
  SetFieldDataSize(field);
  Word offset = 25;
  for (const TVDBFieldDefinition& f : FFields) offset = static_cast<Word>(offset + f.DataSize + 1);
  field.Offset = offset;
  FFields.push_back(field);
}

TVDBFieldDefinition* TestIndexTableOwner::GetFieldDefinitionByNumber(Word FieldNum) {
  if (FieldNum == RecordIDFieldNum) return &FRecordIDField;
  if (FieldNum == RecordHashFieldNum) return &FRecordHashField;
  if (FieldNum == 0 || FieldNum > FFields.size()) return nullptr;
  FFields[FieldNum - 1].FieldPos = FieldNum;
  return &FFields[FieldNum - 1];
}

TVDBIndexDefinition* TestIndexTableOwner::GetIndexDefinition(Byte IndexPos) {
  if (FIndexFile == nullptr || IndexPos >= IndexDefinitionSlots) return nullptr;
  return &FIndexFile->GetIndexDefinition(IndexPos);
}

}  // namespace vdbtest
