// Upgrading a table of an older file format (versions 0 to 5) to the current
// one, and the two routines the conversion shares with its callers (the
// legacy default texts and the record hash of a converted record).
//
// The old files are untrusted input and are only ever read: the data, index
// and BLOB files are opened exclusively and read-only for the run, so that
// nobody changes them meanwhile, and every count, offset, number and length
// read from them is checked before it is used. A header or definition that
// cannot be right is 12036 naming the table. What the conversion writes
// goes into a new table in the operation's temporary database (as optimise
// builds its copy), created by CreateTable from the converted definitions,
// so that they pass the checks of every new table before a byte is written.
// The records go in at their old numbers, deleted ones included, through the
// copy's record cache (which enciphers them for an encrypted table); every
// BLOB value is read from its old chain and written as a new chain of blocks
// of the new size, the record taking the new head block (an old block size
// that is no multiple of 8 cannot be copied block for block). A BLOB value
// whose old chain points nowhere gets a block number past the end of the
// new file, so that the repair drops that one value with its line. The copy
// is then repaired, its lines naming the table, which builds its indexes,
// free-record chain and counters; one recorded table swap
// (vdb_table_swap.h) puts it in the table's place and sets the old files
// aside under the upgrade extensions. A failure or a kill before the swap
// leaves the old files as they were and the upgrade can run again; the swap
// itself is whole or undone.
//
// The layout of the older formats lives here (and the old header's in
// GetDataHeader, which maps it for every caller). The old table password is
// handed only to the copy's CreateTable: it is never logged.
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_maintenance_scopes.h"
#include "engine/cursor/vdb_table_findings.h"
#include "platform/string_list.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

constexpr Word NotValid = 12036;
constexpr Byte CurrentVersion = 6;

// The older formats (the old data header itself is GetDataHeader's).
namespace legacy {
constexpr Int64 HeaderSize = 127;
constexpr std::size_t VersionNum = 8;
// Field definitions: 265 bytes up to version 2, 768 from version 3.
constexpr Byte LongFormVersion = 3;
constexpr std::size_t ShortFieldSize = 265;
constexpr std::size_t LongFieldSize = 768;
constexpr std::size_t FieldNum = 0;
constexpr std::size_t FieldName = 2;
constexpr std::size_t FieldNameCapacity = 30;
constexpr std::size_t Description = 33;
constexpr std::size_t TextCapacity = 50;
constexpr std::size_t DataType = 84;
constexpr std::size_t SubType = 85;
constexpr std::size_t Length = 86;
constexpr std::size_t Decimals = 87;
// By form: short, long.
constexpr std::size_t Offset[2] = {88, 90};
constexpr std::size_t Required[2] = {90, 92};
constexpr std::size_t CharCase = 93;
constexpr std::size_t Minimum[2] = {92, 94};
constexpr std::size_t Maximum[2] = {143, 145};
constexpr std::size_t Default[2] = {194, 196};
// Versions that keep the character case, the 8-byte BLOB value with its
// signature, the BCD value of today, and block numbers in place of byte
// offsets.
constexpr Byte CharCaseVersion = 4;
constexpr Byte BlobSignatureVersion = 4;
constexpr Byte BcdVersion = 5;
constexpr Byte BlockNumberVersion = 5;
constexpr Byte TextIndexVersion = 5;
// Old records: status, next free number or record number, record ID.
constexpr std::size_t RecordHeaderSize = 9;
// The old index header: 2560 bytes before version 3, 4096 from it.
constexpr Int64 IndexHeaderSize[2] = {2560, 4096};
constexpr std::size_t IndexCount = 13;
constexpr std::size_t IndexDefinitions = 14;
constexpr std::size_t IndexDefinitionSize[2] = {76, 120};
constexpr std::size_t IndexName = 0;
constexpr std::size_t Descending[2] = {32, 33};
constexpr std::size_t CaseInsensitive[2] = {33, 34};
constexpr std::size_t Unique[2] = {34, 35};
constexpr std::size_t Compression = 36;  // long form only
constexpr std::size_t KeyFieldCount[2] = {35, 37};
constexpr std::size_t KeyFields[2] = {36, 54};
constexpr std::size_t MaxKeyFields = 16;
constexpr std::size_t TextKeyFieldCount = 3891;
constexpr std::size_t TextKeyFields = 3908;
constexpr std::size_t TextParamsPage = 3950;
constexpr std::size_t AutoPrimaryFlag = 3978;
constexpr Integer PageSize = 4096;
constexpr std::size_t PageHeaderSize = 13;
constexpr std::size_t PageNext = 7;
// The BLOB file: a 512-byte header, then the blocks, each with an 18-byte
// header (previous, next, length, signature, total length).
constexpr Int64 BlobHeaderSize = 512;
constexpr std::size_t BlockHeaderSize = 18;
constexpr std::size_t BlockNext = 4;
constexpr std::size_t BlockLength = 8;
constexpr std::size_t BlockTotalLength = 14;
}  // namespace legacy

