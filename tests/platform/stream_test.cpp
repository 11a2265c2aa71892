#include "platform/stream.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vdb::platform {
namespace {

// Both kinds of stream, each holding the ten bytes 0 to 9.
std::vector<std::pair<const char*, std::function<std::unique_ptr<TStream>(const vdbtest::TempDir&)>>> Makers() {
  return {{"memory",
           [](const vdbtest::TempDir&) -> std::unique_ptr<TStream> {
             auto S = std::make_unique<TMemoryStream>();
             for (std::uint8_t B = 0; B < 10; ++B) S->WriteBuffer(&B, 1);
             return S;
           }},
          {"file", [](const vdbtest::TempDir& Dir) -> std::unique_ptr<TStream> {
             auto S = std::make_unique<TFileStream>(Dir / "s.bin", fmCreate);
             for (std::uint8_t B = 0; B < 10; ++B) S->WriteBuffer(&B, 1);
             return S;
           }}};
}

TEST(StreamTest, SeekCases) {
  struct Case {
    std::int64_t Start, Offset;
    int Origin;
    std::int64_t Expected;  // -1: raises and keeps the position
  } Cases[] = {
      {5, 3, soBeginning, 3}, {5, 2, soCurrent, 7}, {5, -2, soCurrent, 3}, {5, -4, soEnd, 6},
      {5, 0, soEnd, 10},      {5, 4, soEnd, 14},    {5, -6, soCurrent, -1}, {5, -11, soEnd, -1},
      {5, -1, soBeginning, -1}, {5, 0, 3, -1},
  };
  for (auto& [Kind, Make] : Makers()) {
    for (const Case& C : Cases) {
      vdbtest::TempDir Dir;
      auto S = Make(Dir);
      S->SetPosition(C.Start);
      if (C.Expected < 0) {
        EXPECT_THROW(S->Seek(C.Offset, C.Origin), EStreamError) << Kind << " " << C.Offset << "/" << C.Origin;
        EXPECT_EQ(S->Position(), C.Start) << Kind;
      } else {
        EXPECT_EQ(S->Seek(C.Offset, C.Origin), C.Expected) << Kind << " " << C.Offset << "/" << C.Origin;
        EXPECT_EQ(S->Size(), 10) << Kind;
      }
    }
  }
}

TEST(StreamTest, SetSizeShrinksAndGrowsAndShortReadsRaise) {
  for (auto& [Kind, Make] : Makers()) {
    vdbtest::TempDir Dir;
    auto S = Make(Dir);
    S->SetSize(4);
    EXPECT_EQ(S->Size(), 4) << Kind;
    EXPECT_EQ(S->Position(), 4) << Kind;
    S->SetSize(8);
    EXPECT_EQ(S->Size(), 8) << Kind;
    std::uint8_t Bytes[8] = {};
    S->SetPosition(0);
    S->ReadBuffer(Bytes, 8);
    const std::uint8_t Expected[8] = {0, 1, 2, 3, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(Bytes, Expected, 8), 0) << Kind;
    S->SetPosition(6);
    EXPECT_THROW(S->ReadBuffer(Bytes, 3), EReadError) << Kind;
    // A write past the end leaves zeros in the gap.
    S->SetPosition(10);
    const std::uint8_t Nine = 9;
    S->WriteBuffer(&Nine, 1);
    EXPECT_EQ(S->Size(), 11) << Kind;
    S->SetPosition(8);
    S->ReadBuffer(Bytes, 3);
    EXPECT_EQ(Bytes[0], 0) << Kind;
    EXPECT_EQ(Bytes[2], 9) << Kind;
    TMemoryStream Copy;
    EXPECT_EQ(Copy.CopyFrom(*S, 0), 11) << Kind;
    EXPECT_EQ(Copy.Memory()[1], 1) << Kind;
  }
}

TEST(StreamTest, OpeningAMissingFileNamesIt) {
  vdbtest::TempDir Dir;
  try {
    TFileStream S(Dir / "caf\xE9.bin", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& E) {
    EXPECT_NE(std::string(E.what()).find("caf\xEF\xBF\xBD.bin\". No such file"), std::string::npos) << E.what();
    EXPECT_NE(E.Message().find(char16_t(0xDCE9)), String::npos);  // the path keeps its byte
  }
  EXPECT_THROW(TFileStream(Dir / "no/such/folder", fmCreate), EFCreateError);
}

// Writes past a file-size limit; exit code 0 when the write raised.
const bool gSizeLimitChild = vdbtest::RegisterChild("size_limit", [](const std::vector<std::string>& Args) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit Limit{4096, 4096};
  if (setrlimit(RLIMIT_FSIZE, &Limit) != 0) return 3;
  TFileStream S(Args.at(0), fmCreate);
  std::vector<std::uint8_t> Block(3000, 7);
  S.WriteBuffer(Block.data(), 3000);
  try {
    S.WriteBuffer(Block.data(), 3000);
  } catch (const EWriteError&) {
    return 0;
  }
  return 1;
});

TEST(StreamTest, AWritePastAFileSizeLimitRaises) {
  vdbtest::TempDir Dir;
  vdbtest::Child Child("size_limit", {Dir / "limited.bin"});
  EXPECT_EQ(Child.Wait(), 0);
}

}  // namespace
}  // namespace vdb::platform
