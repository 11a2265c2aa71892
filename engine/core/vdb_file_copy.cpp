#include "engine/core/vdb_file_copy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/vdb_crypto_hooks.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_os_system.h"

namespace vdb::core {

namespace {

constexpr Integer kReadError = -9217;
constexpr Integer kWriteError = -9218;
constexpr Integer kCorrupt = -12036;

// The 16 bytes that open a compressed copy.
const std::array<Byte, CompressedCopyMarkerSize>& Marker() {
  static const std::array<Byte, CompressedCopyMarkerSize> marker = [] {
    TMD5Digest digest;
    MD5OfString(CompressedCopyMarkerText, digest);
    std::array<Byte, CompressedCopyMarkerSize> bytes{};
    MD5DigestToBytes(digest, bytes.data());
    return bytes;
  }();
  return marker;
}

// A block of the engine's heap handed out by the compression hooks.
struct THeapBlock {
  void* Data = nullptr;
  THeapBlock() = default;
  THeapBlock(const THeapBlock&) = delete;
  THeapBlock& operator=(const THeapBlock&) = delete;
  ~THeapBlock() { FreeBufferAndNil(Data); }
};

// Holds the file sections of two files (either may be the same or nil),
// always entered in the same order so that two copies in opposite directions
// cannot wait on each other.
class TSectionsGuard {
 public:
  TSectionsGuard(TVDBFile* First, TVDBFile* Second) {
    if (std::less<TVDBFile*>()(Second, First)) std::swap(First, Second);
    FFirst = First;
    FSecond = Second == First ? nullptr : Second;
    if (FFirst != nullptr) FFirst->LockFileSection();
    if (FSecond != nullptr) FSecond->LockFileSection();
  }
  ~TSectionsGuard() {
    if (FSecond != nullptr) FSecond->UnlockFileSection();
    if (FFirst != nullptr) FFirst->UnlockFileSection();
  }
  TSectionsGuard(const TSectionsGuard&) = delete;
  TSectionsGuard& operator=(const TSectionsGuard&) = delete;

 private:
  TVDBFile* FFirst = nullptr;
  TVDBFile* FSecond = nullptr;
};

// Progress of one copy: 0 first, then each time the rounded share reaches
// the last reported one plus the step, then 100.
class TCopyProgress {
 public:
  TCopyProgress(const TVDBCopyFileEvent& Event, const AnsiString& FileName, Word Step)
      : FEvent(Event), FFileName(FileName), FStep(Step) {}

  void Start() {
    FLast = 0;
    if (FEvent) FEvent(FFileName, 0);
  }
  void Update(Int64 Done, Int64 Total) {
    if (!FEvent || Total <= 0) return;
    double share = std::round(static_cast<double>(Done) * 100.0 / static_cast<double>(Total));
    if (share < 0) share = 0;
    if (share > 100) share = 100;
    const auto percent = static_cast<Integer>(share);
    if (percent >= static_cast<Integer>(FLast) + FStep) {
      FLast = static_cast<Word>(percent);
      FEvent(FFileName, FLast);
    }
  }
  void Finish() {
    if (FEvent) FEvent(FFileName, 100);
  }

