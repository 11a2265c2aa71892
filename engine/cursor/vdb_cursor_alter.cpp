// Altering a table: giving a closed table new field definitions, index
// definitions and properties with the least work the change needs.
//
// Three paths, chosen by comparing the old definitions with the new ones:
// - definitions only (names, descriptions, user versions): the definitions
//   and the data header are written over the old ones in place;
// - index rebuild (secondary indexes added, dropped or changed, the text
//   index or its parameters changed): only the changed index trees are
//   rebuilt from the records, in the table's own files;
// - full restructure (anything that changes what a record stores): every
//   record is copied into a new table of the new structure, its values
//   converted, its keys collected for the new table's trees, which are
//   written whole after the last record (key by key as the records come
//   when the keys do not fit the engine's IndexBuildMemory), and the new
//   table is swapped in through the marker-file swap
//   of vdb_table_swap.h, so that no failure or kill leaves the table only as
//   backup files.
//
// What the records' values cannot carry over (a value that does not
// convert, a field dropped, a value rule or a unique key the new structure
// refuses) is reported through the data-lost event; a handler that stops
// the run leaves the table's files as they were. Any other failure (a read
// or write error, the operating system, a damaged file) ends the run and
// raises, the table untouched.
//
// The index rebuild is all or nothing, also for a process killed while it
// runs: the index file is copied beside the table under a restore point
// (vdb_table_restore_point.h) before anything changes, and put back on a
// stop, a failure, or by the next open after a kill. The records it must
// purge (keys a new unique index cannot take) are only noted while the
// records are read and purged at the end, once the data and BLOB files are
// copied under the same restore point. When the rebuilt table is written
// and flushed, the index copy becomes the table's index backup; a failure
// of that last move raises the backup file's error with the alteration in
// place. The cursor is closed before and after the call; the alteration
// opens it and closes it again on every exit path, and refuses with 11013,
// before anything changes, a table whose files turn out read-only.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_field_copy.h"
#include "engine/cursor/vdb_maintenance_scopes.h"
#include "engine/cursor/vdb_sorted_keys.h"
#include "engine/cursor/vdb_table_restore_point.h"
#include "engine/core/vdb_table_swap.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Index page sizes and BLOB block sizes are multiples of this.
constexpr Integer SizeStep = 8;
// Causes of the data-lost event. Cause 0 (any other error) is never given:
// an error the record's values did not cause ends the run.
constexpr Byte LostKeyViolation = 1;
constexpr Byte LostValueRule = 2;
constexpr Byte LostField = 3;
constexpr Byte LostConversion = 4;
// Engine errors of a record's append.
constexpr Word DuplicateKey = 9729;
constexpr Word BelowMinimum = 9730;
constexpr Word ValueRequired = 9732;

void Step(const char* Name) {
  if (TVDBCursor::AlterStepHook) TVDBCursor::AlterStepHook(Name);
}

// The two flags of the data-lost event, alive for the whole run.
class TDataLost {
 public:
  explicit TDataLost(TVDBCursor& Cursor) : FCursor(Cursor) {}
  // False once the handler stopped the run.
  bool Report(Byte Cause, const AnsiString& ContextInfo) {
    if (FContinue && !FStopAsking) FCursor.DoDataLost(Cause, ContextInfo, FContinue, FStopAsking);
    return FContinue;
  }
  bool Continue() const { return FContinue; }

 private:
  TVDBCursor& FCursor;
  bool FContinue = true;
  bool FStopAsking = false;
};

// A password the session did not know, added for the run and removed again
// on every exit.
class TRunPassword {
 public:
  TRunPassword(TVDBSessionManager& Session, const AnsiString& Password, bool Needed) : FSession(Session) {
    if (!Needed || Password.empty() || Session.CheckForPassword(Password)) return;
    Session.AddPassword(Password);
    FPassword = Password;
    FAdded = true;
  }
  ~TRunPassword() {
    if (!FAdded) return;
    try {
      FSession.DeletePassword(FPassword);
    } catch (...) {
    }
    std::fill(FPassword.begin(), FPassword.end(), '\0');
  }
  TRunPassword(const TRunPassword&) = delete;
  TRunPassword& operator=(const TRunPassword&) = delete;

 private:
  TVDBSessionManager& FSession;
  AnsiString FPassword;
  bool FAdded = false;
};

