#include "engine/core/vdb_file_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vdb_crypto_hooks.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_os_system.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace vdb::core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<Byte>;
using vdbtest::ErrorCodeOf;
using vdbtest::RandomBytes;
using vdbtest::ReadFileBytes;
using vdbtest::WriteFileBytes;

TVDBEngineManager& EM() {
  return GetEngineManager();
}

// Text-like bytes that compress well.
Bytes TextBytes(std::size_t Size) {
  Bytes b(Size);
  for (std::size_t i = 0; i < Size; ++i) b[i] = static_cast<Byte>('a' + (i / 7) % 26);
  return b;
}

Bytes MarkerBytes() {
  TMD5Digest d;
  MD5OfString("VDB_COMP", d);
  Bytes b(16);
  MD5DigestToBytes(d, b.data());
  return b;
}

void Append32(Bytes& B, Integer V) {
  for (int i = 0; i < 4; ++i) B.push_back(static_cast<Byte>(static_cast<Cardinal>(V) >> (8 * i)));
}

Bytes Compressed(const Bytes& Data) {
  Integer outBytes = 0;
  void* out = nullptr;
  CompressBuf(Data.data(), static_cast<Integer>(Data.size()), 6, outBytes, out);
  Bytes b(static_cast<Byte*>(out), static_cast<Byte*>(out) + outBytes);
  FreeBufferAndNil(out);
  return b;
}

// A memory file outside the registry with its own handle, counting reads and
// failing reads or writes on request.
class TestFile : public TVDBMemoryFile {
 public:
  TestFile() : TVDBMemoryFile(&GetEngineManager()) {
    FFileName = "test-file";
    H = TVDBMemoryFile::CreateNew();
  }
  Integer Read(Integer FileHandle, void* Buffer, Integer NumBytes) override {
    ++Reads;
    if (FailReads) return -1;
    return TVDBMemoryFile::Read(FileHandle, Buffer, NumBytes);
  }
  Integer Write(Integer FileHandle, const void* Buffer, Integer NumBytes) override {
    if (WriteRoom >= 0 && NumBytes > 0) {
      // A full device: what fits is written, the rest is not.
      const Integer fits = static_cast<Integer>(std::min<Int64>(NumBytes, WriteRoom));
      WriteRoom -= fits;
      return fits == 0 ? -1 : TVDBMemoryFile::Write(FileHandle, Buffer, fits);
    }
    return TVDBMemoryFile::Write(FileHandle, Buffer, NumBytes);
  }
  void Fill(const Bytes& Data) {
    Seek(H, 0, soFromBeginning);
    TVDBMemoryFile::Write(H, Data.data(), static_cast<Integer>(Data.size()));
    Seek(H, 0, soFromBeginning);
  }
  Bytes Contents() {
    Bytes b(static_cast<std::size_t>(FFileSize));
    const Int64 pos = Seek(H, 0, soFromCurrent);
    Seek(H, 0, soFromBeginning);
    TVDBMemoryFile::Read(H, b.data(), static_cast<Integer>(b.size()));
    Seek(H, pos, soFromBeginning);
    return b;
  }
  Integer H = 0;
  int Reads = 0;
  bool FailReads = false;
  Int64 WriteRoom = -1;
};

struct CopyFixture : ::testing::Test {
  vdbtest::TempDir Dir{"vdb_copy_test"};
  std::string Path(const std::string& Name) const { return Dir / Name; }
  // A registered memory file with these contents (closed).
  static void MakeMemory(const std::string& Name, const Bytes& Data) {
    TVDBFile* f = nullptr;
    const Integer h = CreateFile(EM(), Name, true, f, false, false);
    ASSERT_GT(h, 0);
    if (!Data.empty()) {
      ASSERT_EQ(f->Write(h, Data.data(), Integer(Data.size())), Integer(Data.size()));
    }
    ASSERT_EQ(CloseFile(EM(), f, true, h), 0);
  }
  static Bytes ReadMemory(const std::string& Name) {
    TVDBFile* f = nullptr;
    bool m = false;
    bool r = false;
    const Integer h = OpenFile(EM(), Name, true, f, m, r, false, false, false);
    EXPECT_GT(h, 0);
    if (h <= 0) return {};
    Bytes b(static_cast<std::size_t>(f->FileSize()));
    f->Read(h, b.data(), Integer(b.size()));
    CloseFile(EM(), f, true, h);
    return b;
  }
};

