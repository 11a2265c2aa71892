// The database key file over the INI reader, with its own permissions.
#include "app/units/database_keys.h"

#include <cerrno>
#include <memory>

#include "app/units/path_utils.h"
#include "engine/core/vdb_os_files.h"
#include "platform/ini_file.h"
#include "platform/secret_text.h"

namespace vdb::app {

namespace {

const String KeySection = u"Databases";
const String JobsKey = u"JobsDB";
const String LibraryKey = u"LibDB";

[[noreturn]] void RaiseKeyFileError(const String& Action, const String& FileName, const String& Reason) {
  throw platform::Exception(u"The database key file <" + FileName + u"> cannot be " + Action + u": " + Reason);
}

String SystemReason(core::Integer Error) { return platform::Utf8ToHost(core::OSErrorText(Error)); }

// The key file as an INI file whose temporary file is private from its
// first byte and takes over the group and the mode of the file it
// replaces, never with access for others.
class TKeyIniFile : public platform::TMemIniFile {
 public:
  TKeyIniFile(const std::string& Path, const std::function<void(const std::string&)>& Hook)
      : TMemIniFile(Path), FHook(Hook) {}

 protected:
  unsigned CreatePermissions() const override { return 0600; }
  // Group access an administrator gave stays; others never get any.
  unsigned KeptPermissions() const override { return 0660; }
  void BeforeReplace(const std::string& TempName) override {
    if (FHook) FHook(TempName);
  }

 private:
  const std::function<void(const std::string&)>& FHook;
};

}  // namespace

TDatabaseKeyFile::TDatabaseKeyFile() : FFileName(GetCommonDataFolder() + u"DatabaseKeys.INI") {}
TDatabaseKeyFile::TDatabaseKeyFile(String FileName) : FFileName(std::move(FileName)) {}

String TDatabaseKeyFile::ReadKey(const String& Key) const {
  const std::string Path = platform::HostToPath(FFileName);
  if (core::OSFolderExists(Path)) RaiseKeyFileError(u"read", FFileName, SystemReason(EISDIR));
  if (!core::OSFileExists(Path)) {
    const core::Integer Error = core::OSLastError();
    if (Error == ENOENT || Error == ENOTDIR) return {};
    RaiseKeyFileError(u"read", FFileName, SystemReason(Error));
  }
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
  if (Slash != std::string::npos && Slash > 0) core::OSForceFolders(Path.substr(0, Slash), 0755);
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
