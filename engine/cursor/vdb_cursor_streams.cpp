// The binary table stream: records of a table with a short description of
// its fields, in one block of memory.
//
// Layout (integers little-endian): the 16-byte digest of the engine
// signature; the version as an 8-byte integer (engine version x 10000, 45000
// when written); a 2-byte field count (at most 1024); per field its type (1
// byte), size (2 bytes, 1 byte before version 40200), decimals (1 byte), the
// name's length (1 byte) and the name; then the records to the end of the
// block. Modes 1 and 2 put before each record its number (4), ID (4), hash
// (16, from version 41800 on) and status (1). Each field of a record is a
// flag byte (1 with a value, 0 null), then a BLOB value as a 4-byte length
// and its bytes, any other value as the stream's size of bytes.
//
// Saving grows its block geometrically and refuses to pass 2^31 - 1 bytes.
// Loading treats the block as untrusted: every count and length is checked
// against the bytes left before anything is read or allocated, and damage is
// engine error 11312 naming what was found, with the records loaded before
// it kept.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_table_file_signature.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_maintenance_scopes.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/silent_abort.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

constexpr Word LoadError = 11312;
constexpr Word SaveError = 11313;
constexpr Word RecordChanged = 8708;
constexpr Int64 StreamVersion = 45000;
constexpr Int64 OneByteSizesBefore = 40200;
constexpr Int64 HashesFrom = 41800;
constexpr Integer StagingSize = 65536;
constexpr Integer MaxStreamSize = std::numeric_limits<Integer>::max();
constexpr std::size_t RecordPrefixSize = 4 + 4 + 16 + 1;

// The block a save hands out: grown geometrically, never past 2^31 - 1
// bytes, freed unless handed out.
class TStreamWriter {
 public:
  TStreamWriter(TVDBCursor& Cursor) : FCursor(Cursor) {}
  ~TStreamWriter() { FreeBufferAndNil(FBlock); }

  // Room for Count more bytes at the end; 11313 past the bound.
  Byte* Append(Int64 Count) {
    if (Count < 0 || FSize + Count > MaxStreamSize)
      GetEngineManager().RaiseError(SaveError, {.DatabaseName = FCursor.GetProperDatabaseName(),
                                                .TableName = FCursor.GetProperTableName(),
                                                .Message = "Stream data too large"});
    const Int64 need = FSize + Count;
    if (need > FCapacity) {
      Int64 capacity = std::max<Int64>(FCapacity, StagingSize);
      while (capacity < need) capacity *= 2;
      capacity = std::min<Int64>(capacity, MaxStreamSize);
      GrowZeroedBuffer(static_cast<Integer>(capacity), FBlock, FCapacity, false);
    }
    Byte* at = FBlock + FSize;
    FSize = need;
    return at;
  }
  void PutBytes(const void* Source, std::size_t Count) {
    Byte* at = Append(static_cast<Int64>(Count));
    if (Count > 0) std::memcpy(at, Source, Count);
  }
  void PutByte(Byte Value) { *Append(1) = Value; }
  void PutWord(Word Value) { core::PutWord(std::span(Append(2), 2), 0, Value); }
  void PutInteger(Integer Value) { core::PutInteger(std::span(Append(4), 4), 0, Value); }
  void PutInt64(Int64 Value) { core::PutInt64(std::span(Append(8), 8), 0, Value); }
  void PutDigest(const TMD5Digest& Value) { MD5DigestToBytes(Value, Append(16)); }

  // Hands the block out, cut to its size.
  void Release(Byte*& Buffer, Integer& Size) {
    GrowZeroedBuffer(static_cast<Integer>(FSize), FBlock, FCapacity, true);
    Buffer = FBlock;
    Size = static_cast<Integer>(FSize);
    FBlock = nullptr;
    FCapacity = 0;
    FSize = 0;
  }

 private:
  TVDBCursor& FCursor;
  Byte* FBlock = nullptr;
  Integer FCapacity = 0;
  Int64 FSize = 0;
};

// A field of a stream being loaded and the field of the table it goes to.
struct TStreamField {
  Byte DataType = 0;
  Word DataSize = 0;
  Byte DataDecimals = 0;
  const TVDBFieldDefinition* Target = nullptr;
};

