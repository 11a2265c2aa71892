// The unzipper: a member found by its whole name, extracted over the target
// in one step, and every damaged or hostile archive refused with the target
// untouched and no temporary file left.
#include "app/units/unzipper.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vdb_os_files.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using vdb::app::EUnzipError;
using vdb::app::TUnzipper;
using vdb::platform::PathToHost;
using vdb::platform::Utf8ToHost;
using vdbtest::ReadWholeFile;
using vdbtest::TempDir;
using vdbtest::WriteFileText;

struct TMember {
  std::string Name;
  std::string Data;
};

// Writes an archive of stored members (stored, so that tests can edit the
// headers at known offsets).
void WriteArchive(const std::string& Path, const std::vector<TMember>& Members) {
  int error = 0;
  zip_t* zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const TMember& m : Members) {
    zip_source_t* source = zip_source_buffer(zip, m.Data.data(), m.Data.size(), 0);
    ASSERT_NE(source, nullptr);
    zip_int64_t index = zip_file_add(zip, m.Name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

void Put16(std::string& Bytes, std::size_t At, unsigned Value) {
  Bytes[At] = static_cast<char>(Value & 0xFF);
  Bytes[At + 1] = static_cast<char>((Value >> 8) & 0xFF);
}
void Put32(std::string& Bytes, std::size_t At, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Bytes[At + i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

// Edits the one member's local and central headers: the general flags, the
// method and the stated (uncompressed) size, each where given.
struct THeaderEdit {
  int Flags = -1;
  int Method = -1;
  std::int64_t Size = -1;
};

void EditHeaders(const std::string& Path, const THeaderEdit& Edit) {
  std::string bytes = ReadWholeFile(Path);
  const std::size_t local = bytes.find("PK\x03\x04");
  const std::size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  if (Edit.Flags >= 0) {
    Put16(bytes, local + 6, static_cast<unsigned>(Edit.Flags));
    Put16(bytes, central + 8, static_cast<unsigned>(Edit.Flags));
  }
  if (Edit.Method >= 0) {
    Put16(bytes, local + 8, static_cast<unsigned>(Edit.Method));
    Put16(bytes, central + 10, static_cast<unsigned>(Edit.Method));
  }
  if (Edit.Size >= 0) {
    const auto size = static_cast<std::uint32_t>(Edit.Size);
    Put32(bytes, local + 22, size);
    Put32(bytes, central + 24, size);
  }
  WriteFileText(Path, bytes);
}

std::vector<std::string> FolderListing(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class UnzipperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(Dir / "db");
    Db = Dir / "db";
    Target = Db + "/Items.idx";
    WriteFileText(Target, "old index bytes");
    Archive = Dir / "Blank.zip";
    Unzipper.SetArchiveName(PathToHost(Archive));
    Unzipper.SetTargetFolder(PathToHost(Db + "/"));
  }

  TempDir Dir;
  std::string Db, Target, Archive;
  TUnzipper Unzipper;
};

TEST_F(UnzipperTest, ExtractsTheMemberFoundWithoutCaseOverTheTarget) {
  WriteArchive(Archive, {{"Users.IDX", "users"}, {"Items.IDX", std::string(100000, 'i')}});
  EXPECT_TRUE(Unzipper.HasMember(u"items.idx"));
  EXPECT_FALSE(Unzipper.HasMember(u"Jobs.IDX"));
  Unzipper.ExtractOver(u"ITEMS.IDX", u"Items.idx");
  EXPECT_EQ(ReadWholeFile(Target), std::string(100000, 'i'));
  EXPECT_EQ(FolderListing(Db), std::vector<std::string>{"Items.idx"});
}

TEST_F(UnzipperTest, ReplacesTheOneFileOfAnotherSpellingAndCreatesAMissingOne) {
  WriteArchive(Archive, {{"Items.IDX", "new"}});
  std::filesystem::rename(Target, Db + "/ITEMS.IDX");
  Unzipper.ExtractOver(u"Items.IDX", u"Items.idx");
  EXPECT_EQ(FolderListing(Db), std::vector<std::string>{"ITEMS.IDX"});
  EXPECT_EQ(ReadWholeFile(Db + "/ITEMS.IDX"), "new");

  std::filesystem::remove(Db + "/ITEMS.IDX");
  Unzipper.ExtractOver(u"Items.IDX", u"Items.idx");
  EXPECT_EQ(ReadWholeFile(Target), "new");
}

TEST_F(UnzipperTest, NamesWithAFolderPartNeverMatch) {
  WriteArchive(Archive, {{"sub/Items.IDX", "x"}, {"../Items.IDX", "y"}, {"sub\\Items.IDX", "z"}});
  EXPECT_FALSE(Unzipper.HasMember(u"Items.IDX"));
  EXPECT_THROW(Unzipper.ExtractOver(u"Items.IDX", u"Items.idx"), EUnzipError);
  EXPECT_THROW(Unzipper.ExtractOver(u"sub/Items.IDX", u"Items.idx"), EUnzipError);
  EXPECT_EQ(ReadWholeFile(Target), "old index bytes");
  EXPECT_EQ(FolderListing(Dir.Path()), (std::vector<std::string>{"Blank.zip", "db"}));
}

TEST_F(UnzipperTest, ATargetThatIsNotABareNameIsRefused) {
  WriteArchive(Archive, {{"Items.IDX", "new"}});
  for (const char16_t* name : {u"../Items.idx", u"x/Items.idx", u"", u"a\\b"}) {
    EXPECT_THROW(Unzipper.ExtractOver(u"Items.IDX", name), EUnzipError) << vdb::platform::HostToUtf8(name);
  }
  EXPECT_EQ(FolderListing(Dir.Path()), (std::vector<std::string>{"Blank.zip", "db"}));
}

// Each damage is refused with its own reason; the target keeps its bytes and
// the folder gains no file.
TEST_F(UnzipperTest, DamagedAndHostileMembersAreRefused) {
  struct TCase {
    const char* What;
    THeaderEdit Edit;
    const char* Reason;
  };
  const std::string data(5000, 'd');
  const TCase cases[] = {
      {"stated above 64 MiB", {-1, -1, static_cast<std::int64_t>(TUnzipper::MaxMemberSize) + 1}, "larger than"},
      {"inflating past its stated size", {-1, -1, 1000}, "inflates past"},
      {"encrypted", {1, -1, -1}, "encrypted"},
      {"unknown method", {-1, 97, -1}, "unsupported method"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteArchive(Archive, {{"Items.IDX", data}});
    EditHeaders(Archive, c.Edit);
    Unzipper.SetArchiveName(PathToHost(Archive));
    try {
      Unzipper.ExtractOver(u"Items.IDX", u"Items.idx");
      ADD_FAILURE() << "extracted";
    } catch (const EUnzipError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadWholeFile(Target), "old index bytes");
    EXPECT_EQ(FolderListing(Db), std::vector<std::string>{"Items.idx"});
  }
}

TEST_F(UnzipperTest, AnArchiveThatCannotBeReadRaisesWithItsReason) {
  WriteFileText(Archive, "this is not a ZIP archive at all");
  EXPECT_THROW(Unzipper.HasMember(u"Items.IDX"), EUnzipError);
  Unzipper.SetArchiveName(PathToHost(Dir / "missing.zip"));
  EXPECT_THROW(Unzipper.HasMember(u"Items.IDX"), EUnzipError);
  EXPECT_EQ(ReadWholeFile(Target), "old index bytes");
}

TEST_F(UnzipperTest, ATargetHeldByAnotherOpenerStaysAsItWas) {
  WriteArchive(Archive, {{"Items.IDX", "new"}});
  const vdb::core::Integer handle = vdb::core::OSOpenFile(Target, true, false, false, false);
  ASSERT_GE(handle, 0);
  try {
    Unzipper.ExtractOver(u"Items.IDX", u"Items.idx");
    ADD_FAILURE() << "extracted over a held file";
  } catch (const EUnzipError& e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
  vdb::core::OSCloseFile(handle);
  EXPECT_EQ(ReadWholeFile(Target), "old index bytes");
  EXPECT_EQ(FolderListing(Db), std::vector<std::string>{"Items.idx"});
}

}  // namespace
