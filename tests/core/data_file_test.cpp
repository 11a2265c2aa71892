#include "engine/core/vdb_data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/temp_dir.h"
#include "support/test_table_owner.h"

namespace vdb::core {
namespace {

using vdbtest::ErrorCodeOf;
using vdbtest::ReadFileBytes;
using vdbtest::TestTableOwner;

// A field with its value size; numbers and offsets come from Layout.
TVDBFieldDefinition Field(const AnsiString& Name, Byte DataType, Byte SubType = sdtNone, Word Length = 0,
                          Byte Decimals = 0) {
  TVDBFieldDefinition d;
  d.FieldName = Name;
  d.DataType = DataType;
  d.SubType = SubType;
  d.Length = Length;
  d.Decimals = Decimals;
  SetFieldDataSize(d);
  SetFieldDataDecimals(d);
  return d;
}

// Numbers the fields by position and places them one after the other from
// byte 25, as the table definition does.
void Layout(std::vector<TVDBFieldDefinition>& Fields) {
  Word offset = 25;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    Fields[i].FieldNum = static_cast<Word>(i + 1);
    Fields[i].Offset = offset;
    offset = static_cast<Word>(offset + Fields[i].DataSize + 1);
  }
}

std::vector<const TVDBFieldDefinition*> Pointers(const std::vector<TVDBFieldDefinition>& Fields) {
  std::vector<const TVDBFieldDefinition*> result;
  for (const auto& f : Fields) result.push_back(&f);
  return result;
}

// One field of each of the 14 data types.
std::vector<TVDBFieldDefinition> AllTypes() {
  std::vector<TVDBFieldDefinition> f{
      Field("Name", dtString, sdtNone, 20),   Field("Born", dtDate),
      Field("Notes", dtBlob, sdtMemo),        Field("Active", dtBoolean),
      Field("Small", dtSmallInt),             Field("Counter", dtInteger, sdtAutoInc),
      Field("Price", dtFloat, sdtMoney),      Field("Amount", dtBCD, sdtNone, 0, 2),
      Field("Code", dtBytes, sdtNone, 10),    Field("At", dtTime),
      Field("Stamp", dtTimeStamp),            Field("Flags", dtWord),
      Field("Raw", dtVarBytes, sdtNone, 12),  Field("Big", dtLargeInt)};
  Layout(f);
  return f;
}

void Patch(const std::string& Path, std::size_t Offset, std::initializer_list<Byte> Bytes) {
  std::fstream io(Path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(Offset));
  for (Byte b : Bytes) io.put(static_cast<char>(b));
}

void Set(std::vector<Byte>& Bytes, std::size_t Offset, std::initializer_list<Byte> Values) {
  std::copy(Values.begin(), Values.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(Offset));
}

void SetText(std::vector<Byte>& Bytes, std::size_t Offset, const std::string& Text) {
  Bytes[Offset] = static_cast<Byte>(Text.size());
  std::copy(Text.begin(), Text.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(Offset + 1));
}

// The content of record N of a test table: reproducible bytes throughout,
// with the record header of a record in use.
std::vector<Byte> RecordBytes(Integer N, Integer RecordLength) {
  std::mt19937 random(static_cast<unsigned>(N) * 2654435761u);
  std::vector<Byte> bytes(static_cast<std::size_t>(RecordLength));
  for (auto& b : bytes) b = static_cast<Byte>(random());
  bytes[0] = RecordStatusInUse;
  std::memcpy(&bytes[1], &N, 4);  // little-endian host
  std::memcpy(&bytes[5], &N, 4);
  return bytes;
}

// Reading in physical order with the whole read-ahead allowance.
class ForwardCursor : public TVDBBufferedFileClient {
public:
  bool ReadLockTableNoRefresh() override { return false; }
  Integer GetReadAheadCount(Integer Count, Byte) override { return Count; }
  Integer GetReadAheadBlockCount(Integer Count) override { return Count; }
};

// Restores the engine's signature and size limits after a test changed them.
struct EngineSettingsGuard {
  AnsiString Signature = GetEngineManager().Signature();
  Integer MaximumNumRecords = GetEngineManager().FMaximumNumRecords;
  ~EngineSettingsGuard() {
    GetEngineManager().SetSignature(Signature);
    GetEngineManager().FMaximumNumRecords = MaximumNumRecords;
  }
};

class DataFileTest : public ::testing::Test {
protected:
  std::string Path(const std::string& Name = "table") const { return Dir / (Name + ".dat"); }

  // Creates a table as the table manager does: header values, definitions,
  // the first header write and the definitions write. The file stays open
  // (exclusively).
  void Create(TVDBDataFile& File, const std::string& FilePath, const std::vector<TVDBFieldDefinition>& Fields,
              const AnsiString& Description = "") {
    File.SetFileName(FilePath);
    File.CreateFile();
    File.UpdateHeader(0, 1, 0, Owner.FEncrypted, Owner.StoredDigest(), Description, 4096, 512, 0);
    const auto pointers = Pointers(Fields);
    File.SetFieldDefinitions(static_cast<Word>(Fields.size()), pointers);
    File.WriteHeader(true);
    File.WriteFieldDefinitions();
    File.InitializeBuffers();
  }

