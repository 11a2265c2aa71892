// A test stand-in for the table manager of a table with an index file: the
// test table owner plus the index page size, a small list of field
// definitions and the index definitions of the index file it is given.
#pragma once

#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "support/test_table_owner.h"

namespace vdb::core {
class TVDBIndexFile;
}

namespace vdbtest {

class TestIndexTableOwner : public TestTableOwner {
 public:
  explicit TestIndexTableOwner(const vdb::core::AnsiString& TableName = "TestTable",
                               const vdb::core::AnsiString& DatabaseName = "TestDatabase");

  // Appends a field numbered by its position (1, 2, ...) with the data
  // type's value size; Length is used by strings and bytes.
  void AddField(const vdb::core::AnsiString& Name, vdb::core::Byte DataType, vdb::core::Word Length = 0);

  vdb::core::Integer IndexPageSize() const override { return FIndexPageSize; }
  // The RecordID and RecordHash pseudo fields, else field FieldNum of the
  // list; nil when there is none.
  vdb::core::TVDBFieldDefinition* GetFieldDefinitionByNumber(vdb::core::Word FieldNum) override;
  // The slot of FIndexFile; nil without one.
  vdb::core::TVDBIndexDefinition* GetIndexDefinition(vdb::core::Byte IndexPos) override;

  vdb::core::Integer FIndexPageSize = 4096;
  std::vector<vdb::core::TVDBFieldDefinition> FFields;
  vdb::core::TVDBFieldDefinition FRecordIDField;
  vdb::core::TVDBFieldDefinition FRecordHashField;
  vdb::core::TVDBIndexFile* FIndexFile = nullptr;
};

}  // namespace vdbtest