// The bytes of a stream being loaded, read from the front; every read is
// checked against the bytes left.
class TStreamReader {
 public:
  TStreamReader(TVDBCursor& Cursor, const Byte* Buffer, Integer Size)
      : FCursor(Cursor), FBuffer(Buffer), FSize(Size > 0 ? static_cast<std::size_t>(Size) : 0) {}

  std::size_t Left() const { return FSize - FPos; }
  std::size_t Position() const { return FPos; }
  bool Has(std::size_t Count) const { return Count <= Left(); }
  const Byte* Take(std::size_t Count) {
    const Byte* at = FBuffer + FPos;
    FPos += Count;
    return at;
  }
  Byte TakeByte() { return *Take(1); }
  Word TakeWord() { return GetWord(std::span(Take(2), 2), 0); }
  Integer TakeInteger() { return GetInteger(std::span(Take(4), 4), 0); }
  Int64 TakeInt64() { return GetInt64(std::span(Take(8), 8), 0); }

  [[noreturn]] void Fail(const char* Message) const {
    GetEngineManager().RaiseError(LoadError, {.DatabaseName = FCursor.GetProperDatabaseName(),
                                              .TableName = FCursor.GetProperTableName(),
                                              .Message = Message});
  }
  void Need(std::size_t Count, const char* Message) const {
    if (!Has(Count)) Fail(Message);
  }

 private:
  TVDBCursor& FCursor;
  const Byte* FBuffer;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// The cursor in physical order without its range for a scope; the index,
// the range flag and the filters come back at its end.
class TPhysicalOrderScope {
 public:
  explicit TPhysicalOrderScope(TVDBCursor& Cursor)
      : FCursor(Cursor), FIndexPos(Cursor.IndexPos()), FRange(Cursor.FRangeInEffect) {
    FCursor.FRangeInEffect = false;
    FCursor.InternalSetIndexPos(NoIndexPos);
    FCursor.UpdateFiltersInEffect();
    FCursor.RefreshRangeAndFilters();
  }
  ~TPhysicalOrderScope() {
    try {
      FCursor.InternalSetIndexPos(FIndexPos);
      FCursor.FRangeInEffect = FRange;
      FCursor.UpdateFiltersInEffect();
      FCursor.RefreshRangeAndFilters();
    } catch (...) {
    }
  }
  TPhysicalOrderScope(const TPhysicalOrderScope&) = delete;
  TPhysicalOrderScope& operator=(const TPhysicalOrderScope&) = delete;

 private:
  TVDBCursor& FCursor;
  Byte FIndexPos;
  bool FRange;
};

// Frees the cursor's engine-allocated BLOB buffers at the end of a record.
struct TFreeRecordBlobs {
  TVDBCursor& Cursor;
  ~TFreeRecordBlobs() {
    try {
      Cursor.FreeAllBlobs(false);
    } catch (...) {
    }
  }
};

}  // namespace

// --- Saving --------------------------------------------------------------------------------

