#include "support/test_table_database.h"

#include <sstream>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_session_manager.h"
#include "platform/string_list.h"
#include "support/child_process.h"

namespace vdbtest {

using namespace vdb::core;

namespace {
// Offset of the ID field: the first field after the record header.
constexpr std::size_t IDFieldOffset = RecordHeaderSize;
}  // namespace

TestTableDatabase::TestTableDatabase(const std::string& Folder, bool InMemory)
    : FDirectory(InMemory ? Folder : Folder + "/"), FInMemory(InMemory) {
  GetEngineManager().StartSession(FSession);
  FLockManager = std::make_unique<TVDBDatabaseLockManager>(this);
  FLockManager->Open();
}

TestTableDatabase::~TestTableDatabase() {
  FLockManager.reset();
  GetEngineManager().CloseSession(FSession);
}

AnsiString TestTableDatabase::ProperDatabaseName() const {
  if (!FDirectory.empty() && FDirectory.back() == '/') return FDirectory.substr(0, FDirectory.size() - 1);
  return FDirectory;
}

void TestTableDatabase::ListTableNames(vdb::platform::TStringList& TableNameList, bool /*PartialDirectory*/) {
  GetFileNames(GetEngineManager(), FInMemory, FDirectory + "*" + GetEngineManager().FDataExtension, false,
               false, TableNameList);
}

std::unique_ptr<TVDBTableManager> TestTableDatabase::NewTableManager(const AnsiString& TableName,
                                                                     bool Exclusive) {
  auto table = std::make_unique<TVDBTableManager>(this);
  table->SetTableName(TableName);
  table->SetExclusive(Exclusive);
  return table;
}

TestTableLayout::TestTableLayout(bool WithBlob) {
  const auto add = [&](const AnsiString& Name, Byte DataType, Byte SubType, Word Length) {
    TVDBFieldDefinition field;
    field.FieldNum = static_cast<Word>(Fields.size() + 1);
    field.FieldName = Name;
    field.DataType = DataType;
    field.SubType = SubType;
    field.Length = Length;
    SetFieldDataSize(field);
    Word offset = static_cast<Word>(RecordHeaderSize);
    for (const TVDBFieldDefinition& f : Fields) offset = static_cast<Word>(offset + f.DataSize + 1);
    field.Offset = offset;
    Fields.push_back(field);
  };
  add("ID", dtInteger, sdtNone, 0);
  add("Name", dtString, sdtNone, 20);
  if (WithBlob) add("Notes", dtBlob, sdtMemo, 0);

  const auto index = [&](const AnsiString& Name, Word FieldNum) {
    TVDBIndexDefinition definition;
    definition.IndexName = Name;
    definition.KeyFieldCount = 1;
    definition.KeyFields[0] = FieldNum;
    definition.KeySize = static_cast<Word>(GetFieldKeySize(Fields[FieldNum - 1]) + 1 + 4);
    Secondary.push_back(definition);
  };
  index("ByName", 2);
  index("ByID", 1);
}

void TestTableLayout::Create(TVDBTableManager& Table, bool Encrypted, const AnsiString& Password,
                             Integer LocaleID, const AnsiString& Description) const {
  std::vector<const TVDBFieldDefinition*> fields;
  for (const TVDBFieldDefinition& field : Fields) fields.push_back(&field);
  std::vector<const TVDBIndexDefinition*> indexes(IndexDefinitionSlots, nullptr);
  for (std::size_t i = 0; i < Secondary.size(); ++i) indexes[i + 1] = &Secondary[i];
  Table.CreateTable(LocaleID, 2, 3, Encrypted, Password, Description, 4096, 512, -1,
                    static_cast<Word>(fields.size()), fields, static_cast<Byte>(Secondary.size()), indexes, false,
                    false);
}

Integer AppendRecord(TVDBTableManager& Table, Integer Value) {
  const Integer number = Table.PhysicalRecordsUsed() + 1;
  TVDBRecord* record = nullptr;
  Table.GetRecord(nullptr, number, false, rdNone, record);
  record->SetStatus(RecordStatusInUse);
  record->SetID(Table.GetNextRecordID());
  TVDBByteSpan bytes(record->Buffer(), static_cast<std::size_t>(record->BufferSize()));
  PutByte(bytes, IDFieldOffset, 1);
  PutInteger(bytes, IDFieldOffset + 1, Value);
  record->SetIsDirty(true);
  Table.PutRecord(record);
  Table.IncRecordCount();
  return number;
}

Integer ReadRecordValue(TVDBTableManager& Table, Integer RecordNum) {
  TVDBRecord* record = nullptr;
  Table.GetRecord(nullptr, RecordNum, false, rdNone, record);
  TVDBConstByteSpan bytes(record->Buffer(), static_cast<std::size_t>(record->BufferSize()));
  const Integer value = GetInteger(bytes, IDFieldOffset + 1);
  Table.PutRecord(record);
  return value;
}

void SetRecordValue(TVDBTableManager& Table, Integer RecordNum, Integer Value) {
  TVDBRecord* record = nullptr;
  Table.GetRecord(nullptr, RecordNum, false, rdNone, record);
  TVDBByteSpan bytes(record->Buffer(), static_cast<std::size_t>(record->BufferSize()));
  PutInteger(bytes, IDFieldOffset + 1, Value);
  record->SetIsDirty(true);
  Table.PutRecord(record);
}

void AppendIndexPage(TVDBTableManager& Table) {
  TVDBPage* page = nullptr;
  Table.GetPage(nullptr, PrimaryIndexPos, Table.PhysicalPagesUsed() + 1, page);
  page->SetPageType(ptRootLeafPage);
  page->SetIsDirty(true);
  Table.PutPage(page);
}

const char* const TablePeerChild = "table_peer";

namespace {

std::string Reply(Word Code, const std::string& Value) {
  if (Code != 0) return "E" + std::to_string(Code);
  return Value.empty() ? "ok" : "ok " + Value;
}

int TablePeer(const std::vector<std::string>& Args) {
  TestTableDatabase database(Args.at(0));
  std::unique_ptr<TVDBTableManager> table = database.NewTableManager(Args.at(1));
  const Word openCode = EngineErrorCode([&] { table->OpenTable(false, true); });
  ChildWriteLine(openCode == 0 ? "ready" : "E" + std::to_string(openCode));
  if (openCode != 0) return 1;
  for (;;) {
    std::istringstream line(ChildReadLine());
    std::string command;
    line >> command;
    if (command.empty() || command == "quit") break;
    std::string value;
    const Word code = EngineErrorCode([&] {
      long long a = 0, b = 0;
      line >> a >> b;
      if (command == "settings") {
        database.FSession->SetLockRetries(static_cast<Byte>(a));
        database.FSession->SetLockWait(static_cast<Word>(b));
      } else if (command == "translocktimeout") {
        GetEngineManager().FTransLockTimeout = static_cast<Word>(a);
      } else if (command == "lock") {
        // As a cursor's read does, the read lock that the record lock took
        // is released afterwards.
        table->LockRecord(static_cast<Integer>(a));
        table->ReadUnlockTable();
      } else if (command == "unlock") {
        table->UnlockRecord(static_cast<Integer>(a));
      } else if (command == "locktable") {
        table->LockTable();
      } else if (command == "unlocktable") {
        table->UnlockTable();
      } else if (command == "count") {
        table->ReadLockTable();
        value = std::to_string(table->RecordCount());
        table->ReadUnlockTable();
      } else if (command == "value") {
        table->ReadLockTable();
        value = std::to_string(ReadRecordValue(*table, static_cast<Integer>(a)));
        table->ReadUnlockTable();
      } else if (command == "append") {
        table->WriteLockTable();
        AppendRecord(*table, static_cast<Integer>(a));
        table->FlushBuffers(false, false, false, false, false);
        table->WriteUnlockTable();
      } else if (command == "start") {
        table->StartTransaction();
      } else if (command == "commit") {
        table->CommitTransaction(false, true);
      } else if (command == "rollback") {
        table->RollbackTransaction();
      } else {
        value = "unknown";
      }
    });
    ChildWriteLine(Reply(code, value));
  }
  table.reset();
  return 0;
}

const bool gTablePeer = RegisterChild(TablePeerChild, TablePeer);

}  // namespace

}  // namespace vdbtest
