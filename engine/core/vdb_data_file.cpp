#include "engine/core/vdb_data_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_table_file_signature.h"

namespace vdb::core {

namespace {

// Names of the two pseudo fields.
constexpr const char* RecordIDFieldName = "RecordID";
constexpr const char* RecordHashFieldName = "RecordHash";

// Counters on disk are 32-bit and wrap rather than overflow.
Integer AddWrapping(Integer Value, Integer Delta) {
  return static_cast<Integer>(static_cast<Cardinal>(Value) + static_cast<Cardinal>(Delta));
}

// Offset in the file of field definition Position (1-based).
std::size_t DefinitionOffset(std::size_t Position) {
  return (Position - 1) * FieldDefinitionSize;
}

}  // namespace

// --- TVDBRecord ----------------------------------------------------------------

TVDBRecord::TVDBRecord(TVDBBufferedFile* Owner) : TVDBBuffer(Owner) {
  // The record header is always addressable, even when a damaged header
  // gives a record length shorter than it.
  if (FBufferSize < static_cast<Integer>(RecordHeaderSize)) SetBufferSize(static_cast<Integer>(RecordHeaderSize));
}

void TVDBRecord::Copy(const TVDBBuffer& ToCopy) {
  TVDBBuffer::Copy(ToCopy);
}

void TVDBRecord::Initialize(Byte DefinitionPos) {
  TVDBBuffer::Initialize(DefinitionPos);
}

Integer TVDBRecord::SlotSize() const {
  return FBufferedFile != nullptr ? std::max(FBufferedFile->IOBlockSize(), 0) : 0;
}

void TVDBRecord::Read(Byte* ReadBuffer) {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  const Integer slot = SlotSize();
  if (slot > 0 && FBufferedFile->TableManager()->Encrypted()) {
    FBufferedFile->TableManager()->Decrypt(ReadBuffer, slot);
  }
  const Integer n = TransferSize();
  if (n > 0) std::memcpy(FBuffer, ReadBuffer, static_cast<std::size_t>(n));
  FIsDirty = false;
}

void TVDBRecord::Write(Byte* WriteBuffer) {
  const Integer n = TransferSize();
  if (n > 0) std::memcpy(WriteBuffer, FBuffer, static_cast<std::size_t>(n));
  const Integer slot = SlotSize();
  if (slot > 0 && FBufferedFile->TableManager()->Encrypted()) {
    FBufferedFile->TableManager()->Encrypt(WriteBuffer, slot);
  }
  FWriteFlag = false;
  FIsDirty = false;
}

TVDBByteSpan TVDBRecord::Bytes() const {
  return {FBuffer, static_cast<std::size_t>(std::max(FBufferSize, 0))};
}

TVDBConstByteSpan TVDBRecord::ConstBytes() const {
  return {FBuffer, static_cast<std::size_t>(std::max(FBufferSize, 0))};
}

Byte TVDBRecord::Status() const {
  return GetByte(ConstBytes(), RecordStatusOffset);
}

void TVDBRecord::SetStatus(Byte Value) {
  PutByte(Bytes(), RecordStatusOffset, Value);
  FIsDirty = true;
}

Integer TVDBRecord::NextFreeNumber() const {
  return Status() == RecordStatusFree ? GetInteger(ConstBytes(), RecordNumberOffset) : 0;
}

void TVDBRecord::SetNextFreeNumber(Integer Value) {
  PutInteger(Bytes(), RecordNumberOffset, Value);
  FIsDirty = true;
}

Integer TVDBRecord::OriginalNumber() const {
  return GetInteger(ConstBytes(), RecordNumberOffset);
}

void TVDBRecord::SetOriginalNumber(Integer Value) {
  PutInteger(Bytes(), RecordNumberOffset, Value);
}

Integer TVDBRecord::ID() const {
  return GetInteger(ConstBytes(), RecordIDOffset);
}

void TVDBRecord::SetID(Integer Value) {
  PutInteger(Bytes(), RecordIDOffset, Value);
  FIsDirty = true;
}

TMD5Digest TVDBRecord::Hash() const {
  TMD5Digest result;
  GetDigest(ConstBytes(), RecordHashOffset, result);
  return result;
}

void TVDBRecord::SetHash(const TMD5Digest& Value) {
  PutDigest(Bytes(), RecordHashOffset, Value);
  FIsDirty = true;
}

// --- TVDBDataFile: creation ----------------------------------------------------------

TVDBDataFile::TVDBDataFile(TVDBBufferedFileOwner* Owner) : TVDBBufferedFile(Owner) {
  FFieldsAreDirty = false;

  FRecordIDField.FieldNum = RecordIDFieldNum;
  FRecordIDField.FieldName = RecordIDFieldName;
  FRecordIDField.DataType = dtInteger;
  FRecordIDField.DataSize = 4;
  FRecordIDField.Offset = static_cast<Word>(RecordIDOffset);

  FRecordHashField.FieldNum = RecordHashFieldNum;
  FRecordHashField.FieldName = RecordHashFieldName;
  FRecordHashField.DataType = dtBytes;
  FRecordHashField.SubType = 100;
  FRecordHashField.Length = static_cast<Word>(MD5DigestSize);
  FRecordHashField.DataSize = static_cast<Word>(MD5DigestSize);
  FRecordHashField.Offset = static_cast<Word>(RecordHashOffset);
}

TVDBDataFile::~TVDBDataFile() {
  try {
    TVDBDataFile::CloseFile();
  } catch (...) {
    // A destructor reports nothing.
  }
}

AnsiString TVDBDataFile::GetProperFileName() const {
  return FTableManager != nullptr ? FTableManager->ProperTableName() : FFileName;
}

void TVDBDataFile::RaiseDataError(Word ErrorCode) const {
  GetEngineManager().RaiseError(ErrorCode, {.DatabaseName = ProperDatabaseName(), .TableName = TableName()});
}

void TVDBDataFile::ResetHeaderAndDefinitions() {
  FHeader = TVDBDataHeader{};
  for (auto& definition : FFieldDefinitions) definition.reset();
}

// --- Opening, closing, creating ----------------------------------------------------------

void TVDBDataFile::OpenFile() {
  const bool wasOpen = IsOpen();
  TVDBBufferedFile::OpenFile();
  try {
    ResetHeaderAndDefinitions();
    ReadHeader();

    if (const Word error = TableFileHeaderError(FHeader.VersionNum, FHeader.FileSignature)) RaiseDataError(error);
    if (FHeader.FieldCount > MaxDataFieldCount && !FRepairOpen) RaiseDataError(8961);
    if (FHeader.Encrypted) FTableManager->VerifyDigest(FHeader.Digest);

    const std::size_t loaded = LoadedFieldCount();
    for (std::size_t i = 1; i <= loaded; ++i) {
      FFieldDefinitions[i] = std::make_unique<TVDBFieldDefinition>();
    }
    ReadFieldDefinitions();
    InitializeBuffers();
  } catch (...) {
    if (!wasOpen) CloseFile();
    throw;
  }
}

void TVDBDataFile::CloseFile() {
  FreeFieldDefinitions();
  TVDBBufferedFile::CloseFile();
}

void TVDBDataFile::CreateFile() {
  TVDBBufferedFile::CreateFile();
  ResetHeaderAndDefinitions();
  FHeader.VersionNum = DataFileVersion;
  FHeader.FileSignature = GetEngineManager().FSignatureDigest;
  FHeader.NextEndingRecord = 1;
  MarkDirty();
}

// --- Buffered file ---------------------------------------------------------------------

std::unique_ptr<TVDBBuffer> TVDBDataFile::CreateBuffer() {
  return std::make_unique<TVDBRecord>(this);
}

void TVDBDataFile::RaiseBuffersCorrupt() {
  RaiseDataError(8962);
}

void TVDBDataFile::CheckFileFull() {
  const TVDBEngineManager& engine = GetEngineManager();
  if (IOBlocksUsed() >= engine.FMaximumNumRecords || FileSize() > engine.FMaximumFileSize) {
    RaiseDataError(9479);
  }
}

void TVDBDataFile::AddIOBlock() {
  FHeader.NextEndingRecord = AddWrapping(FHeader.NextEndingRecord, 1);
  MarkDirty();
}

Integer TVDBDataFile::GetMaxBufferCount() {
  const TVDBEngineManager& engine = GetEngineManager();
  const Integer bufferSize = BufferSize();
  const Integer limit = FTableManager->CacheLimit();
  const Integer bytes = limit > 0 ? std::min(engine.FMaxDataBufferSize, limit) : engine.FMaxDataBufferSize;
  const Integer n = bufferSize > 0 ? bytes / bufferSize : engine.FMaxDataBufferCount;
  return std::max(std::min(n, engine.FMaxDataBufferCount), 1);
}

Integer TVDBDataFile::GetReadAheadBufferCount() {
  // A large cache places no more of a read at once than a run holds: a
  // walk through a table larger than the cache then recycles the buffers
  // it just left instead of the cache's coldest ones.
  const Integer recordLength = std::max<Integer>(FHeader.RecordLength, 1);
  return std::max(std::min(FBuffersCapacity / 4, std::max(ReadAheadRunBytes / recordLength, 1)), 1);
}

Integer TVDBDataFile::GetReadAheadRunCount() {
  const Integer recordLength = std::max<Integer>(FHeader.RecordLength, 1);
  return std::max(ReadAheadRunBytes / recordLength, FReadAheadBuffers);
}

Integer TVDBDataFile::GetWalkGroupCount() {
  const Integer recordLength = std::max<Integer>(FHeader.RecordLength, 1);
  return std::max(std::min(FReadAheadBuffers, WalkGroupBytes / recordLength), 1);
}

Integer TVDBDataFile::GetIOBlockSize() const {
  return FHeader.RecordLength;
}

Integer TVDBDataFile::GetBufferSize() const {
  return FHeader.RecordLength;
}

Int64 TVDBDataFile::GetHeaderSize() const {
  return DataFileHeaderSize(FHeader.FieldCount);
}

Integer TVDBDataFile::GetIOBlocksUsed() const {
  // A damaged header must not overflow the count.
  return FHeader.NextEndingRecord == INT32_MIN ? INT32_MIN : FHeader.NextEndingRecord - 1;
}

Integer TVDBDataFile::GetLastUpdateStamp() const {
  return FHeader.UpdateStamp;
}

Integer TVDBDataFile::GetMRUBuffers() const {
  return DataFileMRUBuffers;
}

Integer TVDBDataFile::GetBufferExpand() const {
  return DataFileBufferExpand;
}

Integer TVDBDataFile::CalcReadAhead(TVDBBufferedFileClient* Cursor, Byte Direction, Integer Limit) {
  if (Cursor == nullptr) return 1;
  return Cursor->GetReadAheadCount(std::max(std::min(FReadAheadRun, Limit), 1), Direction);
}

// --- Header ------------------------------------------------------------------------------

void TVDBDataFile::ReadHeader() {
  std::array<Byte, DataHeaderSize> bytes{};
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(0, soFromBeginning) != 0) RaiseFileError(9217);
    Read(bytes.data(), static_cast<Integer>(bytes.size()), false);
  }
  ReadDataHeader(bytes, FHeader);
  FHeader.IsDirty = false;
}