void TVDBCursor::SaveToStream(Byte*& DestBuffer, Integer& DestBufferSize, Byte Mode, bool /*SendProgress*/) {
  DestBuffer = nullptr;
  DestBufferSize = 0;
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  if (Mode > 2)
    GetEngineManager().RaiseError(SaveError, {.DatabaseName = GetProperDatabaseName(),
                                              .TableName = GetProperTableName(),
                                              .Message = "Invalid stream mode"});
  TStreamWriter out(*this);
  out.PutDigest(GetEngineManager().FSignatureDigest);
  out.PutInt64(StreamVersion);
  out.PutWord(FFieldCount);
  for (Word position = 1; position <= FFieldCount; ++position) {
    const TVDBFieldDefinition& field = *GetFieldDefinitionByPos(position);
    const AnsiString name = field.FieldName.substr(0, 255);
    out.PutByte(field.DataType);
    out.PutWord(field.DataSize);
    out.PutByte(field.DataDecimals);
    out.PutByte(static_cast<Byte>(name.size()));
    out.PutBytes(name.data(), name.size());
  }

  std::vector<Byte> record(FRecordSize, 0);
  const auto putRecord = [&](Integer Number, bool Prefix, bool BlobsAsNull) {
    TFreeRecordBlobs freeBlobs{*this};
    if (Prefix) {
      out.PutInteger(Number);
      out.PutInteger(GetRecordID(record.data()));
      out.PutDigest(GetRecordHash(record.data()));
      out.PutByte(GetRecordStatus(record.data()));
    }
    for (Word position = 1; position <= FFieldCount; ++position) {
      const TVDBFieldDefinition& field = *GetFieldDefinitionByPos(position);
      bool blank = true;
      ReadFieldValue(field, record.data(), nullptr, blank);
      if (blank || (field.DataType == dtBlob && BlobsAsNull)) {
        out.PutByte(0);
        continue;
      }
      out.PutByte(1);
      if (field.DataType == dtBlob) {
        Integer size = 0;
        OpenBlob(field.FieldNum, record.data(), 1, false, true, size);
        struct TFree {
          TVDBCursor& Cursor;
          Word FieldNum;
          Byte* Record;
          ~TFree() {
            try {
              Cursor.FreeBlob(FieldNum, Record, false, true);
            } catch (...) {
            }
          }
        } freeBlob{*this, field.FieldNum, record.data()};
        size = std::max<Integer>(size, 0);
        out.PutInteger(size);
        Byte* at = out.Append(size);
        Integer actual = 0;
        if (size > 0) GetBlob(field.FieldNum, record.data(), 0, at, size, actual, false);
        if (actual != size) RaiseTableError(8962, {.FieldName = field.FieldName});
      } else {
        ReadFieldValue(field, record.data(), out.Append(field.DataSize), blank);
      }
    }
  };

  if (Mode == 2) {
    // Every stored record that is not plainly in use, as the data file
    // holds it; the cursor's position is not touched.
    const Integer used = PhysicalRecordsUsed();
    TCopyProgress progress(*this, used);
    for (Integer number = 1; number <= used; ++number) {
      std::fill(record.begin(), record.end(), 0);
      {
        ReadCheckScope check(*this);
        if (!ReadRecordToBuffer(number, false, DirectionNone, record.data(), false)) RaiseTableError(8962);
      }
      const Byte status = GetRecordStatus(record.data());
      if (status != RecordInUse) putRecord(GetRecordNo(record.data()), true, status == RecordFree);
      progress.Visited(number);
    }
    progress.Finish();
  } else {
    TCopyProgress progress(*this, GetRecordCount());
    Integer visited = 0;
    SetToBegin();
    while (GetNextRecord(record.data()) == ReadOK) {
      const Integer number = FCurrentRecord->Number();
      PutRecordNo(number, record.data());
      putRecord(number, Mode == 1, false);
      progress.Visited(++visited);
    }
    progress.Finish();
  }
  out.Release(DestBuffer, DestBufferSize);
}

// --- Loading -------------------------------------------------------------------------------

