// The settings values and the resolution of the database folders.
#include "app/units/global_settings.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "app/qwnkit/qwn_form_placement.h"
#include "engine/core/vdb_os_files.h"
#include "platform/db_error.h"
#include "platform/ini_file.h"
#include "platform/os_file.h"

namespace vdb::app {

using platform::Format;
using platform::TMemIniFile;

namespace {

struct TSettingsValues {
  String SettingsFolder;
  String SettingsIniFileName;
  String OptionsIniFileName;
  String ReportsFolder;
  String LocalComputerName;
  String PrivateFolder;
  String JobsDatabaseFolder;
  String LibraryDatabaseFolder;
};

TSettingsValues& Values() {
  static TSettingsValues Settings;
  return Settings;
}

const String SettingsSection = u"Settings";
const String SettingsFileName = u"Vanx.INI";

String NormaliseDelimiters(String Path) {
  std::replace(Path.begin(), Path.end(), u'\\', u'/');
  return Path;
}

[[noreturn]] void RaiseUnreadable(const String& FileName, const String& Reason) {
  throw platform::Exception(Format(u"%s: Settings file <%s> cannot be read: %s",
                                   {GetInstallationTitle(), FileName, Reason}));
}

// The settings file FileName read whole, or nothing when it does not exist.
// A file that exists and cannot be read (no permission, a folder in its
// place, larger than the INI reader takes) raises.
std::unique_ptr<TMemIniFile> ReadSettingsFile(const String& FileName) {
  const std::string Path = platform::HostToPath(FileName);
  const auto Reason = [](core::Integer Error) { return platform::Utf8ToHost(core::OSErrorText(Error)); };
  if (core::OSFolderExists(Path)) RaiseUnreadable(FileName, Reason(EISDIR));
  platform::TOSFile Probe;
  if (!Probe.Open(Path, platform::TOSFile::omRead)) {
    if (Probe.Error() == ENOENT || Probe.Error() == ENOTDIR) return nullptr;
    RaiseUnreadable(FileName, Reason(Probe.Error()));
  }
  const std::int64_t Size = Probe.Size();
  if (Size < 0) RaiseUnreadable(FileName, Reason(Probe.Error()));
  if (Size > TMemIniFile::MaxFileSize) RaiseUnreadable(FileName, Reason(EFBIG));
  Probe.Close();
  try {
    return std::make_unique<TMemIniFile>(Path);
  } catch (const platform::Exception& E) {
    RaiseUnreadable(FileName, E.Message());
  }
}

std::optional<String> ReadKey(const TMemIniFile& File, const String& Key) {
  if (!File.ValueExists(SettingsSection, Key)) return std::nullopt;
  return NormaliseDelimiters(File.ReadString(SettingsSection, Key, String()));
}

}  // namespace

String GetSettingsFolder() { return Values().SettingsFolder; }
String GetSettingsIniFileName() { return Values().SettingsIniFileName; }
String GetOptionsIniFileName() { return Values().OptionsIniFileName; }
String GetReportsFolder() { return Values().ReportsFolder; }
String GetPrivateFolder() { return Values().PrivateFolder; }
String GetJobsDatabaseFolder() { return IncludeTrailingPathDelimiter(Values().JobsDatabaseFolder); }
String GetLibraryDatabaseFolder() { return IncludeTrailingPathDelimiter(Values().LibraryDatabaseFolder); }
String GetLocalComputerName() { return Values().LocalComputerName; }

String GetDatabaseFolder(std::uint8_t Kind) {
  switch (Kind) {
    case 0: return GetJobsDatabaseFolder();
    case 1: return GetLibraryDatabaseFolder();
    default: return {};
  }
}

void InitSettingsPaths() {
  TSettingsValues& Settings = Values();
  Settings.SettingsFolder = GetUserSettingsFolder();
  Settings.SettingsIniFileName = Settings.SettingsFolder + u"VanxSettings.INI";
  Settings.OptionsIniFileName = Settings.SettingsFolder + u"VanxOptions.INI";
  Settings.ReportsFolder = GetUserSettingsFolder() + u"Reports";
  // The window placements of the form kit's components with no file of
  // their own.
  qwnkit::SetDefaultPlacementIniFileName(Settings.SettingsFolder + GetProgramFileName() + u".INI");
  // The NetBIOS form of the computer name: at most 15 characters.
  const String ComputerName = GetWindowsComputerName();
  Settings.LocalComputerName = ComputerName.empty() ? String(u"?") : ComputerName.substr(0, 15);
}

void ResolveDatabaseFolders() {
  TSettingsValues& Settings = Values();
  Settings.JobsDatabaseFolder.clear();
  Settings.LibraryDatabaseFolder.clear();

  String Root = ExcludeTrailingPathDelimiter(GetUserDataFolder());
  std::optional<String> Jobs, Library, NetworkRoot;
  if (const std::unique_ptr<TMemIniFile> First = ReadSettingsFile(GetUserSettingsFolder() + SettingsFileName)) {
    NetworkRoot = ReadKey(*First, u"NetworkRoot");
    if (NetworkRoot) Root = ExcludeTrailingPathDelimiter(*NetworkRoot);
    Jobs = ReadKey(*First, u"JobsDB");
    Library = ReadKey(*First, u"LibDB");
  }
  String JobsFolder = Jobs ? *Jobs : Root + u"/Jobs";
  String LibraryFolder = Library ? *Library : Root + u"/Library";
  if (NetworkRoot && (!Jobs || !Library)) {
    if (const std::unique_ptr<TMemIniFile> Second = ReadSettingsFile(Root + u"/" + SettingsFileName)) {
      if (!Jobs) JobsFolder = ReadKey(*Second, u"JobsDB").value_or(JobsFolder);
      if (!Library) LibraryFolder = ReadKey(*Second, u"LibDB").value_or(LibraryFolder);
    }
  }
  Settings.JobsDatabaseFolder = ExcludeTrailingPathDelimiter(JobsFolder);
  Settings.LibraryDatabaseFolder = ExcludeTrailingPathDelimiter(LibraryFolder);

  if (!DirectoryExists(Settings.JobsDatabaseFolder))
    throw platform::Exception(Format(u"%s: Jobs database folder <%s> does not exist.",
                                     {GetInstallationTitle(), Settings.JobsDatabaseFolder}));
  if (!DirectoryExists(Settings.LibraryDatabaseFolder))
    throw platform::Exception(Format(u"%s: Library database folder <%s> does not exist.",
                                     {GetInstallationTitle(), Settings.LibraryDatabaseFolder}));
}

}  // namespace vdb::app
