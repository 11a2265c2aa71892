// Dumping the demo tables: every field read through the cursor, null fields
// marked, values in hexadecimal.
#include "support/demo_table_dump.h"

#include <memory>

#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_blob_buffer.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdbtest {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;

namespace {

std::string Hex(const Byte* Bytes, std::size_t Count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < Count; ++i) {
    text += digits[Bytes[i] >> 4];
    text += digits[Bytes[i] & 15];
  }
  return text;
}

std::string FieldText(TVDBCursor& Cursor, const TVDBFieldDefinition& Field, std::vector<Byte>& Record) {
  if (Field.DataType == dtBlob) {
    Integer size = 0;
    Cursor.OpenBlob(Field.FieldNum, Record.data(), vdb::cursor::BlobOpenRead, false, false, size);
    std::vector<Byte> value(static_cast<std::size_t>(std::max<Integer>(size, 0)));
    Integer actual = 0;
    if (size > 0) Cursor.GetBlob(Field.FieldNum, Record.data(), 0, value.data(), size, actual, false);
    Cursor.FreeBlob(Field.FieldNum, Record.data(), false, false);
    return Hex(value.data(), static_cast<std::size_t>(std::max<Integer>(actual, 0)));
  }
  std::vector<Byte> value(Field.DataSize + 1u, 0);
  bool blank = true;
  Cursor.GetField(Field.FieldNum, Record.data(), value.data(), blank);
  if (blank) return "null";
  // A string's value ends at its terminator.
  std::size_t length = Field.DataSize;
  if (Field.DataType == dtString) length = std::string(reinterpret_cast<const char*>(value.data())).size();
  return Hex(value.data(), length);
}

}  // namespace

std::map<std::string, std::vector<std::string>> DumpDemoTables(TVDBDatabaseManager& Database,
                                                               vdb::app::TDatabaseKind Kind) {
  std::map<std::string, std::vector<std::string>> dump;
  for (const vdb::app::TSchemaTable& table : vdb::app::DatabaseSchema(Kind)) {
    auto cursor = std::make_unique<TVDBCursor>(&Database);
    cursor->SetTableName(table.TableName);
    cursor->OpenCursor();
    cursor->ReadUnlockTable();
    cursor->SetIndexName("");
    cursor->SetToBegin();
    std::vector<std::string>& rows = dump[table.TableName];
    std::vector<Byte> record(cursor->RecordSize(), 0);
    while (cursor->GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
      std::string row;
      for (Word pos = 1; pos <= cursor->FieldCount(); ++pos) {
        const TVDBFieldDefinition& field = *cursor->GetFieldDefinition(pos);
        row += (pos == 1 ? "" : " ") + field.FieldName + "=" + FieldText(*cursor, field, record);
      }
      rows.push_back(row);
    }
  }
  return dump;
}

}  // namespace vdbtest
