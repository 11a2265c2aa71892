// The maintenance operations of TVDBTable (see vdb_table.h).
//
// Every operation runs in the same frame: the closed check where the
// operation needs it, a use flag (3, or 5 for the index operations), the
// cursor (the component's own one or a temporary one), the callbacks of the
// events that are assigned, the cursor operation. On every exit path the
// callbacks are cleared, a temporary cursor freed and the use flag
// released, in that order (the holders' destructors, innermost first).
#include <algorithm>
#include <array>
#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/dataset/vdb_table.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using platform::DatabaseError;
using platform::HostText;
using platform::HostToAnsi;
using platform::TFieldType;

namespace {

constexpr std::size_t MaxTableFields = 1024;
constexpr std::size_t NameLength = 60;
constexpr std::size_t TextLength = 100;

// The engine type and sub-type of each field type, in the order of
// TFieldType; 0/0 (refused by the engine) for the types it cannot store.
struct TEngineType {
  Byte DataType;
  Byte SubType;
};
constexpr std::array<TEngineType, platform::FieldTypeCount> EngineTypes = {{
    {0, 0},                               // ftUnknown
    {core::dtString, 0},                  // ftString
    {core::dtSmallInt, 0},                // ftSmallint
    {core::dtInteger, 0},                 // ftInteger
    {core::dtWord, 0},                    // ftWord
    {core::dtBoolean, 0},                 // ftBoolean
    {core::dtFloat, 0},                   // ftFloat
    {core::dtFloat, core::sdtMoney},      // ftCurrency
    {core::dtBCD, 0},                     // ftBCD
    {core::dtDate, 0},                    // ftDate
    {core::dtTime, 0},                    // ftTime
    {core::dtTimeStamp, 0},               // ftDateTime
    {core::dtBytes, 0},                   // ftBytes
    {core::dtVarBytes, 0},                // ftVarBytes
    {core::dtInteger, core::sdtAutoInc},  // ftAutoInc
    {core::dtBlob, 0},                    // ftBlob
    {core::dtBlob, core::sdtMemo},        // ftMemo
    {core::dtBlob, core::sdtGraphic},     // ftGraphic
    {core::dtBlob, core::sdtMemo},        // ftFmtMemo
    {core::dtBlob, 0},                    // ftParadoxOle
    {core::dtBlob, 0},                    // ftDBaseOle
    {core::dtBlob, 0},                    // ftTypedBinary
    {17, 0},                              // ftCursor
    {core::dtString, core::sdtFixedChar}, // ftFixedChar
    {core::dtString, 0},                  // ftWideString
    {core::dtLargeInt, 0},                // ftLargeint
    {20, 0},                              // ftADT
    {21, 0},                              // ftArray
    {22, 0},                              // ftReference
    {23, 0},                              // ftDataSet
    {core::dtBlob, 0},                    // ftOraBlob
    {core::dtBlob, 0},                    // ftOraClob
    {core::dtString, core::sdtGUID},      // ftGuid
}};

AnsiString Cut(const String& Text, std::size_t Length) { return HostToAnsi(Text).substr(0, Length); }

// The engine record of a field definition; every other value zero.
core::TVDBFieldDefinition EngineFieldDefinition(const TVDBFieldDef& Def) {
  core::TVDBFieldDefinition result;
  result.FieldNum = static_cast<Word>(Def.FieldNo());
  result.FieldName = Cut(Def.Name(), NameLength);
  result.Description = Cut(Def.Description(), TextLength);
  const TFieldType type = Def.DataType();
  const TEngineType engine = type >= 0 && type < platform::FieldTypeCount ? EngineTypes[type] : TEngineType{0, 0};
  result.DataType = engine.DataType;
  result.SubType = engine.SubType;
  switch (type) {
    case platform::ftString:
    case platform::ftBytes:
    case platform::ftVarBytes:
    case platform::ftFixedChar:
    case platform::ftWideString: result.Length = static_cast<Word>(Def.Size()); break;
    case platform::ftGuid: result.Length = 38; break;
    case platform::ftBCD: result.Decimals = static_cast<Byte>(Def.Size()); break;
    default: break;
  }
  result.Required = Def.Required();
  result.CharCase = static_cast<Byte>(Def.CharCase());
  result.Minimum = Cut(Def.MinValue(), TextLength);
  result.Maximum = Cut(Def.MaxValue(), TextLength);
  result.Default = Cut(Def.DefaultValue(), TextLength);
  result.Compression = Def.Compression();
  return result;
}

Word KeyFieldNumber(const String& Name, TVDBFieldDefs& Defs) {
  if (platform::SameText(Name, u"RecordID")) return core::RecordIDFieldNum;
  if (platform::SameText(Name, u"RecordHash")) return core::RecordHashFieldNum;
  return static_cast<Word>(Defs.Find(Name)->FieldNo());
}

// The engine record of an index definition; every other value zero.
core::TVDBIndexDefinition EngineIndexDefinition(const String& Name, const String& Fields,
                                                platform::TIndexOptions Options, const String& DescFields,
                                                TIndexCompression Compression, bool NoKeyStatistics,
                                                TVDBFieldDefs& Defs) {
  core::TVDBIndexDefinition result;
  result.IndexName = Cut(Name, core::IndexNameCapacity);
  result.KeyDescending = Options.Contains(platform::ixDescending);
  result.KeyCaseInsensitive = Options.Contains(platform::ixCaseInsensitive);
  result.KeyUnique = Options.Contains(platform::ixUnique);
  for (const String& field : platform::SplitFieldNames(Fields)) {
    if (result.KeyFieldCount >= core::MaxIndexKeyFields) break;
    result.KeyFields[result.KeyFieldCount++] = KeyFieldNumber(field, Defs);
  }
  for (const String& field : platform::SplitFieldNames(DescFields)) {
    const Word number = KeyFieldNumber(field, Defs);
    for (std::size_t i = 0; i < result.KeyFieldCount; ++i)
      if (result.KeyFields[i] == number) result.KeyDescendingFields[i] = true;
  }
  result.KeyCompressionType = static_cast<Byte>(Compression);
  result.NoKeyStatistics = NoKeyStatistics;
  return result;
}

core::TVDBCharSet CharSetOf(const String& Text) {
  core::TVDBCharSet set;
  core::StrToCharSet(HostToAnsi(Text), set);
  return set;
}

// A database name as the engine takes it: a folder as the file system's
// bytes, a name in 8-bit form.
AnsiString EngineDatabaseName(const String& Name) {
  return Name.find_first_of(u"/\\") == String::npos ? HostToAnsi(Name) : platform::HostToPath(Name);
}

}  // namespace