// The cursor's progress and data-lost handlers, which closing the cursor
// drops, set again when the run ends.
class TKeepHandlers {
 public:
  explicit TKeepHandlers(TVDBCursor& Cursor)
      : FCursor(Cursor), FProgress(Cursor.OnProgress()), FDataLost(Cursor.OnDataLost()) {}
  ~TKeepHandlers() {
    FCursor.SetOnProgress(std::move(FProgress));
    FCursor.SetOnDataLost(std::move(FDataLost));
  }
  TKeepHandlers(const TKeepHandlers&) = delete;
  TKeepHandlers& operator=(const TKeepHandlers&) = delete;

 private:
  TVDBCursor& FCursor;
  TVDBProgressEvent FProgress;
  TVDBDataLostEvent FDataLost;
};

// The new structure and properties of one alteration, completed.
struct TAlteration {
  Integer LocaleID;
  Word UserMajorVersion;
  Word UserMinorVersion;
  bool Encrypted;
  AnsiString Password;
  AnsiString Description;
  Integer IndexPageSize;
  Integer BlobBlockSize;
  Integer LastAutoIncID;
  TVDBLocaleStringList StopWords;
  TVDBCharSet SpaceChars;
  TVDBCharSet IncludeChars;
  bool SuppressBackups;
  Word FieldCount;
  std::span<TVDBFieldDefinition> Fields;
  Byte IndexCount;
  std::span<TVDBIndexDefinition> Indexes;
};

bool IsAutoIncField(const TVDBFieldDefinition& Field) {
  return Field.DataType == dtInteger && Field.SubType == sdtAutoInc;
}

// The new definition with the old field's number, or nil.
const TVDBFieldDefinition* FindNewField(const TAlteration& New, Word FieldNum) {
  for (Word i = 0; i < New.FieldCount; ++i)
    if (New.Fields[i].FieldNum == FieldNum) return &New.Fields[i];
  return nullptr;
}

// The name of the first unique index of Cursor that holds the key of
// RecordBuffer already (the index an append refuses it for), "" for none.
AnsiString ViolatedIndexName(TVDBCursor& Cursor, const Byte* RecordBuffer) {
  TSlotRestore restore(Cursor);
  std::array<Byte, MaxKeyBufferSize> key{};
  const Byte last = std::min(Cursor.IndexCount(), MaxSecondaryIndexCount);
  for (Byte slot = 0; slot <= last; ++slot) {
    if (!Cursor.IndexIsUnique(slot)) continue;
    SelectSlot(Cursor, slot);
    key.fill(0);
    Cursor.GetKeyValues(RecordBuffer, key.data());
    // The keys of a copy built in bulk are in its collection, not yet in
    // its trees.
    const bool taken = Cursor.FKeyCollector != nullptr ? Cursor.FKeyCollector->KeyTaken(slot, key.data())
                                                       : Cursor.KeyExists(key.data());
    if (taken) return slot == PrimaryIndexPos ? AnsiString(PrimaryIndexErrorName) : Cursor.IndexName();
  }
  return "";
}

// The name of the first field of RecordBuffer that breaks its field's
// value rules (required, minimum, maximum), "" for none.
AnsiString InvalidFieldName(TVDBCursor& Cursor, const Byte* RecordBuffer) {
  const Word count = Cursor.PhysicalFieldCount();
  std::vector<Byte> value;
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition& field = *Cursor.GetPhysicalFieldDefinitionByPos(position);
    if (!field.Required && field.Minimum.empty() && field.Maximum.empty()) continue;
    value.assign(std::max<std::size_t>(field.DataSize, 16) + 1, 0);
    bool blank = true;
    if (field.DataType == dtBlob)
      blank = RecordBuffer[field.Offset] == 0;
    else
      TVDBCursor::ReadFieldValue(field, RecordBuffer, value.data(), blank);
    if (field.Required && blank) return field.FieldName;
    if (blank && field.DataType != dtString) continue;
    if ((!field.Minimum.empty() && !Cursor.CheckFieldValueLimit(field, RecordBuffer, field.Minimum, true)) ||
        (!field.Maximum.empty() && !Cursor.CheckFieldValueLimit(field, RecordBuffer, field.Maximum, false)))
      return field.FieldName;
  }
  return "";
}

// --- The full restructure ---------------------------------------------------------------

