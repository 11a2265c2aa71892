#include "engine/dataset/vdb_table.h"

#include <algorithm>
#include <exception>

#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "platform/db_error.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using platform::AnsiToHost;
using platform::DatabaseError;
using platform::HostText;
using platform::HostToAnsi;

namespace {

// "\" and "/" both delimit folders; the folder part keeps its delimiter.
constexpr char16_t AltDelimiter = u'\\';
constexpr char16_t Delimiter = u'/';

// The name of key field Number of an index: the pseudo fields by their
// names, any other number the name of that entry of Defs (empty when
// there is none).
String KeyFieldName(Word Number, const TVDBFieldDefs& Defs) {
  if (Number == core::RecordIDFieldNum) return u"RecordID";
  if (Number == core::RecordHashFieldNum) return u"RecordHash";
  if (Number == 0 || Number > Defs.Count()) return String();
  return Defs.Items(Number - 1)->Name();
}

// The names of the key fields of Definition (of those marked descending
// with OnlyDescending) joined with ";".
String KeyFieldList(const core::TVDBIndexDefinition& Definition, const TVDBFieldDefs& Defs, bool OnlyDescending) {
  String list;
  const std::size_t count = std::min<std::size_t>(Definition.KeyFieldCount, core::MaxIndexKeyFields);
  for (std::size_t i = 0; i < count; ++i) {
    if (OnlyDescending && !Definition.KeyDescendingFields[i]) continue;
    const String name = KeyFieldName(Definition.KeyFields[i], Defs);
    if (name.empty()) continue;
    if (!list.empty()) list += u';';
    list += name;
  }
  return list;
}

}  // namespace

// --- Construction ---------------------------------------------------------------

TVDBTable::TVDBTable(platform::TComponent* AOwner)
    : TVDBDBDataSet(AOwner),
      FFieldDefs(std::make_unique<TVDBFieldDefs>(this)),
      FIndexDefs(std::make_unique<TVDBIndexDefs>(this)),
      FTempStopWords(std::make_unique<platform::host::TStringList>()),
      FMasterLink(std::make_unique<platform::TMasterDataLink>(this)) {
  FFieldDefs->OnUpdate = [this](platform::TObject*) { DefinitionsChanged(false); };
  FIndexDefs->OnUpdate = [this](platform::TObject*) { DefinitionsChanged(true); };
  FMasterLink->OnMasterChange = [this] { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
}

TVDBTable::~TVDBTable() {
  CloseOnDestroy();
  FTempStopWords.reset();
  FMasterLink.reset();
  FFieldDefs.reset();
  FIndexDefs.reset();
}

void TVDBTable::DefinitionsChanged(bool IndexList) {
  if (IndexList && FFillingIndexDefs) {
    FFillingIndexDefs = false;
    return;
  }
  if (FAddingTableDef || FClearingTableDef) return;
  FStoreDefs = true;
}

void TVDBTable::SetFieldDefs(const TVDBFieldDefs& Value) {
  if (&Value == FFieldDefs.get()) return;
  platform::TCollectionUpdate update(FFieldDefs.get());
  FFieldDefs->Clear();
  for (int i = 0; i < Value.Count(); ++i) FFieldDefs->AddFieldDef()->Assign(Value.Items(i));
}

void TVDBTable::SetIndexDefs(const TVDBIndexDefs& Value) {
  if (&Value == FIndexDefs.get()) return;
  platform::TCollectionUpdate update(FIndexDefs.get());
  FIndexDefs->Clear();
  for (int i = 0; i < Value.Count(); ++i) FIndexDefs->AddIndexDef()->Assign(Value.Items(i));
}

// --- Names and modes ------------------------------------------------------------

void TVDBTable::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  CheckInactive();
  FExclusive = Value;
}

void TVDBTable::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

