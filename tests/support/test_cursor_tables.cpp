// Cursor test tables: definitions completed as table definition completes
// them, tables created through the database manager, records written through
// the table manager, and the database fixture the cursor tests open.
#include "support/test_cursor_tables.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/string_list.h"
#include "support/file_contents.h"

namespace vdbtest {

using namespace vdb::core;

std::vector<TVDBFieldDefinition> MakeFieldDefinitions(const std::vector<TestField>& Fields) {
  std::vector<TVDBFieldDefinition> result;
  Word offset = static_cast<Word>(RecordHeaderSize);
  for (const TestField& field : Fields) {
    TVDBFieldDefinition definition;
    definition.FieldNum = static_cast<Word>(result.size() + 1);
    definition.FieldName = field.Name;
    definition.DataType = field.DataType;
    definition.SubType = field.SubType;
    definition.Length = field.Length;
    definition.Decimals = field.Decimals;
    definition.Default = field.Default;
    definition.CharCase = field.CharCase;
    definition.Required = field.Required;
    definition.Minimum = field.Minimum;
    definition.Maximum = field.Maximum;
    SetFieldDataSize(definition);
    SetFieldDataDecimals(definition);
    definition.Offset = offset;
    offset = static_cast<Word>(offset + definition.DataSize + 1);
    result.push_back(definition);
  }
  return result;
}

TVDBIndexDefinition MakeIndexDefinition(const std::vector<TVDBFieldDefinition>& Fields, const TestIndex& Index) {
  TVDBIndexDefinition definition;
  definition.IndexName = Index.Name;
  definition.KeyUnique = Index.Unique;
  definition.KeyDescending = Index.Descending;
  definition.KeyCaseInsensitive = Index.CaseInsensitive;
  definition.KeyFieldCount = static_cast<Byte>(Index.KeyFields.size());
  Integer keySize = 0;
  for (std::size_t i = 0; i < Index.KeyFields.size() && i < MaxIndexKeyFields; ++i) {
    const Word number = Index.KeyFields[i];
    definition.KeyFields[i] = number;
    definition.KeyDescendingFields[i] = Index.Descending;
    if (number == RecordIDFieldNum)
      keySize += 5;
    else if (number == RecordHashFieldNum)
      keySize += 17;
    else
      keySize += GetFieldKeySize(Fields.at(number - 1u)) + 1;
  }
  if (!Index.Unique) keySize += 4;
  definition.KeySize = static_cast<Word>(keySize);
  return definition;
}

void CreateTestTable(TVDBDatabaseManager& Database, const std::string& Name, const std::vector<TestField>& Fields,
                     const std::vector<TestIndex>& Secondary, const TestIndex* Primary, Integer LocaleID,
                     bool Encrypted, const std::string& Password, const std::string& Description) {
  const std::vector<TVDBFieldDefinition> fields = MakeFieldDefinitions(Fields);
  std::vector<TVDBIndexDefinition> indexes;
  indexes.reserve(Secondary.size() + 1);
  std::vector<const TVDBIndexDefinition*> slots(IndexDefinitionSlots, nullptr);
  if (Primary != nullptr) {
    indexes.push_back(MakeIndexDefinition(fields, *Primary));
    indexes.back().KeyUnique = true;
    slots[PrimaryIndexPos] = &indexes.back();
  }
  for (std::size_t i = 0; i < Secondary.size(); ++i) {
    indexes.push_back(MakeIndexDefinition(fields, Secondary[i]));
    slots[i + 1] = &indexes.back();
  }
  std::vector<const TVDBFieldDefinition*> fieldPointers;
  for (const TVDBFieldDefinition& field : fields) fieldPointers.push_back(&field);
  TVDBTableManager* table = Database.CreateTable(
      Name, LocaleID, 1, 0, Encrypted, Password, Description, 4096, 512, 0, static_cast<Word>(fields.size()),
      fieldPointers, static_cast<Byte>(Secondary.size()), slots, false, false, false);
  Database.CloseTable(table, false, false, false, false);
}

Integer AppendTestRecord(TVDBTableManager& Table, const Byte* RecordBuffer) {
  const Integer number = Table.PhysicalRecordsUsed() + 1;
  TVDBRecord* record = nullptr;
  Table.GetRecord(nullptr, number, false, rdNone, record);
  std::copy_n(RecordBuffer, Table.RecordSize(), record->Buffer());
  record->SetStatus(RecordStatusInUse);
  record->SetOriginalNumber(number);
  record->SetID(Table.GetNextRecordID());
  record->SetIsDirty(true);
  Table.PutRecord(record);
  Table.IncRecordCount();
  return number;
}

void FreeTestRecord(TVDBTableManager& Table, Integer RecordNum) {
  TVDBRecord* record = nullptr;
  Table.GetRecord(nullptr, RecordNum, false, rdNone, record);
  record->SetStatus(RecordStatusFree);
  record->SetNextFreeNumber(Table.GetNextFreeRecordNumber() == Table.PhysicalRecordsUsed() + 1
                                ? 0
                                : Table.GetNextFreeRecordNumber());
  record->SetIsDirty(true);
  Table.PutRecord(record);
  Table.SetNextFreeRecordNumber(RecordNum);
  Table.DecRecordCount();
}

std::map<std::string, std::vector<Byte>> TableFileBytes(vdb::cursor::TVDBCursor& Cursor, const std::string& Folder,
                                                      const std::string& Name) {
  Cursor.FlushBuffers(true, false, false, false, false);
  std::map<std::string, std::vector<Byte>> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(Name + ".", 0) == 0 && name.find(".lck") == std::string::npos)
      files[name] = ReadFileBytes(entry.path().string());
  }
  return files;
}