// The current table format's limits the conversion keeps to.
constexpr Integer NewIndexPageSize = 4096;
constexpr Integer MinBlobBlockSize = 64;
constexpr Integer MaxBlobBlockSize = 65536;
constexpr Integer BlockHeaderBytes = 18;
// A BLOB head that lies past the end of any new BLOB file: the repair drops
// such a value.
constexpr Integer NowhereBlock = std::numeric_limits<Integer>::max();

const char* const RenamedFieldNames[] = {"RecordID", "RecordHash"};

// The engine's format settings switched to a locale's for a scope, under
// the locale section; restored on every exit.
class TLocaleSettingsScope {
 public:
  explicit TLocaleSettingsScope(Integer LocaleID) : FEngine(GetEngineManager()) {
    TVDBLocaleSettings settings;
    FEngine.GetDefaultLocaleSettings(LocaleID, settings);
    FEngine.LockLocaleSettings();
    FEngine.GetLocaleSettings(FSaved);
    try {
      FEngine.SetLocaleSettings(settings);
    } catch (...) {
      FEngine.UnlockLocaleSettings();
      throw;
    }
  }
  ~TLocaleSettingsScope() {
    try {
      FEngine.SetLocaleSettings(FSaved);
    } catch (...) {
    }
    FEngine.UnlockLocaleSettings();
  }
  TLocaleSettingsScope(const TLocaleSettingsScope&) = delete;
  TLocaleSettingsScope& operator=(const TLocaleSettingsScope&) = delete;

 private:
  TVDBEngineManager& FEngine;
  TVDBLocaleSettings FSaved;
};

// The stepped progress of one pass of the conversion.
class TUpgradeStep {
 public:
  TUpgradeStep(TVDBCursor& Cursor, const AnsiString& Step)
      : FCursor(Cursor), FProgress(Cursor.ProgressPercent(), Step) {}
  void Report(Int64 Done, Int64 Total) {
    if (FProgress.Advance(Done, Total)) FCursor.DoSteppedProgress(FProgress.Step(), FProgress.LastPercent());
    if (Done >= Total && FProgress.Finish()) FCursor.DoSteppedProgress(FProgress.Step(), 100);
  }

 private:
  TVDBCursor& FCursor;
  table_findings::TRepairProgress FProgress;
};

// One old file, open exclusively and read-only for the run.
class TOldFile {
 public:
  TOldFile(const AnsiString& FileName, bool InMemory) {
    FFile.SetFileName(FileName);
    FFile.SetInMemory(InMemory);
    FFile.SetExclusive(true);
    FFile.SetReadOnly(true);
  }
  ~TOldFile() { Close(); }
  TOldFile(const TOldFile&) = delete;
  TOldFile& operator=(const TOldFile&) = delete;
  void Open() {
    FFile.OpenFile();
    FSize = FFile.GetSize();
  }
  void Close() {
    try {
      if (FFile.IsOpen()) FFile.CloseFile();
    } catch (...) {
    }
  }
  Int64 Size() const { return FSize; }
  // Count bytes at Position; the caller checked them against the size.
  void Read(Int64 Position, Byte* Buffer, std::size_t Count) {
    if (Count == 0) return;
    TVDBEngineFileGuard guard(FFile);
    if (FFile.Seek(Position, soFromBeginning) != Position) FailRead();
    FFile.Read(Buffer, static_cast<Integer>(Count), false);
  }

 private:
  [[noreturn]] static void FailRead() { GetEngineManager().RaiseError(9217); }
  TVDBEngineFile FFile;
  Int64 FSize = 0;
};

// A field of the old table: its new definition and where its value lies
// in the old record.
struct TOldField {
  TVDBFieldDefinition Definition;
  std::size_t OldOffset = 0;
  std::size_t OldSize = 0;
};

// The text-indexing parameters of a version-5 index file.
struct TTextParams {
  bool Stored = false;
  platform::TStringList StopWords;
  TVDBCharSet SpaceChars;
  TVDBCharSet IncludeChars;
};

// The conversion of one table into a copy in the temporary database.
class TUpgradeRun {
 public:
  TUpgradeRun(TVDBCursor& Cursor, const TVDBDataHeader& OldHeader, const AnsiString& Password, Byte Version)
      : C(Cursor),
        FEngine(GetEngineManager()),
        FOld(OldHeader),
        FPassword(Password),
        FVersion(Version),
        FLongForm(Version >= legacy::LongFormVersion ? 1 : 0),
        FData(FileName(FEngine.FDataExtension), Cursor.DatabaseManager()->InMemory()),
        FIndex(FileName(FEngine.FIndexExtension), Cursor.DatabaseManager()->InMemory()),
        FBlob(FileName(FEngine.FBlobExtension), Cursor.DatabaseManager()->InMemory()) {}

  // Builds the converted table (closed) in Temp under Copy's name.
  void Convert(TVDBCursor& Copy);
  void CloseOldFiles() {
    FData.Close();
    FIndex.Close();
    FBlob.Close();
  }