// The fields of the old table, each with its new definition (nil: dropped).
std::vector<TFieldMove> FieldMoves(TVDBCursor& Source, const TAlteration& New) {
  std::vector<TFieldMove> moves;
  const Word count = Source.PhysicalFieldCount();
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition* old = Source.TableManager()->GetFieldDefinitionByPos(position);
    if (old == nullptr || old->Hidden) continue;
    moves.push_back({position, old, FindNewField(New, old->FieldNum)});
  }
  return moves;
}

// Copies the records of Source (open, physical order) into Copy (open on
// the new table, altering its structure). False when the handler stopped.
class TRecordCopy {
 public:
  TRecordCopy(TVDBCursor& Source, TVDBCursor& Copy, const TAlteration& New, TDataLost& Lost)
      : FSource(Source), FCopy(Copy), FLost(Lost), FMoves(FieldMoves(Source, New)), FCopier(Source, Copy, FMoves) {}

  bool Run(TCopyProgress& Progress) {
    const Integer used = FSource.PhysicalRecordsUsed();
    std::vector<Byte> record(FSource.RecordSize(), 0);
    std::vector<Byte> target(FCopy.RecordSize(), 0);
    // Each read from the file takes the following records too.
    struct TReadAhead {
      TVDBCursor& Cursor;
      Integer Former;
      ~TReadAhead() { Cursor.SetReadAheadRecords(Former); }
    } readAhead{FSource, FSource.ReadAheadRecords()};
    FSource.SetReadAheadRecords(
        std::max(FSource.ReadAheadRecords(), FSource.TableManager()->DataFile()->ReadAheadBuffers()));
    for (Integer number = 1; number <= used; ++number) {
      Step("record");
      if (!FSource.ReadRecordToBuffer(number, true, DirectionForward, record.data(), false))
        FSource.RaiseTableError(RecordBuffersCorrupt);
      if (FSource.IsLiveRecord(record.data())) {
        struct TFreeBlobs {
          TVDBCursor& Source;
          TVDBCursor& Copy;
          ~TFreeBlobs() {
            try {
              Source.FreeAllBlobs(false);
              Copy.FreeAllBlobs(false);
            } catch (...) {
            }
          }
        } freeBlobs{FSource, FCopy};
        FCopy.InitRecord(target.data());
        if (!MoveFields(record.data(), target.data())) return false;
        TVDBCursor::PutRecordID(TVDBCursor::GetRecordID(record.data()), target.data());
        if (!Append(target.data())) return false;
      }
      Progress.Visited(number);
    }
    return true;
  }

 private:
  bool MoveFields(Byte* Record, Byte* Target) {
    for (const TFieldMove& move : FMoves) {
      if (move.New == nullptr) {
        if (!FLost.Report(LostField, move.Old->FieldName)) return false;
        continue;
      }
      bool blank = true;
      TVDBCursor::ReadFieldValue(*move.Old, Record, nullptr, blank);
      if (blank) continue;
      if (!FCopier.CopyValue(move, Record, Target) && !FLost.Report(LostConversion, move.New->FieldName))
        return false;
    }
    return true;
  }

  // The append of one record; a record the new table refuses is a loss.
  bool Append(Byte* Target) {
    try {
      FCopy.AppendRecord(Target, false, true, false, false, false);
      return true;
    } catch (const std::exception& E) {
      const Word code = TVDBEngineManager::ConvertExceptionToCode(E);
      // Only what the record's values caused is a loss the handler may let
      // pass: any other failure (a read, a write, the operating system, a
      // damaged file, memory) ends the run and the table stays as it was.
      if (code != DuplicateKey && (code < BelowMinimum || code > ValueRequired)) throw;
      try {
        FCopy.FreeAllBlobs(true);
      } catch (...) {
      }
      if (code == DuplicateKey) return FLost.Report(LostKeyViolation, ViolatedIndexName(FCopy, Target));
      return FLost.Report(LostValueRule, InvalidFieldName(FCopy, Target));
    }
  }

  TVDBCursor& FSource;
  TVDBCursor& FCopy;
  TDataLost& FLost;
  std::vector<TFieldMove> FMoves;
  TFieldCopier FCopier;
};

// --- The index rebuild ------------------------------------------------------------------