bool TVDBDataFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  FHeader.LastUpdated = CurrentDateTime() - LastUpdatedDelta;
  std::array<Byte, DataHeaderSize> bytes{};
  WriteDataHeader(FHeader, bytes);
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(0, soFromBeginning) != 0) RaiseFileError(9218);
    Write(bytes.data(), static_cast<Integer>(bytes.size()));
  }
  FTableManager->SetWrittenTo(true);
  FHeader.IsDirty = false;
  return true;
}

void TVDBDataFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  MarkDirty();
  FTableManager->SetWrittenTo(true);
}

void TVDBDataFile::ClearHeader() {
  TVDBBufferedFile::ClearHeader();
  FHeader.UpdateStamp = 0;
  FHeader.NextFreeRecord = 0;
  FHeader.NextEndingRecord = 1;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  MarkDirty();
}

bool TVDBDataFile::CheckForChanges() {
  const Integer previousStamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != previousStamp;
}

void TVDBDataFile::GetHeader(TVDBDataHeader& Header) const {
  Header = FHeader;
}

void TVDBDataFile::UpdateHeader(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                                bool NewEncrypted, const TMD5Digest& NewDigest,
                                const AnsiString& NewDescription, Integer NewIndexPageSize,
                                Integer NewBlobBlockSize, Integer NewLastAutoIncID) {
  FHeader.LocaleID = NewLocaleID;
  FHeader.UserMajorVersion = NewUserMajorVersion;
  FHeader.UserMinorVersion = NewUserMinorVersion;
  FHeader.Encrypted = NewEncrypted;
  FHeader.Digest = NewDigest;
  FHeader.Description = NewDescription.substr(0, DataDescriptionCapacity);
  FHeader.IndexPageSize = NewIndexPageSize;
  FHeader.BlobBlockSize = NewBlobBlockSize;
  FHeader.LastAutoIncID = NewLastAutoIncID;
  MarkDirty();
}