 private:
  AnsiString FileName(const AnsiString& Extension) const {
    return IncludeTrailingDelimiter(C.DatabaseManager()->Directory()) + C.TableName() + Extension;
  }
  bool Exists(const AnsiString& Extension) const {
    return FileExists(FEngine, FileName(Extension), C.DatabaseManager()->InMemory(), false);
  }
  [[noreturn]] void Fail() const { C.RaiseTableError(NotValid); }
  void Unscramble(Byte* Buffer, std::size_t Count) const {
    if (FOld.Encrypted && Count > 0)
      ScrambleBuffer(Buffer, static_cast<Integer>(Count), FEngine.FOldDataScrambleSeed, FEngine.FOldDataScrambleKey);
  }
  const AnsiString& T() const { return C.TableName(); }

  void CheckDataHeader();
  void ReadFields();
  void ReadIndexes();
  void ReadTextParams(std::span<const Byte> Header);
  // A length-prefixed text of capacity Capacity at Offset; 12036 when its
  // length byte cannot be right.
  AnsiString ShortText(std::span<const Byte> Bytes, std::size_t Offset, std::size_t Capacity) const {
    if (Bytes[Offset] > Capacity) Fail();
    return GetShortString(Bytes, Offset, Capacity);
  }
  bool ValidKeyField(Word Number) const {
    return Number == RecordIDFieldNum || Number == RecordHashFieldNum ||
           (Number >= 1 && Number <= FOld.FieldCount);
  }
  void CopyRecords(TVDBCursor& Copy);
  void ConvertRecord(TVDBCursor& Copy, Integer Number, const std::vector<Byte>& Old, std::vector<Byte>& New);
  // The new head block of the BLOB whose old value is Reference; NowhereBlock
  // when the old chain is not sound.
  Integer CopyBlob(TVDBCursor& Copy, Integer Reference, Integer Signature);
  // The old block a byte offset (before version 5) or block number names;
  // 0 when it names none.
  Integer OldBlockOf(Integer Reference) const;
  Integer WriteBlob(TVDBCursor& Copy, const std::vector<Byte>& Value, Integer Signature);

  TVDBCursor& C;
  TVDBEngineManager& FEngine;
  TVDBDataHeader FOld;
  AnsiString FPassword;
  Byte FVersion;
  std::size_t FLongForm;
  TOldFile FData;
  TOldFile FIndex;
  TOldFile FBlob;
  bool FHasIndex = false;
  bool FHasBlob = false;
  Int64 FRecordsStart = 0;
  Integer FRecords = 0;
  Integer FOldBlockSize = 0;
  Integer FOldBlocks = 0;
  Integer FNewBlockSize = 0;
  std::vector<TOldField> FFields;
  std::vector<TVDBIndexDefinition> FIndexes = std::vector<TVDBIndexDefinition>(IndexDefinitionSlots);
  Byte FIndexCount = 0;
  TTextParams FText;
  // The value each old block was last visited for (loops in a chain).
  std::vector<Integer> FVisited;
  Integer FValueNumber = 0;
  Integer FBlocksWritten = 0;
};

// --- The old data file --------------------------------------------------------------

void TUpgradeRun::CheckDataHeader() {
  const std::size_t fieldSize = FLongForm != 0 ? legacy::LongFieldSize : legacy::ShortFieldSize;
  if (FOld.FieldCount < 1 || FOld.FieldCount > MaxFieldDefinitions) Fail();
  if (FOld.RecordLength < legacy::RecordHeaderSize) Fail();
  if (FOld.NextEndingRecord < 1) Fail();
  FRecordsStart = legacy::HeaderSize + Int64{FOld.FieldCount} * static_cast<Int64>(fieldSize);
  FRecords = FOld.NextEndingRecord - 1;
  // Every record the header counts lies whole inside the file.
  if (FRecordsStart + Int64{FRecords} * FOld.RecordLength > FData.Size()) Fail();
  if (FOld.BlobFieldCount > 0) {
    // The block number of a byte offset divides by the size.
    FOldBlockSize = FOld.BlobBlockSize;
    if (FOldBlockSize <= BlockHeaderBytes || FOldBlockSize > MaxBlobBlockSize) Fail();
  }
  const Integer rounded = RoundUpToMultiple<Integer>(std::clamp(FOld.BlobBlockSize, 1, MaxBlobBlockSize), 8);
  FNewBlockSize = std::max(rounded, MinBlobBlockSize);
}

