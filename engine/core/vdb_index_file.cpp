#include "engine/core/vdb_index_file.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_table_file_signature.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_os_locale.h"

namespace vdb::core {

namespace {

// Bytes of the header at the start of every page; the rest of the page is
// the page's data.
constexpr Integer PageHeaderBytes = 13;

// Value + 1 with two's-complement wrap-around.
Integer AddOneWrapping(Integer Value) {
  return static_cast<Integer>(static_cast<Cardinal>(Value) + 1u);
}

AnsiString CutIndexName(const AnsiString& Name) {
  return Name.size() > IndexNameCapacity ? Name.substr(0, IndexNameCapacity) : Name;
}

// The parts of a definition that a new or replaced index takes: everything
// but the foreign-key settings and the two working flags.
void CopyKeyDefinition(TVDBIndexDefinition& Slot, const TVDBIndexDefinition& Source) {
  Slot.IndexName = CutIndexName(Source.IndexName);
  Slot.KeySize = Source.KeySize;
  Slot.KeyDescending = Source.KeyDescending;
  Slot.KeyCaseInsensitive = Source.KeyCaseInsensitive;
  Slot.KeyUnique = Source.KeyUnique;
  Slot.KeyCompressionType = Source.KeyCompressionType;
  Slot.NoKeyStatistics = Source.NoKeyStatistics;
  Slot.KeyFieldCount = Source.KeyFieldCount;
  Slot.KeyFields = Source.KeyFields;
  Slot.KeyDescendingFields = Source.KeyDescendingFields;
}

TVDBByteSpan SlotSpan(std::vector<Byte>& Area, std::size_t Slot) {
  return TVDBByteSpan(Area).subspan(Slot * IndexDefinitionSize, IndexDefinitionSize);
}

}  // namespace

bool IsValidIndexPageSize(Integer PageSize) {
  return PageSize >= MinIndexPageSize && PageSize <= MaxIndexPageSize && PageSize % 8 == 0;
}

TVDBIndexFile::TVDBIndexFile(TVDBBufferedFileOwner* Owner) : TVDBBufferedFile(Owner) {}

TVDBIndexFile::~TVDBIndexFile() {
  try {
    if (IsOpen()) TVDBIndexFile::CloseFile();
  } catch (...) {
    // A destructor reports nothing.
  }
}

std::size_t TVDBIndexFile::SlotIndex(Byte IndexPos) {
  if (IndexPos >= IndexDefinitionSlots) throw std::out_of_range("index slot out of range");
  return IndexPos;
}

void TVDBIndexFile::RaiseIndexError(Word ErrorCode, const AnsiString& IndexName,
                                    const AnsiString& FieldName) const {
  GetEngineManager().RaiseError(ErrorCode, {.DatabaseName = ProperDatabaseName(),
                                            .TableName = TableName(),
                                            .FieldName = FieldName,
                                            .IndexName = IndexName});
}

// --- Engine file ------------------------------------------------------------

AnsiString TVDBIndexFile::GetProperFileName() const {
  return FTableManager->ProperTableName();
}

void TVDBIndexFile::ClearHeaderAndDefinitions() {
  FHeader = TVDBIndexHeader();
  ClearIndexDefinitions();
}

void TVDBIndexFile::OpenFile() {
  OpenHeader(true);
}

void TVDBIndexFile::OpenFileAsFound() {
  OpenHeader(false);
}

void TVDBIndexFile::OpenHeader(bool CheckVersion) {
  TVDBEngineManager& engine = GetEngineManager();
  const TVDBErrorContext context{.DatabaseName = ProperDatabaseName(), .TableName = TableName()};
  const bool wasOpen = IsOpen();
  if (!wasOpen) {
    FMadeAnew = false;
    FKeySizeCorrected.fill(false);
    TakePageSize();
    TVDBBufferedFile::OpenFile();
  }
  try {
    ClearHeaderAndDefinitions();
    ReadHeader();
    if (CheckVersion) {
      if (const Word error = TableFileHeaderError(FHeader.VersionNum, FHeader.FileSignature)) {
        engine.RaiseError(error, context);
      }
    }
    if (FHeader.IndexCount > MaxSecondaryIndexCount) engine.RaiseError(8961, context);
    ReadIndexDefinitions();
    InitializeBuffers();
  } catch (...) {
    if (!wasOpen) CloseFile();
    throw;
  }
}

void TVDBIndexFile::CloseFile() {
  ClearIndexDefinitions();
  TVDBBufferedFile::CloseFile();
}

void TVDBIndexFile::TakePageSize() {
  // Every page buffer and transfer is sized from the page size: a corrupt
  // value in the data header must not get that far, and no repair can
  // recover the pages without it.
  const Integer pageSize = FTableManager->IndexPageSize();
  if (!IsValidIndexPageSize(pageSize)) RaisePageSizeChanged();
  FIndexPageSize = pageSize;
}

void TVDBIndexFile::RaisePageSizeChanged() const {
  GetEngineManager().RaiseError(8961, {.DatabaseName = ProperDatabaseName(), .TableName = TableName()});
}

void TVDBIndexFile::CreateFile() {
  TakePageSize();
  TVDBBufferedFile::CreateFile();
  ClearHeaderAndDefinitions();
  FHeader.VersionNum = IndexFileVersion;
  FHeader.FileSignature = GetEngineManager().FSignatureDigest;
  FHeader.NextEndingPage = 1;
  FHeader.IsDirty = true;
}

// --- Buffered file ------------------------------------------------------------

std::unique_ptr<TVDBBuffer> TVDBIndexFile::CreateBuffer() {
  return std::make_unique<TVDBPage>(this);
}

void TVDBIndexFile::RaiseBuffersCorrupt() {
  GetEngineManager().RaiseError(8965, {.DatabaseName = ProperDatabaseName(), .TableName = TableName()});
}

void TVDBIndexFile::CheckFileFull() {
  if (FileSize() > GetEngineManager().FMaximumFileSize) {
    GetEngineManager().RaiseError(9479, {.DatabaseName = ProperDatabaseName(), .TableName = TableName()});
  }
}

void TVDBIndexFile::AddIOBlock() {
  FHeader.NextEndingPage = AddOneWrapping(FHeader.NextEndingPage);
  FHeader.IsDirty = true;
}

Integer TVDBIndexFile::GetMaxBufferCount() {
  const TVDBEngineManager& engine = GetEngineManager();
  const Integer bufferSize = GetBufferSize();
  if (bufferSize <= 0) return std::max(engine.FMaxIndexBufferCount, 1);
  const Integer limit = FTableManager->CacheLimit();
  const Integer bytes = limit > 0 ? std::min(engine.FMaxIndexBufferSize, limit) : engine.FMaxIndexBufferSize;
  return std::max(std::min(bytes / bufferSize, engine.FMaxIndexBufferCount), 1);
}

Integer TVDBIndexFile::GetReadAheadBufferCount() {
  return 1;
}

Integer TVDBIndexFile::PageSize() const {
  return FIsOpen ? FIndexPageSize : std::max(FTableManager->IndexPageSize(), 0);
}

Integer TVDBIndexFile::GetIOBlockSize() const {
  return PageSize();
}

Integer TVDBIndexFile::GetBufferSize() const {
  return std::max(PageSize() - PageHeaderBytes, 0);
}

Int64 TVDBIndexFile::GetHeaderSize() const {
  return IndexFileHeaderSize;
}

Integer TVDBIndexFile::GetIOBlocksUsed() const {
  // A corrupt NextEndingPage of 0 or less means no pages, never a negative
  // count.
  return FHeader.NextEndingPage > 1 ? FHeader.NextEndingPage - 1 : 0;
}

Integer TVDBIndexFile::GetLastUpdateStamp() const {
  return FHeader.UpdateStamp;
}

Integer TVDBIndexFile::GetMRUBuffers() const {
  return 2;
}

Integer TVDBIndexFile::GetBufferExpand() const {
  return 4;
}

void TVDBIndexFile::ReadHeader() {
  // The pages keep the size they had when the file was opened: a data
  // header that another user's change left with another page size is
  // corrupt, never a reason to size buffers anew.
  if (FTableManager->IndexPageSize() != FIndexPageSize) RaisePageSizeChanged();
  std::vector<Byte> buffer(IndexHeaderSize, 0);
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(0, soFromBeginning) != 0) RaiseFileError(9217);
    Read(buffer.data(), static_cast<Integer>(IndexHeaderSize), false);
  }
  if (FTableManager->Encrypted()) {
    FTableManager->Decrypt(buffer.data(), static_cast<Integer>(IndexHeaderSize));
  }
  ReadIndexHeader(buffer, FHeader);
  FHeader.IsDirty = false;
}