  // Appends a record with the given bytes through the cache.
  static void Append(TVDBDataFile& File, const std::vector<Byte>& Bytes) {
    TVDBBuffer* buffer = nullptr;
    ASSERT_TRUE(File.GetBuffer(nullptr, 0, File.GetNextFreeRecordNumber(), false, rdNone, buffer));
    ASSERT_NE(buffer, nullptr);
    buffer->CopyBuffer(Bytes.data());
    File.IncRecordCount();
    File.PutBuffer(buffer);
  }

  static std::vector<Byte> ReadRecord(TVDBDataFile& File, Integer N, TVDBBufferedFileClient* Cursor = nullptr) {
    TVDBBuffer* buffer = nullptr;
    EXPECT_TRUE(File.GetBuffer(Cursor, 0, N, Cursor != nullptr, rdForward, buffer));
    std::vector<Byte> bytes(static_cast<std::size_t>(File.RecordLength()));
    if (buffer != nullptr) std::memcpy(bytes.data(), buffer->Buffer(), bytes.size());
    File.PutBuffer(buffer);
    return bytes;
  }

  vdbtest::TempDir Dir{"vdb_data_file"};
  TestTableOwner Owner;
};

// --- Format -----------------------------------------------------------------------

TEST_F(DataFileTest, OneIntegerFieldTableHasTheGoldenHeaderAndDefinition) {
  std::vector<TVDBFieldDefinition> fields{Field("ID", dtInteger)};
  fields[0].Description = "Key";
  fields[0].Required = true;
  fields[0].FieldPos = 9;  // not stored
  Layout(fields);

  const std::string path = Path();
  {
    TVDBDataFile file(&Owner);
    file.SetFileName(path);
    file.CreateFile();
    file.UpdateHeader(1033, 2, 3, false, TMD5Digest{}, "Golden", 4096, 512, 7);
    const auto pointers = Pointers(fields);
    file.SetFieldDefinitions(1, pointers);
    EXPECT_EQ(file.RecordLength(), 32);
    EXPECT_EQ(file.HeaderSize(), 1280);
    EXPECT_EQ(file.GetFieldDefinitionByPos(1)->Offset, 25);
    const double before = CurrentDateTime();
    ASSERT_TRUE(file.WriteHeader(true));
    EXPECT_TRUE(file.WriteFieldDefinitions());
    EXPECT_TRUE(Owner.FWrittenTo);
    EXPECT_GE(file.LastUpdated(), before - 1.0 / 86400);
    EXPECT_LE(file.LastUpdated(), CurrentDateTime() + 1.0 / 86400);
    file.CloseFile();
  }

  std::vector<Byte> expected(1280, 0);
  Set(expected, 0, {1, 0, 0, 0});  // UpdateStamp
  Set(expected, 8, {6});           // VersionNum
  // MD5 of "VDB_SIG", the default engine signature.
  Set(expected, 9, {0x22, 0x54, 0xa7, 0xa8, 0x2d, 0x69, 0x72, 0xb9, 0xa2, 0x51, 0x28, 0x9e, 0x94, 0x81, 0xf2, 0xee});
  Set(expected, 29, {1, 0, 0, 0});     // NextEndingRecord
  Set(expected, 37, {7, 0, 0, 0});     // LastAutoIncID
  Set(expected, 45, {32, 0});          // RecordLength
  Set(expected, 47, {1, 0});           // FieldCount
  Set(expected, 51, {0, 2, 0, 0});     // BlobBlockSize 512
  Set(expected, 59, {0, 0x10, 0, 0});  // IndexPageSize 4096
  SetText(expected, 71, "Golden");
  Set(expected, 189, {0x09, 0x04, 0, 0});  // LocaleID 1033
  Set(expected, 193, {2, 0, 3, 0});        // user versions
  Set(expected, 197, {1});                 // IsDirty as it stood when written
  // The definition: number, name, description, type, size, offset, required.
  Set(expected, 512, {1, 0});
  SetText(expected, 514, "ID");
  SetText(expected, 575, "Key");
  Set(expected, 676, {6});
  Set(expected, 681, {4, 0});
  Set(expected, 684, {25, 0});
  Set(expected, 686, {1});

  std::vector<Byte> actual = ReadFileBytes(path);
  ASSERT_EQ(actual.size(), 1280u);
  // LastUpdated is the clock's: masked.
  std::fill(actual.begin() + 63, actual.begin() + 71, Byte{0});
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "at byte " << i;
  }

  // A forced write of the clean header raises the stamp and stores the clean
  // flag; an unforced one writes nothing.
  TVDBDataFile file(&Owner);
  file.SetFileName(path);
  file.OpenFile();
  EXPECT_FALSE(file.HeaderIsDirty());
  EXPECT_FALSE(file.WriteHeader(false));
  EXPECT_EQ(ReadFileBytes(path)[0], 1);
  EXPECT_TRUE(file.WriteHeader(true));
  actual = ReadFileBytes(path);
  EXPECT_EQ(actual[0], 2);
  EXPECT_EQ(actual[197], 0);
  EXPECT_EQ(file.GetLastUpdateStamp(), 2);
}