void TUpgradeRun::ReadFields() {
  const std::size_t fieldSize = FLongForm != 0 ? legacy::LongFieldSize : legacy::ShortFieldSize;
  const std::size_t f = FLongForm;
  TUpgradeStep step(C, "Upgrading field definitions for " + T());
  std::vector<Byte> bytes(fieldSize);
  TLocaleSettingsScope locale(FOld.LocaleID);
  Word blobFields = 0;
  for (Word position = 1; position <= FOld.FieldCount; ++position) {
    FData.Read(legacy::HeaderSize + Int64{position - 1} * static_cast<Int64>(fieldSize), bytes.data(), fieldSize);
    Unscramble(bytes.data(), fieldSize);
    const std::span<const Byte> b(bytes);
    TOldField old;
    TVDBFieldDefinition& d = old.Definition;
    d.FieldNum = GetWord(b, legacy::FieldNum);
    if (d.FieldNum != position) Fail();
    d.FieldName = ShortText(b, legacy::FieldName, legacy::FieldNameCapacity);
    d.Description = ShortText(b, legacy::Description, legacy::TextCapacity);
    d.DataType = b[legacy::DataType];
    // A type no table can store has no size to convert it by.
    if (!IsStoredFieldType(d.DataType)) Fail();
    d.SubType = b[legacy::SubType];
    if (d.DataType == dtBlob && d.SubType != sdtMemo && d.SubType != sdtGraphic) d.SubType = sdtNone;
    d.Length = b[legacy::Length];
    d.Decimals = b[legacy::Decimals];
    old.OldOffset = GetWord(b, legacy::Offset[f]);
    d.Required = b[legacy::Required[f]] != 0;
    d.CharCase = FLongForm != 0 && FVersion >= legacy::CharCaseVersion ? b[legacy::CharCase] : ccNormal;
    d.Minimum = ShortText(b, legacy::Minimum[f], legacy::TextCapacity);
    d.Maximum = ShortText(b, legacy::Maximum[f], legacy::TextCapacity);
    d.Default = ShortText(b, legacy::Default[f], legacy::TextCapacity);
    d.Compression = 0;
    if (FVersion < legacy::TextIndexVersion) {
      d.Minimum = TVDBCursor::ConvertLegacyDefault(d.Minimum, d.DataType);
      d.Maximum = TVDBCursor::ConvertLegacyDefault(d.Maximum, d.DataType);
      d.Default = TVDBCursor::ConvertLegacyDefault(d.Default, d.DataType);
    }
    for (const char* reserved : RenamedFieldNames) {
      if (CompareTextAnsi(d.FieldName, reserved) != 0) continue;
      const AnsiString oldName = d.FieldName;
      d.FieldName = ("_" + oldName).substr(0, FieldNameCapacity);
      C.DoLog("Field name '" + oldName + "'" + " is a reserved field name and has been changed to " + "'" + "_" +
              oldName + "'");
    }
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    if (d.DataType == dtBlob) {
      ++blobFields;
      old.OldSize = FVersion >= legacy::BlobSignatureVersion ? 8 : 4;
    } else if (d.DataType == dtBCD) {
      old.OldSize = FVersion >= legacy::BcdVersion ? d.DataSize : 8;
    } else {
      old.OldSize = d.DataSize;
    }
    // The null flag and the value lie inside the old record, after its
    // header.
    if (old.OldOffset < legacy::RecordHeaderSize || old.OldOffset + 1 + old.OldSize > FOld.RecordLength) Fail();
    FFields.push_back(std::move(old));
    step.Report(position, FOld.FieldCount);
  }
  if (blobFields != FOld.BlobFieldCount) Fail();
}

// --- The old index file -------------------------------------------------------------

void TUpgradeRun::ReadIndexes() {
  SetAutoPrimaryIndexDefinition(FIndexes[PrimaryIndexPos]);
  if (!FHasIndex) return;
  const std::size_t f = FLongForm;
  const Int64 headerSize = legacy::IndexHeaderSize[f];
  if (FIndex.Size() < headerSize) Fail();
  std::vector<Byte> header(static_cast<std::size_t>(headerSize));
  FIndex.Read(0, header.data(), header.size());
  Unscramble(header.data(), header.size());
  const std::span<const Byte> h(header);
  FIndexCount = h[legacy::IndexCount];
  if (FIndexCount > MaxSecondaryIndexCount) Fail();
  TUpgradeStep step(C, "Upgrading index definitions for " + T());
  const auto keyFields = [&](std::size_t CountAt, std::size_t FieldsAt, TVDBIndexDefinition& Index) {
    const Byte count = h[CountAt];
    if (count > legacy::MaxKeyFields) Fail();
    for (std::size_t k = 0; k < count; ++k) {
      const Word number = GetWord(h, FieldsAt + 2 * k);
      if (!ValidKeyField(number)) Fail();
      Index.KeyFields[k] = number;
    }
    Index.KeyFieldCount = count;
  };
  for (Byte slot = 0; slot <= FIndexCount; ++slot) {
    step.Report(slot + 1, FIndexCount + 1);
    const bool autoPrimary = slot == PrimaryIndexPos && FLongForm != 0 && h[legacy::AutoPrimaryFlag] != 0;
    if (autoPrimary) continue;
    const std::size_t at = legacy::IndexDefinitions + slot * legacy::IndexDefinitionSize[f];
    TVDBIndexDefinition index;
    index.IndexName = ShortText(h, at + legacy::IndexName, legacy::FieldNameCapacity);
    index.KeySize = FLongForm != 0 ? GetWord(h, at + 31) : h[at + 31];
    index.KeyDescending = h[at + legacy::Descending[f]] != 0;
    index.KeyDescendingFields.fill(index.KeyDescending);
    index.KeyCaseInsensitive = h[at + legacy::CaseInsensitive[f]] != 0;
    index.KeyUnique = h[at + legacy::Unique[f]] != 0;
    index.KeyCompressionType = FLongForm != 0 ? h[at + legacy::Compression] : 0;
    if (index.KeyCompressionType > 3) Fail();
    keyFields(at + legacy::KeyFieldCount[f], at + legacy::KeyFields[f], index);
    // An old primary index without key fields is the automatic one.
    if (slot == PrimaryIndexPos && index.KeyFieldCount == 0) continue;
    FIndexes[slot] = index;
  }
  if (FVersion >= legacy::TextIndexVersion) {
    keyFields(legacy::TextKeyFieldCount, legacy::TextKeyFields, FIndexes[TextIndexPos]);
    ReadTextParams(h);
  }
}

