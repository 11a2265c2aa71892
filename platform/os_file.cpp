#include "platform/os_file.h"

#include <cerrno>
#include <cstring>

namespace vdb::platform {

namespace {

// What answers while no file system is installed: every call fails.
class TNoFileSystem final : public TFileSystem {
 public:
  int Open(const std::string&, bool) override { return -1; }
  int Create(const std::string&) override { return -1; }
  int CreateNew(const std::string&, unsigned) override { return -1; }
  bool Close(int) override { return false; }
  std::int64_t Read(int, void*, std::int64_t) override { return -1; }
  std::int64_t Write(int, const void*, std::int64_t) override { return -1; }
  std::int64_t Seek(int, std::int64_t, int) override { return -1; }
  std::int64_t Size(int) override { return -1; }
  bool Truncate(int, std::int64_t) override { return false; }
  bool Flush(int) override { return false; }
  bool TakeGroupAndMode(int, const std::string&, unsigned) override { return false; }
  bool Replace(const std::string&, const std::string&) override { return false; }
  bool Delete(const std::string&) override { return false; }
  int ReadOnly(const std::string&) override { return -1; }
  int LastError() const override { return ENOSYS; }
  std::string ErrorText(int Error) const override {
    char Buffer[256];
    return ::strerror_r(Error, Buffer, sizeof Buffer);
  }
};

TFileSystem*& Installed() {
  static TFileSystem* Value = nullptr;
  return Value;
}

}  // namespace

TFileSystem& FileSystem() {
  static TNoFileSystem None;
  TFileSystem* Value = Installed();
  return Value ? *Value : None;
}

TFileSystem* SetFileSystem(TFileSystem* Value) {
  TFileSystem* Old = Installed();
  Installed() = Value;
  return Old;
}

TOSFile::~TOSFile() { Close(); }

bool TOSFile::Failed() {
  FError = FileSystem().LastError();
  return false;
}

bool TOSFile::Open(const std::string& Path, TOpenMode Mode, unsigned Permissions) {
  Close();
  TFileSystem& Files = FileSystem();
  switch (Mode) {
    case omRead: FHandle = Files.Open(Path, false); break;
    case omWrite:
    case omReadWrite: FHandle = Files.Open(Path, true); break;
    case omCreate: FHandle = Files.Create(Path); break;
    case omCreateNew: FHandle = Files.CreateNew(Path, Permissions); break;
  }
  return FHandle >= 0 || Failed();
}

bool TOSFile::Close() {
  if (FHandle < 0) return true;
  const int Handle = FHandle;
  FHandle = -1;
  return FileSystem().Close(Handle) || Failed();
}

std::int64_t TOSFile::Read(void* Buffer, std::int64_t Count) {
  const std::int64_t Done = FileSystem().Read(FHandle, Buffer, Count);
  if (Done < 0) Failed();
  return Done;
}

std::int64_t TOSFile::Write(const void* Buffer, std::int64_t Count) {
  const std::int64_t Done = FileSystem().Write(FHandle, Buffer, Count);
  if (Done < Count) Failed();
  return Done < 0 ? 0 : Done;
}

std::int64_t TOSFile::Seek(std::int64_t Offset, int Origin) {
  const std::int64_t Position = FileSystem().Seek(FHandle, Offset, Origin);
  if (Position < 0) Failed();
  return Position;
}

std::int64_t TOSFile::Size() {
  const std::int64_t Result = FileSystem().Size(FHandle);
  if (Result < 0) Failed();
  return Result;
}

bool TOSFile::Truncate(std::int64_t Size) { return FileSystem().Truncate(FHandle, Size) || Failed(); }

bool TOSFile::Sync() { return FileSystem().Flush(FHandle) || Failed(); }

bool TOSFile::TakeGroupAndMode(const std::string& Model, unsigned ModeMask) {
  return FileSystem().TakeGroupAndMode(FHandle, Model, ModeMask) || Failed();
}

std::string OSErrorText(int Error) { return FileSystem().ErrorText(Error); }

}  // namespace vdb::platform
