// The table component: the database-bound dataset over one named table of
// its database.
//
// TableName names the table within the database of DatabaseName; the open
// component works through a cursor on it ordered by the index of IndexName
// (or of the field list IndexFieldNames). FieldDefs and IndexDefs describe
// the table: read from it when they are used out of date, and what
// CreateTable and AlterTable build the table from. The information
// properties (VersionNum, LastAutoIncValue and the rest) read through the
// open cursor, or, on a closed component, through a cursor that is made
// for the one call and reads the closed table's data-file header; the
// table-lock and semaphore members need the open component.
//
// The maintenance operations (vdb_table_maintenance.cpp) each run one
// cursor operation on the table: verify, repair and optimise, create,
// alter, empty, delete, rename and copy, add and delete indexes. Each holds
// the database open through a use flag for its duration and works through
// the component's own cursor or a temporary one; on every exit path the
// cursor's callbacks are cleared, a temporary cursor freed and the use flag
// released, in that order.
//
// Keys, ranges and the master link (vdb_table_keys.cpp) work on the
// fields of the current index. A key search positions on the record whose
// leading index fields hold the lookup key; a range shows only the records
// whose key lies between a start and an end key; a master link (a data
// source and a list of its dataset's fields, MasterSource and
// MasterFields) keeps the table on the range whose leading index fields
// equal those fields of the master's current record, and gives a new
// record the master's values in them. The key buffers and the ranges sent
// to the cursor belong to the dataset (vdb_dataset_keys.cpp).
//
// Use flags of the component (see vdb_db_dataset.h): 3 a single call that
// needs the table (information, maintenance), 4 reading the field
// definitions, 5 reading or changing the indexes.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/vdb_engine_version.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_db_dataset.h"
#include "engine/dataset/vdb_field_defs.h"
#include "engine/dataset/vdb_index_defs.h"
#include "platform/data_source.h"
#include "platform/master_data_link.h"
#include "platform/string_list.h"

namespace vdb::dataset {

using core::Int64;

inline constexpr Byte dbfFieldList = 4;
inline constexpr Byte dbfIndexList = 5;

class TVDBTable : public TVDBDBDataSet {
 public:
  explicit TVDBTable(platform::TComponent* AOwner);
  ~TVDBTable() override;

  // --- Properties ------------------------------------------------------------

  // Always the engine's version; a stored form's other value is ignored.
  String EngineVersion() const { return platform::HostText(core::EngineVersionText); }
  void SetEngineVersion(const String&) {}

  // Whether the definitions are part of the component's stored state; a
  // change of a definition from outside sets it.
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }

  // The table's definitions (hiding the dataset's own field definitions,
  // which TDataSet::FieldDefs still gives). Assignment copies the items.
  TVDBFieldDefs& FieldDefs() { return *FFieldDefs; }
  void SetFieldDefs(const TVDBFieldDefs& Value);
  TVDBIndexDefs& IndexDefs() { return *FIndexDefs; }
  void SetIndexDefs(const TVDBIndexDefs& Value);

  // Changed only while closed ("Cannot perform this operation on an open
  // dataset").
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  // After an open: whether the cursor could only read the table.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);

  const String& TableName() const { return FTableName; }
  // While loading stored as given. Otherwise "\" and "/" both delimit: a
  // name with a folder part gives DatabaseName that folder with its
  // trailing "/" and TableName the rest; a plain name is stored as it is.
  // A changed name needs the component closed; the definitions are then
  // out of date.
  void SetTableName(const String& Value);

  // The index by name, or by the ";"-separated list of its fields; each
  // reads empty while the other one is in use. On an open component (in
  // browse mode) the cursor switches to the index at once: an unknown name
  // raises the cursor's error, a list that no index covers "No index for
  // fields '%s'".
  String IndexName() const { return FFieldsIndex ? String() : FIndexName; }
  void SetIndexName(const String& Value) { SetIndex(Value, false); }
  String IndexFieldNames() const { return FFieldsIndex ? FIndexName : String(); }
  void SetIndexFieldNames(const String& Value) { SetIndex(Value, !Value.empty()); }