void TVDBTable::SetTableName(const String& Value) {
  if (IsLoading()) {
    FTableName = Value;
    return;
  }
  String name = Value;
  std::replace(name.begin(), name.end(), AltDelimiter, Delimiter);
  if (name == FTableName) return;
  CheckInactive();
  const std::size_t split = name.find_last_of(Delimiter);
  if (split != String::npos) {
    SetDatabaseName(name.substr(0, split + 1));
    FTableName = name.substr(split + 1);
  } else {
    FTableName = name;
  }
  DataEvent(platform::dePropertyChange);
}

void TVDBTable::DataEvent(platform::TDataEvent Event, std::intptr_t Info) {
  if (Event == platform::dePropertyChange) {
    FFieldDefs->SetUpdated(false);
    FIndexDefs->SetUpdated(false);
  }
  TVDBDBDataSet::DataEvent(Event, Info);
}

// --- Index selection ------------------------------------------------------------

void TVDBTable::SetIndex(const String& Value, bool FieldsIndex) {
  if (Active()) CheckBrowseMode();
  if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
  if (Active()) {
    SwitchToIndex(ResolveIndexName(Value, FieldsIndex));
    ApplyMasterRange();
  }
  FIndexName = Value;
  FFieldsIndex = FieldsIndex;
  if (Active()) Resync({});
}

String TVDBTable::ResolveIndexName(const String& Text, bool FieldsIndex) {
  if (Text.empty() || !FieldsIndex) return Text;
  FIndexDefs->Update();
  return FIndexDefs->FindIndexForFields(Text)->Name();
}

// --- Opening --------------------------------------------------------------------

std::unique_ptr<cursor::TVDBCursor> TVDBTable::NewCursor(bool AsExclusive, bool OpenIt, bool AsReadOnly) {
  core::TVDBDatabaseManager* database = DBHandle();
  if (database == nullptr) DatabaseError(HostText("Error creating table handle"), this);
  // The database owns the cursor until the holder frees it.
  auto cursor = std::make_unique<cursor::TVDBCursor>(database);
  cursor->SetTableName(HostToAnsi(FTableName));
  cursor->SetExclusive(AsExclusive);
  cursor->SetReadOnly(AsReadOnly);
  if (OpenIt) cursor->OpenCursor();
  return cursor;
}

cursor::TVDBCursor* TVDBTable::CreateHandle() {
  if (FTableName.empty()) DatabaseError(HostText("Missing table name"), this);
  FIndexDefs->SetUpdated(false);
  std::unique_ptr<cursor::TVDBCursor> cursor = NewCursor(FExclusive, true, FReadOnly);
  FReadOnly = cursor->ReadOnly();
  // Resolving a field list may read the definitions: through this cursor.
  FOpeningCursor = cursor.get();
  struct TForget {
    cursor::TVDBCursor*& Cursor;
    ~TForget() { Cursor = nullptr; }
  } forget{FOpeningCursor};
  const String name = ResolveIndexName(FIndexName, FFieldsIndex);
  if (!name.empty()) cursor->SetIndexName(HostToAnsi(name));
  return cursor.release();
}

void TVDBTable::OpenIndex() {
  ResolveIndexName(FIndexName, FFieldsIndex);
  ApplyMasterRange();
}

// --- Definitions of the table ---------------------------------------------------