TEST_F(CopyFixture, LargeRandomFileRoundTripsPlainAndCompressed) {
  const Bytes data = RandomBytes(10 * 1024 * 1024 + 123, 1);
  WriteFileBytes(Path("src.dat"), data);
  for (const Byte level : {Byte(0), Byte(6)}) {
    SCOPED_TRACE(int(level));
    TVDBEngineFile src;
    src.SetFileName(Path("src.dat"));
    src.OpenFile();
    src.CopyToFile(Path("copy.bin"), level, nullptr, 20);
    src.CloseFile();
    if (level == 0) {
      EXPECT_EQ(ReadFileBytes(Path("copy.bin")), data);
    }

    TVDBEngineFile back;
    back.SetFileName(Path("back.dat"));
    back.CreateFile();
    back.Write("stale bytes beyond the end", 26);
    back.CopyFromFile(Path("copy.bin"), nullptr, 20);
    EXPECT_EQ(back.GetSize(), Int64(data.size()));
    back.CloseFile();
    EXPECT_EQ(ReadFileBytes(Path("back.dat")), data);
    fs::remove(Path("copy.bin"));
    fs::remove(Path("back.dat"));
  }
}

TEST_F(CopyFixture, ASourceOfExactlyOneBlock) {
  const Bytes data = TextBytes(65536);
  TestFile src;
  src.Fill(data);
  ASSERT_EQ(CopyToFile(EM(), &src, src.H, true, "/Memory/copy_block_plain", 0, nullptr, 0), 0);
  EXPECT_EQ(src.Reads, 2);  // one full block, then a read of 0 bytes
  EXPECT_EQ(ReadMemory("/Memory/copy_block_plain"), data);

  ASSERT_EQ(CopyToFile(EM(), &src, src.H, true, "/Memory/copy_block_z", 9, nullptr, 0), 0);
  const Bytes z = ReadMemory("/Memory/copy_block_z");
  ASSERT_GT(z.size(), 21u);
  EXPECT_EQ(Bytes(z.begin(), z.begin() + 16), MarkerBytes());
  EXPECT_EQ(z[16], 9);
  Integer n = 0;
  std::memcpy(&n, z.data() + 17, 4);          // little-endian host
  EXPECT_EQ(z.size(), 21u + std::size_t(n));  // exactly one chunk

  TestFile back;
  ASSERT_EQ(CopyFromFile(EM(), &back, back.H, true, "/Memory/copy_block_z", nullptr, 0), 0);
  EXPECT_EQ(back.Contents(), data);
  DeleteFile(EM(), "/Memory/copy_block_plain", true);
  DeleteFile(EM(), "/Memory/copy_block_z", true);
}

TEST_F(CopyFixture, ShortAndEmptySourcesCopyPlainly) {
  for (const std::size_t size : {0u, 5u, 16u}) {
    SCOPED_TRACE(size);
    const Bytes data = TextBytes(size);
    MakeMemory("/Memory/copy_short", data);
    TestFile back;
    back.Fill(TextBytes(40));
    ASSERT_EQ(CopyFromFile(EM(), &back, back.H, true, "/Memory/copy_short", nullptr, 0), 0);
    EXPECT_EQ(back.Contents(), data);
    DeleteFile(EM(), "/Memory/copy_short", true);
  }
  // An empty source compressed is the marker and the level alone.
  TestFile empty;
  ASSERT_EQ(CopyToFile(EM(), &empty, empty.H, true, "/Memory/copy_empty_z", 1, nullptr, 0), 0);
  EXPECT_EQ(ReadMemory("/Memory/copy_empty_z").size(), 17u);
  TestFile back;
  back.Fill(TextBytes(3));
  ASSERT_EQ(CopyFromFile(EM(), &back, back.H, true, "/Memory/copy_empty_z", nullptr, 0), 0);
  EXPECT_TRUE(back.Contents().empty());
  DeleteFile(EM(), "/Memory/copy_empty_z", true);
}

