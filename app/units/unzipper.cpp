// The unzipper on libzip.
#include "app/units/unzipper.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vdb_os_files.h"
#include "platform/collection.h"

namespace vdb::app {

using platform::HostToPath;
using platform::HostToUtf8;
using platform::Utf8ToHost;

namespace {

constexpr std::size_t ChunkSize = 64 * 1024;

[[noreturn]] void Raise(const std::string& Reason) { throw EUnzipError(Utf8ToHost(Reason)); }

// The reason of the OS layer's last failure.
std::string OSReason() { return core::OSErrorText(core::OSLastError()); }

// A name from an archive or a caller that could lead out of its folder.
bool IsBareName(const std::string& Name) {
  return !Name.empty() && Name.find_first_of("/\\:") == std::string::npos &&
         Name.find("..") == std::string::npos && Name.find('\0') == std::string::npos;
}

std::string Delimited(std::string Folder) {
  if (Folder.empty() || Folder.back() != '/') Folder += '/';
  return Folder;
}

// The extracted bytes' temporary file beside the target, through the OS
// layer: closed, and removed unless it was put in place, on every exit.
class TTempFile {
 public:
  ~TTempFile() {
    if (FHandle >= 0) core::OSCloseFile(FHandle);
    if (!FName.empty()) core::OSDeleteFile(FName);
  }
  void Create(const std::string& Target) {
    FHandle = core::OSCreateFileBeside(Target, FName);
    if (FHandle < 0) {
      FName.clear();
      Raise("cannot create a temporary file: " + OSReason());
    }
  }
  void Write(const char* Data, std::size_t Count) {
    if (core::OSWriteFile(FHandle, Data, static_cast<core::Integer>(Count)) != static_cast<core::Integer>(Count))
      Raise("cannot write the extracted file: " + OSReason());
  }
  // Flushes the file and gives it the group and mode of Model (the file it
  // is to replace, or the one it stands in for), then closes it, ready to
  // be renamed.
  void Finish(const std::string& Model) {
    if (!core::OSFlushFile(FHandle)) Raise("cannot flush the extracted file: " + OSReason());
    if (!core::OSTakeGroupAndMode(FHandle, Model))
      Raise("cannot keep the group and permissions of the file: " + OSReason());
    const core::Integer handle = FHandle;
    FHandle = -1;
    if (!core::OSCloseFile(handle)) Raise("cannot close the extracted file: " + OSReason());
  }
  const std::string& Name() const { return FName; }
  void Placed() { FName.clear(); }

 private:
  core::Integer FHandle = -1;
  std::string FName;
};

class TMemberFile {
 public:
  explicit TMemberFile(zip_file_t* File) : FFile(File) {}
  ~TMemberFile() {
    if (FFile) zip_fclose(FFile);
  }
  zip_file_t* Get() const { return FFile; }
  // Closes the member, which checks its checksum; the reason on failure.
  bool Close(std::string& Reason) {
    zip_file_t* file = FFile;
    FFile = nullptr;
    int code = zip_fclose(file);
    if (code == 0) return true;
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return false;
  }

 private:
  zip_file_t* FFile;
};

}  // namespace

struct TUnzipper::TArchive {
  zip_t* Zip = nullptr;
  ~TArchive() {
    if (Zip) zip_discard(Zip);
  }
  std::string Reason() const { return zip_strerror(Zip); }
};

TUnzipper::TUnzipper() = default;
TUnzipper::~TUnzipper() = default;

void TUnzipper::SetArchiveName(const String& Value) {
  Close();
  FArchiveName = Value;
}

void TUnzipper::SetTargetFolder(const String& Value) { FTargetFolder = Value; }

void TUnzipper::Open() {
  if (FArchive) return;
  int code = 0;
  zip_t* zip = zip_open(HostToPath(FArchiveName).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    Raise(reason);
  }
  FArchive = std::make_unique<TArchive>();
  FArchive->Zip = zip;
}

void TUnzipper::Close() { FArchive.reset(); }

std::int64_t TUnzipper::FindMember(const String& MemberName) {
  Open();
  const zip_int64_t count = zip_get_num_entries(FArchive->Zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(FArchive->Zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!stored) continue;
    const std::string name(stored);
    if (!IsBareName(name)) continue;
    if (platform::SameText(Utf8ToHost(name), MemberName)) return i;
  }
  return -1;
}

bool TUnzipper::HasMember(const String& MemberName) { return FindMember(MemberName) >= 0; }

void TUnzipper::ExtractOver(const String& MemberName, const String& TargetFileName, const String& ModelFileName) {
  const std::string targetName = HostToPath(TargetFileName);
  if (!IsBareName(targetName)) Raise("the target is not a bare file name");
  const std::string modelName = ModelFileName.empty() ? targetName : HostToPath(ModelFileName);
  if (!IsBareName(modelName)) Raise("the model is not a bare file name");
  const std::int64_t index = FindMember(MemberName);
  if (index < 0) Raise("the archive holds no member " + HostToUtf8(MemberName));

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(FArchive->Zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0) Raise(FArchive->Reason());
  if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_METHOD) ||
      !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD))
    Raise("the member's entry is incomplete");
  if (stat.encryption_method != ZIP_EM_NONE) Raise("the member is encrypted");
  if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
    Raise("the member is compressed by an unsupported method");
  if (stat.size > MaxMemberSize) Raise("the member is larger than " + std::to_string(MaxMemberSize) + " bytes");

  TMemberFile member(zip_fopen_index(FArchive->Zip, static_cast<zip_uint64_t>(index), 0));
  if (!member.Get()) Raise(FArchive->Reason());

  const std::string target = Delimited(HostToPath(FTargetFolder)) + targetName;
  // A file without write permission is not replaced (and the temporary
  // file, which takes its mode, could not be removed again).
  if (core::OSFileIsReadOnly(target) == 1) Raise(core::OSErrorText(EACCES));
  TTempFile temp;
  temp.Create(target);
  // A member that inflates past its stated size is refused at the chunk
  // that passes it, before that chunk is written.
  std::vector<char> buffer(ChunkSize);
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(member.Get(), buffer.data(), buffer.size());
    if (got < 0) Raise(zip_file_strerror(member.Get()));
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > stat.size) Raise("the member inflates past its stated size");
    temp.Write(buffer.data(), static_cast<std::size_t>(got));
  }
  if (total != stat.size) Raise("the member is shorter than its stated size");
  std::string reason;
  if (!member.Close(reason)) Raise(reason);
  temp.Finish(Delimited(HostToPath(FTargetFolder)) + modelName);
  if (!core::OSReplaceFile(temp.Name(), target)) Raise(OSReason());
  temp.Placed();
  core::OSSyncFolderOf(target);
}

}  // namespace vdb::app