TEST_F(DataFileTest, TablesOfEveryDataTypeKeepTenThousandRecordsByteForByte) {
  const auto fields = AllTypes();
  const std::string path = Path();
  constexpr Integer kRecords = 10000;
  Integer recordLength = 0;
  {
    TVDBDataFile file(&Owner);
    Create(file, path, fields);
    recordLength = file.RecordLength();
    EXPECT_EQ(recordLength, 168);  // 25 + 141 rounded up to 8
    EXPECT_EQ(file.BlobFieldCount(), 1);
    for (Integer n = 1; n <= kRecords; ++n) {
      ASSERT_EQ(file.GetNextRecordID(), n);
      Append(file, RecordBytes(n, recordLength));
    }
    file.FlushBuffers();
    EXPECT_TRUE(file.WriteHeader(false));
    file.CloseFile();
  }
  EXPECT_EQ(ReadFileBytes(path).size(), DataFileHeaderSize(14) + std::size_t{kRecords} * 168);

  TVDBDataFile file(&Owner);
  file.SetFileName(path);
  file.OpenFile();
  EXPECT_EQ(file.RecordCount(), kRecords);
  EXPECT_EQ(file.IOBlocksUsed(), kRecords);
  EXPECT_EQ(file.GetNextFreeRecordNumber(), kRecords + 1);
  EXPECT_EQ(file.GetLastRecordID(), kRecords);
  EXPECT_EQ(file.FileSize(), file.GetSize());
  ASSERT_EQ(file.FieldCount(), 14);
  for (Word i = 1; i <= 14; ++i) {
    const TVDBFieldDefinition* d = file.GetFieldDefinitionByPos(i);
    ASSERT_NE(d, nullptr);
    const TVDBFieldDefinition& want = fields[i - 1];
    EXPECT_EQ(d->FieldName, want.FieldName);
    EXPECT_EQ(d->DataType, want.DataType);
    EXPECT_EQ(d->SubType, want.SubType);
    EXPECT_EQ(d->Length, want.Length);
    EXPECT_EQ(d->Decimals, want.Decimals);
    EXPECT_EQ(d->DataSize, want.DataSize);
    EXPECT_EQ(d->Offset, want.Offset);
  }
  ForwardCursor cursor;
  for (Integer n = 1; n <= kRecords; ++n) {
    ASSERT_EQ(ReadRecord(file, n, &cursor), RecordBytes(n, recordLength)) << "record " << n;
  }
  // Read-ahead made the scan take far fewer physical reads than records.
  EXPECT_LT(file.Reads(), kRecords / 10);
}

TEST_F(DataFileTest, OpeningChecksVersionSignatureAndFieldCount) {
  EngineSettingsGuard restore;
  const std::vector<TVDBFieldDefinition> fields = AllTypes();
  auto makeFile = [&](const std::string& Name) {
    TVDBDataFile file(&Owner);
    Create(file, Path(Name), fields);
    file.CloseFile();
    return Path(Name);
  };
  auto openCode = [&](const std::string& FilePath) {
    TVDBDataFile file(&Owner);
    file.SetFileName(FilePath);
    return ErrorCodeOf([&] { file.OpenFile(); });
  };

  struct Case {
    std::size_t Offset;
    std::initializer_list<Byte> Bytes;
    Word Code;
  };
  const Case cases[] = {
      {8, {6}, 0},        {8, {5}, 12035},     {8, {0}, 12035},     {8, {7}, 12036},
      {8, {255}, 12036},  {9, {0x23}, 12036},  {47, {0x01, 0x04}, 8961},  // 1025 fields
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string path = makeFile("case" + std::to_string(k++));
    Patch(path, c.Offset, c.Bytes);
    EXPECT_EQ(openCode(path), c.Code) << "offset " << c.Offset << " byte " << int(*c.Bytes.begin());
  }

  // A file of the default signature opens under another engine signature; a
  // file of another signature opens only under that one.
  const std::string plain = makeFile("default_signed");
  GetEngineManager().SetSignature("Another signature");
  EXPECT_EQ(openCode(plain), 0);
  const std::string other = makeFile("other_signed");
  EXPECT_EQ(openCode(other), 0);
  GetEngineManager().SetSignature("VDB_SIG");
  EXPECT_EQ(openCode(other), 12036);
}