void TUpgradeRun::ReadTextParams(std::span<const Byte> Header) {
  const Int64 headerSize = legacy::IndexHeaderSize[FLongForm];
  const Integer first = GetInteger(Header, legacy::TextParamsPage);
  if (first == 0) return;
  // The chain first, whole: every page inside the file and none twice.
  const Int64 pagesInFile = (FIndex.Size() - headerSize) / legacy::PageSize;
  std::vector<std::vector<Byte>> pages;
  std::vector<bool> seen(static_cast<std::size_t>(pagesInFile) + 1, false);
  for (Integer page = first; page != 0;) {
    if (page < 1 || page > pagesInFile || seen[static_cast<std::size_t>(page)]) Fail();
    seen[static_cast<std::size_t>(page)] = true;
    std::vector<Byte> bytes(legacy::PageSize);
    FIndex.Read(headerSize + Int64{page - 1} * legacy::PageSize, bytes.data(), bytes.size());
    Unscramble(bytes.data(), bytes.size());
    page = GetInteger(bytes, legacy::PageNext);
    pages.push_back(std::move(bytes));
  }
  // The stream: no item crosses a page; one that does not fit goes on at
  // the start of the next page.
  const std::size_t area = legacy::PageSize - legacy::PageHeaderSize;
  std::size_t page = 0;
  std::size_t at = 0;
  const auto take = [&](std::size_t Count) {
    if (Count > area) Fail();
    if (at + Count > area) {
      if (++page >= pages.size()) Fail();
      at = 0;
    }
    const Byte* p = pages[page].data() + legacy::PageHeaderSize + at;
    at += Count;
    return p;
  };
  const auto takeLength = [&] {
    const Integer length = GetInteger(std::span<const Byte>(take(4), 4), 0);
    if (length < 0) Fail();
    return static_cast<std::size_t>(length);
  };
  const std::size_t words = takeLength();
  // Every word takes at least its 4-byte length.
  if (words > pages.size() * area / 4) Fail();
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t length = takeLength();
    const Byte* p = take(length);
    FText.StopWords.Add(AnsiString(reinterpret_cast<const char*>(p), length));
  }
  for (TVDBCharSet* set : {&FText.SpaceChars, &FText.IncludeChars}) {
    if (takeLength() != sizeof(set->Bits)) Fail();
    std::memcpy(set->Bits, take(sizeof(set->Bits)), sizeof(set->Bits));
  }
  FText.Stored = true;
}

// --- Records and BLOB values --------------------------------------------------------

Integer TUpgradeRun::OldBlockOf(Integer Reference) const {
  if (FVersion >= legacy::BlockNumberVersion) return Reference >= 1 && Reference <= FOldBlocks ? Reference : 0;
  const Int64 offset = Int64{Reference} - legacy::BlobHeaderSize;
  if (offset < 0 || offset % FOldBlockSize != 0) return 0;
  const Int64 block = offset / FOldBlockSize + 1;
  return block <= FOldBlocks ? static_cast<Integer>(block) : 0;
}