void TVDBDataFile::SetRecordCount(Integer Value) {
  if (FHeader.RecordCount == Value) return;
  FHeader.RecordCount = Value;
  MarkDirty();
}

void TVDBDataFile::IncRecordCount() {
  FHeader.RecordCount = AddWrapping(FHeader.RecordCount, 1);
  MarkDirty();
}

void TVDBDataFile::DecRecordCount() {
  FHeader.RecordCount = AddWrapping(FHeader.RecordCount, -1);
  MarkDirty();
}

// --- Counters ----------------------------------------------------------------------------

void TVDBDataFile::SetLastRecordID(Integer Value) {
  if (FHeader.LastRecordID == Value) return;
  FHeader.LastRecordID = Value;
  MarkDirty();
}

Integer TVDBDataFile::GetNextRecordID() {
  FHeader.LastRecordID = NextCounterValue(FHeader.LastRecordID);
  MarkDirty();
  return FHeader.LastRecordID;
}

void TVDBDataFile::SetLastAutoIncID(Integer Value) {
  if (FHeader.LastAutoIncID == Value) return;
  FHeader.LastAutoIncID = Value;
  MarkDirty();
}

void TVDBDataFile::SetBlobBlockSize(Integer Value) {
  if (FHeader.BlobBlockSize == Value) return;
  FHeader.BlobBlockSize = Value;
  MarkDirty();
}