TEST(DataHeaderFormat, EveryFieldAtItsOffset) {
  TVDBDataHeader header;
  header.UpdateStamp = 0x04030201;
  header.EmptySpace1 = {0xE1, 0xE2, 0xE3, 0xE4};
  header.VersionNum = 6;
  header.FileSignature = {0x13121110, 0x17161514, 0x1B1A1918, 0x1F1E1D1C};
  header.NextFreeRecord = 0x14131211;
  header.NextEndingRecord = 0x18171615;
  header.LastRecordID = 0x1C1B1A19;
  header.LastAutoIncID = 0x201F1E1D;
  header.RecordCount = 0x24232221;
  header.RecordLength = 0x2625;
  header.FieldCount = 0x2827;
  header.BlobFieldCount = 0x2A29;
  header.BlobBlockSize = 0x2E2D2C2B;
  header.LastBlobSignature = 0x3231302F;
  header.IndexPageSize = 0x36353433;
  header.LastUpdated = 1.5;
  header.Description = "Desc";
  header.Encrypted = true;
  header.Digest = {0x83828180, 0x87868584, 0x8B8A8988, 0x8F8E8D8C};
  header.LocaleID = 0x3A393837;
  header.UserMajorVersion = 0x3C3B;
  header.UserMinorVersion = 0x3E3D;
  header.IsDirty = true;
  std::vector<Byte> bytes(DataHeaderSize, 0xCC);
  WriteDataHeader(header, bytes);
  std::vector<Byte> signature(16), digest(16);
  for (std::size_t i = 0; i < 16; ++i) {
    signature[i] = Byte(0x10 + i);
    digest[i] = Byte(0x80 + i);
  }
  std::vector<Byte> description(101, 0);
  description[0] = 4;
  std::copy_n("Desc", 4, description.begin() + 1);
  vdbtest::ExpectGoldenBytes(
      bytes, {
                 {"UpdateStamp", 0, {0x01, 0x02, 0x03, 0x04}},
                 {"EmptySpace1", 4, {0xE1, 0xE2, 0xE3, 0xE4}},
                 {"VersionNum", 8, {6}},
                 {"FileSignature", 9, signature},
                 {"NextFreeRecord", 25, {0x11, 0x12, 0x13, 0x14}},
                 {"NextEndingRecord", 29, {0x15, 0x16, 0x17, 0x18}},
                 {"LastRecordID", 33, {0x19, 0x1A, 0x1B, 0x1C}},
                 {"LastAutoIncID", 37, {0x1D, 0x1E, 0x1F, 0x20}},
                 {"RecordCount", 41, {0x21, 0x22, 0x23, 0x24}},
                 {"RecordLength", 45, {0x25, 0x26}},
                 {"FieldCount", 47, {0x27, 0x28}},
                 {"BlobFieldCount", 49, {0x29, 0x2A}},
                 {"BlobBlockSize", 51, {0x2B, 0x2C, 0x2D, 0x2E}},
                 {"LastBlobSignature", 55, {0x2F, 0x30, 0x31, 0x32}},
                 {"IndexPageSize", 59, {0x33, 0x34, 0x35, 0x36}},
                 {"LastUpdated", 63, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},  // 1.5 as a little-endian double
                 {"Description", 71, description},
                 {"Encrypted", 172, {1}},
                 {"Digest", 173, digest},
                 {"LocaleID", 189, {0x37, 0x38, 0x39, 0x3A}},
                 {"UserMajorVersion", 193, {0x3B, 0x3C}},
                 {"UserMinorVersion", 195, {0x3D, 0x3E}},
                 {"IsDirty", 197, {1}},
                 {"EmptySpace2", 198, std::vector<Byte>(314, 0)},
             });
  TVDBDataHeader back;
  ReadDataHeader(bytes, back);
  EXPECT_EQ(back.IndexPageSize, header.IndexPageSize);
  EXPECT_EQ(back.LocaleID, header.LocaleID);
  EXPECT_EQ(back.Description, "Desc");
  EXPECT_TRUE(MD5DigestsEqual(back.Digest, header.Digest));
}

TEST_F(DataFileTest, AFileCutShortInItsHeaderOrDefinitionsIsAReadErrorAndStaysUntouched) {
  const std::vector<TVDBFieldDefinition> fields = AllTypes();
  {
    TVDBDataFile file(&Owner);
    Create(file, Path("whole"), fields);
    file.CloseFile();
  }
  const std::vector<Byte> whole = ReadFileBytes(Path("whole"));
  const std::size_t definitionsEnd = DataHeaderSize + fields.size() * FieldDefinitionSize;
  ASSERT_GE(whole.size(), definitionsEnd);
  for (std::size_t length : {std::size_t(1), std::size_t(100), DataHeaderSize - 1, DataHeaderSize,
                             DataHeaderSize + FieldDefinitionSize / 2, definitionsEnd - 1}) {
    SCOPED_TRACE(length);
    const std::vector<Byte> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    vdbtest::WriteFileBytes(Path("cut"), cut);
    TVDBDataFile file(&Owner);
    file.SetFileName(Path("cut"));
    EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), 9217);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFileBytes(Path("cut")), cut);
  }
}

TEST_F(DataFileTest, DefinitionLimitsGiveTheirErrors) {
  auto installCode = [&](const std::vector<TVDBFieldDefinition>& Fields, Word Count) {
    TVDBDataFile file(&Owner);
    file.SetFileName(Path());
    file.CreateFile();
    const auto pointers = Pointers(Fields);
    const Word code = ErrorCodeOf([&] { file.SetFieldDefinitions(Count, pointers); });
    file.CloseFile();
    return code;
  };
  std::vector<TVDBFieldDefinition> blobs(256, Field("B", dtBlob));
  Layout(blobs);
  EXPECT_EQ(installCode(blobs, 256), 0);
  blobs.push_back(Field("B", dtBlob));
  EXPECT_EQ(installCode(blobs, 257), 9498);

  std::vector<TVDBFieldDefinition> many(1025, Field("S", dtSmallInt));
  EXPECT_EQ(installCode(many, 1024), 0);
  EXPECT_EQ(installCode(many, 1025), 9492);
  // More fields claimed than given.
  EXPECT_EQ(installCode(std::vector<TVDBFieldDefinition>(3, Field("S", dtSmallInt)), 4), 9492);

  // 25 + 2 x (32751 + 1) = 65529 rounds to 65536: too long; one byte less fits
  // exactly into 65528.
  std::vector<TVDBFieldDefinition> wide{Field("A", dtBytes, sdtNone, 32751), Field("B", dtBytes, sdtNone, 32751)};
  EXPECT_EQ(installCode(wide, 2), 9477);
  wide[1] = Field("B", dtBytes, sdtNone, 32750);
  EXPECT_EQ(installCode(wide, 2), 0);
  // Computed fields take no room in the record.
  wide[1] = Field("B", dtBytes, sdtNone, 40000);
  wide[1].ExpressionField = true;
  EXPECT_EQ(installCode(wide, 2), 0);
}