TEST_F(CopyFixture, FilesStreamedBackToBackThroughAHandle) {
  struct Stored {
    Bytes Data;
    Byte Level;
    bool Skip;
  };
  const std::vector<Stored> files = {
      {RandomBytes(70000, 2), 0, false},
      {TextBytes(150000), 6, true},
      {RandomBytes(70000, 3), 0, true},
      {TextBytes(65536), 1, false},
      {Bytes{}, 1, false},
      {RandomBytes(131073, 4), 9, false},
      {Bytes{}, 0, false},
      {RandomBytes(10, 5), 0, false},
  };
  // (A plain empty file followed by a compressed one cannot be told from a
  // compressed empty file: the reader takes the marker it meets.)
  TVDBEngineFile backup;
  backup.SetInMemory(true);
  backup.SetFileName("/Memory/copy_backup.bin");
  backup.CreateFile();
  for (const auto& s : files) {
    TestFile src;
    src.Fill(s.Data);
    ASSERT_EQ(CopyToHandle(EM(), &src, src.H, backup.BaseFile(), backup.Handle(), s.Level, nullptr, 0), 0);
  }
  backup.Seek(0, soFromBeginning);
  for (const auto& s : files) {
    const Int64 before = backup.GetPos();
    if (s.Skip) {
      ASSERT_EQ(SkipFromHandle(EM(), backup.BaseFile(), backup.Handle(), Int64(s.Data.size())), 0);
      if (s.Level == 0) {
        EXPECT_EQ(backup.GetPos(), before + Int64(s.Data.size()));
      }
    } else {
      TestFile target;
      target.Fill(TextBytes(200));
      ASSERT_EQ(CopyFromHandle(EM(), &target, target.H, backup.BaseFile(), backup.Handle(),
                               Int64(s.Data.size()), nullptr, 0),
                0);
      EXPECT_EQ(target.Contents(), s.Data);
    }
  }
  EXPECT_EQ(backup.GetPos(), backup.GetSize());
  backup.CloseFile();
  backup.DeleteFile();
}

TEST_F(CopyFixture, ProgressStartsAtZeroStepsAndEndsAtHundred) {
  TestFile src;
  src.Fill(TextBytes(10 * 65536));
  std::vector<Word> seen;
  std::vector<std::string> names;
  const TVDBCopyFileEvent onCopy = [&](const AnsiString& Name, Word Percent) {
    seen.push_back(Percent);
    names.push_back(Name);
  };
  ASSERT_EQ(CopyToFile(EM(), &src, src.H, true, "/Memory/copy_progress", 0, onCopy, 25), 0);
  EXPECT_EQ(seen, (std::vector<Word>{0, 30, 60, 90, 100}));
  EXPECT_EQ(names.front(), "test-file");
  seen.clear();
  TestFile back;
  ASSERT_EQ(CopyFromFile(EM(), &back, back.H, true, "/Memory/copy_progress", onCopy, 50), 0);
  EXPECT_EQ(seen, (std::vector<Word>{0, 50, 100, 100}));
  DeleteFile(EM(), "/Memory/copy_progress", true);
}