// The keys of every record in use go into the changed slots of Cursor;
// records a changed unique slot refuses are reported and noted. False when
// the handler stopped.
bool BuildChangedKeys(TVDBCursor& Cursor, const std::array<bool, IndexDefinitionSlots>& Changed,
                      TDataLost& Lost, std::vector<Integer>& Noted) {
  TSlotRestore restore(Cursor);
  const Integer used = Cursor.PhysicalRecordsUsed();
  TCopyProgress progress(Cursor, used);
  const Byte last = std::min(Cursor.IndexCount(), MaxSecondaryIndexCount);
  std::vector<Byte> slots;
  for (Byte slot = 0; slot <= last; ++slot)
    if (Changed[slot]) slots.push_back(slot);
  std::vector<Byte> record(Cursor.PhysicalRecordSize(), 0);
  std::array<Byte, MaxKeyBufferSize> key{};
  for (Integer number = 1; number <= used; ++number) {
    Step("build");
    {
      Cursor.InternalSetIndexPos(NoIndexPos);
      TRecordHold hold(Cursor, number);
      std::memcpy(record.data(), hold.Get()->Buffer(), record.size());
    }
    if (Cursor.IsLiveRecord(record.data())) {
      AnsiString violated;
      for (const Byte slot : slots) {
        if (!Cursor.IndexIsUnique(slot)) continue;
        SelectSlot(Cursor, slot);
        key.fill(0);
        Cursor.GetKeyValues(record.data(), key.data());
        if (!Cursor.KeyExists(key.data())) continue;
        violated = slot == PrimaryIndexPos ? AnsiString(PrimaryIndexErrorName) : Cursor.IndexName();
        break;
      }
      if (!violated.empty()) {
        if (!Lost.Report(LostKeyViolation, violated)) return false;
        Noted.push_back(number);
      } else {
        for (const Byte slot : slots) {
          SelectSlot(Cursor, slot);
          key.fill(0);
          Cursor.GetKeyValues(record.data(), key.data());
          Cursor.AddKey(key.data(), number);
        }
        if (Changed[TextIndexPos]) Cursor.AddAllRecordTextWords(record.data(), number);
      }
    }
    progress.Visited(number);
  }
  progress.Finish();
  return true;
}

// Releases the tree of Slot onto the free-page chain.
void FreeSlotPages(TVDBCursor& Cursor, Byte Slot) {
  TSlotRestore restore(Cursor);
  SelectSlot(Cursor, Slot);
  if (Cursor.GetRootPageNumber() != 0) Cursor.FreeIndexPages(Cursor.GetRootPageNumber());
}

// The last auto-increment value an alteration in place keeps: the one
// asked for, but never below the values the records hold already.
Integer KeptLastAutoIncID(TVDBCursor& Cursor, Integer Requested) {
  if (Requested >= Cursor.LastAutoIncID()) return Requested;
  std::vector<const TVDBFieldDefinition*> counters;
  for (Word position = 1; position <= Cursor.PhysicalFieldCount(); ++position) {
    const TVDBFieldDefinition* field = Cursor.TableManager()->GetFieldDefinitionByPos(position);
    if (field != nullptr && IsAutoIncField(*field)) counters.push_back(field);
  }
  if (counters.empty()) return Requested;
  Integer highest = Requested;
  std::vector<Byte> record(Cursor.PhysicalRecordSize(), 0);
  const Integer used = Cursor.PhysicalRecordsUsed();
  for (Integer number = 1; number <= used; ++number) {
    if (!Cursor.ReadRecordToBuffer(number, true, DirectionForward, record.data(), false))
      Cursor.RaiseTableError(RecordBuffersCorrupt);
    if (!Cursor.IsLiveRecord(record.data())) continue;
    for (const TVDBFieldDefinition* field : counters) {
      Integer value = 0;
      bool blank = true;
      TVDBCursor::ReadFieldValue(*field, record.data(), &value, blank);
      if (!blank) highest = std::max(highest, value);
    }
  }
  return highest;
}

// The new definitions written over the old ones in place (the layout of
// the records is the same), the data header with the new properties, and
// a flush.
void WriteDefinitions(TVDBCursor& Cursor, const TAlteration& New) {
  for (Word position = 1; position <= New.FieldCount; ++position)
    Cursor.UpdatePhysicalFieldDefinitionByPos(position, New.Fields[position - 1u]);
  for (Byte slot = 0; slot <= New.IndexCount; ++slot) Cursor.UpdateIndexDefinition(slot, New.Indexes[slot]);
  Cursor.UpdateDataHeader(New.LocaleID, New.UserMajorVersion, New.UserMinorVersion, New.Encrypted,
                          New.Password, New.Description, New.IndexPageSize, New.BlobBlockSize,
                          New.LastAutoIncID);
  Cursor.FlushBuffers(false, false, true, true, false);
}