// --- Header values, counters and field lookups -------------------------------------

TEST_F(DataFileTest, CountersAndHeaderValuesMarkTheHeaderDirtyOnlyOnAChange) {
  TVDBDataFile file(&Owner);
  Create(file, Path(), AllTypes());
  EXPECT_FALSE(file.HeaderIsDirty());

  file.SetLastRecordID(0);
  file.SetLastAutoIncID(0);
  file.SetLastBlobSignature(0);
  file.SetRecordCount(0);
  file.SetNextFreeRecordNumber(0);
  EXPECT_FALSE(file.HeaderIsDirty());

  file.SetLastRecordID(2147483647);
  EXPECT_TRUE(file.HeaderIsDirty());
  EXPECT_EQ(file.GetNextRecordID(), 1);
  file.SetLastBlobSignature(2147483647);
  EXPECT_EQ(file.GetNextBlobSignature(), 1);
  EXPECT_EQ(file.GetNextBlobSignature(), 2);
  file.SetLastAutoIncID(41);
  EXPECT_EQ(file.GetLastAutoIncID(), 41);
  file.IncRecordCount();
  file.IncRecordCount();
  file.DecRecordCount();
  EXPECT_EQ(file.RecordCount(), 1);

  const AnsiString longText(150, 'd');
  file.UpdateHeader(1031, 4, 5, false, TMD5Digest{}, longText, 8192, 1024, 99);
  EXPECT_EQ(file.Description(), AnsiString(100, 'd'));
  EXPECT_EQ(file.LocaleID(), 1031);
  EXPECT_EQ(file.UserMajorVersion(), 4);
  EXPECT_EQ(file.UserMinorVersion(), 5);
  EXPECT_EQ(file.IndexPageSize(), 8192);
  EXPECT_EQ(file.BlobBlockSize(), 1024);
  EXPECT_EQ(file.GetLastAutoIncID(), 99);

  // What was set survives a write and a re-read.
  ASSERT_TRUE(file.WriteHeader(false));
  TVDBDataHeader before;
  file.GetHeader(before);
  file.ReadHeader();
  EXPECT_EQ(file.Description(), before.Description);
  EXPECT_EQ(file.GetLastBlobSignature(), 2);
  EXPECT_EQ(file.GetLastRecordID(), 1);
  EXPECT_EQ(file.RecordCount(), 1);
  EXPECT_EQ(file.VersionNum(), 6);
}

TEST_F(DataFileTest, CheckForChangesSeesOtherWritersAndDiscardsUnsavedChanges) {
  const std::string path = Path();
  {
    TVDBDataFile creator(&Owner);
    Create(creator, path, AllTypes());
    creator.CloseFile();
  }
  TVDBDataFile reader(&Owner);
  reader.SetFileName(path);
  reader.OpenFile();
  TestTableOwner otherOwner;
  TVDBDataFile writer(&otherOwner);
  writer.SetFileName(path);
  writer.OpenFile();

  EXPECT_FALSE(reader.CheckForChanges());
  reader.SetLastRecordID(500);
  EXPECT_FALSE(reader.CheckForChanges());
  EXPECT_EQ(reader.GetLastRecordID(), 0);
  EXPECT_FALSE(reader.HeaderIsDirty());

  writer.SetLastAutoIncID(12);
  writer.WriteHeader(false);
  EXPECT_TRUE(reader.CheckForChanges());
  EXPECT_EQ(reader.GetLastAutoIncID(), 12);
  EXPECT_FALSE(reader.CheckForChanges());

  // A stamp raised inside a transaction is a change once it is written.
  writer.UpdateHeaderStamp();
  EXPECT_TRUE(writer.HeaderIsDirty());
  EXPECT_TRUE(otherOwner.FWrittenTo);
  writer.WriteHeader(false);
  EXPECT_TRUE(reader.CheckForChanges());
  EXPECT_EQ(reader.GetLastUpdateStamp(), writer.GetLastUpdateStamp());
}

