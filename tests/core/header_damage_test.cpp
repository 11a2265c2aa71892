// One damaged byte at a known place of a table with records and BLOB values,
// plain and encrypted: verification, repair through the table manager's
// RepairHeaders, the index rebuilt when it is invalid, then the records and
// BLOB values read back. Every case must keep what the damage did not touch
// (support/corruption_trial.h); the plain table also gives the line of the
// finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "support/corruption_trial.h"
#include "support/file_contents.h"
#include "support/test_table_database.h"
#include "support/temp_dir.h"

namespace {

using vdbtest::Damage;
using vdbtest::DamageArea;
namespace fo = vdb::core::field_definition_offsets;
namespace dh = vdb::core::data_header_offsets;
namespace ih = vdb::core::index_header_offsets;

// The stored definition of field Position (1-based) of the trial table.
vdb::core::Int64 FieldByte(int Position, std::size_t Within) {
  return 512 + 768 * static_cast<vdb::core::Int64>(Position - 1) + static_cast<vdb::core::Int64>(Within);
}

struct DamageCase {
  const char* Name;
  Damage Hit;
  // The repair's line for the plain table; empty: no line expected.
  std::string Line;
  bool PlainOnly = false;  // the damage is to a header that is enciphered
};

void PrintTo(const DamageCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

Damage Set(DamageArea Area, vdb::core::Int64 Offset, int Value) {
  return {Area, Offset, static_cast<vdb::core::Byte>(Value), true};
}

const DamageCase Cases[] = {
    // The field count: too small (12 read as 8) and too large (13).
    {"FieldCountTooSmall", Set(DamageArea::DataHeader, dh::FieldCount, 8),
     "Invalid field count in table header, error fixed"},
    {"FieldCountTooLarge", Set(DamageArea::DataHeader, dh::FieldCount, 13),
     "Invalid field count in table header, error fixed"},
    // One field's type, length or offset; its stored size and its
    // neighbours say what it was.
    {"DataTypeZero", Set(DamageArea::FieldDefinitions, FieldByte(2, fo::DataType), 0),
     "Invalid field data type (Unknown) for field Name in table header, error fixed"},
    {"DataTypeOfAnotherSize", Set(DamageArea::FieldDefinitions, FieldByte(5, fo::DataType), 6),
     "Invalid field data type (Unknown) for field Amount in table header, error fixed"},
    {"DataTypeAmbiguous", Set(DamageArea::FieldDefinitions, FieldByte(4, fo::DataType), 0),
     "Invalid field data type (Unknown) for field Born in table header, error cannot be fixed"},
    {"LengthOfAString", Set(DamageArea::FieldDefinitions, FieldByte(2, fo::Length), 28),
     "Invalid field length for field Name in table header (28), error fixed"},
    {"LengthOfBytes", Set(DamageArea::FieldDefinitions, FieldByte(7, fo::Length + 1), 1),
     "Invalid field length for field Code in table header (266), error fixed"},
    {"LengthOfAWideString", Set(DamageArea::FieldDefinitions, FieldByte(6, fo::Length), 0),
     "Invalid field length for field Title in table header (0), error fixed"},
    {"Offset", Set(DamageArea::FieldDefinitions, FieldByte(5, fo::Offset), 0x50),
     "Invalid field offset for field Amount in table header, error fixed"},
    {"StoredSize", Set(DamageArea::FieldDefinitions, FieldByte(5, fo::DataSize), 0x11), ""},
    {"RecordLength", Set(DamageArea::DataHeader, dh::RecordLength, 0xB0),
     "Invalid physical record length in table header, error fixed"},
    // The BLOB file by its own evidence.
    {"BlobBlockSize", Set(DamageArea::DataHeader, dh::BlobBlockSize + 1, 3),
     "Invalid BLOB block size in table header, error fixed"},
    {"BlobBlockSizeOutOfRange", Set(DamageArea::DataHeader, dh::BlobBlockSize + 3, 0x40),
     "Invalid BLOB block size in table header, error fixed"},
    {"BlobFieldCountZero", Set(DamageArea::DataHeader, dh::BlobFieldCount, 0),
     "Invalid BLOB field count in table header, error fixed"},
    {"BlobFieldCountTwo", Set(DamageArea::DataHeader, dh::BlobFieldCount, 2),
     "Invalid BLOB field count in table header, error fixed"},
    {"BlobBlockCount", Set(DamageArea::BlobHeader, 29, 0x7F),
     "Physical BLOB block count not correct, error fixed", true},
    // A locale that no open accepts.
    {"LocaleNotInstalled", Set(DamageArea::DataHeader, dh::LocaleID, 0xFF),
     "Invalid locale in table header (1279), error cannot be fixed"},
    // The index file.
    {"IndexPageCountBeyondTheFile", Set(DamageArea::IndexHeader, ih::NextEndingPage, 50),
     "Physical index page count not correct, error fixed", true},
    {"IndexVersion", Set(DamageArea::IndexHeader, ih::VersionNum, 5), "", true},
    {"IndexCountAbove30", Set(DamageArea::IndexHeader, ih::IndexCount, 40),
     "Invalid index file, error fixed and index file rebuilt", true},
};

class HeaderDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(HeaderDamageTest, RepairKeepsWhatTheDamageDidNotTouch) {
  const DamageCase& c = GetParam();
  for (const bool encrypted : {false, true}) {
    if (encrypted && c.PlainOnly) continue;
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    vdbtest::TempDir dir("vdb_header_damage");
    const vdbtest::HeaderTrialResult result = vdbtest::RunHeaderTrial(dir.Path(), {.Encrypted = encrypted}, c.Hit);
    EXPECT_EQ(result.Failure, "");
    // An enciphered definition loses a whole cipher block to one byte: what
    // the repair makes of it differs, but it keeps the same guarantees.
    if (encrypted && c.Hit.Area == DamageArea::FieldDefinitions) continue;
    if (c.Line.empty()) {
      EXPECT_EQ(result.RepairLines, std::vector<vdb::core::AnsiString>{});
    } else {
      EXPECT_NE(std::find(result.RepairLines.begin(), result.RepairLines.end(), c.Line),
                result.RepairLines.end())
          << ::testing::PrintToString(result.RepairLines);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderDamageTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<DamageCase>& Info) { return Info.param.Name; });

// The index file that the repair could not read stays beside the table.
TEST(HeaderDamageIndexFile, UnreadableIndexFileIsKeptUnderAnotherName) {
  vdbtest::TempDir dir("vdb_header_damage");
  const vdbtest::HeaderTrialResult result =
      vdbtest::RunHeaderTrial(dir.Path(), {}, Set(DamageArea::IndexHeader, ih::IndexCount, 40));
  EXPECT_EQ(result.Failure, "");
  EXPECT_TRUE(std::filesystem::exists(dir / "Orders.idx.damaged"));
}

}  // namespace

// A table without BLOB fields whose header counts one has no BLOB file: the
// repair opens it and takes the count from the definitions; a normal open
// refuses it until then.
TEST(HeaderDamageBlobCount, CountWithoutBlobFieldsOrFile) {
  using namespace vdb::core;
  vdbtest::TempDir dir("vdb_header_damage");
  {
    vdbtest::TestTableDatabase database(dir.Path());
    std::unique_ptr<TVDBTableManager> table = database.NewTableManager("Plain", true);
    vdbtest::TestTableLayout(false).Create(*table);
    vdbtest::AppendRecord(*table, 7);
    table->FlushBuffers(false, true, true, true, false);
    table->CloseTable(false, false);
  }
  std::vector<Byte> bytes = vdbtest::ReadFileBytes(dir / "Plain.dat");
  bytes[dh::BlobFieldCount] = 1;
  vdbtest::WriteFileBytes(dir / "Plain.dat", bytes);

  vdbtest::TestTableDatabase database(dir.Path());
  {
    std::unique_ptr<TVDBTableManager> table = database.NewTableManager("Plain");
    EXPECT_EQ(vdbtest::EngineErrorCode([&] { table->OpenTable(false, true); }), 11010);
  }
  std::unique_ptr<TVDBTableManager> table = database.NewTableManager("Plain");
  table->OpenTable(false, false, opRepair);
  std::vector<AnsiString> lines;
  bool data = false, index = false, blob = false, fixable = false;
  table->RepairHeaders([&](const AnsiString& Line) { lines.push_back(Line); }, false, data, index, blob, fixable);
  EXPECT_EQ(lines, std::vector<AnsiString>{"Invalid BLOB field count in table header, error fixed"});
  EXPECT_TRUE(fixable);
  table->FlushBuffers(false, false, false, false, false);
  table->CloseTable(false, false);
  table->OpenTable(false, true);
  EXPECT_EQ(table->BlobFieldCount(), 0);
  EXPECT_EQ(vdbtest::ReadRecordValue(*table, 1), 7);
  table->CloseTable(false, false);
}