void TVDBTable::InitFieldDefs() {
  if (FTableName.empty()) DatabaseError(HostText("Missing table name"), this);
  TUseFlag use(*this, dbfFieldList);
  TCallCursor cursor(*this, true, false, true, false);
  {
    FClearingTableDef = true;
    struct TReset {
      bool& Flag;
      ~TReset() { Flag = false; }
    } reset{FClearingTableDef};
    FFieldDefs->Clear();
    ClearFieldDefs();
  }
  FAddingTableDef = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FAddingTableDef};
  for (Word number = 1; number <= cursor->FieldCount(); ++number) {
    const core::TVDBFieldDefinition* definition = cursor->GetFieldDefinition(number);
    if (definition == nullptr || definition->Hidden) continue;
    Integer fieldNo = 0;
    Integer size = 0;
    bool required = false;
    String name, defaultValue, minValue, maxValue, description;
    platform::TFieldType dataType = platform::ftUnknown;
    TFieldCharCase charCase = fcNoChange;
    Byte compression = 0;
    ConvertFieldDefinition(*definition, fieldNo, name, dataType, size, required, defaultValue, minValue, maxValue,
                           description, charCase, compression);
    AddFieldDesc(name, dataType, size, required, fieldNo);
    if (dataType != platform::ftUnknown)
      new TVDBFieldDef(FFieldDefs.get(), name, dataType, size, required, defaultValue, minValue, maxValue,
                       description, charCase, compression, fieldNo);
  }
  FFieldDefs->SetUpdated(true);
}

void TVDBTable::UpdateIndexDefs() {
  // Called by IndexDefs when out of date, inside its update bracket: the
  // notification that ends the bracket is the component's own.
  FFillingIndexDefs = true;
  TUseFlag use(*this, dbfIndexList);
  FFieldDefs->Update();
  TCallCursor cursor(*this, true, false, true, false);
  FIndexDefs->Clear();
  const Byte count = cursor->IndexCount();
  for (Byte slot = 0; slot <= count && slot < core::TextIndexPos; ++slot) {
    const core::TVDBIndexDefinition* definition = cursor->GetIndexDefinition(slot);
    if (definition == nullptr) continue;
    platform::TIndexOptions options;
    if (slot == core::PrimaryIndexPos) options.Include(platform::ixPrimary);
    if (definition->KeyDescending) options.Include(platform::ixDescending);
    if (definition->KeyCaseInsensitive) options.Include(platform::ixCaseInsensitive);
    if (definition->KeyUnique) options.Include(platform::ixUnique);
    new TVDBIndexDef(FIndexDefs.get(), AnsiToHost(definition->IndexName), KeyFieldList(*definition, *FFieldDefs, false),
                     options, KeyFieldList(*definition, *FFieldDefs, true),
                     static_cast<TIndexCompression>(std::min<Byte>(definition->KeyCompressionType, icFull)),
                     definition->NoKeyStatistics);
  }
}

void TVDBTable::GetIndexNames(platform::host::TStrings& List) {
  FIndexDefs->Update();
  List.BeginUpdate();
  List.Clear();
  for (int i = 0; i < FIndexDefs->Count(); ++i)
    if (!FIndexDefs->Items(i)->Name().empty()) List.Add(FIndexDefs->Items(i)->Name());
  List.EndUpdate();
}

// --- Information ----------------------------------------------------------------

template <class R>
R TVDBTable::ReadInfo(bool OpenIt, const std::function<R(cursor::TVDBCursor&)>& Read) {
  TUseFlag use(*this, dbfMaintenance);
  TCallCursor cursor(*this, true, false, OpenIt, FReadOnly);
  return Read(*cursor);
}