  // The names of the table's indexes, in order, without an unnamed one.
  void GetIndexNames(platform::host::TStrings& List);

  // --- Information (open or closed) ------------------------------------------

  String VersionNum();
  Word UserMajorVersion();
  Word UserMinorVersion();
  Integer LocaleID();
  String Description();
  double LastUpdated();
  bool Encrypted();
  String Password();
  Integer IndexPageSize();
  Integer BlobBlockSize();
  Integer LastAutoIncValue();
  // The full-text index: its fields (";"-separated), stop words (the
  // component's own list) and character sets (their members in ascending
  // order, codes 1 to 255).
  String TextIndexFields();
  const platform::host::TStringList& TextIndexStopWords();
  String TextIndexSpaceChars();
  String TextIndexIncludeChars();

  // The component is open, or the table exists (open in the database, or
  // its data file present). False for an empty TableName.
  bool Exists();

  // --- The open table ("Cannot perform this operation on a closed
  // dataset" otherwise) ------------------------------------------------------

  Integer PhysicalRecordCount();
  // The data, index and BLOB files' sizes together.
  Int64 TableSize();
  // The database folder, ending in "/", then TableName.
  String FullTableName();
  void LockTable();
  void UnlockTable();
  // Whether the current record is locked by any session.
  bool RecordIsLocked();
  bool TableIsLocked();
  // Semaphores 1 to 1024 of the table, shared by every process: true when
  // this session now holds (or has released) it; a semaphore held
  // elsewhere is retried by the session's lock retries, then false.
  bool LockSemaphore(Integer Value);
  bool UnlockSemaphore(Integer Value);

  // --- Keys and ranges (vdb_table_keys.cpp) ----------------------------------

  // Enter dsSetKey on the lookup key (SetKey, EditKey), the range start or
  // the range end: the Set forms start from a blank key, the Edit forms
  // from the key as it was. Post keeps the key entered, Cancel gives it up.
  void SetKey();
  void EditKey();
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();

  // The record whose leading KeyFieldCount index fields (0: all) equal the
  // lookup key. BeforeScroll always; when none is found (or the record
  // went before it could be read) false, with nothing read again and no
  // AfterScroll; else the rows around it and AfterScroll.
  bool GotoKey();
  // The first record whose key is not below the lookup key (the last one
  // when every key is below it), the rows read around it and AfterScroll;
  // no BeforeScroll.
  void GotoNearest();
  // The lookup key from the values of the leading index fields ("No fields
  // defined for the current index" when the index has none), then GotoKey
  // or GotoNearest.
  bool FindKey(const std::vector<platform::TVariant>& KeyValues);
  void FindNearest(const std::vector<platform::TVariant>& KeyValues);

  // The range start and end from the values of the leading index fields
  // (no values: that end open), then ApplyRange.
  void SetRange(const std::vector<platform::TVariant>& StartValues,
                const std::vector<platform::TVariant>& EndValues);
  // The range start and end to the cursor: when they differ from the range
  // in effect, the table moves to its first record; else nothing changes,
  // not even the position.
  void ApplyRange();
  // The range removed and the rows read again around the current record;
  // without a range nothing is read.
  void CancelRange();
  // The cursor has a range in effect (false when closed).
  bool Ranged() const { return FHandle != nullptr && FHandle->RangeInEffect(); }

  // Positions on the record that Table shows: Table must be of the same
  // database and table (names compared without regard to case, a table
  // name without the data file extension taking it), else "Source and
  // destination tables are incompatible"; both must be open (in browse
  // mode). BeforeScroll and AfterScroll around the move.
  void GotoCurrent(TVDBTable& Table);

  // --- The master link (vdb_table_keys.cpp) ----------------------------------