void TVDBDataFile::SetLastBlobSignature(Integer Value) {
  if (FHeader.LastBlobSignature == Value) return;
  FHeader.LastBlobSignature = Value;
  MarkDirty();
}

Integer TVDBDataFile::GetNextBlobSignature() {
  FHeader.LastBlobSignature = NextCounterValue(FHeader.LastBlobSignature);
  MarkDirty();
  return FHeader.LastBlobSignature;
}

// --- Free-record chain -------------------------------------------------------------------

Integer TVDBDataFile::GetNextFreeRecordNumber() const {
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TVDBDataFile::SetNextFreeRecordNumber(Integer Value) {
  if (FHeader.NextFreeRecord == Value) return;
  FHeader.NextFreeRecord = Value;
  MarkDirty();
}

// --- Field definitions -------------------------------------------------------------------

void TVDBDataFile::SetFieldDefinitions(Word FieldCount,
                                       std::span<const TVDBFieldDefinition* const> FieldDefinitions) {
  // The table holds at most 1024 definitions; the caller's array must hold
  // as many as it says.
  if (FieldCount > MaxDataFieldCount || FieldDefinitions.size() < FieldCount) RaiseDataError(9492);
  for (auto& definition : FFieldDefinitions) definition.reset();
  FHeader.FieldCount = FieldCount;
  FHeader.BlobFieldCount = 0;
  MarkDirty();

  Int64 total = static_cast<Int64>(RecordHeaderSize);
  for (std::size_t i = 1; i <= FieldCount; ++i) {
    const TVDBFieldDefinition* source = FieldDefinitions[i - 1];
    if (source == nullptr) throw std::invalid_argument("SetFieldDefinitions: missing field definition");
    FFieldDefinitions[i] = std::make_unique<TVDBFieldDefinition>(*source);
    FStoredDataSizes[i] = source->DataSize;
    const TVDBFieldDefinition& definition = *FFieldDefinitions[i];
    if (definition.DataType == dtBlob) {
      if (FHeader.BlobFieldCount >= MaxDataBlobFieldCount) RaiseDataError(9498);
      ++FHeader.BlobFieldCount;
    }
    if (!definition.ExpressionField) total += static_cast<Int64>(definition.DataSize) + 1;
  }
  const Int64 recordLength = RoundUpToMultiple<Int64>(total, RecordLengthMultiple);
  if (recordLength > MaxRecordLength) RaiseDataError(9477);
  FHeader.RecordLength = static_cast<Word>(recordLength);
  FFieldsAreDirty = true;
}

std::size_t TVDBDataFile::LoadedFieldCount() {
  if (FHeader.FieldCount <= MaxDataFieldCount || !FRepairOpen) return FHeader.FieldCount;
  const Int64 size = GetSize();
  const Int64 slots = size > static_cast<Int64>(DataHeaderSize)
                          ? (size - static_cast<Int64>(DataHeaderSize)) / static_cast<Int64>(FieldDefinitionSize)
                          : 0;
  return static_cast<std::size_t>(std::min<Int64>(slots, MaxDataFieldCount));
}

void TVDBDataFile::ReadFieldDefinitions() {
  if (FHeader.FieldCount > MaxDataFieldCount && !FRepairOpen) RaiseDataError(8961);
  const std::size_t count = LoadedFieldCount();
  const std::size_t size = count * FieldDefinitionSize;
  if (size > 0) {
    std::vector<Byte> bytes(size, 0);
    {
      TVDBEngineFileGuard guard(*this);
      const auto position = static_cast<Int64>(DataHeaderSize);
      if (Seek(position, soFromBeginning) != position) RaiseFileError(9217);
      Read(bytes.data(), static_cast<Integer>(size), false);
    }
    if (FTableManager->Encrypted()) FTableManager->Decrypt(bytes.data(), static_cast<Integer>(size));
    const TVDBConstByteSpan all(bytes);
    for (std::size_t i = 1; i <= count; ++i) {
      if (!FFieldDefinitions[i]) FFieldDefinitions[i] = std::make_unique<TVDBFieldDefinition>();
      ReadFieldDefinition(all.subspan(DefinitionOffset(i), FieldDefinitionSize), *FFieldDefinitions[i]);
      FStoredDataSizes[i] = FFieldDefinitions[i]->DataSize;
    }
  }
  FFieldsAreDirty = false;
}

std::vector<Byte> TVDBDataFile::StoredFieldDefinitions() {
  if (FHeader.FieldCount > MaxDataFieldCount) RaiseDataError(8961);
  const std::size_t count = FHeader.FieldCount;
  std::vector<Byte> bytes(count * FieldDefinitionSize, 0);
  const TVDBByteSpan all(bytes);
  for (std::size_t i = 1; i <= count; ++i) {
    if (FFieldDefinitions[i]) {
      WriteFieldDefinition(*FFieldDefinitions[i], all.subspan(DefinitionOffset(i), FieldDefinitionSize));
    }
  }
  if (!bytes.empty() && FTableManager->Encrypted()) {
    FTableManager->Encrypt(bytes.data(), static_cast<Integer>(bytes.size()));
  }
  return bytes;
}

bool TVDBDataFile::HeaderWrittenAsStored() {
  TVDBDataHeader header = FHeader;
  std::vector<Byte> expected(DataHeaderSize, 0);
  std::vector<Byte> stored(DataHeaderSize, 0);
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(0, soFromBeginning) != 0) RaiseFileError(9217);
    if (Read(stored.data(), static_cast<Integer>(stored.size()), true) != static_cast<Integer>(stored.size()))
      return false;
  }
  // The dirty flag is the writer's own, whatever a write would store.
  header.IsDirty = GetBoolean(stored, data_header_offsets::IsDirty);
  WriteDataHeader(header, expected);
  if (expected != stored) return false;
  expected = StoredFieldDefinitions();
  stored.assign(expected.size(), 0);
  if (!stored.empty()) {
    TVDBEngineFileGuard guard(*this);
    const auto position = static_cast<Int64>(DataHeaderSize);
    if (Seek(position, soFromBeginning) != position) RaiseFileError(9217);
    if (Read(stored.data(), static_cast<Integer>(stored.size()), true) != static_cast<Integer>(stored.size()))
      return false;
  }
  return expected == stored;
}