// Every record copied into a new table of the new structure, built in the
// temporary database and swapped in; a stop leaves the table as it was.
void Restructure(TVDBCursor& Source, const TAlteration& New, TVDBDatabaseManager& Temp, TVDBTableSwap& Swap) {
  TVDBSessionManager& session = *Source.DatabaseManager()->SessionManager();
  const TRunPassword password(session, New.Password, New.Encrypted);
  TTableCopy copy(Temp, Source.TableName());
  copy->SetAlteringStructure(true);
  TDataLost lost(Source);
  TCopyProgress progress(Source, Source.PhysicalRecordsUsed());
  {
    Step("create");
    std::vector<TVDBFieldDefinition> fields(New.Fields.begin(), New.Fields.begin() + New.FieldCount);
    std::vector<TVDBIndexDefinition> indexes(New.Indexes.begin(), New.Indexes.begin() + IndexDefinitionSlots);
    copy->CreateTable(New.LocaleID, New.UserMajorVersion, New.UserMinorVersion, New.Encrypted, New.Password,
                      New.Description, New.IndexPageSize, New.BlobBlockSize, New.LastAutoIncID,
                      &New.StopWords, New.SpaceChars, New.IncludeChars, true, New.FieldCount, fields,
                      New.IndexCount, indexes, true);
    TCloseOnExit closeCopy{*copy};
    PrepareCopyForAppends(*copy);
    // The records go in without their keys; the unique indexes refuse a
    // key as their trees would.
    TBulkIndexBuild bulk(*copy, Source.PhysicalRecordsUsed(), true);
    const bool whole = TRecordCopy(Source, *copy, New, lost).Run(progress);
    if (whole) {
      bulk.Load();
      copy->RenumberFields();
      if (copy->LastAutoIncID() < New.LastAutoIncID) copy->SetLastAutoIncID(New.LastAutoIncID);
      copy->SetLastRecordID(Source.LastRecordID());
    }
    copy->CloseCursor(true);
    Source.CloseCursor(true);
    if (whole) {
      Step("swap");
      Swap.StageCopy(Temp.Directory(), Temp.InMemory(), copy->TableName());
      Swap.Run(New.SuppressBackups);
      copy.Keep();
    } else {
      copy.Discard();
    }
  }
  progress.Finish();
}