TEST_F(CopyFixture, FailedReadsAndWritesAreErrorsAndRemoveOnlyCreatedTargets) {
  const Bytes data = RandomBytes(200000, 6);
  // The source fails: the created target is removed.
  {
    TestFile src;
    src.Fill(data);
    src.FailReads = true;
    for (const Byte level : {Byte(0), Byte(3)}) {
      EXPECT_EQ(CopyToFile(EM(), &src, src.H, true, "/Memory/copy_fail", level, nullptr, 0), -9217);
      EXPECT_FALSE(FileExists(EM(), "/Memory/copy_fail", true, false));
    }
  }
  // Targets the caller holds: errors, and the target stays.
  for (const Byte level : {Byte(0), Byte(3)}) {
    for (const Int64 room : {Int64(0), Int64(10), Int64(100000)}) {
      SCOPED_TRACE(std::to_string(level) + " room " + std::to_string(room));
      TestFile src;
      src.Fill(data);
      TestFile target;
      target.WriteRoom = room;
      EXPECT_EQ(CopyToHandle(EM(), &src, src.H, &target, target.H, level, nullptr, 0), -9218);
      EXPECT_EQ(target.UseCount(), 1);
    }
  }
  MakeMemory("/Memory/copy_src", data);
  TestFile target;
  target.WriteRoom = 70000;
  EXPECT_EQ(CopyFromFile(EM(), &target, target.H, true, "/Memory/copy_src", nullptr, 0), -9218);
  // The source was closed again: it opens exclusively.
  TVDBFile* f = nullptr;
  bool m = false;
  bool r = false;
  const Integer h = OpenFile(EM(), "/Memory/copy_src", true, f, m, r, true, false, false);
  ASSERT_GT(h, 0);
  CloseFile(EM(), f, true, h);
  // The engine file raises the error naming the file.
  TVDBEngineFile ef;
  ef.SetInMemory(true);
  ef.SetFileName("/Memory/copy_missing");
  EXPECT_EQ(ErrorCodeOf([&] { ef.CopyFromFile("/Memory/copy_src", nullptr, 0); }), 9218);
  DeleteFile(EM(), "/Memory/copy_src", true);
}