bool TVDBIndexFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  std::vector<Byte> buffer(IndexHeaderSize, 0);
  WriteIndexHeader(FHeader, buffer);
  if (FTableManager->Encrypted()) {
    FTableManager->Encrypt(buffer.data(), static_cast<Integer>(IndexHeaderSize));
  }
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(0, soFromBeginning) != 0) RaiseFileError(9218);
    Write(buffer.data(), static_cast<Integer>(IndexHeaderSize));
  }
  FTableManager->SetWrittenTo(true);
  FHeader.IsDirty = false;
  return true;
}

void TVDBIndexFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  FHeader.IsDirty = true;
  FTableManager->SetWrittenTo(true);
}

void TVDBIndexFile::ClearHeader() {
  TVDBBufferedFile::ClearHeader();
  FHeader.VersionNum = IndexFileVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  FHeader.RootPages.fill(0);
  FHeader.DataRootPages.fill(0);
  FHeader.IsDirty = true;
}

bool TVDBIndexFile::CheckForChanges() {
  const Integer lastStamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != lastStamp;
}

// --- Header values --------------------------------------------------------------

void TVDBIndexFile::SetIndexCount(Byte Value) {
  if (FHeader.IndexCount == Value) return;
  FHeader.IndexCount = Value;
  FHeader.IsDirty = true;
}