TEST_F(DataFileTest, FieldLookupsFindPseudoFieldsAndNamesWithoutRegardToCase) {
  std::vector<TVDBFieldDefinition> fields{Field("First", dtInteger), Field("Second", dtString, sdtNone, 10),
                                          Field("Third", dtDate)};
  Layout(fields);
  fields[2].FieldNum = 7;  // as while a structure is altered
  TVDBDataFile file(&Owner);
  Create(file, Path(), fields);

  EXPECT_EQ(file.GetFieldNumber("recordhash"), 65534);
  EXPECT_EQ(file.GetFieldNumber("RECORDID"), 65535);
  EXPECT_EQ(file.GetFieldNumber("second"), 2);
  EXPECT_EQ(file.GetFieldNumber("Fourth"), 0);
  EXPECT_EQ(file.GetFieldDefinitionByName("Fourth"), nullptr);
  EXPECT_EQ(file.GetFieldDefinitionByName("recordid"), &file.RecordIDField());
  EXPECT_EQ(file.GetFieldDefinitionByNumber(65534), &file.RecordHashField());
  EXPECT_EQ(file.GetFieldDefinitionByPos(65535), &file.RecordIDField());
  EXPECT_EQ(file.GetFieldDefinitionByNumber(3), nullptr);
  EXPECT_EQ(file.GetFieldDefinitionByPos(4), nullptr);
  EXPECT_EQ(file.GetFieldDefinitionByPos(0), nullptr);
  EXPECT_EQ(file.GetFieldDefinitionByPos(5000), nullptr);

  TVDBFieldDefinition* third = file.GetFieldDefinitionByNumber(7);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->FieldPos, 3);
  TVDBFieldDefinition* second = file.GetFieldDefinitionByName("SECOND");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->FieldPos, 2);

  const TVDBFieldDefinition& id = file.RecordIDField();
  EXPECT_EQ(id.FieldName, "RecordID");
  EXPECT_EQ(id.DataType, dtInteger);
  EXPECT_EQ(id.DataSize, 4);
  EXPECT_EQ(id.Offset, 5);
  const TVDBFieldDefinition& hash = file.RecordHashField();
  EXPECT_EQ(hash.DataType, dtBytes);
  EXPECT_EQ(hash.SubType, 100);
  EXPECT_EQ(hash.Length, 16);
  EXPECT_EQ(hash.Offset, 9);

  // Renaming keeps the type and the place; long texts are cut.
  TVDBFieldDefinition update = Field(AnsiString(70, 'N'), dtBlob, sdtMemo, 99);
  update.FieldNum = 2;
  update.Description = AnsiString(120, 'x');
  update.Default = "abc";
  EXPECT_FALSE(file.FieldsAreDirty());
  file.UpdateFieldDefinitionByPos(2, update);
  EXPECT_TRUE(file.FieldsAreDirty());
  EXPECT_EQ(second->FieldName, AnsiString(60, 'N'));
  EXPECT_EQ(second->Description.size(), 100u);
  EXPECT_EQ(second->Default, "abc");
  EXPECT_EQ(second->SubType, sdtMemo);
  EXPECT_EQ(second->DataType, dtString);
  EXPECT_EQ(second->Length, 10);
  EXPECT_EQ(second->Offset, fields[1].Offset);
  ASSERT_TRUE(file.WriteFieldDefinitions());
  EXPECT_FALSE(file.WriteFieldDefinitions());
  file.CloseFile();

  file.OpenFile();
  EXPECT_EQ(file.GetFieldNumber(AnsiString(60, 'n')), 2);
}

// --- Records ------------------------------------------------------------------------

TEST_F(DataFileTest, RecordPropertiesAndTheFreeRecordChain) {
  TVDBDataFile file(&Owner);
  Create(file, Path(), AllTypes());
  for (Integer n = 1; n <= 3; ++n) Append(file, RecordBytes(n, file.RecordLength()));
  file.FlushBuffers();

  auto get = [&](Integer N) {
    TVDBBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, 0, N, false, rdNone, buffer));
    return static_cast<TVDBRecord*>(buffer);
  };

  TVDBRecord* r = get(2);
  EXPECT_FALSE(r->IsDirty());
  EXPECT_EQ(r->Status(), RecordStatusInUse);
  EXPECT_EQ(r->OriginalNumber(), 2);
  EXPECT_EQ(r->NextFreeNumber(), 0);  // not a free record
  EXPECT_EQ(r->ID(), 2);
  r->SetOriginalNumber(77);
  EXPECT_FALSE(r->IsDirty());

  // Deleting records 2 and then 3 chains them: 3 -> 2 -> end.
  auto free = [&](TVDBRecord* Record, Integer N) {
    const Integer head = file.GetNextFreeRecordNumber();
    Record->SetStatus(RecordStatusFree);
    Record->SetNextFreeNumber(head == file.Header().NextEndingRecord ? 0 : head);
    file.SetNextFreeRecordNumber(N);
    file.DecRecordCount();
    file.PutBuffer(Record);
  };
  free(r, 2);
  EXPECT_TRUE(r->IsDirty());
  free(get(3), 3);
  EXPECT_EQ(file.GetNextFreeRecordNumber(), 3);
  file.FlushBuffers();
  file.WriteHeader(false);
  file.CloseFile();

  file.OpenFile();
  EXPECT_EQ(file.RecordCount(), 1);
  std::vector<Integer> taken;
  for (int i = 0; i < 3; ++i) {
    const Integer n = file.GetNextFreeRecordNumber();
    taken.push_back(n);
    TVDBRecord* record = get(n);
    file.SetNextFreeRecordNumber(record->NextFreeNumber());
    record->SetStatus(RecordStatusInUse);
    TMD5Digest hash{1, 2, 3, 4};
    record->SetHash(hash);
    record->SetID(file.GetNextRecordID());
    EXPECT_TRUE(MD5DigestsEqual(record->Hash(), hash));
    file.PutBuffer(record);
  }
  EXPECT_EQ(taken, (std::vector<Integer>{3, 2, 4}));
  EXPECT_EQ(file.IOBlocksUsed(), 4);
}