bool TVDBDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  const std::vector<Byte> bytes = StoredFieldDefinitions();
  const std::size_t size = bytes.size();
  // Nothing to write for a table without fields (a write of no bytes would
  // cut the file).
  if (size > 0) {
    for (std::size_t i = 1; i <= FHeader.FieldCount; ++i) {
      if (FFieldDefinitions[i]) FStoredDataSizes[i] = FFieldDefinitions[i]->DataSize;
    }
    {
      TVDBEngineFileGuard guard(*this);
      const auto position = static_cast<Int64>(DataHeaderSize);
      if (Seek(position, soFromBeginning) != position) RaiseFileError(9218);
      Write(bytes.data(), static_cast<Integer>(size));
    }
    if (FTableManager->ForceBufferFlush()) Flush();
  }
  FFieldsAreDirty = false;
  return true;
}

void TVDBDataFile::FreeFieldDefinitions() {
  for (auto& definition : FFieldDefinitions) definition.reset();
}

TVDBFieldDefinition* TVDBDataFile::GetFieldDefinitionByPos(Word FieldIndex) {
  if (FieldIndex == RecordIDFieldNum) return &FRecordIDField;
  if (FieldIndex == RecordHashFieldNum) return &FRecordHashField;
  if (FieldIndex == 0 || FieldIndex > MaxDataFieldCount) return nullptr;
  return FFieldDefinitions[FieldIndex].get();
}

