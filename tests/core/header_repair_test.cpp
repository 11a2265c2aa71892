// Header checks on open and the header verification and repair of the three
// table files, as a table of corrupt tables: each case damages one thing of
// a sound table and gives the golden lines of the verification and of the
// repair.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/temp_dir.h"
#include "support/test_table_owner.h"

namespace vdb::core {
namespace {

using Lines = std::vector<AnsiString>;

template <class F>
Word ErrorCodeOf(F&& Call) {
  try {
    Call();
  } catch (const vdb::dataset::EVDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

std::vector<Byte> ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& Path, const std::vector<Byte>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// The table manager as the header checks see it: the data file's header
// gives the page and block sizes, its definitions the indexes' key fields.
class HeaderTableOwner : public vdbtest::TestTableOwner {
 public:
  HeaderTableOwner() : TestTableOwner("Customers", "Shop") {}
  Integer IndexPageSize() const override { return FData != nullptr ? FData->IndexPageSize() : 0; }
  Integer BlobBlockSize() const override { return FData != nullptr ? FData->BlobBlockSize() : 0; }
  TVDBFieldDefinition* GetFieldDefinitionByNumber(Word FieldNum) override {
    return FData != nullptr ? FData->GetFieldDefinitionByNumber(FieldNum) : nullptr;
  }
  TVDBDataFile* FData = nullptr;
};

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

TVDBIndexDefinition MakeIndex(const AnsiString& Name, std::initializer_list<Word> Fields, Word KeySize,
                              bool Unique, Byte Compression = 0) {
  TVDBIndexDefinition d;
  d.IndexName = Name;
  d.KeySize = KeySize;
  d.KeyUnique = Unique;
  d.KeyCompressionType = Compression;
  d.KeyFieldCount = static_cast<Byte>(Fields.size());
  std::copy(Fields.begin(), Fields.end(), d.KeyFields.begin());
  return d;
}

// The sound table "Customers", with 1024-byte pages and 512-byte BLOB blocks:
//   fields  1 ID integer (offset 25), 2 Name string 20 (30), 3 Notes memo (52),
//           4 Born date (61), 5 Amount BCD 2 decimals (66), 6 Title wide
//           string 10 (101), 7 Code bytes 10 (123); record length 136; no
//           records, so the data file is its 512 + 7 x 768 = 5888 header bytes
//   indexes slot 0 primary on ID (key size 5), slot 1 ByName on Name (not
//           unique, 26), slot 2 ByBornDesc on Born descending and ID (10),
//           slot 31 the full-text index on Name and Notes; no pages
//   BLOB    two blocks (1536 bytes)
struct Table {
  explicit Table(const vdbtest::TempDir& Dir)
      : DataPath(Dir / "Customers.dat"), IndexPath(Dir / "Customers.idx"), BlobPath(Dir / "Customers.blb") {
    Owner.FData = &Data;
    Data.SetFileName(DataPath);
    Index.SetFileName(IndexPath);
    Blob.SetFileName(BlobPath);
  }

  void CreateSound() {
    Data.CreateFile();
    Data.UpdateHeader(0, 1, 0, false, TMD5Digest{}, "", 1024, 512, 0);
    std::vector<TVDBFieldDefinition> fields{Field("ID", dtInteger),
                                            Field("Name", dtString, sdtNone, 20),
                                            Field("Notes", dtBlob, sdtMemo),
                                            Field("Born", dtDate),
                                            Field("Amount", dtBCD, sdtNone, 0, 2),
                                            Field("Title", dtString, sdtWideString, 10),
                                            Field("Code", dtBytes, sdtNone, 10)};
    Word offset = 25;
    std::vector<const TVDBFieldDefinition*> pointers;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i].FieldNum = static_cast<Word>(i + 1);
      fields[i].Offset = offset;
      offset = static_cast<Word>(offset + fields[i].DataSize + 1);
      pointers.push_back(&fields[i]);
    }
    Data.SetFieldDefinitions(static_cast<Word>(fields.size()), pointers);

    Index.CreateFile();
    Index.AddPrimaryIndex(MakeIndex("", {1}, 5, true));
    TVDBIndexDefinition byName = MakeIndex("ByName", {2}, 26, false, 3);
    byName.KeyCaseInsensitive = true;
    Index.AddSecondaryIndex(byName);
    TVDBIndexDefinition byBorn = MakeIndex("ByBornDesc", {4, 1}, 10, true, 1);
    byBorn.KeyDescendingFields[0] = true;
    Index.AddSecondaryIndex(byBorn);
    TVDBIndexDefinition text = MakeIndex("Sys Text", {2, 3}, 68, false, 3);
    text.NoKeyStatistics = true;
    Index.SetIndexDefinition(TextIndexPos, text);

    Blob.CreateFile();
    Data.WriteHeader(true);
    Data.WriteFieldDefinitions();
    Index.WriteHeader(true);
    Index.WriteIndexDefinitions(true);
    Blob.WriteHeader(true);
    Close();

    std::vector<Byte> blob = ReadAll(BlobPath);
    blob.resize(512 + 2 * 512, 0);
    TVDBBlobHeader header;
    ReadBlobHeader(blob, header);
    header.NextEndingBlock = 3;
    WriteBlobHeader(header, blob);
    WriteAll(BlobPath, blob);
  }

  void Open() {
    Data.OpenFile();
    Index.OpenFile();
    Blob.OpenFile();
  }
  void Close() {
    Blob.CloseFile();
    Index.CloseFile();
    Data.CloseFile();
  }
  // The checks of an open, in the table manager's order; the first error.
  Word CheckHeaders() {
    return ErrorCodeOf([&] {
      Data.CheckHeader();
      Index.CheckHeader();
      Blob.CheckHeader();
    });
  }
  // The lines of the three files' verification or repair; each file's result
  // must say whether it logged anything.
  Lines RepairHeaders(bool VerifyOnly) {
    Lines lines;
    const TVDBRepairLogEvent log = [&](const AnsiString& Line) { lines.push_back(Line); };
    const auto run = [&](TVDBBufferedFile& File, const std::function<bool()>& Repair) {
      const std::size_t before = lines.size();
      const bool valid = Repair();
      EXPECT_EQ(valid, lines.size() == before) << "the result of " << File.FileName();
    };
    run(Data, [&] { return Data.RepairHeader(log, VerifyOnly); });
    run(Index, [&] { return Index.RepairHeader(log, VerifyOnly); });
    run(Blob, [&] { return Blob.RepairHeader(log, VerifyOnly); });
    return lines;
  }

  struct Images {
    std::vector<Byte> Data, Index, Blob;
    bool operator==(const Images&) const = default;
  };
  Images Load() const { return {ReadAll(DataPath), ReadAll(IndexPath), ReadAll(BlobPath)}; }
  void Save(const Images& Files) const {
    WriteAll(DataPath, Files.Data);
    WriteAll(IndexPath, Files.Index);
    WriteAll(BlobPath, Files.Blob);
  }

  std::string DataPath, IndexPath, BlobPath;
  HeaderTableOwner Owner;
  TVDBDataFile Data{&Owner};
  TVDBIndexFile Index{&Owner};
  TVDBBlobFile Blob{&Owner};
};

using Images = Table::Images;

// Damage on disk, through the stored forms.
void DataHeader(Images& Files, const std::function<void(TVDBDataHeader&)>& Change) {
  TVDBDataHeader header;
  ReadDataHeader(Files.Data, header);
  Change(header);
  WriteDataHeader(header, Files.Data);
}

void FieldAt(Images& Files, std::size_t Position, const std::function<void(TVDBFieldDefinition&)>& Change) {
  const TVDBByteSpan bytes = TVDBByteSpan(Files.Data).subspan(512 + 768 * (Position - 1), 768);
  TVDBFieldDefinition definition;
  ReadFieldDefinition(bytes, definition);
  Change(definition);
  WriteFieldDefinition(definition, bytes);
}

void IndexHeader(Images& Files, const std::function<void(TVDBIndexHeader&)>& Change) {
  TVDBIndexHeader header;
  ReadIndexHeader(Files.Index, header);
  Change(header);
  WriteIndexHeader(header, Files.Index);
}

void SlotAt(Images& Files, std::size_t Slot, const std::function<void(TVDBIndexDefinition&)>& Change) {
  const TVDBByteSpan bytes = TVDBByteSpan(Files.Index).subspan(512 + 768 * Slot, 768);
  TVDBIndexDefinition definition;
  ReadIndexDefinition(bytes, definition);
  Change(definition);
  WriteIndexDefinition(definition, bytes);
}

void BlobHeader(Images& Files, const std::function<void(TVDBBlobHeader&)>& Change) {
  TVDBBlobHeader header;
  ReadBlobHeader(Files.Blob, header);
  Change(header);
  WriteBlobHeader(header, Files.Blob);
}

void SetKeyFields(TVDBIndexDefinition& Definition, std::initializer_list<Word> Fields) {
  Definition.KeyFields.fill(0);
  std::copy(Fields.begin(), Fields.end(), Definition.KeyFields.begin());
}

AnsiString Fixed(const AnsiString& Line) {
  return Line + ", error fixed";
}
AnsiString IndexRemoved(const AnsiString& Line) {
  return Line + ", error fixed and index removed";
}
AnsiString FieldRemoved(const AnsiString& Line) {
  return Line + ", error fixed and field removed from index";
}

// What the next open finds after the repair and a header write.
enum class Reopen {
  Clean,       // the checks pass and a verification finds nothing
  ChecksPass,  // the checks pass; what cannot be fixed is still reported
  NotFixed,    // the damage cannot be repaired: not opened again
};

struct HeaderCase {
  const char* Name = "";
  std::function<void(Images&)> Disk{};   // damage on disk before the open
  std::function<void(Table&)> Memory{};  // or in memory after the open
  Word CheckError = 0;                   // of the checks on open
  Lines Verify{};                        // the verification's lines
  Lines Repair{};                        // the repair's lines
  Reopen After = Reopen::Clean;
  // The damage is to page pointers, which the index rebuild after the
  // header repair replaces: the test empties the index file as it does.
  bool Rebuild = false;
  std::function<void(Table&)> Check{};  // what the repair left, after the reopen
};

const AnsiString Long61(61, 'T');
const AnsiString Cut60(60, 'T');
const AnsiString LongIndex61(61, 'X');
const AnsiString CutIndex60(60, 'X');

std::vector<HeaderCase> HeaderCases() {
  std::vector<HeaderCase> cases;
  const auto add = [&](HeaderCase C) { cases.push_back(std::move(C)); };

  // --- Sound files --------------------------------------------------------------
  add({.Name = "SoundTable", .CheckError = 0});
  add({.Name = "BlobFileWithoutBlocks",
       .Disk =
           [](Images& f) {
             f.Blob.resize(512);
             BlobHeader(f, [](TVDBBlobHeader& h) { h.NextEndingBlock = 1; });
           },
       .CheckError = 0});

  // --- Data file: field definitions ----------------------------------------------
  // A well-formed id that this build cannot serve stays; one that no locale
  // can have becomes 0.
  add({.Name = "LocaleNotInstalled",
       .Disk = [](Images& f) { DataHeader(f, [](TVDBDataHeader& h) { h.LocaleID = 0xFFFF; }); },
       .CheckError = 15878,
       .Verify = {"Invalid locale in table header (65535)"},
       .Repair = {"Invalid locale in table header (65535), error cannot be fixed"},
       .After = Reopen::NotFixed});
  add({.Name = "LocaleMalformed",
       .Disk = [](Images& f) { DataHeader(f, [](TVDBDataHeader& h) { h.LocaleID = 0x7000; }); },
       .CheckError = 15878,
       .Verify = {"Invalid locale in table header (28672)"},
       .Repair = {"Invalid locale in table header (28672), error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.LocaleID(), 0); }});
  add({.Name = "FieldNameBlank",
       .Disk = [](Images& f) { FieldAt(f, 6, [](TVDBFieldDefinition& d) { d.FieldName = ""; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field name (blank) for field # 6 in table header"},
       .Repair = {"Invalid field name (blank) for field # 6 in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetFieldDefinitionByPos(6)->FieldName, "Repaired_Fld6"); }});
  add({.Name = "FieldNameFirstCharacter",
       .Disk = [](Images& f) { FieldAt(f, 6, [](TVDBFieldDefinition& d) { d.FieldName = "1abc"; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field name (first character) for field 1abc in table header"},
       .Repair = {"Invalid field name (first character) for field 1abc in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetFieldDefinitionByPos(6)->FieldName, "_1abc"); }});
  add({.Name = "FieldNameTooLong",
       .Memory = [](Table& t) { t.Data.GetFieldDefinitionByPos(6)->FieldName = Long61; },
       .CheckError = 8961,
       .Verify = {"Invalid field name (too long) for field " + Cut60 + " in table header"},
       .Repair = {"Invalid field name (too long) for field " + Cut60 + " in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetFieldDefinitionByPos(6)->FieldName, Cut60); }});
  // Every field with the name reports it; the repair renames the first to a
  // name the next open accepts, and the second then has no duplicate.
  add({.Name = "FieldNameDuplicate",
       .Disk = [](Images& f) { FieldAt(f, 6, [](TVDBFieldDefinition& d) { d.FieldName = "NAME"; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field name (duplicate) for field Name in table header",
                  "Invalid field name (duplicate) for field NAME in table header"},
       .Repair = {"Invalid field name (duplicate) for field Name in table header, error fixed"},
       .Check =
           [](Table& t) {
             EXPECT_EQ(t.Data.GetFieldDefinitionByPos(2)->FieldName, "Name_2");
             EXPECT_EQ(t.Data.GetFieldDefinitionByPos(6)->FieldName, "NAME");
           }});
  // With three fields of one name, the first keeps reporting under its new
  // name, the second has one duplicate left, the third none.
  add({.Name = "FieldNameThreeTimes",
       .Disk =
           [](Images& f) {
             FieldAt(f, 6, [](TVDBFieldDefinition& d) { d.FieldName = "NAME"; });
             FieldAt(f, 7, [](TVDBFieldDefinition& d) { d.FieldName = "name"; });
           },
       .CheckError = 8961,
       .Verify = {"Invalid field name (duplicate) for field Name in table header",
                  "Invalid field name (duplicate) for field Name in table header",
                  "Invalid field name (duplicate) for field NAME in table header",
                  "Invalid field name (duplicate) for field NAME in table header",
                  "Invalid field name (duplicate) for field name in table header",
                  "Invalid field name (duplicate) for field name in table header"},
       .Repair = {"Invalid field name (duplicate) for field Name in table header, error fixed",
                  "Invalid field name (duplicate) for field Name_2 in table header, error fixed",
                  "Invalid field name (duplicate) for field NAME in table header, error fixed"},
       .Check =
           [](Table& t) {
             EXPECT_EQ(t.Data.GetFieldDefinitionByPos(2)->FieldName, "Name_2");
             EXPECT_EQ(t.Data.GetFieldDefinitionByPos(6)->FieldName, "NAME_6");
             EXPECT_EQ(t.Data.GetFieldDefinitionByPos(7)->FieldName, "name");
           }});
  // A corrected name that another field already has takes the position.
  add({.Name = "FieldNameCorrectedIntoAnotherName",
       .Disk =
           [](Images& f) {
             FieldAt(f, 6, [](TVDBFieldDefinition& d) { d.FieldName = "_1abc"; });
             FieldAt(f, 7, [](TVDBFieldDefinition& d) { d.FieldName = "1abc"; });
           },
       .CheckError = 8961,
       .Verify = {"Invalid field name (first character) for field 1abc in table header"},
       .Repair = {"Invalid field name (first character) for field 1abc in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetFieldDefinitionByPos(7)->FieldName, "_1abc_7"); }});
  add({.Name = "FieldNumberDuplicate",
       .Disk = [](Images& f) { FieldAt(f, 7, [](TVDBFieldDefinition& d) { d.FieldNum = 2; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field number for field Code in table header"},
       .Repair = {"Invalid field number for field Code in table header, error fixed"}});
  add({.Name = "FieldNumberNotThePosition",
       .Disk = [](Images& f) { FieldAt(f, 7, [](TVDBFieldDefinition& d) { d.FieldNum = 9; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field number for field Code in table header"},
       .Repair = {"Invalid field number for field Code in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetFieldDefinitionByPos(7)->FieldNum, 7); }});
  // A date without a type: the stored size and the neighbours keep the
  // field in its place, and three types of its size leave the type open.
  // Nothing moves; the index on it is reported.
  add({.Name = "FieldDataTypeUnknown",
       .Disk = [](Images& f) { FieldAt(f, 4, [](TVDBFieldDefinition& d) { d.DataType = 0; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field data type (Unknown) for field Born in table header",
                  "Invalid key size of 10 for index ByBornDesc"},
       .Repair = {"Invalid field data type (Unknown) for field Born in table header, error cannot be fixed",
                  "Invalid key size of 10 for index ByBornDesc, error fixed"},
       .After = Reopen::NotFixed});
  // A float over a field of BCD size: only one type agrees with the stored
  // size, sub-type and length. The verification still sees the decimals of
  // a float.
  add({.Name = "FieldDataTypeOfAnotherSize",
       .Disk = [](Images& f) { FieldAt(f, 5, [](TVDBFieldDefinition& d) { d.DataType = dtFloat; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field data type (Unknown) for field Amount in table header",
                  "Invalid field decimals for field Amount in table header"},
       .Repair = {"Invalid field data type (Unknown) for field Amount in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetFieldDefinitionByPos(5)->DataType, dtBCD); }});
  // The stored size decides the length: 600 was a damaged 10, and the
  // record length stays.
  add({.Name = "FieldLengthAbove512",
       .Disk = [](Images& f) { FieldAt(f, 7, [](TVDBFieldDefinition& d) { d.Length = 600; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field length for field Code in table header (600)"},
       .Repair = {"Invalid field length for field Code in table header (600), error fixed"},
       .Check =
           [](Table& t) {
             EXPECT_EQ(t.Data.GetFieldDefinitionByPos(7)->Length, 10);
             EXPECT_EQ(t.Data.RecordLength(), 136);
           }});
  // A string field that really is 600 long (its stored size and the record
  // length say so) cannot be cut to 512 without re-laying every record.
  add({.Name = "FieldLengthAbove512AsStored",
       .Disk =
           [](Images& f) {
             FieldAt(f, 7, [](TVDBFieldDefinition& d) {
               d.DataType = dtString;
               d.Length = 600;
               d.DataSize = 601;
             });
             DataHeader(f, [](TVDBDataHeader& h) { h.RecordLength = 728; });
           },
       .CheckError = 8961,
       .Verify = {"Invalid field length for field Code in table header (600)"},
       .Repair = {"Invalid field length for field Code in table header (600), error cannot be fixed"},
       .After = Reopen::NotFixed});
  add({.Name = "WideStringLengthAbove256",
       .Disk = [](Images& f) { FieldAt(f, 6, [](TVDBFieldDefinition& d) { d.Length = 300; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field length for field Title in table header (300)"},
       .Repair = {"Invalid field length for field Title in table header (300), error fixed"},
       .Check =
           [](Table& t) {
             EXPECT_EQ(t.Data.GetFieldDefinitionByPos(6)->Length, 10);
             EXPECT_EQ(t.Data.GetFieldDefinitionByPos(7)->Offset, 123);
             EXPECT_EQ(t.Data.RecordLength(), 136);
           }});
  // A length of 0 over a stored size of 10 is mended from it.
  add({.Name = "FieldLengthZero",
       .Disk = [](Images& f) { FieldAt(f, 7, [](TVDBFieldDefinition& d) { d.Length = 0; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field length for field Code in table header (0)"},
       .Repair = {"Invalid field length for field Code in table header (0), error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetFieldDefinitionByPos(7)->Length, 10); }});
  // A string of length 0 whose stored size agrees: no length gives it.
  add({.Name = "FieldLengthZeroAsStored",
       .Disk =
           [](Images& f) {
             FieldAt(f, 7, [](TVDBFieldDefinition& d) {
               d.DataType = dtString;
               d.Length = 0;
               d.DataSize = 1;
             });
             DataHeader(f, [](TVDBDataHeader& h) { h.RecordLength = 128; });
           },
       .CheckError = 0,
       .Verify = {"Invalid field length for field Code in table header (0)"},
       .Repair = {"Invalid field length for field Code in table header (0), error cannot be fixed"},
       .After = Reopen::ChecksPass});
  add({.Name = "FieldLengthOnFixedSizeType",
       .Disk = [](Images& f) { FieldAt(f, 4, [](TVDBFieldDefinition& d) { d.Length = 5; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field length for field Born in table header"},
       .Repair = {"Invalid field length for field Born in table header, error fixed"}});
  add({.Name = "FieldDefaultInvalid",
       .Disk = [](Images& f) { FieldAt(f, 4, [](TVDBFieldDefinition& d) { d.Default = "tomorrow"; }); },
       .CheckError = 8961,
       .Verify = {"Invalid default value for field Born in table header"},
       .Repair = {"Invalid default value for field Born in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetFieldDefinitionByPos(4)->Default, ""); }});
  add({.Name = "FieldMinimumInvalid",
       .Disk = [](Images& f) { FieldAt(f, 1, [](TVDBFieldDefinition& d) { d.Minimum = "abc"; }); },
       .CheckError = 8961,
       .Verify = {"Invalid minimum value for field ID in table header"},
       .Repair = {"Invalid minimum value for field ID in table header, error fixed"}});
  add({.Name = "FieldMaximumInvalid",
       .Disk = [](Images& f) { FieldAt(f, 1, [](TVDBFieldDefinition& d) { d.Maximum = "9999999999"; }); },
       .CheckError = 8961,
       .Verify = {"Invalid maximum value for field ID in table header"},
       .Repair = {"Invalid maximum value for field ID in table header, error fixed"}});
  add({.Name = "FieldDecimalsInvalid",
       .Disk = [](Images& f) { FieldAt(f, 1, [](TVDBFieldDefinition& d) { d.Decimals = 2; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field decimals for field ID in table header"},
       .Repair = {"Invalid field decimals for field ID in table header, error fixed"}});
  add({.Name = "FieldOffsetInvalid",
       .Disk = [](Images& f) { FieldAt(f, 4, [](TVDBFieldDefinition& d) { d.Offset = 60; }); },
       .CheckError = 8961,
       .Verify = {"Invalid field offset for field Born in table header"},
       .Repair = {"Invalid field offset for field Born in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetFieldDefinitionByPos(4)->Offset, 61); }});

  // --- Data file: header ----------------------------------------------------------
  add({.Name = "RecordLengthInvalid",
       .Disk = [](Images& f) { DataHeader(f, [](TVDBDataHeader& h) { h.RecordLength = 144; }); },
       .CheckError = 8961,
       .Verify = {"Invalid physical record length in table header"},
       .Repair = {"Invalid physical record length in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.RecordLength(), 136); }});
  // Two records and one byte: the repair cuts the byte and then finds the
  // record count correct.
  add({.Name = "RecordsNotAligned",
       .Disk =
           [](Images& f) {
             f.Data.resize(5888 + 2 * 136 + 1, 0);
             DataHeader(f, [](TVDBDataHeader& h) {
               h.NextEndingRecord = 3;
               h.RecordCount = 2;
             });
           },
       .CheckError = 8961,
       .Verify = {"Physical records not aligned on even record size boundaries"},
       .Repair = {"Physical records not aligned on even record size boundaries, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.GetSize(), 5888 + 2 * 136); }});
  add({.Name = "RecordCountInvalid",
       .Disk = [](Images& f) { DataHeader(f, [](TVDBDataHeader& h) { h.NextEndingRecord = 5; }); },
       .CheckError = 8961,
       .Verify = {"Physical record count not correct"},
       .Repair = {"Physical record count not correct, error fixed"}});
  add({.Name = "NextFreeRecordBeyondTheRecords",
       .Disk = [](Images& f) { DataHeader(f, [](TVDBDataHeader& h) { h.NextFreeRecord = 1; }); },
       .CheckError = 8961,
       .Verify = {"Invalid next free record pointer"},
       .Repair = {"Invalid next free record pointer, error fixed"}});
  add({.Name = "NextFreeRecordNegative",
       .Disk = [](Images& f) { DataHeader(f, [](TVDBDataHeader& h) { h.NextFreeRecord = -3; }); },
       .CheckError = 8961,
       .Verify = {"Invalid next free record pointer"},
       .Repair = {"Invalid next free record pointer, error fixed"}});
  add({.Name = "BlobFieldCountInvalid",
       .Disk = [](Images& f) { DataHeader(f, [](TVDBDataHeader& h) { h.BlobFieldCount = 2; }); },
       .CheckError = 8961,
       .Verify = {"Invalid BLOB field count in table header"},
       .Repair = {"Invalid BLOB field count in table header, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Data.BlobFieldCount(), 1); }});

  // --- Index file -------------------------------------------------------------------
  add({.Name = "FreePagePointerInvalid",
       .Disk = [](Images& f) { IndexHeader(f, [](TVDBIndexHeader& h) { h.NextFreePage = 4; }); },
       .CheckError = 8961,
       .Verify = {"Invalid free index page pointer"},
       .Repair = {"Invalid free index page pointer, error fixed"},
       .Rebuild = true});
  add({.Name = "IndexNameBlank",
       .Disk = [](Images& f) { SlotAt(f, 1, [](TVDBIndexDefinition& d) { d.IndexName = ""; }); },
       .CheckError = 8961,
       .Verify = {"Invalid index name (blank) for index "},
       .Repair = {"Invalid index name (blank) for index , error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Index.GetIndexDefinition(1).IndexName, "Repaired_Index1"); }});
  add({.Name = "IndexNameFirstCharacter",
       .Disk = [](Images& f) { SlotAt(f, 1, [](TVDBIndexDefinition& d) { d.IndexName = "9ByName"; }); },
       .CheckError = 8961,
       .Verify = {"Invalid index name for index 9ByName"},
       .Repair = {"Invalid index name for index 9ByName, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Index.GetIndexDefinition(1).IndexName, "_9ByName"); }});
  add({.Name = "IndexNameTooLong",
       .Memory = [](Table& t) { t.Index.GetIndexDefinition(2).IndexName = LongIndex61; },
       .CheckError = 8961,
       .Verify = {"Invalid index name (too long) for index " + CutIndex60},
       .Repair = {"Invalid index name (too long) for index " + CutIndex60 + ", error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Index.GetIndexDefinition(2).IndexName, CutIndex60); }});
  add({.Name = "IndexNameDuplicate",
       .Disk = [](Images& f) { SlotAt(f, 2, [](TVDBIndexDefinition& d) { d.IndexName = "BYNAME"; }); },
       .CheckError = 8961,
       .Verify = {"Duplicate index name for index ByName", "Duplicate index name for index BYNAME"},
       .Repair = {"Duplicate index name for index ByName, error fixed"},
       .Check =
           [](Table& t) {
             EXPECT_EQ(t.Index.GetIndexDefinition(1).IndexName, "_ByName");
             EXPECT_EQ(t.Index.GetIndexDefinition(2).IndexName, "BYNAME");
           }});
  add({.Name = "PrimaryIndexNamed",
       .Disk = [](Images& f) { SlotAt(f, 0, [](TVDBIndexDefinition& d) { d.IndexName = "Primary"; }); },
       .CheckError = 8961,
       .Verify = {"Invalid primary index definition"},
       .Repair = {"Invalid primary index definition, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Index.GetIndexDefinition(0).IndexName, ""); }});
  // The repair makes the index unique before its key size is compared.
  add({.Name = "PrimaryIndexNotUnique",
       .Disk = [](Images& f) { SlotAt(f, 0, [](TVDBIndexDefinition& d) { d.KeyUnique = false; }); },
       .CheckError = 8961,
       .Verify = {"Invalid primary index definition", "Invalid key size of 5 for index "},
       .Repair = {"Invalid primary index definition, error fixed"}});
  // Without a first key field the primary index becomes the automatic one.
  add({.Name = "PrimaryIndexWithoutKeyFields",
       .Disk = [](Images& f) { SlotAt(f, 0, [](TVDBIndexDefinition& d) { d.KeyFields[0] = 0; }); },
       .CheckError = 8961,
       .Verify = {"Invalid primary index definition", "Invalid key size of 0 for index ",
                  "Invalid key field count of 1 for index "},
       .Repair = {"Invalid primary index definition, error fixed"},
       .Check = [](Table& t) { EXPECT_TRUE(t.Index.AutoPrimaryIndex()); }});
  // The entries after a gap move down with their descending flags.
  add({.Name = "KeyFieldGap",
       .Disk =
           [](Images& f) {
             SlotAt(f, 2, [](TVDBIndexDefinition& d) {
               SetKeyFields(d, {4, 0, 1});
               d.KeyDescendingFields[2] = true;
             });
           },
       .CheckError = 8961,
       .Verify = {"Invalid field number 0 in index ByBornDesc"},
       .Repair = {"Invalid field number 0 in index ByBornDesc, error fixed and field removed from index"},
       .Check =
           [](Table& t) {
             const TVDBIndexDefinition& d = t.Index.GetIndexDefinition(2);
             EXPECT_EQ(d.KeyFields[0], 4);
             EXPECT_EQ(d.KeyFields[1], 1);
             EXPECT_EQ(d.KeyFields[2], 0);
             EXPECT_TRUE(d.KeyDescendingFields[0]);
             EXPECT_TRUE(d.KeyDescendingFields[1]);
             EXPECT_FALSE(d.KeyDescendingFields[2]);
           }});
  add({.Name = "KeyFieldNumberInvalid",
       .Disk =
           [](Images& f) {
             SlotAt(f, 1, [](TVDBIndexDefinition& d) {
               SetKeyFields(d, {2, 9});
               d.KeyFieldCount = 2;
               d.KeySize = 31;
             });
           },
       .CheckError = 8961,
       .Verify = {"Invalid field number 9 in index ByName", "Invalid key size of 31 for index ByName",
                  "Invalid key field count of 2 for index ByName"},
       .Repair = {FieldRemoved("Invalid field number 9 in index ByName"),
                  Fixed("Invalid key size of 31 for index ByName"),
                  Fixed("Invalid key field count of 2 for index ByName")},
       .Check =
           [](Table& t) {
             const TVDBIndexDefinition& d = t.Index.GetIndexDefinition(1);
             EXPECT_EQ(d.KeySize, 26);
             EXPECT_EQ(d.KeyFieldCount, 1);
             EXPECT_EQ(d.KeyFields[1], 0);
           }});
  // A BLOB field cannot be keyed: reported and removed like a field of the
  // wrong type in the full-text index.
  add({.Name = "BlobFieldInKey",
       .Disk =
           [](Images& f) {
             SlotAt(f, 1, [](TVDBIndexDefinition& d) {
               SetKeyFields(d, {2, 3});
               d.KeyFieldCount = 2;
               d.KeySize = 35;
             });
           },
       .CheckError = 8961,
       .Verify = {"Invalid field type MEMO in index ByName", "Invalid key size of 35 for index ByName",
                  "Invalid key field count of 2 for index ByName"},
       .Repair = {FieldRemoved("Invalid field type MEMO in index ByName"),
                  Fixed("Invalid key size of 35 for index ByName"),
                  Fixed("Invalid key field count of 2 for index ByName")},
       .Check =
           [](Table& t) {
             const TVDBIndexDefinition& d = t.Index.GetIndexDefinition(1);
             EXPECT_EQ(d.KeyFields[0], 2);
             EXPECT_EQ(d.KeyFields[1], 0);
             EXPECT_EQ(d.KeySize, 26);
           }});
  // 16 x 22 = 352 bytes of key, above a third of the 1011 data bytes of a
  // page: the index is deleted and the one after it moves down.
  add({.Name = "KeyTooLargeForThePage",
       .Disk =
           [](Images& f) {
             SlotAt(f, 1, [](TVDBIndexDefinition& d) {
               SetKeyFields(d, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
               d.KeyFieldCount = 16;
               d.KeySize = 356;
             });
           },
       .CheckError = 8961,
       .Verify = {"Invalid key size of 352 for index ByName"},
       .Repair = {IndexRemoved("Invalid key size of 352 for index ByName")},
       .Check =
           [](Table& t) {
             EXPECT_EQ(t.Index.IndexCount(), 1);
             EXPECT_EQ(t.Index.GetIndexDefinition(1).IndexName, "ByBornDesc");
           }});
  add({.Name = "KeySizeNotTheFieldsSize",
       .Disk = [](Images& f) { SlotAt(f, 2, [](TVDBIndexDefinition& d) { d.KeySize = 12; }); },
       .CheckError = 0,
       .Verify = {"Invalid key size of 12 for index ByBornDesc"},
       .Repair = {"Invalid key size of 12 for index ByBornDesc, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Index.GetIndexDefinition(2).KeySize, 10); }});
  add({.Name = "KeyFieldCountZero",
       .Disk = [](Images& f) { SlotAt(f, 2, [](TVDBIndexDefinition& d) { d.KeyFieldCount = 0; }); },
       .CheckError = 8961,
       .Verify = {"Invalid key field count of 0 for index ByBornDesc"},
       .Repair = {"Invalid key field count of 0 for index ByBornDesc, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Index.GetIndexDefinition(2).KeyFieldCount, 2); }});
  add({.Name = "KeyFieldCountNotTheFields",
       .Disk = [](Images& f) { SlotAt(f, 2, [](TVDBIndexDefinition& d) { d.KeyFieldCount = 3; }); },
       .CheckError = 0,
       .Verify = {"Invalid key field count of 3 for index ByBornDesc"},
       .Repair = {"Invalid key field count of 3 for index ByBornDesc, error fixed"}});
  add({.Name = "RootPageInvalid",
       .Disk = [](Images& f) { IndexHeader(f, [](TVDBIndexHeader& h) { h.RootPages[1] = 9; }); },
       .CheckError = 8961,
       .Verify = {"Invalid root page pointer for index ByName"},
       .Repair = {"Invalid root page pointer for index ByName, error fixed"},
       .Rebuild = true});
  add({.Name = "DataRootPageInvalid",
       .Disk = [](Images& f) { IndexHeader(f, [](TVDBIndexHeader& h) { h.DataRootPages[2] = -1; }); },
       .CheckError = 8961,
       .Verify = {"Invalid data root page pointer for index ByBornDesc"},
       .Repair = {"Invalid data root page pointer for index ByBornDesc, error fixed"},
       .Rebuild = true});
  add({.Name = "TextIndexDefinition",
       .Disk =
           [](Images& f) {
             SlotAt(f, 31, [](TVDBIndexDefinition& d) {
               d.IndexName = "Text";
               d.KeySize = 60;
             });
           },
       .CheckError = 8961,
       .Verify = {"Invalid index definition for index Text"},
       .Repair = {"Invalid index definition for index Text, error fixed"},
       .Check =
           [](Table& t) {
             EXPECT_EQ(t.Index.GetIndexDefinition(31).IndexName, "Sys Text");
             EXPECT_EQ(t.Index.GetIndexDefinition(31).KeySize, 68);
           }});
  add({.Name = "TextIndexWithoutKeyStatistics",
       .Disk = [](Images& f) { SlotAt(f, 31, [](TVDBIndexDefinition& d) { d.NoKeyStatistics = false; }); },
       .CheckError = 8961,
       .Verify = {"Invalid index definition for index Sys Text"},
       .Repair = {"Invalid index definition for index Sys Text, error fixed"}});
  add({.Name = "TextIndexFieldType",
       .Disk = [](Images& f) { SlotAt(f, 31, [](TVDBIndexDefinition& d) {
                                 SetKeyFields(d, {2, 1});
                               }); },
       .CheckError = 8961,
       .Verify = {"Invalid field type INTEGER in index Sys Text",
                  "Invalid key field count of 2 for index Sys Text"},
       .Repair = {FieldRemoved("Invalid field type INTEGER in index Sys Text"),
                  Fixed("Invalid key field count of 2 for index Sys Text")},
       .Check = [](Table& t) { EXPECT_EQ(t.Index.GetIndexDefinition(31).KeyFieldCount, 1); }});
  add({.Name = "TextIndexFieldNumber",
       .Disk = [](Images& f) { SlotAt(f, 31, [](TVDBIndexDefinition& d) {
                                 SetKeyFields(d, {2, 9});
                               }); },
       .CheckError = 8961,
       .Verify = {"Invalid field number 9 in index Sys Text",
                  "Invalid key field count of 2 for index Sys Text"},
       .Repair = {FieldRemoved("Invalid field number 9 in index Sys Text"),
                  Fixed("Invalid key field count of 2 for index Sys Text")}});
  add({.Name = "TextIndexKeyFieldGap",
       .Disk = [](Images& f) { SlotAt(f, 31, [](TVDBIndexDefinition& d) {
                                 SetKeyFields(d, {0, 2, 3});
                               }); },
       .CheckError = 8961,
       .Verify = {"Invalid field number 0 in index Sys Text"},
       .Repair = {FieldRemoved("Invalid field number 0 in index Sys Text")}});
  add({.Name = "TextIndexKeyFieldCount",
       .Disk = [](Images& f) { SlotAt(f, 31, [](TVDBIndexDefinition& d) { d.KeyFieldCount = 200; }); },
       .CheckError = 8961,
       .Verify = {"Invalid key field count of 200 for index Sys Text"},
       .Repair = {"Invalid key field count of 200 for index Sys Text, error fixed"}});
  add({.Name = "TextIndexRootPage",
       .Disk = [](Images& f) { IndexHeader(f, [](TVDBIndexHeader& h) { h.RootPages[31] = 2; }); },
       .CheckError = 8961,
       .Verify = {"Invalid root page pointer for index Sys Text"},
       .Repair = {"Invalid root page pointer for index Sys Text, error fixed"},
       .Rebuild = true});

  // --- BLOB file --------------------------------------------------------------------
  add({.Name = "BlobBlocksNotAligned",
       .Disk = [](Images& f) { f.Blob.resize(f.Blob.size() + 7, 0); },
       .CheckError = 8961,
       .Verify = {"BLOB blocks not aligned on even block size boundaries"},
       .Repair = {"BLOB blocks not aligned on even block size boundaries, error fixed"},
       .Check = [](Table& t) { EXPECT_EQ(t.Blob.GetSize(), 1536); }});
  add({.Name = "BlobBlockCountInvalid",
       .Disk = [](Images& f) { BlobHeader(f, [](TVDBBlobHeader& h) { h.NextEndingBlock = 9; }); },
       .CheckError = 8961,
       .Verify = {"Physical BLOB block count not correct"},
       .Repair = {"Physical BLOB block count not correct, error fixed"}});
  add({.Name = "FreeBlockPointerInvalid",
       .Disk = [](Images& f) { BlobHeader(f, [](TVDBBlobHeader& h) { h.NextFreeBlock = 5; }); },
       .CheckError = 8961,
       .Verify = {"Invalid free BLOB block pointer in header"},
       .Repair = {"Invalid free BLOB block pointer in header, error fixed"}});
  return cases;
}

void PrintTo(const HeaderCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class HeaderRepairTest : public ::testing::TestWithParam<HeaderCase> {
 protected:
  vdbtest::TempDir Dir{"vdb_header_repair"};
};

TEST_P(HeaderRepairTest, CheckVerifyRepairReopen) {
  const HeaderCase& c = GetParam();
  Images damaged;
  {
    Table table(Dir);
    table.CreateSound();
    damaged = table.Load();
    if (c.Disk) c.Disk(damaged);
    table.Save(damaged);
  }

  Table table(Dir);
  table.Open();
  if (c.Memory) c.Memory(table);
  EXPECT_EQ(table.CheckHeaders(), c.CheckError);

  EXPECT_EQ(table.RepairHeaders(true), c.Verify);
  EXPECT_FALSE(table.Data.HeaderIsDirty() || table.Data.FieldsAreDirty() || table.Index.IndexesAreDirty());
  EXPECT_TRUE(table.Load() == damaged) << "the verification changed the files";

  EXPECT_EQ(table.RepairHeaders(false), c.Repair);
  // The repair leaves its corrections to the next flush; one that found
  // nothing in headers that hold what they mean leaves nothing to write.
  bool written = table.Data.WriteHeader(false);
  written |= table.Data.WriteFieldDefinitions();
  if (c.Rebuild) table.Index.ClearHeader();
  written |= table.Index.WriteHeader(false);
  written |= table.Index.WriteIndexDefinitions(false);
  written |= table.Blob.WriteHeader(false);
  EXPECT_EQ(written, !c.Repair.empty());
  if (c.Repair.empty()) {
    EXPECT_TRUE(table.Load() == damaged) << "a repair that found nothing wrote";
  }
  table.Close();
  if (c.After == Reopen::NotFixed) return;

  table.Open();
  EXPECT_EQ(table.CheckHeaders(), 0);
  if (c.After == Reopen::Clean) {
    EXPECT_EQ(table.RepairHeaders(true), Lines{});
  }
  if (c.Check) c.Check(table);
  table.Close();
}

INSTANTIATE_TEST_SUITE_P(Rows, HeaderRepairTest, ::testing::ValuesIn(HeaderCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& Info) { return Info.param.Name; });

TEST(HeaderRepairFixture, TheLocaleOfTheCaseIsNotInstalled) {
  EXPECT_FALSE(IsLocaleInstalled(0xFFFF));
}

// Page and block sizes from the data header size every buffer of the index
// and BLOB files: sizes that no table may have are refused when the file
// opens, never used.
TEST(HeaderRepairSizes, PageAndBlockSizesOutsideTheTableLimitsFailTheOpen) {
  vdbtest::TempDir dir("vdb_header_sizes");
  {
    Table table(dir);
    table.CreateSound();
  }
  const Images sound = Table(dir).Load();
  const auto withSizes = [&](Integer PageSize, Integer BlockSize) {
    Images files = sound;
    DataHeader(files, [&](TVDBDataHeader& h) {
      h.IndexPageSize = PageSize;
      h.BlobBlockSize = BlockSize;
    });
    Table(dir).Save(files);
  };
  constexpr Integer Max = std::numeric_limits<Integer>::max();

  for (const Integer size : {0, 5, Max, -1024, 1016, 1028, 16392, std::numeric_limits<Integer>::min()}) {
    SCOPED_TRACE(size);
    withSizes(size, 512);
    Table table(dir);
    table.Data.OpenFile();
    EXPECT_EQ(ErrorCodeOf([&] { table.Index.OpenFile(); }), 8961);
    EXPECT_FALSE(table.Index.IsOpen());
    EXPECT_EQ(table.Index.BufferCount(), 0);
  }
  for (const Integer size : {0, 5, Max}) {
    SCOPED_TRACE(size);
    withSizes(1024, size);
    Table table(dir);
    table.Data.OpenFile();
    table.Index.OpenFile();
    EXPECT_EQ(ErrorCodeOf([&] { table.Blob.OpenFile(); }), 8961);
    EXPECT_FALSE(table.Blob.IsOpen());
  }
  // The limits themselves open. A larger page leaves room for more key.
  for (const Integer size : {1024, 16384}) {
    SCOPED_TRACE(size);
    withSizes(size, 512);
    Table table(dir);
    table.Open();
    EXPECT_EQ(table.CheckHeaders(), 0);
    EXPECT_EQ(table.Index.IOBlockSize(), size);
  }
}

// The repair's cut reaches the disk at once when the session forces
// flushes, and marks the data header for the next flush; the sound index
// header is left as it is.
TEST(HeaderRepairCut, ForcedFlushAndSoundRepair) {
  vdbtest::TempDir dir("vdb_header_cut");
  {
    Table table(dir);
    table.CreateSound();
    Images files = table.Load();
    files.Data.resize(files.Data.size() + 3, 0);
    table.Save(files);
  }
  Table table(dir);
  table.Owner.FForceBufferFlush = true;
  table.Open();
  Lines lines;
  EXPECT_FALSE(table.Data.RepairHeader([&](const AnsiString& Line) { lines.push_back(Line); }, false));
  EXPECT_EQ(lines, Lines{"Physical records not aligned on even record size boundaries, error fixed"});
  EXPECT_EQ(ReadAll(table.DataPath).size(), 5888u);
  EXPECT_TRUE(table.Data.HeaderIsDirty());
  EXPECT_TRUE(table.Index.RepairHeader(TVDBRepairLogEvent{}, false));
  EXPECT_FALSE(table.Index.IndexesAreDirty());
  EXPECT_FALSE(table.Index.WriteHeader(false));
}

}  // namespace
}  // namespace vdb::core