TEST(RecordStatusRule, EveryStatusByteIsLiveFreeOrDamaged) {
  using enum TVDBRecordState;
  struct Case {
    Byte Status;
    TVDBRecordState InATable;
    TVDBRecordState InACachedUpdatesCopy;
  };
  const Case cases[] = {
      {0, Live, Live},       {1, Free, Free},       {2, Damaged, Damaged}, {3, Damaged, Live},
      {4, Damaged, Damaged}, {0x80, Damaged, Damaged}, {0xFE, Damaged, Damaged}, {0xFF, Damaged, Damaged},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordStateOf(c.Status), c.InATable) << int(c.Status);
    EXPECT_EQ(RecordStateOf(c.Status, true), c.InACachedUpdatesCopy) << int(c.Status);
  }
  // Outside a cached-updates copy every other value of the byte is damaged.
  int damaged = 0;
  for (int status = 0; status <= 255; ++status)
    if (RecordStateOf(static_cast<Byte>(status)) == Damaged) ++damaged;
  EXPECT_EQ(damaged, 254);
}

TEST_F(DataFileTest, AppendingStopsWhenTheTableIsFullAndClearingEmptiesIt) {
  EngineSettingsGuard restore;
  TVDBDataFile file(&Owner);
  Create(file, Path(), AllTypes());
  GetEngineManager().FMaximumNumRecords = 3;
  for (Integer n = 1; n <= 3; ++n) Append(file, RecordBytes(n, file.RecordLength()));
  TVDBBuffer* buffer = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(nullptr, 0, 4, false, rdNone, buffer); }), 9479);
  EXPECT_EQ(file.IOBlocksUsed(), 3);
  file.FlushBuffers();
  EXPECT_EQ(file.GetSize(), file.FileSize());

  file.SetLastRecordID(3);
  file.SetLastAutoIncID(3);
  file.SetNextFreeRecordNumber(2);
  file.FreeBuffers();
  file.ClearHeader();
  EXPECT_EQ(file.GetSize(), DataFileHeaderSize(14));
  EXPECT_EQ(file.IOBlocksUsed(), 0);
  EXPECT_EQ(file.GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(file.RecordCount(), 0);
  EXPECT_EQ(file.GetLastRecordID(), 0);
  EXPECT_EQ(file.GetLastAutoIncID(), 0);
  EXPECT_EQ(file.GetLastUpdateStamp(), 0);
  EXPECT_TRUE(file.HeaderIsDirty());
}

TEST_F(DataFileTest, CacheLimitsFollowTheRecordLength) {
  TVDBDataFile file(&Owner);
  Create(file, Path(), AllTypes());
  EXPECT_EQ(file.GetMaxBufferCount(), 32768 / 168);
  EXPECT_EQ(file.BufferCapacity(), 32768 / 168);
  EXPECT_EQ(file.ReadAheadBuffers(), (32768 / 168) / 4);
  EXPECT_EQ(file.MRUBuffers(), 4);
  EXPECT_EQ(file.BufferExpand(), 64);
}

// --- Encryption ---------------------------------------------------------------------

TEST_F(DataFileTest, EncryptedTableKeepsOnlyItsHeaderInTheClear) {
  Owner.SetPassword("correct horse");
  std::vector<TVDBFieldDefinition> fields{Field("SecretFieldName", dtString, sdtNone, 40), Field("Amount", dtInteger)};
  fields[0].Default = "DefaultTextInClear";
  Layout(fields);
  const std::string path = Path();
  const std::string value = "PlainValueXYZ-PlainValueXYZ";
  Integer recordLength = 0;
  std::vector<Byte> record;
  {
    TVDBDataFile file(&Owner);
    Create(file, path, fields, "Visible description");
    recordLength = file.RecordLength();
    record.assign(static_cast<std::size_t>(recordLength), 0);
    record[25] = 1;
    record[26] = static_cast<Byte>(value.size());
    std::memcpy(&record[27], value.data(), value.size());
    for (Integer n = 1; n <= 20; ++n) Append(file, record);
    file.FlushBuffers();
    file.WriteHeader(false);
    file.CloseFile();
  }

  const std::vector<Byte> bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), DataFileHeaderSize(2) + 20u * static_cast<std::size_t>(recordLength));
  TVDBDataHeader header;
  ReadDataHeader(bytes, header);
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(header.Description, "Visible description");
  EXPECT_EQ(header.FieldCount, 2);
  EXPECT_EQ(header.RecordCount, 20);
  EXPECT_TRUE(MD5DigestsEqual(header.Digest, Owner.StoredDigest()));
  const std::string body(bytes.begin() + 512, bytes.end());
  for (const std::string& secret : {std::string("SecretFieldName"), std::string("Amount"),
                                    std::string("DefaultTextInClear"), std::string("PlainValue")}) {
    EXPECT_EQ(body.find(secret), std::string::npos) << secret;
  }

  // Without the password the table does not open; with it everything reads
  // back.
  {
    TestTableOwner stranger;
    TVDBDataFile file(&stranger);
    file.SetFileName(path);
    EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), 10498);
    EXPECT_EQ(stranger.FVerifyDigestCalls, 1);
  }
  TVDBDataFile file(&Owner);
  file.SetFileName(path);
  file.OpenFile();
  EXPECT_EQ(Owner.FVerifyDigestCalls, 1);
  EXPECT_EQ(file.GetFieldDefinitionByPos(1)->FieldName, "SecretFieldName");
  EXPECT_EQ(file.GetFieldDefinitionByPos(1)->Default, "DefaultTextInClear");
  for (Integer n = 1; n <= 20; ++n) EXPECT_EQ(ReadRecord(file, n), record);
}