TVDBFieldDefinition* TVDBDataFile::GetFieldDefinitionByNumber(Word FieldNum) {
  if (FieldNum == RecordIDFieldNum) return &FRecordIDField;
  if (FieldNum == RecordHashFieldNum) return &FRecordHashField;
  const std::size_t count = std::min<std::size_t>(FHeader.FieldCount, MaxDataFieldCount);
  for (std::size_t i = 1; i <= count; ++i) {
    TVDBFieldDefinition* definition = FFieldDefinitions[i].get();
    if (definition != nullptr && definition->FieldNum == FieldNum) {
      definition->FieldPos = static_cast<Word>(i);
      return definition;
    }
  }
  return nullptr;
}

TVDBFieldDefinition* TVDBDataFile::GetFieldDefinitionByName(const AnsiString& NameOfField) {
  if (CompareTextAnsi(NameOfField, RecordIDFieldName) == 0) return &FRecordIDField;
  if (CompareTextAnsi(NameOfField, RecordHashFieldName) == 0) return &FRecordHashField;
  const std::size_t count = std::min<std::size_t>(FHeader.FieldCount, MaxDataFieldCount);
  for (std::size_t i = 1; i <= count; ++i) {
    TVDBFieldDefinition* definition = FFieldDefinitions[i].get();
    if (definition != nullptr && CompareTextAnsi(definition->FieldName, NameOfField) == 0) {
      definition->FieldPos = static_cast<Word>(i);
      return definition;
    }
  }
  return nullptr;
}

Word TVDBDataFile::GetFieldNumber(const AnsiString& NameOfField) {
  if (CompareTextAnsi(NameOfField, RecordIDFieldName) == 0) return RecordIDFieldNum;
  if (CompareTextAnsi(NameOfField, RecordHashFieldName) == 0) return RecordHashFieldNum;
  const std::size_t count = std::min<std::size_t>(FHeader.FieldCount, MaxDataFieldCount);
  for (std::size_t i = 1; i <= count; ++i) {
    const TVDBFieldDefinition* definition = FFieldDefinitions[i].get();
    if (definition != nullptr && CompareTextAnsi(definition->FieldName, NameOfField) == 0) {
      return static_cast<Word>(i);
    }
  }
  return 0;
}