// --- The frame --------------------------------------------------------------------

// Clears every callback slot of the cursor when it goes.
class TVDBTable::TCallbacks {
 public:
  explicit TCallbacks(cursor::TVDBCursor& Cursor) : FCursor(Cursor) {}
  ~TCallbacks() {
    FCursor.SetOnSteppedProgress(nullptr);
    FCursor.SetOnLog(nullptr);
    FCursor.SetOnProgress(nullptr);
    FCursor.SetOnDataLost(nullptr);
  }
  TCallbacks(const TCallbacks&) = delete;
  TCallbacks& operator=(const TCallbacks&) = delete;

  // Each installs a slot only for an assigned event and tells whether it
  // did (the send flag of the operation).
  bool Stepped(const TSteppedProgressEvent& Event, void (TVDBDataSetEvents::*Dispatch)(const AnsiString&, Word),
               TVDBTable& Table) {
    if (!Event) return false;
    FCursor.SetOnSteppedProgress([&Table, Dispatch](const AnsiString& Step, Word Percent) {
      (Table.*Dispatch)(Step, Percent);
    });
    return true;
  }
  bool Log(const TRepairLogEvent& Event, void (TVDBDataSetEvents::*Dispatch)(const core::TVDBRepairLine&),
           TVDBTable& Table) {
    if (!Event) return false;
    FCursor.SetOnLog([&Table, Dispatch](const core::TVDBRepairLine& Line) { (Table.*Dispatch)(Line); });
    return true;
  }
  bool Progress(const TProgressEvent& Event, void (TVDBDataSetEvents::*Dispatch)(Word), TVDBTable& Table) {
    if (!Event) return false;
    FCursor.SetOnProgress([&Table, Dispatch](Word Percent) { (Table.*Dispatch)(Percent); });
    return true;
  }
  bool DataLost(TVDBTable& Table) {
    if (!Table.OnDataLost) return false;
    FCursor.SetOnDataLost([&Table](Byte Cause, const AnsiString& Context, bool& Continue, bool& StopAsking) {
      Table.DoDataLost(Cause, Context, Continue, StopAsking);
    });
    return true;
  }