Integer TUpgradeRun::CopyBlob(TVDBCursor& Copy, Integer Reference, Integer Signature) {
  Integer block = OldBlockOf(Reference);
  if (block == 0) return NowhereBlock;
  ++FValueNumber;
  const std::size_t capacity = static_cast<std::size_t>(FOldBlockSize) - legacy::BlockHeaderSize;
  std::vector<Byte> bytes(static_cast<std::size_t>(FOldBlockSize));
  std::vector<Byte> value;
  Int64 total = -1;
  while (block != 0) {
    Integer& visited = FVisited[static_cast<std::size_t>(block)];
    if (visited == FValueNumber) return NowhereBlock;
    visited = FValueNumber;
    FBlob.Read(legacy::BlobHeaderSize + Int64{block - 1} * FOldBlockSize, bytes.data(), bytes.size());
    // The block's header and its data are scrambled apart.
    Unscramble(bytes.data(), legacy::BlockHeaderSize);
    Unscramble(bytes.data() + legacy::BlockHeaderSize, capacity);
    const std::span<const Byte> b(bytes);
    const std::size_t length = GetWord(b, legacy::BlockLength);
    if (total < 0) {
      total = GetInteger(b, legacy::BlockTotalLength);
      if (total < 0 || total > Int64{FOldBlocks} * static_cast<Int64>(capacity)) return NowhereBlock;
      value.reserve(static_cast<std::size_t>(total));
    }
    if (length > capacity || static_cast<Int64>(value.size() + length) > total) return NowhereBlock;
    value.insert(value.end(), bytes.begin() + legacy::BlockHeaderSize,
                 bytes.begin() + static_cast<std::ptrdiff_t>(legacy::BlockHeaderSize + length));
    const Integer next = GetInteger(b, legacy::BlockNext);
    if (next == 0) break;
    block = OldBlockOf(next);
    if (block == 0) return NowhereBlock;
  }
  if (static_cast<Int64>(value.size()) != total) return NowhereBlock;
  return WriteBlob(Copy, value, Signature);
}

Integer TUpgradeRun::WriteBlob(TVDBCursor& Copy, const std::vector<Byte>& Value, Integer Signature) {
  if (Value.empty()) return 0;
  const std::size_t capacity = static_cast<std::size_t>(FNewBlockSize - BlockHeaderBytes);
  struct THeld {
    TVDBCursor& Cursor;
    TVDBBlock* Block = nullptr;
    ~THeld() { Cursor.ReleaseBlock(Block); }
  } previous{Copy};
  Integer head = 0;
  for (std::size_t at = 0; at < Value.size(); at += capacity) {
    TVDBBlock* block = nullptr;
    if (!Copy.AllocateBlock(block) && !Copy.AllocateBlock(block)) Copy.RaiseTableError(8963);
    THeld current{Copy, block};
    const std::size_t length = std::min(capacity, Value.size() - at);
    block->PutBlockData(0, static_cast<Word>(length), Value.data() + at);
    if (previous.Block == nullptr) {
      head = block->Number();
      block->SetSignature(Signature);
      block->SetTotalLength(static_cast<Integer>(Value.size()));
    } else {
      block->SetPrevNumber(previous.Block->Number());
      previous.Block->SetNextNumber(block->Number());
    }
    block->SetIsDirty(true);
    ++FBlocksWritten;
    Copy.ReleaseBlock(previous.Block);
    previous.Block = current.Block;
    current.Block = nullptr;
  }
  return head;
}

void TUpgradeRun::ConvertRecord(TVDBCursor& Copy, Integer Number, const std::vector<Byte>& Old,
                                std::vector<Byte>& New) {
  std::fill(New.begin(), New.end(), Byte{0});
  std::memcpy(New.data(), Old.data(), legacy::RecordHeaderSize);
  // A free record keeps only its place on the chain.
  if (Old[0] == RecordFree) return;
  const std::span<const Byte> old(Old);
  const TVDBByteSpan out(New);
  Integer blobField = 0;
  for (const TOldField& field : FFields) {
    const TVDBFieldDefinition& d = field.Definition;
    const Byte flag = Old[field.OldOffset];
    const std::size_t from = field.OldOffset + 1;
    const std::size_t to = d.Offset + 1u;
    New[d.Offset] = flag;
    if (d.DataType == dtBlob) {
      ++blobField;
      const Integer reference = GetInteger(old, from);
      const Integer signature = FVersion >= legacy::BlobSignatureVersion
                                    ? GetInteger(old, from + 4)
                                    : static_cast<Integer>(Int64{Number - 1} * FOld.BlobFieldCount + blobField);
      Integer head = 0;
      if (flag != 0 && reference != 0) head = FHasBlob ? CopyBlob(Copy, reference, signature) : NowhereBlock;
      PutInteger(out, to, head);
      PutInteger(out, to + 4, signature);
    } else if (d.DataType == dtBCD && FVersion < legacy::BcdVersion) {
      if (flag == 0) continue;
      Currency amount = 0;
      try {
        amount = LegacyDecimalToCurr(GetInt64(old, from));
      } catch (const std::exception&) {
        // A value no decimal of the format can hold.
        Fail();
      }
      CurrToBcdField(amount, New.data() + to, d.Decimals);
    } else {
      std::memcpy(New.data() + to, Old.data() + from, std::min<std::size_t>(field.OldSize, d.DataSize));
    }
  }
}

