// The database key file over the INI reader, with its own permissions.
#include "app/units/database_keys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "app/units/path_utils.h"
#include "platform/ini_file.h"
#include "platform/os_file.h"

namespace vdb::app {

namespace {

const String KeySection = u"Databases";
const String JobsKey = u"JobsDB";
const String LibraryKey = u"LibDB";

[[noreturn]] void RaiseKeyFileError(const String& Action, const String& FileName, const String& Reason) {
  throw platform::Exception(u"The database key file <" + FileName + u"> cannot be " + Action + u": " + Reason);
}

String SystemReason(int Error) { return platform::Utf8ToHost(platform::OSErrorText(Error)); }

// The key file as an INI file whose temporary file is private from its
// first byte and takes over the group and the (never wider) mode of the
// file it replaces.
class TKeyIniFile : public platform::TMemIniFile {
 public:
  TKeyIniFile(const std::string& Path, const std::function<void(const std::string&)>& Hook)
      : TMemIniFile(Path), FHook(Hook) {}

 protected:
  unsigned CreatePermissions() const override { return 0600; }
  void BeforeReplace(const std::string& TempName) override {
    struct stat Old {};
    if (::stat(FileName().c_str(), &Old) == 0) {
      // Group access an administrator gave stays; others never get any.
      if (::chown(TempName.c_str(), static_cast<uid_t>(-1), Old.st_gid) != 0 && errno != EPERM)
        throw platform::Exception(u"Cannot keep the group of the file: " + SystemReason(errno));
      if (::chmod(TempName.c_str(), Old.st_mode & 0660) != 0)
        throw platform::Exception(u"Cannot keep the permissions of the file: " + SystemReason(errno));
    }
    if (FHook) FHook(TempName);
  }

 private:
  const std::function<void(const std::string&)>& FHook;
};

// Makes Folder and the folders above it (mode 0755 before the umask).
void ForceFolders(const std::string& Folder) {
  std::string Path;
  std::size_t Start = 0;
  while (Start < Folder.size()) {
    std::size_t End = Folder.find('/', Start + 1);
    if (End == std::string::npos) End = Folder.size();
    Path = Folder.substr(0, End);
    if (!Path.empty() && ::mkdir(Path.c_str(), 0755) != 0 && errno != EEXIST) return;
    Start = End;
  }
}

}  // namespace

TDatabaseKeyFile::TDatabaseKeyFile() : FFileName(GetCommonDataFolder() + u"DatabaseKeys.INI") {}
TDatabaseKeyFile::TDatabaseKeyFile(String FileName) : FFileName(std::move(FileName)) {}

String TDatabaseKeyFile::ReadKey(const String& Key) const {
  const std::string Path = platform::HostToPath(FFileName);
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    RaiseKeyFileError(u"read", FFileName, SystemReason(errno));
  }
  if (S_ISDIR(Info.st_mode)) RaiseKeyFileError(u"read", FFileName, SystemReason(EISDIR));
  std::unique_ptr<platform::TMemIniFile> File;
  try {
    File = std::make_unique<platform::TMemIniFile>(Path);
  } catch (const platform::Exception& E) {
    RaiseKeyFileError(u"read", FFileName, E.Message());
  }
  return File->ReadString(KeySection, Key, String());
}

String TDatabaseKeyFile::ReadJobsPassword() const { return ReadKey(JobsKey); }
String TDatabaseKeyFile::ReadLibraryPassword() const { return ReadKey(LibraryKey); }

void TDatabaseKeyFile::WritePasswords(const String& JobsPassword, const String& LibraryPassword) const {
  const std::string Path = platform::HostToPath(FFileName);
  const std::size_t Slash = Path.rfind('/');
  if (Slash != std::string::npos && Slash > 0) ForceFolders(Path.substr(0, Slash));
  try {
    TKeyIniFile File(Path, OnBeforeReplace);
    File.WriteString(KeySection, JobsKey, JobsPassword);
    File.WriteString(KeySection, LibraryKey, LibraryPassword);
    File.UpdateFile();
  } catch (const platform::Exception& E) {
    // The INI reader's texts name files and reasons, never values.
    RaiseKeyFileError(u"written", FFileName, E.Message());
  }
}

}  // namespace vdb::app