 private:
  cursor::TVDBCursor& FCursor;
};

// --- Verify, repair, optimise -------------------------------------------------------

bool TVDBTable::VerifyTable() {
  CheckInactive();
  TUseFlag use(*this, dbfMaintenance);
  TCallCursor cursor(*this, false, true, false, FReadOnly);
  TCallbacks callbacks(*cursor);
  const bool sendProgress = callbacks.Stepped(OnVerifyProgress, &TVDBDataSetEvents::DoVerifyProgress, *this);
  const bool sendLog = callbacks.Log(OnVerifyLog, &TVDBDataSetEvents::DoVerifyLog, *this);
  return cursor->RepairTable(true, false, sendProgress, sendLog, false, false);
}

bool TVDBTable::RepairTable(bool ForceIndexRebuild) {
  CheckInactive();
  TUseFlag use(*this, dbfMaintenance);
  TCallCursor cursor(*this, false, true, false, FReadOnly);
  TCallbacks callbacks(*cursor);
  const bool sendProgress = callbacks.Stepped(OnRepairProgress, &TVDBDataSetEvents::DoRepairProgress, *this);
  const bool sendLog = callbacks.Log(OnRepairLog, &TVDBDataSetEvents::DoRepairLog, *this);
  return cursor->RepairTable(false, false, sendProgress, sendLog, ForceIndexRebuild, false);
}

void TVDBTable::OptimizeTable(const String& OptimizeIndexName, bool SuppressBackups) {
  CheckInactive();
  TUseFlag use(*this, dbfMaintenance);
  TCallCursor cursor(*this, false, true, false, FReadOnly);
  TCallbacks callbacks(*cursor);
  const bool sendProgress = callbacks.Progress(OnOptimizeProgress, &TVDBDataSetEvents::DoOptimizeProgress, *this);
  cursor->OptimizeTable(HostToAnsi(OptimizeIndexName), SuppressBackups, sendProgress);
}

// --- Create and alter -------------------------------------------------------------

void TVDBTable::GatherFieldDefs() {
  if (FFieldDefs->Count() == 0) {
    for (int i = 0; i < Fields().Count(); ++i) {
      platform::TField* field = Fields()[i];
      if (field->FieldKind() != platform::fkData) continue;
      TVDBFieldDef* def = FFieldDefs->AddFieldDef();
      def->SetFieldNo(field->FieldNo());
      def->SetName(field->FieldName());
      def->SetDataType(field->DataType());
      def->SetSize(field->Size());
      def->SetRequired(field->Required());
    }
  }
  if (FFieldDefs->Count() == 0) {
    platform::TFieldDefs& generic = TDataSet::FieldDefs();
    for (int i = 0; i < generic.Count(); ++i) FFieldDefs->AddFieldDef()->Assign(generic.Items(i));
  }
}

void TVDBTable::MovePrimaryIndexFirst() {
  for (int i = 1; i < FIndexDefs->Count(); ++i) {
    TVDBIndexDef* def = FIndexDefs->Items(i);
    if (!def->Options().Contains(platform::ixPrimary)) continue;
    if (FIndexDefs->Items(0)->Options().Contains(platform::ixPrimary))
      DatabaseError(HostText("Only one primary index allowed per table"), this);
    def->SetIndex(0);
  }
}