void TVDBDataFile::UpdateFieldDefinitionByPos(Word FieldIndex, const TVDBFieldDefinition& Buffer) {
  if (FieldIndex == 0 || FieldIndex > MaxDataFieldCount || FieldIndex > FHeader.FieldCount) return;
  TVDBFieldDefinition* definition = FFieldDefinitions[FieldIndex].get();
  if (definition == nullptr) return;
  definition->FieldNum = Buffer.FieldNum;
  definition->FieldName = Buffer.FieldName.substr(0, FieldNameCapacity);
  definition->SubType = Buffer.SubType;
  definition->Description = Buffer.Description.substr(0, FieldTextCapacity);
  definition->Required = Buffer.Required;
  definition->Minimum = Buffer.Minimum.substr(0, FieldTextCapacity);
  definition->Maximum = Buffer.Maximum.substr(0, FieldTextCapacity);
  definition->Default = Buffer.Default.substr(0, FieldTextCapacity);
  FFieldsAreDirty = true;
}

// --- Locks -------------------------------------------------------------------------------

bool TVDBDataFile::RecordLockOffset(Integer RecordNum, Int64& Offset) const {
  const TVDBEngineManager& engine = GetEngineManager();
  // Outside the range the byte would belong to the semaphores or to the
  // byte that guards exclusive opening.
  if (RecordNum < 1 || RecordNum > engine.FRecordLockRange) return false;
  Offset = engine.FRecordLockByte - RecordNum;
  return true;
}

bool TVDBDataFile::SemaphoreLockOffset(Integer SemaphoreNum, Int64& Offset) const {
  const TVDBEngineManager& engine = GetEngineManager();
  // Semaphore 0 would be the first byte of the table lock.
  if (SemaphoreNum < 1 || SemaphoreNum > engine.FSemaphoreLockRange) return false;
  Offset = engine.FSemaphoreLockByte - SemaphoreNum;
  return true;
}

bool TVDBDataFile::LockRecord(Integer RecordToLock) {
  Int64 offset = 0;
  return RecordLockOffset(RecordToLock, offset) && LockRegion(offset, 1, true);
}

bool TVDBDataFile::UnlockRecord(Integer RecordToUnlock) {
  Int64 offset = 0;
  return RecordLockOffset(RecordToUnlock, offset) && LockRegion(offset, 1, false);
}

bool TVDBDataFile::LockTable() {
  const TVDBEngineManager& engine = GetEngineManager();
  return LockRegion(engine.FRecordLockByte - engine.FRecordLockRange, engine.FRecordLockRange, true);
}

bool TVDBDataFile::UnlockTable() {
  const TVDBEngineManager& engine = GetEngineManager();
  return LockRegion(engine.FRecordLockByte - engine.FRecordLockRange, engine.FRecordLockRange, false);
}

bool TVDBDataFile::LockRecordsFrom(Integer First) {
  const TVDBEngineManager& engine = GetEngineManager();
  if (First < 1 || First > engine.FRecordLockRange) return false;
  // The bytes of records First to the last lie below record First's.
  return LockRegion(engine.FRecordLockByte - engine.FRecordLockRange, engine.FRecordLockRange - First + 1, true);
}

bool TVDBDataFile::UnlockRecordsFrom(Integer First) {
  const TVDBEngineManager& engine = GetEngineManager();
  if (First < 1 || First > engine.FRecordLockRange) return false;
  return LockRegion(engine.FRecordLockByte - engine.FRecordLockRange, engine.FRecordLockRange - First + 1, false);
}

bool TVDBDataFile::LockSemaphore(Integer SemaphoreToLock) {
  Int64 offset = 0;
  return SemaphoreLockOffset(SemaphoreToLock, offset) && LockRegion(offset, 1, true);
}

bool TVDBDataFile::UnlockSemaphore(Integer SemaphoreToUnlock) {
  Int64 offset = 0;
  return SemaphoreLockOffset(SemaphoreToUnlock, offset) && LockRegion(offset, 1, false);
}

}  // namespace vdb::core