void TVDBCursor::LoadFromStream(const Byte* SourceBuffer, Integer SourceBufferSize, Byte Mode,
                                bool /*SendProgress*/, bool /*SendErrors*/) {
  TCopyProgress progress(*this, std::max<Integer>(SourceBufferSize, 0));
  if (SourceBufferSize < 1 || SourceBuffer == nullptr) {
    progress.Finish();
    return;
  }
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  TStreamReader in(*this, SourceBuffer, SourceBufferSize);
  if (Mode > 2) in.Fail("Invalid stream mode");

  // The header: signature, version and field entries.
  in.Need(MD5DigestSize, "Invalid signature in stream data");
  TMD5Digest signature;
  MD5DigestFromBytes(in.Take(MD5DigestSize), signature);
  if (!MD5DigestsEqual(signature, GetEngineManager().FSignatureDigest) &&
      !MD5DigestsEqual(signature, DefaultSignatureDigest()))
    in.Fail("Invalid signature in stream data");
  in.Need(8, "Invalid engine version number in stream data");
  const Int64 version = in.TakeInt64();
  if (version < 1 || version > StreamVersion) in.Fail("Invalid engine version number in stream data");
  in.Need(2, "Invalid field count in stream data");
  const Word fieldCount = in.TakeWord();
  if (fieldCount > MaxFieldDefinitions) in.Fail("Invalid field count in stream data");
  const std::size_t sizeBytes = version < OneByteSizesBefore ? 1 : 2;
  const char* const badDefinitions = "Invalid field definitions in stream data";
  std::vector<TStreamField> fields(fieldCount);
  std::size_t largest = FRecordSize;
  for (TStreamField& field : fields) {
    in.Need(1 + sizeBytes + 1 + 1, badDefinitions);
    field.DataType = in.TakeByte();
    field.DataSize = sizeBytes == 1 ? in.TakeByte() : in.TakeWord();
    field.DataDecimals = in.TakeByte();
    const Byte length = in.TakeByte();
    in.Need(length, badDefinitions);
    const Byte* name = in.Take(length);
    if (!IsStoredFieldType(field.DataType)) in.Fail(badDefinitions);
    field.Target = GetFieldDefinitionByName(AnsiString(reinterpret_cast<const char*>(name), length));
    largest = std::max<std::size_t>({largest, field.DataSize, field.Target->DataSize});
  }
  if (in.Left() == 0) {
    progress.Finish();
    return;
  }

  std::optional<TPhysicalOrderScope> physical;
  if (Mode == 2) physical.emplace(*this);
  struct TRecordIDs {
    TVDBCursor& Cursor;
    ~TRecordIDs() { Cursor.FSuppressRecordIDs = false; }
  } recordIDs{*this};
  FSuppressRecordIDs = Mode == 1;
  struct TRefresh {
    TVDBCursor& Cursor;
    bool Active;
    ~TRefresh() {
      if (!Active) return;
      try {
        Cursor.ForceRefresh();
      } catch (...) {
      }
    }
  } refresh{*this, Mode != 1};

  std::vector<Byte> record(FRecordSize, 0);
  std::vector<Byte> old(FRecordSize, 0);
  // A value converted in place needs room for the larger of both forms.
  std::vector<Byte> value(largest + 64, 0);
  const char* const badValue = "Invalid data value in stream data";

  // Reads one record's values into the record buffer (Store) or past them.
  const auto readValues = [&](bool Store) {
    for (const TStreamField& field : fields) {
      in.Need(1, "Invalid NULL byte in stream data");
      const bool present = in.TakeByte() != 0;
      const TVDBFieldDefinition& target = *field.Target;
      if (!present) {
        if (Store) PutField(target.FieldNum, record.data(), nullptr);
        continue;
      }
      if (field.DataType == dtBlob) {
        if (target.DataType != dtBlob) in.Fail(badValue);
        in.Need(4, "Invalid BLOB field size in stream data");
        const Integer length = in.TakeInteger();
        if (length < 0 || !in.Has(static_cast<std::size_t>(length))) in.Fail("Invalid BLOB data value in stream data");
        const Byte* data = in.Take(static_cast<std::size_t>(length));
        if (!Store) continue;
        Integer size = 0;
        OpenBlob(target.FieldNum, record.data(), 2, false, true, size);
        PutBlob(target.FieldNum, record.data(), 0, data, length, false);
        continue;
      }
      if (target.DataType == dtBlob) in.Fail(badValue);
      in.Need(field.DataSize, badValue);
      const Byte* data = in.Take(field.DataSize);
      // A string value ends inside its size.
      if (field.DataType == dtString && std::memchr(data, 0, field.DataSize) == nullptr) in.Fail(badValue);
      if (!Store) continue;
      std::fill(value.begin(), value.end(), 0);
      std::memcpy(value.data(), data, field.DataSize);
      // A text that the target's size cannot hold is not cut.
      if (field.DataType == dtString && target.DataType == dtString &&
          strnlen(reinterpret_cast<const char*>(data), field.DataSize) >= target.DataSize)
        in.Fail(badValue);
      if ((field.DataType != target.DataType || field.DataSize != target.DataSize) &&
          !ConvertFieldValue(field.DataType, field.DataSize, field.DataDecimals, value.data(), target.DataDecimals,
                             target.DataSize, target.DataType))
        in.Fail(badValue);
      PutField(target.FieldNum, record.data(), value.data());
    }
  };

  while (in.Left() > 0) {
    TFreeRecordBlobs freeBlobs{*this};
    Integer number = 0;
    Integer recordID = 0;
    TMD5Digest hash{};
    Byte status = RecordInUse;
    if (Mode != 0) {
      const std::size_t prefix = version >= HashesFrom ? RecordPrefixSize : RecordPrefixSize - 16;
      in.Need(prefix, "Invalid record header in stream data");
      number = in.TakeInteger();
      recordID = in.TakeInteger();
      if (version >= HashesFrom) MD5DigestFromBytes(in.Take(MD5DigestSize), hash);
      status = in.TakeByte();
    }
    InitRecord(record.data());
    if (Mode == 0) {
      readValues(true);
      AppendRecord(record.data(), false, true, false, false, false);
      progress.Visited(static_cast<Int64>(in.Position()));
      continue;
    }
    const auto setPrefix = [&] {
      PutRecordID(recordID, record.data());
      if (version < HashesFrom) hash = CalcRecordHash(record.data());
      PutRecordHash(hash, record.data());
    };
    if (Mode == 1) {
      readValues(true);
      PutRecordNo(number, record.data());
      setPrefix();
      AppendRecord(record.data(), false, false, false, false, true);
      progress.Visited(static_cast<Int64>(in.Position()));
      continue;
    }

    // Mode 2: a change of a cached-updates copy.
    const bool deleted = status == RecordFree;
    if (number == 0 && deleted) {
      readValues(false);
      progress.Visited(static_cast<Int64>(in.Position()));
      continue;
    }
    readValues(!deleted);
    setPrefix();
    const Byte operation = number == 0 ? 0 : deleted ? 2 : 1;
    for (bool retrying = false;; retrying = true) {
      try {
        if (operation == 0) {
          // A record new in the copy has no original to compare with: it is
          // hashed as any new record (a change after its addition in the
          // copy left its hash behind).
          AppendRecord(record.data(), false, true, false, false, false);
        } else {
          SetCurrentRecord(number);
          // A record that went, or whose slot another record took, since the
          // copy was filled is not the copy's record.
          const Integer stored = FCurrentRecord->Number() != 0 ? GetRecordID(FCurrentRecord->Buffer()) : 0;
          if (FCurrentRecord->Number() == 0 || GetRecordStatus(FCurrentRecord->Buffer()) == RecordFree ||
              stored != recordID)
            GetEngineManager().RaiseError(RecordChanged,
                                          {.DatabaseName = GetProperDatabaseName(), .TableName = FTableName});
          if (operation == 2) {
            DeleteRecord(record.data(), false);
          } else {
            if (!Table().RecordIsLocked(number) || LocksSkipped()) {
              std::copy(record.begin(), record.end(), old.begin());
              GetCurrentRecord(old.data(), true);
            }
            ModifyRecord(record.data(), true, false, false);
          }
        }
        break;
      } catch (const platform::EAbort&) {
        throw;
      } catch (const std::exception& E) {
        // The record the copy's change was made against is not there any more
        // as it was: the cursor sees the table as it is now first.
        if (TVDBEngineManager::ConvertExceptionToCode(E) == RecordChanged) ForceRefresh();
        if (operation == 1 && !LocksSkipped() && Table().RecordIsLocked(number)) {
          try {
            UnlockRecord(number);
          } catch (...) {
          }
        }
        std::fill(old.begin(), old.end(), 0);
        if (number >= 1 && number <= PhysicalRecordsUsed()) {
          ReadCheckScope check(*this);
          ReadRecordToBuffer(number, false, DirectionNone, old.data(), true);
        }
        Byte response = 0;
        CacheError(number, record.data(), old.data(), E, operation, retrying, response);
        if (response == 0) throw;
        if (response == 1) platform::Abort();
        if (response == 2) continue;
        break;
      }
    }
    progress.Visited(static_cast<Int64>(in.Position()));
  }
  progress.Finish();
}

}  // namespace vdb::cursor
