// Path utilities on Linux: the XDG folders, and the user, the host and the
// files through the engine's OS layer, also for the clean-up of backup
// files.
#include "app/units/path_utils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "app/units/kept_tables.h"
#include "app/units/table_files.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "platform/os_file.h"
#include "platform/ui/ui_services.h"

#ifndef VANX_INSTALL_FOLDER_NAME
#define VANX_INSTALL_FOLDER_NAME "Vantyx 5"
#endif
#ifndef VANX_INSTALLATION_TITLE
#define VANX_INSTALLATION_TITLE "Vantyx Database Check and Repair"
#endif
#ifndef VANX_PROGRAM_VERSION
#define VANX_PROGRAM_VERSION ""
#endif

namespace vdb::app {

using platform::PathToHost;

namespace {

std::string Environment(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? std::string(Value) : std::string();
}

// The home folder: $HOME, else the password database's entry; empty when
// neither gives an absolute path.
std::string HomeFolder() {
  std::string Home = Environment("HOME");
  if (Home.empty() || Home[0] != '/') {
    Home = core::GetOSHomeFolder();
    if (Home.empty() || Home[0] != '/') Home.clear();
  }
  while (Home.size() > 1 && Home.back() == '/') Home.pop_back();
  return Home == "/" ? std::string() : Home;
}

// The bytes of a small file (at most 64 KiB of it); empty when it cannot be
// read.
std::string ReadSmallFile(const std::string& Path) {
  constexpr std::int64_t Largest = 65536;
  platform::TOSFile File;
  if (!File.Open(Path, platform::TOSFile::omRead)) return {};
  std::string Bytes(static_cast<std::size_t>(Largest), '\0');
  const std::int64_t Read = File.Read(Bytes.data(), Largest);
  Bytes.resize(Read > 0 ? static_cast<std::size_t>(Read) : 0);
  return Bytes;
}

String DelimitedPath(const std::string& Path) { return IncludeTrailingPathDelimiter(PathToHost(Path)); }

// The desktop's documents folder from the XDG user-dirs file
// (XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path); empty when absent.
std::string XdgDocumentsFolder(const std::string& Home) {
  std::string Config = Environment("XDG_CONFIG_HOME");
  if (Config.empty() || Config[0] != '/') {
    if (Home.empty()) return {};
    Config = Home + "/.config";
  }
  std::istringstream File(ReadSmallFile(Config + "/user-dirs.dirs"));
  std::string Line;
  while (std::getline(File, Line)) {
    const std::size_t Start = Line.find_first_not_of(" \t");
    if (Start == std::string::npos || Line.compare(Start, 18, "XDG_DOCUMENTS_DIR=") != 0) continue;
    std::string Value = Line.substr(Start + 18);
    while (!Value.empty() && (Value.back() == '\r' || Value.back() == ' ' || Value.back() == '\t')) Value.pop_back();
    if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"') Value = Value.substr(1, Value.size() - 2);
    if (Value.compare(0, 5, "$HOME") == 0) {
      if (Home.empty()) return {};
      Value = Home + Value.substr(5);
    }
    if (Value.empty() || Value[0] != '/') return {};
    return Value;
  }
  return {};
}

THostNameReader& HostNameReader() {
  static THostNameReader Reader;
  return Reader;
}

bool ReadHostName(std::string& HostName) {
  if (HostNameReader()) return HostNameReader()(HostName);
  HostName = core::GetOSComputerName();
  return !HostName.empty();
}

std::string LowerAscii(std::string Text) {
  for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Text;
}

}  // namespace

String GetInstallationFolderName() { return platform::Utf8ToHost(VANX_INSTALL_FOLDER_NAME); }
String GetInstallationTitle() { return platform::Utf8ToHost(VANX_INSTALLATION_TITLE); }

String IncludeTrailingPathDelimiter(const String& Path) {
  if (!Path.empty() && Path.back() == u'/') return Path;
  return Path + u"/";
}

String ExcludeTrailingPathDelimiter(const String& Path) {
  String Result = Path;
  while (!Result.empty() && Result.back() == u'/') Result.pop_back();
  return Result;
}

String GetAppDataFolder() {
  const std::string Data = Environment("XDG_DATA_HOME");
  if (!Data.empty() && Data[0] == '/') return DelimitedPath(Data);
  const std::string Home = HomeFolder();
  return DelimitedPath(Home.empty() ? std::string() : Home + "/.local/share");
}

String GetCommonAppDataFolder() {
  std::string Dirs = Environment("XDG_DATA_DIRS");
  if (Dirs.empty()) Dirs = "/usr/local/share/:/usr/share/";
  // The first folder of the list; entries that are no absolute path are
  // not folders of the list.
  std::size_t Start = 0;
  while (Start <= Dirs.size()) {
    std::size_t End = Dirs.find(':', Start);
    if (End == std::string::npos) End = Dirs.size();
    const std::string Entry = Dirs.substr(Start, End - Start);
    if (!Entry.empty() && Entry[0] == '/') return DelimitedPath(Entry);
    Start = End + 1;
  }
  return DelimitedPath({});
}

String GetDocumentsFolder() {
  const std::string Home = HomeFolder();
  std::string Documents = XdgDocumentsFolder(Home);
  if (Documents.empty() && !Home.empty()) Documents = Home + "/Documents";
  return DelimitedPath(Documents);
}

String GetProductSubFolder() { return u"Vantyx/" + GetInstallationFolderName() + u"/"; }
String GetUserDataFolder() { return IncludeTrailingPathDelimiter(GetAppDataFolder() + GetProductSubFolder()); }
String GetCommonDataFolder() { return IncludeTrailingPathDelimiter(GetCommonAppDataFolder() + GetProductSubFolder()); }
String GetUserSettingsFolder() { return IncludeTrailingPathDelimiter(GetUserDataFolder() + u"Settings"); }
String GetDBZipsFolder() { return GetCommonDataFolder() + u"dbzips/"; }

bool IsBlankText(const String& Text) {
  return std::all_of(Text.begin(), Text.end(), [](char16_t C) { return C < 33; });
}

String GetWindowsUserName() {
  std::string Name = core::GetOSUserName();
  if (Name.empty()) return {};
  if (Name.size() > 254) Name.resize(254);
  return PathToHost(Name);
}

String GetWindowsComputerName() {
  std::string HostName;
  if (!ReadHostName(HostName)) return {};
  HostName = HostName.substr(0, HostName.find('.'));
  if (HostName.size() > 255) HostName.resize(255);
  for (char& C : HostName) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return PathToHost(HostName);
}

void SetHostNameReader(THostNameReader Reader) { HostNameReader() = std::move(Reader); }

String GetProgramFileVersion() { return platform::Utf8ToHost(VANX_PROGRAM_VERSION); }

String GetProgramFileName() {
  const std::string Self = core::GetOSProgramFileName();
  return platform::PathToHost(Self.substr(Self.find_last_of('/') + 1));
}

String ChooseFileName() {
  platform::ui::TFileDialogs* Dialogs = platform::ui::UIServices().Dialogs;
  if (!Dialogs) return {};
  String FileName;
  if (!Dialogs->OpenFileName(platform::ui::TOpenDialogOptions{}, FileName)) return {};
  return FileName;
}

bool DirectoryExists(const String& Folder) {
  return core::OSFolderExists(platform::HostToPath(Folder.empty() ? String(u"/") : Folder));
}

bool ForceDirectories(const String& Folder, int* Error) {
  if (core::OSForceFolders(platform::HostToPath(Folder))) return true;
  if (Error) *Error = core::OSLastError();
  return false;
}

TDatabaseBackupFiles ListDatabaseBackupFiles(const String& Folder, const std::vector<String>& KeepTables,
                                             const std::vector<String>& CleanTables) {
  TDatabaseBackupFiles Result;
  const std::string Path = platform::HostToPath(IncludeTrailingPathDelimiter(Folder));
  if (!core::OSFolderExists(Path)) return Result;

  std::vector<std::string> Extensions = {".dbk", ".ibk", ".bbk"};
  if (const dataset::TVDBEngineInstance* Engine = dataset::GetEngineInstance()) {
    Extensions = {platform::HostToPath(Engine->TableDataBackupExtension()),
                  platform::HostToPath(Engine->TableIndexBackupExtension()),
                  platform::HostToPath(Engine->TableBlobBackupExtension())};
  }
  for (std::string& Extension : Extensions) Extension = LowerAscii(Extension);

  std::vector<core::AnsiString> Names;
  core::OSListFiles(Names, Path + "*", true);
  std::vector<std::string> Kept;  // lower-case table names whose backups stay
  for (const String& Table : KeepTables) Kept.push_back(LowerAscii(platform::HostToPath(Table)));
  const auto EndsWith = [](const std::string& Lower, const std::string& Ending) {
    return Lower.size() > Ending.size() &&
           Lower.compare(Lower.size() - Ending.size(), Ending.size(), Ending) == 0;
  };
  for (const std::string& Marker : {LowerAscii(core::SwapMarkerExtension), LowerAscii(KeepMarkerExtension)})
    for (const core::AnsiString& Name : Names)
      if (const std::string Lower = LowerAscii(Name); EndsWith(Lower, Marker))
        Kept.push_back(Lower.substr(0, Lower.size() - Marker.size()));
  const auto IsKept = [&Kept](const std::string& Table) {
    return std::find(Kept.begin(), Kept.end(), Table) != Kept.end();
  };
  std::vector<std::string> Clean;
  for (const String& Table : CleanTables) Clean.push_back(LowerAscii(platform::HostToPath(Table)));
  const std::string Damaged =
      LowerAscii(platform::HostToPath(IndexFileExtension()) + core::DamagedFileSuffix);

  std::vector<std::string> KeptSeen;
  for (const core::AnsiString& Name : Names) {
    const std::string Lower = LowerAscii(Name);
    if (EndsWith(Lower, Damaged)) {
      const std::string Table = Lower.substr(0, Lower.size() - Damaged.size());
      if (!IsKept(Table) && std::find(Clean.begin(), Clean.end(), Table) != Clean.end())
        Result.Deleted.push_back(PathToHost(Name));
      else
        Result.KeptDamaged.push_back(PathToHost(Name));
      continue;
    }
    const std::size_t Dot = Lower.rfind('.');
    if (Dot == std::string::npos || Dot == 0) continue;
    if (std::find(Extensions.begin(), Extensions.end(), Lower.substr(Dot)) == Extensions.end()) continue;
    const std::string Table = Lower.substr(0, Dot);
    if (IsKept(Table)) {
      if (std::find(KeptSeen.begin(), KeptSeen.end(), Table) == KeptSeen.end()) {
        KeptSeen.push_back(Table);
        Result.KeptTables.push_back(PathToHost(Name.substr(0, Dot)));
      }
      continue;
    }
    Result.Deleted.push_back(PathToHost(Name));
  }
  return Result;
}

bool DeleteDatabaseBackupFile(const String& Folder, const String& Name, String* Reason) {
  const std::string FileName = platform::HostToPath(IncludeTrailingPathDelimiter(Folder) + Name);
  if (core::OSDeleteFile(FileName)) return true;
  if (Reason) {
    *Reason = u"Cannot delete file \"" + PathToHost(FileName) + u"\". " +
              platform::Utf8ToHost(core::OSErrorText(core::OSLastError()));
  }
  return false;
}

void DeleteDatabaseBackupFiles(const String& Folder, const std::vector<String>& KeepTables,
                               const std::vector<String>& CleanTables) {
  for (const String& Name : ListDatabaseBackupFiles(Folder, KeepTables, CleanTables).Deleted) {
    String Reason;
    if (!DeleteDatabaseBackupFile(Folder, Name, &Reason)) throw EInOutError(Reason);
  }
}

}  // namespace vdb::app