void TVDBTable::BuildDefinitions(const String& TextIndexFields, TTableDefinitions& Result) {
  if (static_cast<std::size_t>(FFieldDefs->Count()) > MaxTableFields)
    DatabaseError(HostText("A table can have at most 1024 fields"), this);
  MovePrimaryIndexFirst();
  const int count = FIndexDefs->Count();
  const bool primaryFirst = count > 0 && FIndexDefs->Items(0)->Options().Contains(platform::ixPrimary);
  const int secondary = primaryFirst ? count - 1 : count;
  if (secondary > core::MaxSecondaryIndexCount)
    DatabaseError(HostText("A table can have at most 30 secondary indexes"), this);
  Result.Fields.clear();
  for (int i = 0; i < FFieldDefs->Count(); ++i) Result.Fields.push_back(EngineFieldDefinition(*FFieldDefs->Items(i)));
  Result.Indexes.assign(core::IndexDefinitionSlots, core::TVDBIndexDefinition());
  const std::size_t first = primaryFirst ? 0 : 1;
  for (int i = 0; i < count; ++i) {
    const TVDBIndexDef& def = *FIndexDefs->Items(i);
    Result.Indexes[first + static_cast<std::size_t>(i)] =
        EngineIndexDefinition(def.Name(), def.Fields(), def.Options(), def.DescFields(), def.Compression(),
                              def.NoKeyStatistics(), *FFieldDefs);
  }
  Result.Indexes[core::TextIndexPos] =
      EngineIndexDefinition(u"Sys Text", TextIndexFields, {}, String(), icFull, false, *FFieldDefs);
  Result.SecondaryCount = static_cast<Byte>(secondary);
}

void TVDBTable::CreateTable(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                            bool NewEncrypted, const String& NewPassword, const String& NewDescription,
                            Integer NewIndexPageSize, Integer NewBlobBlockSize, Integer NewLastAutoIncValue,
                            const String& NewTextIndexFields, const platform::host::TStrings* NewTextIndexStopWords,
                            const String& NewTextIndexSpaceChars, const String& NewTextIndexIncludeChars) {
  CheckInactive();
  GatherFieldDefs();
  TUseFlag use(*this, dbfMaintenance);
  TCallCursor cursor(*this, false, true, false, false);
  for (int i = 0; i < FFieldDefs->Count(); ++i) FFieldDefs->Items(i)->SetFieldNo(i + 1);
  TTableDefinitions definitions;
  BuildDefinitions(NewTextIndexFields, definitions);
  platform::TStringList stopWords;
  if (NewTextIndexStopWords)
    for (int i = 0; i < NewTextIndexStopWords->Count(); ++i)
      stopWords.Add(HostToAnsi(NewTextIndexStopWords->Strings(i)));
  cursor->CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, HostToAnsi(NewPassword),
                      HostToAnsi(NewDescription), NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue,
                      NewTextIndexStopWords ? &stopWords : nullptr, CharSetOf(NewTextIndexSpaceChars),
                      CharSetOf(NewTextIndexIncludeChars), false, static_cast<Word>(definitions.Fields.size()),
                      definitions.Fields, definitions.SecondaryCount, definitions.Indexes, false);
}

void TVDBTable::AlterTable(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                           bool NewEncrypted, const String& NewPassword, const String& NewDescription,
                           Integer NewIndexPageSize, Integer NewBlobBlockSize, Integer NewLastAutoIncValue,
                           const String& NewTextIndexFields, const platform::host::TStrings* NewTextIndexStopWords,
                           const String& NewTextIndexSpaceChars, const String& NewTextIndexIncludeChars,
                           bool SuppressBackups) {
  CheckInactive();
  GatherFieldDefs();
  TUseFlag use(*this, dbfMaintenance);
  TCallCursor cursor(*this, false, true, false, FReadOnly);
  // A new field (number 0) is numbered after the highest number present,
  // so that the engine tells old fields from new ones.
  Integer highest = 0;
  for (int i = 0; i < FFieldDefs->Count(); ++i) highest = std::max(highest, FFieldDefs->Items(i)->FieldNo());
  for (int i = 0; i < FFieldDefs->Count(); ++i)
    if (FFieldDefs->Items(i)->FieldNo() == 0) FFieldDefs->Items(i)->SetFieldNo(++highest);
  TTableDefinitions definitions;
  BuildDefinitions(NewTextIndexFields, definitions);
  platform::TStringList stopWords;
  if (NewTextIndexStopWords)
    for (int i = 0; i < NewTextIndexStopWords->Count(); ++i)
      stopWords.Add(HostToAnsi(NewTextIndexStopWords->Strings(i)));
  TCallbacks callbacks(*cursor);
  const bool sendProgress = callbacks.Progress(OnAlterProgress, &TVDBDataSetEvents::DoAlterProgress, *this);
  const bool sendDataLost = callbacks.DataLost(*this);
  cursor->AlterTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, HostToAnsi(NewPassword),
                     HostToAnsi(NewDescription), NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue,
                     NewTextIndexStopWords ? &stopWords : nullptr, CharSetOf(NewTextIndexSpaceChars),
                     CharSetOf(NewTextIndexIncludeChars), SuppressBackups, sendProgress, sendDataLost,
                     static_cast<Word>(definitions.Fields.size()), definitions.Fields, definitions.SecondaryCount,
                     definitions.Indexes);
}