  platform::TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  // "Circular data links are not allowed" for a source whose dataset is
  // this table or follows it through its own master sources.
  void SetMasterSource(platform::TDataSource* Value);
  const String& MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(const String& Value) { FMasterLink->SetFieldNames(Value); }
  platform::TDataSource* DataSource() const override { return MasterSource(); }
  // Both lists emptied; with a master dataset and MasterFields, the
  // master's fields of MasterFields and this table's fields of the index
  // in use (that of IndexName, else of IndexFieldNames, else the primary
  // one).
  void GetDetailLinkFields(std::vector<platform::TField*>& MasterFields,
                           std::vector<platform::TField*>& DetailFields);

  // --- Maintenance (vdb_table_maintenance.cpp) -------------------------------

  // On the closed component, through a temporary exclusive cursor. True
  // when the table was found sound (a repair that fixed something gives
  // false).
  bool VerifyTable();
  bool RepairTable(bool ForceIndexRebuild);
  void OptimizeTable(const String& OptimizeIndexName, bool SuppressBackups);
  // From FieldDefs and IndexDefs (see the .cpp for the numbering and the
  // order of the indexes); more than 30 secondary indexes or 1024 fields
  // are refused before anything is written.
  void CreateTable(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion, bool NewEncrypted,
                   const String& NewPassword, const String& NewDescription, Integer NewIndexPageSize,
                   Integer NewBlobBlockSize, Integer NewLastAutoIncValue, const String& NewTextIndexFields,
                   const platform::host::TStrings* NewTextIndexStopWords, const String& NewTextIndexSpaceChars,
                   const String& NewTextIndexIncludeChars);
  void AlterTable(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion, bool NewEncrypted,
                  const String& NewPassword, const String& NewDescription, Integer NewIndexPageSize,
                  Integer NewBlobBlockSize, Integer NewLastAutoIncValue, const String& NewTextIndexFields,
                  const platform::host::TStrings* NewTextIndexStopWords, const String& NewTextIndexSpaceChars,
                  const String& NewTextIndexIncludeChars, bool SuppressBackups);
  // Open (exclusive, in browse mode) or closed.
  void EmptyTable();
  void DeleteTable();
  // TableName names the new table afterwards.
  void RenameTable(const String& NewTableName);
  void CopyTable(const String& NewDatabaseName, const String& NewTableName, bool CopyData);
  // Open (exclusive, in browse mode) or closed; IndexDefs are out of date
  // afterwards.
  void AddIndex(const String& Name, const String& Fields, platform::TIndexOptions Options,
                const String& DescFields = String(), TIndexCompression Compression = icNone,
                bool NoKeyStatistics = false);
  void DeleteIndex(const String& Name);
  void DeleteAllIndexes();

 protected:
  cursor::TVDBCursor* CreateHandle() override;
  void OpenIndex() override;
  bool GetCanModify() override { return TVDBDBDataSet::GetCanModify() && !FReadOnly; }
  // Both definition lists from the own cursor, or a temporary opened,
  // shared one.
  void InitFieldDefs() override;
  void UpdateIndexDefs() override;
  // A property change puts both definition lists out of date.
  void DataEvent(platform::TDataEvent Event, std::intptr_t Info = 0) override;
  // With an active master link the master's values go into the leading
  // index fields before the dataset's own new-record handling.
  void DoOnNewRecord() override;
  // The filter state with the master link: its fields and source kept and
  // cleared (fields first), and restored in the same order.
  void SaveFilterState() override;
  void RestoreFilterState() override;

 private:
  // A use flag held for the length of one call: released on every exit
  // path unless it was held already.
  class TUseFlag {
   public:
    TUseFlag(TVDBTable& Table, Byte Flag) : FTable(Table), FFlag(Flag), FHeld(Table.SetDBFlag(Flag, true)) {}
    ~TUseFlag() {
      if (FHeld) return;
      try {
        FTable.SetDBFlag(FFlag, false);
      } catch (...) {
        // The call's own result or error is what the caller hears of.
      }
    }
    TUseFlag(const TUseFlag&) = delete;
    TUseFlag& operator=(const TUseFlag&) = delete;

