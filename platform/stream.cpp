#include "platform/stream.h"

#include <algorithm>
#include <cstring>

namespace vdb::platform {

namespace {

void CheckOrigin(int Origin) {
  if (Origin < soBeginning || Origin > soEnd) throw EStreamError(u"Invalid stream origin");
}

[[noreturn]] void RaiseInvalidPosition() { throw EStreamError(u"Invalid stream position"); }

String FileError(const char16_t* What, const std::string& FileName, int Error) {
  return String(What) + u" \"" + PathToHost(FileName) + u"\". " + Utf8ToHost(OSErrorText(Error));
}

}  // namespace

// --- TStream -------------------------------------------------------------------

std::int64_t TStream::Size() {
  const std::int64_t Here = Seek(0, soCurrent);
  const std::int64_t End = Seek(0, soEnd);
  Seek(Here, soBeginning);
  return End;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(u"Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(u"Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  constexpr std::int64_t Chunk = 65536;
  std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(std::min(Count, Chunk)));
  std::int64_t Done = 0;
  while (Done < Count) {
    const std::int64_t N = std::min(Count - Done, Chunk);
    Source.ReadBuffer(Buffer.data(), N);
    WriteBuffer(Buffer.data(), N);
    Done += N;
  }
  return Done;
}

// --- TMemoryStream -------------------------------------------------------------

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  const std::int64_t Left = Size() - FPosition;
  const std::int64_t N = std::max<std::int64_t>(0, std::min(Count, Left));
  if (N > 0) std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(N));
  FPosition += N;
  return N;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  if (FPosition + Count > Size()) FData.resize(static_cast<std::size_t>(FPosition + Count));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition += Count;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, int Origin) {
  CheckOrigin(Origin);
  const std::int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : Size();
  const std::int64_t Target = Base + Offset;
  if (Target < 0) RaiseInvalidPosition();
  FPosition = Target;
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) RaiseInvalidPosition();
  FData.resize(static_cast<std::size_t>(NewSize));
  FPosition = std::min(FPosition, NewSize);
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

// --- TFileStream ---------------------------------------------------------------

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName) {
  if (Mode == fmCreate) {
    if (!FFile.Open(FileName, TOSFile::omCreate)) throw EFCreateError(FileError(u"Cannot create file", FileName, FFile.Error()));
    return;
  }
  const TOSFile::TOpenMode OpenMode = Mode == fmOpenRead    ? TOSFile::omRead
                                      : Mode == fmOpenWrite ? TOSFile::omWrite
                                                            : TOSFile::omReadWrite;
  if (!FFile.Open(FileName, OpenMode)) throw EFOpenError(FileError(u"Cannot open file", FileName, FFile.Error()));
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  const std::int64_t N = FFile.Read(Buffer, Count);
  return N < 0 ? 0 : N;
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  return FFile.Write(Buffer, Count);
}

std::int64_t TFileStream::Seek(std::int64_t Offset, int Origin) {
  CheckOrigin(Origin);
  const std::int64_t Result = FFile.Seek(Offset, Origin);
  if (Result < 0) RaiseInvalidPosition();
  return Result;
}

void TFileStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) RaiseInvalidPosition();
  const std::int64_t Here = Position();
  if (!FFile.Truncate(NewSize)) throw EStreamError(FileError(u"Cannot resize file", FFileName, FFile.Error()));
  if (Here > NewSize) Seek(NewSize, soBeginning);
}

void TFileStream::Sync() {
  if (!FFile.Sync()) throw EWriteError(FileError(u"Cannot flush file", FFileName, FFile.Error()));
}

}  // namespace vdb::platform