void TUpgradeRun::CopyRecords(TVDBCursor& Copy) {
  TUpgradeStep step(C, "Upgrading records for " + T());
  std::vector<Byte> old(FOld.RecordLength);
  std::vector<Byte> record(Copy.RecordSize(), 0);
  std::vector<Byte> work(Copy.RecordSize(), 0);
  std::vector<TVDBFieldDefinition> definitions;
  for (const TOldField& field : FFields) definitions.push_back(field.Definition);
  for (Integer number = 1; number <= FRecords; ++number) {
    FData.Read(FRecordsStart + Int64{number - 1} * FOld.RecordLength, old.data(), old.size());
    Unscramble(old.data(), old.size());
    ConvertRecord(Copy, number, old, record);
    TMD5Digest hash;
    TVDBCursor::CalcUpgradeRecordHash(record.data(), work.data(), definitions, FOld.FieldCount,
                                      static_cast<Word>(record.size()), hash);
    TVDBCursor::PutRecordHash(hash, record.data());
    TVDBRecord* target = nullptr;
    if (!Copy.FetchRecord(number, false, DirectionNone, target, false) &&
        !Copy.FetchRecord(number, false, DirectionNone, target, false))
      Copy.RaiseTableError(8962);
    std::memcpy(target->Buffer(), record.data(), record.size());
    target->SetIsDirty(true);
    Copy.ReleaseRecord(target);
    step.Report(number, FRecords);
  }
}

// --- The run ------------------------------------------------------------------------

void TUpgradeRun::Convert(TVDBCursor& Copy) {
  const AnsiString V = TVDBEngineManager::VersionToStr(CurrentVersion);
  FData.Open();
  CheckDataHeader();
  FHasIndex = Exists(FEngine.FIndexExtension);
  if (FHasIndex) FIndex.Open();
  FHasBlob = FOld.BlobFieldCount > 0 && Exists(FEngine.FBlobExtension);
  if (FHasBlob) {
    FBlob.Open();
    const Int64 blocks = std::max<Int64>(FBlob.Size() - legacy::BlobHeaderSize, 0) / FOldBlockSize;
    FOldBlocks = static_cast<Integer>(std::min<Int64>(blocks, std::numeric_limits<Integer>::max() - 1));
    FVisited.assign(static_cast<std::size_t>(FOldBlocks) + 1, 0);
  }
  ReadFields();
  ReadIndexes();

  std::vector<TVDBFieldDefinition> fields;
  for (const TOldField& field : FFields) fields.push_back(field.Definition);
  Copy.CreateTable(FOld.LocaleID, FOld.UserMajorVersion, FOld.UserMinorVersion, FOld.Encrypted, FPassword,
                   FOld.Description, NewIndexPageSize, FNewBlockSize, FOld.LastRecordID,
                   FText.Stored ? &FText.StopWords : nullptr, FText.SpaceChars, FText.IncludeChars, true,
                   FOld.FieldCount, fields, FIndexCount, FIndexes, true);
  TCloseOnExit close{Copy};
  // The offsets the new definitions were given.
  for (std::size_t i = 0; i < FFields.size(); ++i) FFields[i].Definition = fields[i];
  C.DoLog("Field definitions of " + T() + " upgraded to " + "latest table version " + V);

  CopyRecords(Copy);
  C.DoLog(std::to_string(FRecords) + " records of " + T() + " upgraded to " + "latest table version " + V);
  if (FHasIndex) C.DoLog("Index definitions of " + T() + " upgraded to " + "latest table version " + V);
  if (FOld.BlobFieldCount > 0) {
    C.DoLog("BLOB header of " + T() + " upgraded to " + "latest table version " + V);
    TUpgradeStep step(C, "Upgrading BLOB blocks for " + T());
    step.Report(1, 1);
    C.DoLog(std::to_string(FBlocksWritten) + " BLOB blocks of " + T() + " upgraded to " +
            "latest table version " + V);
  }

  // The counters of the old header; the repair sets the record count and
  // the free-record chain from the records.
  Copy.SetLastRecordID(FOld.LastRecordID);
  Copy.SetLastAutoIncID(FOld.LastRecordID);
  Copy.SetLastBlobSignature(FVersion >= legacy::BlobSignatureVersion
                                ? FOld.LastBlobSignature
                                : static_cast<Integer>(Int64{FOld.BlobFieldCount} * FRecords));
  Copy.SetNextFreeRecordNumber(FOld.NextFreeRecord >= 1 && FOld.NextFreeRecord <= FRecords ? FOld.NextFreeRecord
                                                                                           : 0);
  Copy.CloseCursor(true);
}

// Reads the version byte of the closed table's data file.
Byte VersionOfClosedTable(TVDBCursor& Cursor) {
  TVDBEngineManager& engine = GetEngineManager();
  TVDBEngineFile file;
  file.SetFileName(IncludeTrailingDelimiter(Cursor.DatabaseManager()->Directory()) + Cursor.TableName() +
                   engine.FDataExtension);
  file.SetInMemory(Cursor.DatabaseManager()->InMemory());
  file.SetReadOnly(true);
  file.OpenFile();
  TVDBEngineFileCloser close(file);
  if (file.GetSize() <= static_cast<Int64>(legacy::VersionNum)) Cursor.RaiseTableError(NotValid);
  Byte version = 0;
  TVDBEngineFileGuard guard(file);
  file.Seek(legacy::VersionNum, soFromBeginning);
  file.Read(&version, 1, false);
  return version;
}

}  // namespace