   private:
    TVDBTable& FTable;
    Byte FFlag;
    bool FHeld;
  };
  // Holds the cursor of one call: the component's own one (with UseOwn,
  // when it has one), or a temporary one freed with the holder.
  class TCallCursor {
   public:
    TCallCursor(TVDBTable& Table, bool UseOwn, bool AsExclusive, bool OpenIt, bool AsReadOnly) {
      if (UseOwn && Table.OwnCursor()) {
        FCursor = Table.OwnCursor();
        return;
      }
      FTemporary = Table.NewCursor(AsExclusive, OpenIt, AsReadOnly);
      FCursor = FTemporary.get();
    }
    cursor::TVDBCursor& operator*() const { return *FCursor; }
    cursor::TVDBCursor* operator->() const { return FCursor; }
    bool Temporary() const { return FTemporary != nullptr; }

   private:
    std::unique_ptr<cursor::TVDBCursor> FTemporary;
    cursor::TVDBCursor* FCursor = nullptr;
  };
  // Clears the cursor's callbacks when it goes (vdb_table_maintenance.cpp).
  class TCallbacks;
  // The engine definitions CreateTable and AlterTable pass on.
  struct TTableDefinitions {
    std::vector<core::TVDBFieldDefinition> Fields;
    std::vector<core::TVDBIndexDefinition> Indexes;  // the 32 slots
    Byte SecondaryCount = 0;
  };

  void SetIndex(const String& Value, bool FieldsIndex);
  // The master link's callbacks: the range of the master's values applied
  // (the table moves to its first record when the range changed); the
  // range cancelled.
  void MasterChanged();
  void MasterDisabled();
  // The master's range to the cursor, without moving, when the link is
  // active with fields (at the open and after an index switch).
  void ApplyMasterRange();
  // The index name that Text selects: a field list resolved through
  // IndexDefs.
  String ResolveIndexName(const String& Text, bool FieldsIndex);
  // A cursor on the table for a call while closed (opened with OpenIt).
  std::unique_ptr<cursor::TVDBCursor> NewCursor(bool AsExclusive, bool OpenIt, bool AsReadOnly);
  // The cursor the open component works through (also while it opens).
  cursor::TVDBCursor* OwnCursor() const { return FHandle ? FHandle : FOpeningCursor; }
  // Reads a value through the own cursor or a temporary shared one,
  // opened with OpenIt, holding use flag 3.
  template <class R>
  R ReadInfo(bool OpenIt, const std::function<R(cursor::TVDBCursor&)>& Read);
  // The definition notifications: a change from outside sets StoreDefs.
  void DefinitionsChanged(bool IndexList);
  // FieldDefs, when empty, from the persistent data fields, else from the
  // dataset's own field definitions.
  void GatherFieldDefs();
  // "Only one primary index allowed per table" for a second primary
  // definition; a primary definition after the first place moves there.
  void MovePrimaryIndexFirst();
  // The engine definitions of FieldDefs and IndexDefs, the primary index
  // first, the full-text index of TextIndexFields in the last slot; the
  // limits of fields and secondary indexes refused first.
  void BuildDefinitions(const String& TextIndexFields, TTableDefinitions& Result);

  bool FStoreDefs = false;
  bool FAddingTableDef = false;
  bool FClearingTableDef = false;
  // Set while the component fills IndexDefs itself: its notification is
  // not a change from outside.
  bool FFillingIndexDefs = false;
  std::unique_ptr<TVDBFieldDefs> FFieldDefs;
  std::unique_ptr<TVDBIndexDefs> FIndexDefs;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FFieldsIndex = false;
  String FTableName;
  String FIndexName;
  std::unique_ptr<platform::host::TStringList> FTempStopWords;
  std::unique_ptr<platform::TMasterDataLink> FMasterLink;
  platform::TDataSource* FSaveMasterSource = nullptr;
  String FSaveMasterFields;
  cursor::TVDBCursor* FOpeningCursor = nullptr;
};

}  // namespace vdb::dataset