// args: folder. Runs with a file-size limit of 100000 bytes, as on a full
// disk, and replies with the results and whether each target exists.
bool gFullDisk = vdbtest::RegisterChild("copy_full_disk", [](const auto& args) {
  const std::string dir = args.at(0);
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{100000, 100000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
  std::string reply;
  TVDBEngineFile src;
  src.SetFileName(dir + "/src.dat");
  src.OpenFile();
  for (const Byte level : {Byte(0), Byte(6)}) {
    const std::string target = dir + "/to" + std::to_string(level) + ".bin";
    const Word code = ErrorCodeOf([&] { src.CopyToFile(target, level, nullptr, 0); });
    reply += std::to_string(code) + (fs::exists(target) ? " kept " : " gone ");
  }
  src.CloseFile();  // the copy opens its source exclusively
  TVDBEngineFile held;
  held.SetFileName(dir + "/held.dat");
  held.CreateFile();
  const Word code = ErrorCodeOf([&] { held.CopyFromFile(dir + "/src.dat", nullptr, 0); });
  reply += std::to_string(code) + (fs::exists(dir + "/held.dat") ? " kept" : " gone");
  vdbtest::ChildWriteLine(reply);
  return 0;
});

TEST_F(CopyFixture, AFullDiskIsAWriteErrorAndRemovesOnlyCreatedTargets) {
  WriteFileBytes(Path("src.dat"), RandomBytes(300000, 7));
  vdbtest::Child child("copy_full_disk", {Dir.Path()});
  EXPECT_EQ(child.ReadLine(), "9218 gone 9218 gone 9218 kept");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(CopyFixture, CorruptCompressedCopiesAreRefused) {
  const Bytes block = TextBytes(1000);
  const Bytes chunk = Compressed(block);
  const auto stream = [&](auto&& Tail) {
    Bytes b = MarkerBytes();
    b.push_back(6);
    Tail(b);
    return b;
  };
  const std::vector<std::pair<std::string, Bytes>> corrupt = {
      {"negative length", stream([&](Bytes& b) { Append32(b, -1); })},
      {"huge length", stream([&](Bytes& b) { Append32(b, 0x7FFFFFFF); })},
      {"length above the buffer", stream([&](Bytes& b) { Append32(b, 131073); })},
      {"cut length", stream([&](Bytes& b) {
         b.push_back(5);
         b.push_back(0);
       })},
      {"cut chunk", stream([&](Bytes& b) {
         Append32(b, Integer(chunk.size()));
         b.insert(b.end(), chunk.begin(), chunk.end() - 3);
       })},
      {"marker without level", MarkerBytes()},
  };
  for (const auto& [what, bytes] : corrupt) {
    SCOPED_TRACE(what);
    MakeMemory("/Memory/copy_corrupt", bytes);
    TestFile target;
    EXPECT_EQ(CopyFromFile(EM(), &target, target.H, true, "/Memory/copy_corrupt", nullptr, 0), -12036);
    TestFile src;
    src.Fill(bytes);
    EXPECT_EQ(CopyFromHandle(EM(), &target, target.H, &src, src.H, 1000, nullptr, 0), -12036);
    src.Seek(src.H, 0, soFromBeginning);
    EXPECT_EQ(SkipFromHandle(EM(), &src, src.H, 1000), -12036);
    DeleteFile(EM(), "/Memory/copy_corrupt", true);
  }
  // A stored file that ends before its size, compressed or plain, and a
  // zero length before the size is reached.
  const Bytes one = stream([&](Bytes& b) {
    Append32(b, Integer(chunk.size()));
    b.insert(b.end(), chunk.begin(), chunk.end());
  });
  const Bytes zero = stream([&](Bytes& b) { Append32(b, 0); });
  for (const Bytes* bytes : {&one, &zero, &block}) {
    TestFile src;
    src.Fill(*bytes);
    TestFile target;
    EXPECT_EQ(CopyFromHandle(EM(), &target, target.H, &src, src.H, 1001, nullptr, 0), -12036);
    src.Seek(src.H, 0, soFromBeginning);
    EXPECT_EQ(SkipFromHandle(EM(), &src, src.H, 1001), -12036);
    src.Seek(src.H, 0, soFromBeginning);
    EXPECT_EQ(CopyFromHandle(EM(), &target, target.H, &src, src.H, -1, nullptr, 0), -12036);
  }
  // Through the engine file: the error names the file.
  MakeMemory("/Memory/copy_corrupt", corrupt[0].second);
  TVDBEngineFile ef;
  ef.SetInMemory(true);
  ef.SetFileName("/Memory/copy_target");
  ef.CreateFile();
  try {
    ef.CopyFromFile("/Memory/copy_corrupt", nullptr, 0);
    ADD_FAILURE() << "no error";
  } catch (const vdb::dataset::EVDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 12036);
    EXPECT_EQ(e.ErrorTableName(), "/Memory/copy_target");
  }
  ef.CloseFile();
  ef.DeleteFile();
  DeleteFile(EM(), "/Memory/copy_corrupt", true);
}

TEST_F(CopyFixture, ChunksThatDoNotInflateToOneBlockAreDecompressionErrors) {
  const Bytes big = Compressed(Bytes(65537, 0));  // inflates one byte too far
  const Bytes garbage = RandomBytes(100, 8);
  for (const Bytes* chunk : {&big, &garbage}) {
    Bytes b = MarkerBytes();
    b.push_back(6);
    Append32(b, Integer(chunk->size()));
    b.insert(b.end(), chunk->begin(), chunk->end());
    MakeMemory("/Memory/copy_bomb", b);
    TestFile target;
    EXPECT_EQ(
        ErrorCodeOf([&] { CopyFromFile(EM(), &target, target.H, true, "/Memory/copy_bomb", nullptr, 0); }),
        15002);
    // The source was closed on the way out.
    EXPECT_EQ(DeleteFile(EM(), "/Memory/copy_bomb", true), 0);
    TestFile src;
    src.Fill(b);
    EXPECT_EQ(ErrorCodeOf([&] { SkipFromHandle(EM(), &src, src.H, 65537); }), 15002);
  }
}

TEST_F(CopyFixture, CopyToFileIntoANameInUseIsRefused) {
  TVDBEngineFile held;
  held.SetInMemory(true);
  held.SetFileName("/Memory/copy_held");
  held.CreateFile();
  held.Write("keep", 4);
  TestFile src;
  src.Fill(TextBytes(10));
  EXPECT_EQ(CopyToFile(EM(), &src, src.H, true, "/Memory/copy_held", 0, nullptr, 0), -11013);
  EXPECT_EQ(held.GetSize(), 4);
  held.CloseFile();
  held.DeleteFile();
}

}  // namespace
}  // namespace vdb::core