// --- The operation ------------------------------------------------------------------

void TVDBCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  // The handlers go at the end, whatever the end.
  struct TClearHandlers {
    TVDBCursor& Cursor;
    ~TClearHandlers() {
      Cursor.FOnSteppedProgress = nullptr;
      Cursor.FOnLog = nullptr;
    }
  } clearHandlers{*this};
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  CheckTableFileName(FTableName);
  const AnsiString V = TVDBEngineManager::VersionToStr(CurrentVersion);
  const Byte version = VersionOfClosedTable(*this);
  if (version == CurrentVersion) {
    DoLog(FTableName + " is already at the highest " + "table version of " + V + ", upgrade aborted");
    return;
  }
  if (version > CurrentVersion) {
    DoLog(FTableName + " is already at a higher " + "table version then the current engine version" +
          ", upgrade aborted");
    return;
  }
  DoLog("Upgrade of table " + FTableName + " to version " + V + " started at " + table_findings::NowText());
  // The old header mapped, its password known to the session (10498 when
  // the request is declined).
  TVDBDataHeader oldHeader;
  AnsiString password;
  GetDataHeader(oldHeader, password);

  // The swap's marker is held for the whole run: no other process opens or
  // swaps the table meanwhile.
  TVDBTableSwap swap(*FDatabaseManager, FTableName);
  swap.Begin();
  TOpenedDatabase temp(*this);
  // The copy is of no use when the upgrade fails; the old files are never
  // written.
  TTableCopy copy(*temp, FTableName);
  {
    TUpgradeRun run(*this, oldHeader, password, version);
    run.Convert(*copy);
    copy->SetOnLog(FOnLog);
    copy->SetOnSteppedProgress(FOnSteppedProgress);
    copy->RepairTable(false, true, SendProgress, SendLog, false, false);
    run.CloseOldFiles();
    swap.StageCopy(temp->Directory(), temp->InMemory(), copy->TableName());
    swap.Run(TVDBTableSwap::TAside::Upgrade, false);
    copy.Keep();
  }
  DoLog("Upgrade of table " + FTableName + " to version " + V + " completed at " + table_findings::NowText());
}

// --- Legacy texts and the record hash -----------------------------------------------

AnsiString TVDBCursor::ConvertLegacyDefault(const AnsiString& OldText, Byte DataType) {
  if (OldText.empty()) return OldText;
  const TVDBFormatSettings& settings = GetEngineManager().FormatSettings();
  const auto is = [&](const char* Word) { return CompareTextAnsi(OldText, Word) == 0; };
  TDateTime value = 0;
  try {
    switch (DataType) {
      case dtDate:
        if (is("DATE")) return "CURRENT_DATE";
        if (TryStrToDate(OldText, value, settings)) return DateToSQLText(value);
        break;
      case dtFloat: return FloatToSQLText(LocalTextToFloat(OldText, settings));
      case dtBCD: return CurrencyToSQLText(LocalTextToCurr(OldText, settings));
      case dtTime:
        if (is("TIME")) return "CURRENT_TIME";
        if (TryStrToTime(OldText, value, settings)) return TimeToSQLText(true, value);
        break;
      case dtTimeStamp:
        if (is("NOW")) return "CURRENT_TIMESTAMP";
        if (is("DATE")) return "CURRENT_DATE";
        if (is("TIME")) return "CURRENT_TIME";
        if (TryStrToDateTime(OldText, value, settings)) return TimeStampToSQLText(true, value);
        if (TryStrToDate(OldText, value, settings)) return DateToSQLText(value);
        if (TryStrToTime(OldText, value, settings)) return TimeToSQLText(true, value);
        break;
      default: break;
    }
  } catch (const std::exception&) {
    // A text that does not read stays as it was.
  }
  return OldText;
}

void TVDBCursor::CalcUpgradeRecordHash(const Byte* NewRecord, Byte* WorkBuffer,
                                       std::span<const TVDBFieldDefinition> FieldDefinitions, Word FieldCount,
                                       Word RecordLength, TMD5Digest& Hash) {
  std::memset(WorkBuffer, 0, RecordLength);
  const std::size_t count = std::min<std::size_t>(FieldCount, FieldDefinitions.size());
  for (std::size_t i = 0; i < count; ++i) {
    const TVDBFieldDefinition& d = FieldDefinitions[i];
    if (d.DataType == dtBlob || d.Hidden || d.Offset >= RecordLength) continue;
    const std::size_t length = std::min<std::size_t>(d.DataSize + 1u, RecordLength - d.Offset);
    std::memcpy(WorkBuffer + d.Offset, NewRecord + d.Offset, length);
  }
  const std::size_t from = std::min<std::size_t>(RecordHeaderSize, RecordLength);
  MD5OfBuffer(WorkBuffer + from, RecordLength - from, Hash);
}

}  // namespace vdb::cursor