bool TVDBIndexFile::AutoPrimaryIndex() const {
  return IsAutoPrimaryIndexDefinition(FIndexDefinitions[PrimaryIndexPos]);
}

Integer TVDBIndexFile::GetRootPageNumber(Byte IndexPos) const {
  return FHeader.RootPages[SlotIndex(IndexPos)];
}

void TVDBIndexFile::SetRootPageNumber(Byte IndexPos, Integer Value) {
  Integer& entry = FHeader.RootPages[SlotIndex(IndexPos)];
  if (entry == Value) return;
  entry = Value;
  FHeader.IsDirty = true;
}

Integer TVDBIndexFile::GetDataRootPageNumber(Byte IndexPos) const {
  return FHeader.DataRootPages[SlotIndex(IndexPos)];
}

void TVDBIndexFile::SetDataRootPageNumber(Byte IndexPos, Integer Value) {
  Integer& entry = FHeader.DataRootPages[SlotIndex(IndexPos)];
  if (entry == Value) return;
  entry = Value;
  FHeader.IsDirty = true;
}

Integer TVDBIndexFile::GetNextFreePageNumber() const {
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TVDBIndexFile::SetNextFreePageNumber(Integer Value) {
  if (FHeader.NextFreePage == Value) return;
  FHeader.NextFreePage = Value;
  FHeader.IsDirty = true;
}

bool TVDBIndexFile::ValidPageNumber(Integer PageNum) const {
  if (PageNum == 0) return true;
  return FHeader.NextEndingPage > 1 && PageNum >= 1 && PageNum <= GetIOBlocksUsed();
}

// --- Definitions ------------------------------------------------------------------

TVDBIndexDefinition& TVDBIndexFile::GetIndexDefinition(Byte IndexPos) {
  return FIndexDefinitions[SlotIndex(IndexPos)];
}

const TVDBIndexDefinition& TVDBIndexFile::GetIndexDefinition(Byte IndexPos) const {
  return FIndexDefinitions[SlotIndex(IndexPos)];
}

void TVDBIndexFile::SetIndexDefinition(Byte IndexPos, const TVDBIndexDefinition& Buffer) {
  TVDBIndexDefinition& slot = FIndexDefinitions[SlotIndex(IndexPos)];
  CopyKeyDefinition(slot, Buffer);
  slot.IndexChanged = false;
  FHeader.RootPages[IndexPos] = 0;
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

void TVDBIndexFile::UpdateIndexDefinition(Byte IndexPos, const TVDBIndexDefinition& Buffer) {
  TVDBIndexDefinition& slot = FIndexDefinitions[SlotIndex(IndexPos)];
  slot.IndexName = CutIndexName(Buffer.IndexName);
  slot.KeyFields = Buffer.KeyFields;
  slot.KeyDescendingFields = Buffer.KeyDescendingFields;
  FIndexesAreDirty = true;
}

void TVDBIndexFile::CheckKeyFields(const TVDBIndexDefinition& Definition, const AnsiString& IndexName) const {
  const std::size_t count = std::min<std::size_t>(Definition.KeyFieldCount, MaxIndexKeyFields);
  for (std::size_t i = count; i > 0; --i) {
    const Word fieldNum = Definition.KeyFields[i - 1];
    const TVDBFieldDefinition* field = FTableManager->GetFieldDefinitionByNumber(fieldNum);
    // A key field that names no field of the table cannot be keyed either.
    if (field == nullptr) RaiseIndexError(12292, IndexName, std::to_string(fieldNum));
    if (field->DataType == dtBlob) RaiseIndexError(12292, IndexName, field->FieldName);
  }
}

void TVDBIndexFile::AddPrimaryIndex(const TVDBIndexDefinition& NewIndexDefinition) {
  TVDBIndexDefinition& slot = FIndexDefinitions[PrimaryIndexPos];
  if (slot.KeySize != 0 && !AutoPrimaryIndex()) RaiseIndexError(9993, PrimaryIndexErrorName);
  if (NewIndexDefinition.KeyFieldCount > MaxIndexKeyFields) RaiseIndexError(9487, PrimaryIndexErrorName);
  CheckKeyFields(NewIndexDefinition, PrimaryIndexErrorName);
  if (!ValidKeySize(NewIndexDefinition.KeySize, FTableManager->IndexPageSize()))
    RaiseIndexError(10026, PrimaryIndexErrorName);
  CopyKeyDefinition(slot, NewIndexDefinition);
  slot.IndexName.clear();
  slot.KeyUnique = true;
  FHeader.RootPages[PrimaryIndexPos] = 0;
  FHeader.DataRootPages[PrimaryIndexPos] = 0;
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

void TVDBIndexFile::AddSecondaryIndex(const TVDBIndexDefinition& NewIndexDefinition) {
  const AnsiString& name = NewIndexDefinition.IndexName;
  if (FHeader.IndexCount >= MaxSecondaryIndexCount) RaiseIndexError(9487, name);
  if (NewIndexDefinition.KeyFieldCount > MaxIndexKeyFields) RaiseIndexError(9487, name);
  if (name.empty()) RaiseIndexError(10010, name);
  if (!IsIdentStartChar(name[0])) RaiseIndexError(10022, name);
  // The name is compared as it will be stored, so that two names that
  // differ only after the 60th character cannot both be stored.
  const AnsiString storedName = CutIndexName(name);
  for (std::size_t s = 1; s <= FHeader.IndexCount; ++s) {
    if (CompareTextAnsi(FIndexDefinitions[s].IndexName, storedName) == 0) RaiseIndexError(10027, name);
  }
  CheckKeyFields(NewIndexDefinition, name);
  if (!ValidKeySize(NewIndexDefinition.KeySize, FTableManager->IndexPageSize())) RaiseIndexError(10026, name);
  FHeader.IndexCount = static_cast<Byte>(FHeader.IndexCount + 1);
  const std::size_t pos = FHeader.IndexCount;
  TVDBIndexDefinition& slot = FIndexDefinitions[pos];
  CopyKeyDefinition(slot, NewIndexDefinition);
  slot.IndexChanged = false;
  FHeader.RootPages[pos] = 0;
  FHeader.DataRootPages[pos] = 0;
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

void TVDBIndexFile::DeleteIndex(Byte IndexPos, bool AdjustIndexDefinitions) {
  const std::size_t pos = SlotIndex(IndexPos);
  if (AdjustIndexDefinitions && pos >= 1 && pos <= MaxSecondaryIndexCount) {
    for (std::size_t s = pos; s < MaxSecondaryIndexCount; ++s) {
      FIndexDefinitions[s] = FIndexDefinitions[s + 1];
      FHeader.RootPages[s] = FHeader.RootPages[s + 1];
      FHeader.DataRootPages[s] = FHeader.DataRootPages[s + 1];
      FKeySizeCorrected[s] = FKeySizeCorrected[s + 1];
    }
    FIndexDefinitions[MaxSecondaryIndexCount] = TVDBIndexDefinition();
    FHeader.RootPages[MaxSecondaryIndexCount] = 0;
    FHeader.DataRootPages[MaxSecondaryIndexCount] = 0;
    FKeySizeCorrected[MaxSecondaryIndexCount] = false;
    // Never below 0: deleting from a file without secondary indexes must
    // not turn the count into 255.
    if (FHeader.IndexCount > 0) FHeader.IndexCount = static_cast<Byte>(FHeader.IndexCount - 1);
  } else if (pos != PrimaryIndexPos || !AutoPrimaryIndex()) {
    FHeader.RootPages[pos] = 0;
    if (pos == PrimaryIndexPos) SetAutoPrimaryIndexDefinition(FIndexDefinitions[PrimaryIndexPos]);
  }
  FHeader.IsDirty = true;
  FIndexesAreDirty = true;
}

bool TVDBIndexFile::IndexExists(const AnsiString& NewName) const {
  const std::size_t last = std::min<std::size_t>(FHeader.IndexCount, MaxSecondaryIndexCount);
  for (std::size_t s = 0; s <= last; ++s) {
    if (CompareTextAnsi(FIndexDefinitions[s].IndexName, NewName) == 0) return true;
  }
  return false;
}

void TVDBIndexFile::ReadIndexDefinitions() {
  std::vector<Byte> area(IndexDefinitionsAreaSize, 0);
  {
    TVDBEngineFileGuard guard(*this);
    const Int64 position = static_cast<Int64>(IndexHeaderSize);
    if (Seek(position, soFromBeginning) != position) RaiseFileError(9217);
    Read(area.data(), static_cast<Integer>(IndexDefinitionsAreaSize), false);
  }
  if (FTableManager->Encrypted()) {
    FTableManager->Decrypt(area.data(), static_cast<Integer>(IndexDefinitionsAreaSize));
  }
  // The count comes from disk: a header re-read after another writer's
  // change has not passed the open's check.
  const std::size_t last = std::min<std::size_t>(FHeader.IndexCount, MaxSecondaryIndexCount);
  for (std::size_t s = 0; s <= last; ++s) ReadIndexDefinition(SlotSpan(area, s), FIndexDefinitions[s]);
  ReadIndexDefinition(SlotSpan(area, TextIndexPos), FIndexDefinitions[TextIndexPos]);
  FIndexesAreDirty = false;
}

std::vector<Byte> TVDBIndexFile::StoredIndexDefinitions() {
  std::vector<Byte> area(IndexDefinitionsAreaSize, 0);
  const std::size_t last = std::min<std::size_t>(FHeader.IndexCount, MaxSecondaryIndexCount);
  for (std::size_t s = 0; s <= last; ++s) WriteIndexDefinition(FIndexDefinitions[s], SlotSpan(area, s));
  WriteIndexDefinition(FIndexDefinitions[TextIndexPos], SlotSpan(area, TextIndexPos));
  if (FTableManager->Encrypted()) {
    FTableManager->Encrypt(area.data(), static_cast<Integer>(IndexDefinitionsAreaSize));
  }
  return area;
}

bool TVDBIndexFile::HeaderWrittenAsStored() {
  std::vector<Byte> stored(IndexHeaderSize + IndexDefinitionsAreaSize, 0);
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(0, soFromBeginning) != 0) RaiseFileError(9217);
    if (Read(stored.data(), static_cast<Integer>(stored.size()), true) != static_cast<Integer>(stored.size()))
      return false;
  }
  std::vector<Byte> storedHeader(stored.begin(), stored.begin() + IndexHeaderSize);
  if (FTableManager->Encrypted()) {
    FTableManager->Decrypt(storedHeader.data(), static_cast<Integer>(IndexHeaderSize));
  }
  // The dirty flag is the writer's own, whatever a write would store.
  TVDBIndexHeader header = FHeader;
  header.IsDirty = GetBoolean(storedHeader, index_header_offsets::IsDirty);
  std::vector<Byte> expected(IndexHeaderSize, 0);
  WriteIndexHeader(header, expected);
  if (FTableManager->Encrypted()) {
    FTableManager->Encrypt(expected.data(), static_cast<Integer>(IndexHeaderSize));
  }
  expected.resize(IndexHeaderSize);
  const std::vector<Byte> definitions = StoredIndexDefinitions();
  expected.insert(expected.end(), definitions.begin(), definitions.end());
  return expected == stored;
}

bool TVDBIndexFile::WriteIndexDefinitions(bool Force) {
  if (!Force && !FIndexesAreDirty) return false;
  const std::vector<Byte> area = StoredIndexDefinitions();
  {
    TVDBEngineFileGuard guard(*this);
    const Int64 position = static_cast<Int64>(IndexHeaderSize);
    if (Seek(position, soFromBeginning) != position) RaiseFileError(9218);
    Write(area.data(), static_cast<Integer>(IndexDefinitionsAreaSize));
  }
  if (FTableManager->ForceBufferFlush()) Flush();
  FIndexesAreDirty = false;
  return true;
}

void TVDBIndexFile::ClearIndexDefinitions() {
  FIndexDefinitions.fill(TVDBIndexDefinition());
}

}  // namespace vdb::core