// --- Locks --------------------------------------------------------------------------

// A second process holding locks on a data file: it answers each command
// ("rec N", "unrec N", "table", "untable", "sem N", "unsem N") with 1 or 0.
const bool gLockChild = vdbtest::RegisterChild("data_file_locks", [](const std::vector<std::string>& Args) {
  TestTableOwner owner;
  TVDBDataFile file(&owner);
  file.SetFileName(Args.at(0));
  file.OpenFile();
  vdbtest::ChildWriteLine("ready");
  for (std::string line = vdbtest::ChildReadLine(); !line.empty(); line = vdbtest::ChildReadLine()) {
    const std::string command = line.substr(0, line.find(' '));
    const Integer n = line.find(' ') == std::string::npos ? 0 : std::stoi(line.substr(line.find(' ') + 1));
    bool result = false;
    if (command == "rec") result = file.LockRecord(n);
    if (command == "unrec") result = file.UnlockRecord(n);
    if (command == "table") result = file.LockTable();
    if (command == "untable") result = file.UnlockTable();
    if (command == "sem") result = file.LockSemaphore(n);
    if (command == "unsem") result = file.UnlockSemaphore(n);
    vdbtest::ChildWriteLine(result ? "1" : "0");
  }
  file.CloseFile();
  return 0;
});

TEST_F(DataFileTest, RecordTableAndSemaphoreLocksAcrossProcesses) {
  const std::string path = Path();
  {
    TVDBDataFile creator(&Owner);
    Create(creator, path, AllTypes());
    creator.CloseFile();
  }
  TVDBDataFile file(&Owner);
  file.SetFileName(path);
  file.OpenFile();

  vdbtest::Child child("data_file_locks", {path});
  ASSERT_EQ(child.ReadLine(), "ready");
  auto ask = [&](const std::string& Command) {
    child.Send(Command);
    const std::string reply = child.ReadLine();
    EXPECT_TRUE(reply == "1" || reply == "0") << Command << ": " << reply;
    return reply == "1";
  };

  // A record lock of the other process keeps the table lock away, and only
  // that record's own lock.
  ASSERT_TRUE(ask("rec 5"));
  EXPECT_FALSE(file.LockTable());
  EXPECT_FALSE(file.LockRecord(5));
  EXPECT_TRUE(file.LockRecord(6));
  EXPECT_TRUE(file.LockSemaphore(1));
  EXPECT_TRUE(file.UnlockSemaphore(1));
  EXPECT_TRUE(file.UnlockRecord(6));
  ASSERT_TRUE(ask("unrec 5"));

  // The table lock keeps every record lock away, the first and the last.
  ASSERT_TRUE(file.LockTable());
  EXPECT_FALSE(ask("rec 1"));
  EXPECT_FALSE(ask("rec 1000000000"));
  EXPECT_FALSE(ask("table"));
  EXPECT_TRUE(ask("sem 1"));
  EXPECT_TRUE(ask("sem 1024"));
  EXPECT_FALSE(file.LockSemaphore(1));
  EXPECT_TRUE(file.LockSemaphore(2));
  EXPECT_TRUE(file.UnlockTable());
  EXPECT_TRUE(ask("rec 1000000000"));
  EXPECT_TRUE(ask("unsem 1"));
  EXPECT_TRUE(file.LockSemaphore(1));

  // Numbers outside the lock ranges are refused.
  EXPECT_FALSE(ask("rec 0"));
  EXPECT_FALSE(ask("rec 1000000001"));
  EXPECT_FALSE(ask("sem 0"));
  EXPECT_FALSE(ask("sem 1025"));
  EXPECT_FALSE(file.LockRecord(-1));
  EXPECT_FALSE(file.LockSemaphore(-5));

  child.Send("");
  EXPECT_EQ(child.Wait(), 0);
  // The other process's locks went with it.
  EXPECT_TRUE(file.LockTable());
}

TEST_F(DataFileTest, TableLockConflictsWithRecordLocksInTheSameProcess) {
  const std::string path = Path();
  TVDBDataFile file(&Owner);
  Create(file, path, AllTypes());
  ASSERT_TRUE(file.LockRecord(1000000000));
  EXPECT_FALSE(file.LockTable());
  EXPECT_TRUE(file.LockSemaphore(7));
  EXPECT_TRUE(file.UnlockRecord(1000000000));
  ASSERT_TRUE(file.LockTable());
  EXPECT_FALSE(file.LockRecord(1));
  EXPECT_TRUE(file.UnlockTable());
  EXPECT_TRUE(file.LockRecord(1));
}

}  // namespace
}  // namespace vdb::core