// Only the changed indexes rebuilt in the table's own files. The index file
// is copied beside the table first, under a restore point that puts it back
// on a stop, a failure or a kill (the data and BLOB files too once records
// are purged); once the rebuilt table is written and flushed the copy
// becomes the table's index backup.
void RebuildIndexes(TVDBCursor& Cursor, const TAlteration& New, bool TextParamsChanged) {
  TVDBTableManager& table = *Cursor.TableManager();
  TDataLost lost(Cursor);
  Step("backup");
  TVDBTableRestorePoint restorePoint(*Cursor.DatabaseManager(), Cursor.TableName());
  restorePoint.Begin();
  const auto putBack = [&] {
    restorePoint.Restore();
    table.FreeBuffers(false, true, true);
    Cursor.FTextParamsDirty = false;
    Cursor.FTextParamsRead = false;
  };
  bool stopped = false;
  try {
    table.FlushBuffers(false, false, false, false, false);
    restorePoint.Keep(TVDBTableRestorePoint::IndexKind, *table.IndexFile());
    std::array<bool, IndexDefinitionSlots> changed{};
    const Byte oldCount = Cursor.IndexCount();
    Step("drop");
    for (Integer slot = oldCount; slot > New.IndexCount; --slot)
      Cursor.DeleteIndexByPos(static_cast<Byte>(slot), false, true);
    for (Integer slot = New.IndexCount; slot > oldCount; --slot) {
      Cursor.SetIndexDefinition(static_cast<Byte>(slot), New.Indexes[static_cast<std::size_t>(slot)]);
      changed[static_cast<std::size_t>(slot)] = true;
    }
    const Byte kept = std::min(oldCount, New.IndexCount);
    for (Byte slot = 0; slot <= kept; ++slot) {
      if (!Cursor.IndexDefinitionChanged(*table.GetIndexDefinition(slot), New.Indexes[slot], New.Fields,
                                         New.FieldCount))
        continue;
      changed[slot] = true;
      FreeSlotPages(Cursor, slot);
      Cursor.SetIndexDefinition(slot, New.Indexes[slot]);
    }
    if (TextParamsChanged ||
        Cursor.IndexDefinitionChanged(*table.GetIndexDefinition(TextIndexPos), New.Indexes[TextIndexPos],
                                      New.Fields, New.FieldCount)) {
      changed[TextIndexPos] = true;
      FreeSlotPages(Cursor, TextIndexPos);
      Cursor.SetIndexDefinition(TextIndexPos, New.Indexes[TextIndexPos]);
      // In force for the build; written with the definitions at the end.
      Cursor.SetTextIndexParams(&New.StopWords, New.SpaceChars, New.IncludeChars);
    }
    Cursor.SetIndexCount(New.IndexCount);
    std::vector<Integer> noted;
    if (std::find(changed.begin(), changed.end(), true) != changed.end())
      stopped = !BuildChangedKeys(Cursor, changed, lost, noted);
    if (!stopped) {
      // Nothing of the data and BLOB files was written so far: their copies
      // are taken as the files lie on disk before a purge changes them.
      if (!noted.empty()) {
        restorePoint.Keep(TVDBTableRestorePoint::DataKind, *table.DataFile());
        if (table.HasBlobFields() && table.BlobFile()->IsOpen())
          restorePoint.Keep(TVDBTableRestorePoint::BlobKind, *table.BlobFile());
      }
      for (const Integer number : noted) {
        Step("purge");
        TSlotRestore restore(Cursor);
        Cursor.InternalSetIndexPos(NoIndexPos);
        TRecordHold hold(Cursor, number);
        Cursor.PurgeRecord(hold.Get());
      }
      Step("definitions");
      if (Cursor.FTextParamsDirty) Cursor.WriteTextIndexParams();
      WriteDefinitions(Cursor, New);
      // On disk before the alteration counts as done.
      table.FlushBuffers(false, false, false, false, false);
      table.FlushOSBuffers();
      restorePoint.Commit(!New.SuppressBackups);
    }
  } catch (...) {
    try {
      putBack();
    } catch (...) {
    }
    throw;
  }
  if (stopped) {
    putBack();
    return;
  }
  // The table is altered; what is left is its index backup, whose failure
  // raises its own error naming the backup file.
  restorePoint.Finish();
}

}  // namespace

// --- Forwarding -------------------------------------------------------------------------

void TVDBCursor::UpdateDataHeader(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                                  bool NewEncrypted, const AnsiString& NewPassword,
                                  const AnsiString& NewDescription, Integer NewIndexPageSize,
                                  Integer NewBlobBlockSize, Integer NewLastAutoIncID) {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  Table().UpdateDataHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
                           NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncID);
}

void TVDBCursor::SetIndexDefinition(Byte CurIndexPos, const TVDBIndexDefinition& Buffer) {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  Table().SetIndexDefinition(CurIndexPos, Buffer);
  if (CurIndexPos == FIndexPos) LoadKeyLayout();
}

void TVDBCursor::UpdateIndexDefinition(Byte CurIndexPos, const TVDBIndexDefinition& Buffer) {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  Table().UpdateIndexDefinition(CurIndexPos, Buffer);
  // The stored definitions changed: the next flush writes the index header
  // with a new stamp, which other users of the table detect.
  Table().UpdateHeaderStamps(false, true, false);
  if (CurIndexPos == FIndexPos) LoadKeyLayout();
}

// --- Altering ---------------------------------------------------------------------------