 private:
  const TVDBCopyFileEvent& FEvent;
  AnsiString FFileName;
  Word FStep;
  Word FLast = 0;
};

// Reads until Count bytes have come or the file ends; -1 on a failure.
Integer ReadFull(TVDBFile* File, Integer Handle, void* Buffer, Integer Count) {
  auto* out = static_cast<Byte*>(Buffer);
  Integer done = 0;
  while (done < Count) {
    const Integer n = File->Read(Handle, out + done, Count - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Writes Count (> 0) bytes; false when the write fails or is short.
bool WriteFull(TVDBFile* File, Integer Handle, const void* Buffer, Integer Count) {
  if (Count <= 0) return true;
  return File->Write(Handle, Buffer, Count) == Count;
}

void PutInt32(Byte* Bytes, Integer Value) {
  const auto v = static_cast<Cardinal>(Value);
  for (int i = 0; i < 4; ++i) Bytes[i] = static_cast<Byte>(v >> (8 * i));
}

Integer GetInt32(const Byte* Bytes) {
  Cardinal v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<Cardinal>(Bytes[i]) << (8 * i);
  return static_cast<Integer>(v);
}

// Reads the source from its current position in blocks of CopyBlockSize
// bytes and hands each (non-empty) block to Put, which returns 0 or a negated
// code; progress is measured against Size. Exact: Size bytes and no more (a
// source that ends before is a read error); otherwise up to its end.
template <class TPut>
Integer ForEachBlock(TVDBFile* FromFile, Integer FromHandle, Int64 Size, TCopyProgress& Progress,
                     TPut&& Put, bool Exact = false) {
  std::vector<Byte> buffer(static_cast<std::size_t>(CopyBlockSize));
  Int64 done = 0;
  Integer count = 0;
  Integer want = CopyBlockSize;
  do {
    if (Exact) want = static_cast<Integer>(std::min<Int64>(CopyBlockSize, Size - done));
    if (want == 0) break;
    count = ReadFull(FromFile, FromHandle, buffer.data(), want);
    if (count < 0 || (Exact && count < want)) return kReadError;
    if (count > 0) {
      const Integer result = Put(buffer.data(), count);
      if (result < 0) return result;
    }
    done += count;
    Progress.Update(done, Size);
  } while (count == want);
  return 0;
}

// Writes the whole source at the target's current position: plain, or the
// marker, the level and one compressed chunk per block.
// Size >= 0: exactly the source's first Size bytes, whatever it holds
// beyond them.
Integer WriteCopyStream(TVDBEngineManager& EngineManager, TVDBFile* FromFile, Integer FromHandle,
                        TVDBFile* ToFile, Integer ToHandle, Byte Compression, TCopyProgress& Progress,
                        Int64 Size = -1) {
  if (Compression != 0) {
    if (!WriteFull(ToFile, ToHandle, Marker().data(), CompressedCopyMarkerSize)) return kWriteError;
    if (!WriteFull(ToFile, ToHandle, &Compression, 1)) return kWriteError;
  }
  const bool exact = Size >= 0;
  const Int64 size = exact ? Size : FromFile->Seek(FromHandle, 0, soFromEnd);
  if (size < 0) return kReadError;
  if (FromFile->Seek(FromHandle, 0, soFromBeginning) != 0) return kReadError;
  return ForEachBlock(FromFile, FromHandle, size, Progress, [&](const Byte* Block, Integer Count) {
    if (Compression == 0) return WriteFull(ToFile, ToHandle, Block, Count) ? 0 : kWriteError;
    THeapBlock out;
    Integer outBytes = 0;
    EngineManager.Compress(Block, Count, Compression, out.Data, outBytes);
    // A chunk that no reader would accept is a compression failure.
    if (outBytes < 1 || outBytes > CopyMaxChunkSize) EngineManager.RaiseError(15001);
    Byte length[4];
    PutInt32(length, outBytes);
    if (!WriteFull(ToFile, ToHandle, length, 4)) return kWriteError;
    if (!WriteFull(ToFile, ToHandle, out.Data, outBytes)) return kWriteError;
    return 0;
  }, exact);
}

// Reads the marker test at the source's current position: Compressed true
// with the level byte consumed, or false with the position back where it was.
Integer ReadMarker(TVDBFile* FromFile, Integer FromHandle, bool& Compressed) {
  Compressed = false;
  const Int64 start = FromFile->Seek(FromHandle, 0, soFromCurrent);
  if (start < 0) return kReadError;
  std::array<Byte, CompressedCopyMarkerSize> bytes{};
  const Integer count = ReadFull(FromFile, FromHandle, bytes.data(), CompressedCopyMarkerSize);
  if (count < 0) return kReadError;
  if (count == CompressedCopyMarkerSize && bytes == Marker()) {
    Byte level = 0;
    const Integer n = ReadFull(FromFile, FromHandle, &level, 1);
    if (n < 0) return kReadError;
    if (n != 1) return kCorrupt;
    Compressed = true;
    return 0;
  }
  if (FromFile->Seek(FromHandle, start, soFromBeginning) != start) return kReadError;
  return 0;
}

// How a chunk reader measures progress.
enum class TProgressBasis { StoredBytes, InflatedBytes };

// Reads compressed chunks and writes each inflated block to the target (nil:
// discarded). TotalBytes < 0: up to the end of the source (a length that
// cannot be read at all, or a length of 0). TotalBytes >= 0: until that many
// bytes have been inflated; a source that ends before is corrupt.
Integer ReadChunks(TVDBEngineManager& EngineManager, TVDBFile* FromFile, Integer FromHandle, TVDBFile* ToFile,
                   Integer ToHandle, Int64 TotalBytes, TCopyProgress* Progress, TProgressBasis Basis,
                   Int64 ProgressTotal) {
  std::vector<Byte> buffer(static_cast<std::size_t>(CopyMaxChunkSize));
  const bool untilEnd = TotalBytes < 0;
  Int64 inflated = 0;
  Int64 stored = 0;
  while (untilEnd || inflated < TotalBytes) {
    Byte lengthBytes[4];
    const Integer n = ReadFull(FromFile, FromHandle, lengthBytes, 4);
    if (n < 0) return kReadError;
    if (n == 0 && untilEnd) break;
    if (n < 4) return kCorrupt;
    const Integer length = GetInt32(lengthBytes);
    if (length == 0 && untilEnd) break;
    if (length < 1 || length > CopyMaxChunkSize) return kCorrupt;
    const Integer m = ReadFull(FromFile, FromHandle, buffer.data(), length);
    if (m < 0) return kReadError;
    if (m != length) return kCorrupt;
    THeapBlock out;
    Integer outBytes = 0;
    // A writer's chunk holds one block of at most CopyBlockSize bytes.
    DecompressLimited(EngineManager, buffer.data(), length, out.Data, outBytes, CopyBlockSize);
    // A stored file of known size ends exactly with its last chunk.
    if (!untilEnd && outBytes > TotalBytes - inflated) return kCorrupt;
    if (ToFile != nullptr && !WriteFull(ToFile, ToHandle, out.Data, outBytes)) return kWriteError;
    inflated += outBytes;
    stored += static_cast<Int64>(length) + 4;
    if (Progress != nullptr) {
      Progress->Update(Basis == TProgressBasis::StoredBytes ? stored : inflated, ProgressTotal);
    }
  }
  return 0;
}

// Reads a plain stored file of TotalBytes bytes, writing it to the target
// (nil: discarded); a source that ends before is corrupt.
Integer ReadPlainBytes(TVDBFile* FromFile, Integer FromHandle, TVDBFile* ToFile, Integer ToHandle,
                       Int64 TotalBytes, TCopyProgress* Progress) {
  std::vector<Byte> buffer(static_cast<std::size_t>(CopyBlockSize));
  Int64 done = 0;
  while (done < TotalBytes) {
    const auto want = static_cast<Integer>(std::min<Int64>(CopyBlockSize, TotalBytes - done));
    const Integer count = ReadFull(FromFile, FromHandle, buffer.data(), want);
    if (count < 0) return kReadError;
    if (count == 0) return kCorrupt;
    if (ToFile != nullptr && !WriteFull(ToFile, ToHandle, buffer.data(), count)) return kWriteError;
    done += count;
    if (Progress != nullptr) Progress->Update(done, TotalBytes);
  }
  return 0;
}

// Reads one stored file of TotalBytes bytes at the source's position, plain
// or (Compressed) in chunks, writing it to the target (nil: discarded).
Integer ReadStoredFile(TVDBEngineManager& EngineManager, TVDBFile* FromFile, Integer FromHandle,
                       TVDBFile* ToFile, Integer ToHandle, Int64 TotalBytes, bool Compressed,
                       TCopyProgress* Progress) {
  if (Compressed) {
    return ReadChunks(EngineManager, FromFile, FromHandle, ToFile, ToHandle, TotalBytes, Progress,
                      TProgressBasis::InflatedBytes, TotalBytes);
  }
  return ReadPlainBytes(FromFile, FromHandle, ToFile, ToHandle, TotalBytes, Progress);
}

// Ends the target where the copy ended and reports the copy complete.
Integer FinishTarget(TVDBFile* ToFile, Integer ToHandle, TCopyProgress& Progress) {
  if (ToFile->Write(ToHandle, nullptr, 0) != 0) return kWriteError;
  Progress.Finish();
  return 0;
}

// Closes a target that a failed copy created; being marked temporary, it is
// deleted when its (only) handle closes.
void DiscardCreatedTarget(TVDBEngineManager& EngineManager, TVDBFile* ToFile, bool ToIsMemory,
                          Integer ToHandle) {
  ToFile->FTemporary = true;
  CloseFile(EngineManager, ToFile, ToIsMemory, ToHandle);
}

}  // namespace

Integer CopyToFile(TVDBEngineManager& EngineManager, TVDBFile* FromFile, Integer FromHandle, bool ToIsMemory,
                   const AnsiString& ToName, Byte Compression, const TVDBCopyFileEvent& OnCopyFile,
                   Word ProgressPercent) {
  if (FromFile == nullptr) return kReadError;
  // The target is created before any file section is held: the registry's
  // lock is always taken before a file's section, never after.
  TVDBFile* target = nullptr;
  const Integer toHandle = CreateFile(EngineManager, ToName, ToIsMemory, target, false, false);
  if (toHandle < 0) return toHandle;
  Integer result = 0;
  try {
    TSectionsGuard sections(FromFile, target);
    TCopyProgress progress(OnCopyFile, FromFile->FFileName, ProgressPercent);
    progress.Start();
    result = WriteCopyStream(EngineManager, FromFile, FromHandle, target, toHandle, Compression, progress);
    // A copy of a disk file keeps the owner group and mode of its source,
    // so that everyone who shares the one shares the other.
    if (result == 0 && dynamic_cast<TVDBPhysicalFile*>(FromFile) != nullptr)
      result = target->TakeGroupAndModeOf(FromFile->FFileName);
    if (result == 0) progress.Finish();
  } catch (...) {
    DiscardCreatedTarget(EngineManager, target, ToIsMemory, toHandle);
    throw;
  }
  if (result < 0) {
    DiscardCreatedTarget(EngineManager, target, ToIsMemory, toHandle);
    return result;
  }
  CloseFile(EngineManager, target, ToIsMemory, toHandle);
  return 0;
}

Integer CopyFromFile(TVDBEngineManager& EngineManager, TVDBFile* ToFile, Integer ToHandle, bool FromIsMemory,
                     const AnsiString& FromName, const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent) {
  if (ToFile == nullptr) return kWriteError;
  TVDBFile* source = nullptr;
  bool markedReadOnly = false;
  bool readOnly = false;
  const Integer fromHandle =
      OpenFile(EngineManager, FromName, FromIsMemory, source, markedReadOnly, readOnly, true, false, false);
  if (fromHandle < 0) return fromHandle;
  // Closed on every exit, after the sections have been left.
  struct TSourceCloser {
    TVDBEngineManager& EngineManager;
    TVDBFile* File;
    bool IsMemory;
    Integer Handle;
    ~TSourceCloser() { CloseFile(EngineManager, File, IsMemory, Handle); }
  } closer{EngineManager, source, FromIsMemory, fromHandle};

  TSectionsGuard sections(ToFile, source);
  TCopyProgress progress(OnCopyFile, ToFile->FFileName, ProgressPercent);
  progress.Start();
  Int64 size = source->Seek(fromHandle, 0, soFromEnd);
  if (size < 0) return kReadError;
  if (source->Seek(fromHandle, 0, soFromBeginning) != 0) return kReadError;
  bool compressed = false;
  Integer result = ReadMarker(source, fromHandle, compressed);
  if (result < 0) return result;
  if (compressed) size -= CompressedCopyMarkerSize + 1;
  if (ToFile->Seek(ToHandle, 0, soFromBeginning) != 0) return kWriteError;
  if (compressed) {
    result = ReadChunks(EngineManager, source, fromHandle, ToFile, ToHandle, -1, &progress,
                        TProgressBasis::StoredBytes, size);
    if (result < 0) return result;
  } else {
    result = ForEachBlock(source, fromHandle, size, progress, [&](const Byte* Block, Integer Count) {
      return WriteFull(ToFile, ToHandle, Block, Count) ? 0 : kWriteError;
    });
    if (result < 0) return result;
  }
  return FinishTarget(ToFile, ToHandle, progress);
}

Integer CopyToHandle(TVDBEngineManager& EngineManager, TVDBFile* FromFile, Integer FromHandle,
                     TVDBFile* ToFile, Integer ToHandle, Byte Compression,
                     const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent, Int64 Size) {
  if (FromFile == nullptr) return kReadError;
  if (ToFile == nullptr) return kWriteError;
  TSectionsGuard sections(FromFile, ToFile);
  TCopyProgress progress(OnCopyFile, FromFile->FFileName, ProgressPercent);
  progress.Start();
  const Integer result =
      WriteCopyStream(EngineManager, FromFile, FromHandle, ToFile, ToHandle, Compression, progress, Size);
  if (result < 0) return result;
  progress.Finish();
  return 0;
}

Integer CopyFromHandle(TVDBEngineManager& EngineManager, TVDBFile* ToFile, Integer ToHandle,
                       TVDBFile* FromFile, Integer FromHandle, Int64 TotalBytes,
                       const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent) {
  if (ToFile == nullptr) return kWriteError;
  if (FromFile == nullptr) return kReadError;
  if (TotalBytes < 0) return kCorrupt;
  TSectionsGuard sections(ToFile, FromFile);
  TCopyProgress progress(OnCopyFile, ToFile->FFileName, ProgressPercent);
  progress.Start();
  bool compressed = false;
  Integer result = ReadMarker(FromFile, FromHandle, compressed);
  if (result < 0) return result;
  if (ToFile->Seek(ToHandle, 0, soFromBeginning) != 0) return kWriteError;
  result = ReadStoredFile(EngineManager, FromFile, FromHandle, ToFile, ToHandle, TotalBytes, compressed,
                          &progress);
  if (result < 0) return result;
  return FinishTarget(ToFile, ToHandle, progress);
}

Integer SkipFromHandle(TVDBEngineManager& EngineManager, TVDBFile* FromFile, Integer FromHandle,
                       Int64 TotalBytes) {
  if (FromFile == nullptr) return kReadError;
  if (TotalBytes < 0) return kCorrupt;
  TSectionsGuard sections(FromFile, nullptr);
  bool compressed = false;
  Integer result = ReadMarker(FromFile, FromHandle, compressed);
  if (result < 0) return result;
  return ReadStoredFile(EngineManager, FromFile, FromHandle, nullptr, 0, TotalBytes, compressed, nullptr);
}

}  // namespace vdb::core