CursorDatabase::CursorDatabase(bool InMemory)
    : FDir(std::in_place, "vdb_cursor"), FPrivate(std::in_place, "vdb_private"), FFolder(FDir->Path()) {
  GetEngineManager().StartSession(FSession);
  FSession->SetPrivateDirectory(FPrivate->Path());
  FDatabase = FSession->OpenDatabase(InMemory ? "Memory" : "Main", InMemory ? "/mem" + FFolder : FFolder, false,
                                     false, false);
}

CursorDatabase::CursorDatabase(const std::string& Folder) : FPrivate(std::in_place, "vdb_private"), FFolder(Folder) {
  GetEngineManager().StartSession(FSession);
  FSession->SetPrivateDirectory(FPrivate->Path());
  FDatabase = FSession->OpenDatabase("Main", FFolder, false, false, false);
}

CursorDatabase::~CursorDatabase() { GetEngineManager().CloseSession(FSession); }

vdb::cursor::TVDBCursor* CursorDatabase::NewCursor(const std::string& Name) {
  auto* cursor = new vdb::cursor::TVDBCursor(FDatabase);
  cursor->SetTableName(Name);
  return cursor;
}

vdb::cursor::TVDBCursor& CreateTextIndexedTable(CursorDatabase& Database, const std::string& Name,
                                                const std::vector<std::string>& StopWords, vdb::core::Word TextLength) {
  using namespace vdb::core;
  std::vector<TVDBFieldDefinition> fields = MakeFieldDefinitions({
      {.Name = "Code", .DataType = dtInteger},
      {.Name = "Text", .DataType = dtString, .Length = TextLength},
  });
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  indexes[1].IndexName = "ByCode";
  indexes[1].KeyFields[0] = 1;
  indexes[TextIndexPos].KeyFields[0] = 2;
  vdb::platform::TStringList stops;
  for (const std::string& word : StopWords) stops.Add(word);
  vdb::cursor::TVDBCursor* creator = Database.NewCursor(Name);
  creator->SetExclusive(true);
  creator->CreateTable(0, 1, 0, false, "", "Text table", 4096, 512, 0, &stops, TVDBCharSet{}, TVDBCharSet{}, false,
                       static_cast<Word>(fields.size()), fields, 1, indexes, false);
  vdb::cursor::TVDBCursor& cursor = *Database.NewCursor(Name);
  cursor.OpenCursor();
  cursor.ReadUnlockTable();
  return cursor;
}

}  // namespace vdbtest
