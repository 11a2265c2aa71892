// Demo tables written through cursors: each value of a demo row converted to
// its field's stored form.
#include "app/demo/demo_tables.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/demo/schema_tables.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_blob_buffer.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/date_time.h"
#include "platform/host_string.h"

namespace vdb::app::demo {

using namespace core;
using cursor::TVDBCursor;
using platform::TVariant;

namespace {

void PutValue(TVDBCursor& Cursor, std::vector<Byte>& Record, const std::string& Name, const TVariant& Value) {
  const TVDBFieldDefinition* field = Cursor.GetFieldDefinitionByName(Name);
  if (field == nullptr) throw std::logic_error("No field " + Name);
  const Word number = field->FieldNum;
  switch (field->DataType) {
    case dtString: {
      const std::string text = platform::HostToAnsi(Value.AsString());
      Cursor.PutField(number, Record.data(), text.c_str());
      return;
    }
    case dtBlob: {
      const std::string text = platform::HostToAnsi(Value.AsString());
      Integer size = 0;
      Cursor.OpenBlob(number, Record.data(), cursor::BlobOpenReadWrite, false, false, size);
      Cursor.PutBlob(number, Record.data(), 0, text.data(), static_cast<Integer>(text.size()), false);
      return;
    }
    case dtInteger: {
      const Integer value = Value.AsInteger();
      Cursor.PutField(number, Record.data(), &value);
      return;
    }
    case dtSmallInt: {
      const SmallInt value = static_cast<SmallInt>(Value.AsInteger());
      Cursor.PutField(number, Record.data(), &value);
      return;
    }
    case dtBoolean: {
      const Word value = Value.AsBoolean() ? 1 : 0;
      Cursor.PutField(number, Record.data(), &value);
      return;
    }
    case dtFloat: {
      const double value = field->SubType == sdtMoney ? static_cast<double>(Value.AsCurrency()) / 10000
                                                      : Value.AsDouble();
      Cursor.PutField(number, Record.data(), &value);
      return;
    }
    case dtDate: {
      const Integer value = static_cast<Integer>(std::floor(Value.AsDateTime())) + platform::DateDelta;
      Cursor.PutField(number, Record.data(), &value);
      return;
    }
    case dtTimeStamp: {
      const double value = platform::TimeStampToStored(platform::DateTimeToTimeStamp(Value.AsDateTime()));
      Cursor.PutField(number, Record.data(), &value);
      return;
    }
    default:
      throw std::logic_error("No stored form for field " + Name);
  }
}

void FreeBlobs(TVDBCursor& Cursor, std::vector<Byte>& Record) {
  for (Word pos = 1; pos <= Cursor.PhysicalFieldCount(); ++pos) {
    const TVDBFieldDefinition& field = *Cursor.GetPhysicalFieldDefinitionByPos(pos);
    while (field.DataType == dtBlob && Cursor.ValidBlobHandle(field.FieldNum, Record.data(), false))
      Cursor.FreeBlob(field.FieldNum, Record.data(), false, false);
  }
}

}  // namespace

void CreateDemoTables(TVDBDatabaseManager& Database, TDatabaseKind Kind, TDemoSize Size, const std::string& Password) {
  CreateSchemaTables(Database, Kind, Password);
  for (const TDemoTable& table : DemoDatabaseRows(Kind, Size)) {
    if (table.Rows.empty()) continue;
    const auto cursor = std::make_unique<TVDBCursor>(&Database);
    cursor->SetTableName(table.TableName);
    cursor->OpenCursor();
    cursor->ReadUnlockTable();
    for (const TDemoRow& row : table.Rows) {
      std::vector<Byte> record(cursor->RecordSize(), 0);
      cursor->InitRecord(record.data());
      try {
        for (const auto& [name, value] : row.Values) PutValue(*cursor, record, name, value);
        cursor->AppendRecord(record.data());
      } catch (...) {
        FreeBlobs(*cursor, record);
        throw;
      }
      FreeBlobs(*cursor, record);
    }
  }
}

}  // namespace vdb::app::demo