// --- Empty, delete, rename, copy ----------------------------------------------------

void TVDBTable::EmptyTable() {
  TUseFlag use(*this, dbfMaintenance);
  if (Active()) CheckBrowseMode();
  TCallCursor cursor(*this, true, true, true, FReadOnly);
  cursor->EmptyTable();
  if (!cursor.Temporary()) {
    ClearBuffers();
    DataEvent(platform::deDataSetChange);
  }
}

void TVDBTable::DeleteTable() {
  CheckInactive();
  TUseFlag use(*this, dbfMaintenance);
  TCallCursor cursor(*this, false, true, false, FReadOnly);
  cursor->DeleteTable();
}

void TVDBTable::RenameTable(const String& NewTableName) {
  CheckInactive();
  TUseFlag use(*this, dbfMaintenance);
  TCallCursor cursor(*this, false, true, false, FReadOnly);
  cursor->RenameTable(HostToAnsi(NewTableName));
  FTableName = NewTableName;
}

void TVDBTable::CopyTable(const String& NewDatabaseName, const String& NewTableName, bool CopyData) {
  TUseFlag use(*this, dbfMaintenance);
  TCallCursor cursor(*this, true, false, true, FReadOnly);
  TCallbacks callbacks(*cursor);
  const bool sendProgress = callbacks.Progress(OnCopyProgress, &TVDBDataSetEvents::DoCopyProgress, *this);
  cursor->CopyTable(EngineDatabaseName(NewDatabaseName), HostToAnsi(NewTableName), true, sendProgress, CopyData);
}

// --- Indexes ----------------------------------------------------------------------

void TVDBTable::AddIndex(const String& Name, const String& Fields, platform::TIndexOptions Options,
                         const String& DescFields, TIndexCompression Compression, bool NoKeyStatistics) {
  FFieldDefs->Update();
  const String descending = Options.Contains(platform::ixDescending) && DescFields.empty() ? Fields : DescFields;
  core::TVDBIndexDefinition definition =
      EngineIndexDefinition(Name, Fields, Options, descending, Compression, NoKeyStatistics, *FFieldDefs);
  {
    TUseFlag use(*this, dbfIndexList);
    if (Active()) CheckBrowseMode();
    TCallCursor cursor(*this, true, true, true, FReadOnly);
    TCallbacks callbacks(*cursor);
    const bool sendProgress = callbacks.Progress(OnIndexProgress, &TVDBDataSetEvents::DoIndexProgress, *this);
    const bool sendDataLost = callbacks.DataLost(*this);
    if (Options.Contains(platform::ixPrimary))
      cursor->AddPrimaryIndex(definition, false, sendProgress, sendDataLost);
    else
      cursor->AddSecondaryIndex(definition, false, sendProgress, sendDataLost);
  }
  FIndexDefs->SetUpdated(false);
}

void TVDBTable::DeleteIndex(const String& Name) {
  bool own = false;
  {
    TUseFlag use(*this, dbfIndexList);
    if (Active()) CheckBrowseMode();
    TCallCursor cursor(*this, true, true, true, FReadOnly);
    own = !cursor.Temporary();
    cursor->DeleteIndex(HostToAnsi(Name));
  }
  FIndexDefs->SetUpdated(false);
  if (own && platform::SameText(FIndexName, Name)) SetIndexName(String());
}

void TVDBTable::DeleteAllIndexes() {
  bool own = false;
  {
    TUseFlag use(*this, dbfIndexList);
    if (Active()) CheckBrowseMode();
    TCallCursor cursor(*this, true, true, true, FReadOnly);
    own = !cursor.Temporary();
    cursor->DeleteAllIndexes();
  }
  FIndexDefs->SetUpdated(false);
  if (own) SetIndexName(String());
}

}  // namespace vdb::dataset
