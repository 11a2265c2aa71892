// Streams: byte sequences read and written at a position.
//
// Seek takes an origin: 0 from the beginning, 1 from the current position, 2
// from the end; a position may lie past the end (a write there fills the gap
// with zeros in a memory stream, as a file does), never before the
// beginning. Read and Write move the position by what they transferred and
// return that count; ReadBuffer and WriteBuffer raise when the count falls
// short. A file stream checks every call of the system: a write the file
// system refuses in part (a full disk, a size limit) is a short write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/exception.h"
#include "platform/os_file.h"

namespace vdb::platform {

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
 public:
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  // The new position; EStreamError for an origin outside 0 to 2 or a
  // position before the beginning.
  virtual std::int64_t Seek(std::int64_t Offset, int Origin) = 0;
  virtual void SetSize(std::int64_t NewSize) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Value) { Seek(Value, soBeginning); }
  virtual std::int64_t Size();

  // "Stream read error" / "Stream write error" on a short transfer.
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  // Copies Count bytes from Source's position (Count 0: all of Source, from
  // its beginning); returns the count copied.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }

  const std::uint8_t* Memory() const { return FData.data(); }
  void Clear();

 private:
  std::vector<std::uint8_t> FData;
  std::int64_t FPosition = 0;
};

// Modes of a file stream.
enum TFileMode { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };

class TFileStream : public TStream {
 public:
  // FileName is the file system's bytes. fmCreate creates or empties the
  // file (EFCreateError "Cannot create file "<name>". <reason>"); the open
  // modes need an existing file (EFOpenError "Cannot open file ...").
  TFileStream(const std::string& FileName, TFileMode Mode);

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, int Origin) override;
  // EStreamError when the file cannot take the size.
  void SetSize(std::int64_t NewSize) override;
  // Flushes the file to the disk; EWriteError on a failure.
  void Sync();
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  TOSFile FFile;
};

}  // namespace vdb::platform