String TVDBTable::VersionNum() {
  return ReadInfo<String>(false, [](cursor::TVDBCursor& C) { return AnsiToHost(C.VersionNum()); });
}
Word TVDBTable::UserMajorVersion() {
  return ReadInfo<Word>(false, [](cursor::TVDBCursor& C) { return C.UserMajorVersion(); });
}
Word TVDBTable::UserMinorVersion() {
  return ReadInfo<Word>(false, [](cursor::TVDBCursor& C) { return C.UserMinorVersion(); });
}
Integer TVDBTable::LocaleID() {
  return ReadInfo<Integer>(false, [](cursor::TVDBCursor& C) { return C.LocaleID(); });
}
String TVDBTable::Description() {
  return ReadInfo<String>(false, [](cursor::TVDBCursor& C) { return AnsiToHost(C.Description()); });
}
double TVDBTable::LastUpdated() {
  return ReadInfo<double>(false, [](cursor::TVDBCursor& C) { return C.LastUpdated(); });
}
bool TVDBTable::Encrypted() {
  return ReadInfo<bool>(false, [](cursor::TVDBCursor& C) { return C.Encrypted(); });
}
String TVDBTable::Password() {
  return ReadInfo<String>(false, [](cursor::TVDBCursor& C) { return AnsiToHost(C.Password()); });
}
Integer TVDBTable::IndexPageSize() {
  return ReadInfo<Integer>(false, [](cursor::TVDBCursor& C) { return C.IndexPageSize(); });
}
Integer TVDBTable::BlobBlockSize() {
  return ReadInfo<Integer>(false, [](cursor::TVDBCursor& C) { return C.BlobBlockSize(); });
}
Integer TVDBTable::LastAutoIncValue() {
  return ReadInfo<Integer>(false, [](cursor::TVDBCursor& C) { return C.LastAutoIncID(); });
}

String TVDBTable::TextIndexFields() {
  FFieldDefs->Update();
  return ReadInfo<String>(true, [this](cursor::TVDBCursor& C) {
    const core::TVDBIndexDefinition* definition = C.GetIndexDefinition(core::TextIndexPos);
    return definition ? KeyFieldList(*definition, *FFieldDefs, false) : String();
  });
}

const platform::host::TStringList& TVDBTable::TextIndexStopWords() {
  ReadInfo<bool>(true, [this](cursor::TVDBCursor& C) {
    const core::TVDBLocaleStringList& words = C.TextStopWords();
    FTempStopWords->Clear();
    for (int i = 0; i < words.Count(); ++i) FTempStopWords->Add(AnsiToHost(words.Strings(i)));
    return true;
  });
  return *FTempStopWords;
}

String TVDBTable::TextIndexSpaceChars() {
  return ReadInfo<String>(true,
                          [](cursor::TVDBCursor& C) { return AnsiToHost(core::CharSetToStr(C.TextSpaceChars())); });
}

String TVDBTable::TextIndexIncludeChars() {
  return ReadInfo<String>(
      true, [](cursor::TVDBCursor& C) { return AnsiToHost(core::CharSetToStr(C.TextIncludeChars())); });
}

bool TVDBTable::Exists() {
  if (Active()) return true;
  if (FTableName.empty()) return false;
  TUseFlag use(*this, dbfMaintenance);
  core::TVDBDatabaseManager* database = DBHandle();
  return database != nullptr && database->TableExists(HostToAnsi(FTableName), false, false);
}

// --- The open table -------------------------------------------------------------

Integer TVDBTable::PhysicalRecordCount() {
  CheckActive();
  return FHandle ? FHandle->TotalRecordCount() : 0;
}

Int64 TVDBTable::TableSize() {
  CheckActive();
  return FHandle->TableSize();
}

String TVDBTable::FullTableName() {
  CheckActive();
  String folder;
  if (core::TVDBDatabaseManager* database = DBHandle()) folder = platform::PathToHost(database->Directory());
  if (folder.empty() || folder.back() != Delimiter) folder += Delimiter;
  return folder + FTableName;
}

void TVDBTable::LockTable() {
  CheckActive();
  FHandle->LockTable();
}

void TVDBTable::UnlockTable() {
  CheckActive();
  FHandle->UnlockTable();
}

bool TVDBTable::RecordIsLocked() {
  CheckActive();
  UpdateCursorPos();
  return FHandle->RecordIsLocked();
}

bool TVDBTable::TableIsLocked() {
  CheckActive();
  return FHandle->TableIsLocked();
}

bool TVDBTable::LockSemaphore(Integer Value) {
  CheckActive();
  return FHandle->LockSemaphore(Value);
}

bool TVDBTable::UnlockSemaphore(Integer Value) {
  CheckActive();
  return FHandle->UnlockSemaphore(Value);
}

}  // namespace vdb::dataset