void TVDBCursor::AlterTable(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                            bool NewEncrypted, const AnsiString& NewPassword,
                            const AnsiString& NewDescription, Integer NewIndexPageSize,
                            Integer NewBlobBlockSize, Integer NewLastAutoIncID,
                            const platform::TStringList* NewTextIndexStopWords,
                            const TVDBCharSet& NewTextIndexSpaceChars,
                            const TVDBCharSet& NewTextIndexIncludeChars, bool SuppressBackups,
                            bool /*SendProgress*/, bool /*SendDataLost*/, Word NumberOfFields,
                            std::span<TVDBFieldDefinition> FieldDefinitions, Byte NumberOfIndexes,
                            std::span<TVDBIndexDefinition> IndexDefinitions) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  CheckTableFileName(FTableName);
  const Integer pageSize = RoundUpToMultiple(NewIndexPageSize, SizeStep);
  const Integer blockSize = RoundUpToMultiple(NewBlobBlockSize, SizeStep);
  CheckTableDefinitions(NewLocaleID, NewEncrypted, NewPassword, pageSize, blockSize, NewLastAutoIncID,
                        NumberOfFields, FieldDefinitions, NumberOfIndexes, IndexDefinitions, false);
  // What an earlier optimise or alteration left is finished first; then the
  // swap's marker is held for the whole run, so that no other process opens
  // the table or swaps it meanwhile.
  TVDBTableSwap swap(*FDatabaseManager, FTableName);
  swap.Begin();

  TKeepHandlers keepHandlers(*this);
  Step("open");
  OpenCursor(false, false);
  TCloseOnExit closeSource{*this};
  // The cursor's flag is tested before the open; files without write
  // permission show only now.
  CheckNotReadOnly();
  SetIndexPos(NoIndexPos);
  TOpenedDatabase temp(*this);

  TAlteration alteration{.LocaleID = NewLocaleID,
                         .UserMajorVersion = NewUserMajorVersion,
                         .UserMinorVersion = NewUserMinorVersion,
                         .Encrypted = NewEncrypted,
                         .Password = NewPassword,
                         .Description = NewDescription,
                         .IndexPageSize = pageSize,
                         .BlobBlockSize = blockSize,
                         .LastAutoIncID = NewLastAutoIncID == -1 ? LastAutoIncID() : NewLastAutoIncID,
                         .StopWords = {},
                         .SpaceChars = {},
                         .IncludeChars = {},
                         .SuppressBackups = SuppressBackups || FDatabaseManager->InMemory(),
                         .FieldCount = NumberOfFields,
                         .Fields = FieldDefinitions,
                         .IndexCount = NumberOfIndexes,
                         .Indexes = IndexDefinitions};
  GetTextIndexParams();
  alteration.StopWords.SetLocaleID(NewLocaleID);
  alteration.StopWords.Assign(NewTextIndexStopWords != nullptr
                                  ? *NewTextIndexStopWords
                                  : static_cast<const platform::TStringList&>(*FTextStopWords));
  alteration.SpaceChars = NewTextIndexSpaceChars.Empty() ? FTextSpaceChars : NewTextIndexSpaceChars;
  alteration.IncludeChars = NewTextIndexIncludeChars.Empty() ? FTextIncludeChars : NewTextIndexIncludeChars;

  bool restructure = NewEncrypted != Encrypted() || NewPassword != Password() ||
                     pageSize != IndexPageSize() || blockSize != BlobBlockSize() ||
                     NewLocaleID != LocaleID() || NumberOfFields != PhysicalFieldCount();
  for (Word position = 1; position <= NumberOfFields && !restructure; ++position)
    restructure =
        FieldDefinitionChanged(*Table().GetFieldDefinitionByPos(position), FieldDefinitions[position - 1u]);
  if (restructure) {
    Restructure(*this, alteration, *temp, swap);
    return;
  }

  const bool textParamsChanged =
      !LocaleStringListsEqual(NewLocaleID, &alteration.StopWords, FTextStopWords.get()) ||
      alteration.SpaceChars != FTextSpaceChars || alteration.IncludeChars != FTextIncludeChars;
  bool rebuild = NumberOfIndexes != IndexCount() || textParamsChanged;
  for (Byte slot = 0; slot <= NumberOfIndexes && !rebuild; ++slot)
    rebuild = IndexDefinitionChanged(*Table().GetIndexDefinition(slot), IndexDefinitions[slot],
                                     FieldDefinitions, NumberOfFields);
  if (!rebuild)
    rebuild = IndexDefinitionChanged(*Table().GetIndexDefinition(TextIndexPos),
                                     IndexDefinitions[TextIndexPos], FieldDefinitions, NumberOfFields);
  // A value below the table's own may not go below the values the records
  // hold already.
  alteration.LastAutoIncID = KeptLastAutoIncID(*this, alteration.LastAutoIncID);
  if (rebuild) {
    RebuildIndexes(*this, alteration, textParamsChanged);
    return;
  }
  Step("definitions");
  WriteDefinitions(*this, alteration);
}

}  // namespace vdb::cursor
