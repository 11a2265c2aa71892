// Setting up the demo environment: everything is looked at first, and only
// when nothing stops the set-up are folders, the key file, the databases and
// the ZIPs made, in that order.
#include "app/demo/demo_environment.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/demo/blank_database_zip.h"
#include "app/demo/damaged_demo_set.h"
#include "app/demo/demo_database.h"
#include "app/demo/demo_session.h"
#include "app/demo/logical_damages.h"
#include "app/units/database_keys.h"
#include "app/units/path_utils.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_system.h"
#include "platform/exception.h"
#include "platform/host_string.h"
#include "platform/secret_text.h"

namespace vdb::app::demo {

namespace {

constexpr std::size_t PasswordLength = 7;
constexpr const char* PasswordCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned PasswordCharacterCount = 62;
// The lock file the engine keeps in a database folder: a folder's own, never
// moved into another.
constexpr const char* LockFileName = "vdb.lck";

const TDatabaseKind Kinds[] = {dkJobs, dkLibrary};

// A stop of the set-up, with the message for the user.
struct TStop {
  std::string Message;
};

const char* KindName(TDatabaseKind Kind) { return Kind == dkJobs ? "Jobs" : "Library"; }
const char* SizeName(TDemoSize Size) { return Size == dsSmall ? "small" : "large"; }

std::string Reason(core::Integer Error) { return core::OSErrorText(Error); }
std::string LastReason() { return Reason(core::OSLastError()); }

// A password of letters and digits from the system's random source, each
// character equally likely.
std::string GeneratePassword() {
  std::string password;
  while (password.size() < PasswordLength) {
    std::array<unsigned char, 16> bytes{};
    if (!core::OSRandomBytes(bytes.data(), bytes.size()))
      throw TStop{"The system's random source cannot be read: " + Reason(errno)};
    for (std::size_t i = 0; i < bytes.size() && password.size() < PasswordLength; ++i) {
      // 248 is the largest multiple of 62 a byte holds.
      if (bytes[i] >= 248) continue;
      password += PasswordCharacters[bytes[i] % PasswordCharacterCount];
    }
  }
  return password;
}

enum class TPathKind { Missing, Folder, File };

// What Path names; a path that cannot be looked at stops the set-up.
TPathKind KindOfPath(const std::string& Path) {
  if (core::OSFolderExists(Path)) return TPathKind::Folder;
  if (core::OSFileExists(Path)) return TPathKind::File;
  const core::Integer error = core::OSLastError();
  if (error == ENOENT || error == ENOTDIR) return TPathKind::Missing;
  throw TStop{"<" + Path + "> cannot be looked at: " + Reason(error)};
}

// Path without its trailing "/".
std::string WithoutDelimiter(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

void MakeFolders(const std::string& Folder) {
  if (!core::OSForceFolders(Folder)) throw TStop{"The folder <" + Folder + "> cannot be made: " + LastReason()};
}

// The names of the table files in Folder.
std::vector<core::AnsiString> DataFiles(const std::string& Folder) {
  std::vector<core::AnsiString> names;
  core::OSListFiles(names, Folder + "*" + DemoTableDataExtension(), true);
  return names;
}

// What the set-up found of one database.
struct TDatabasePlace {
  TDatabaseKind Kind;
  std::string Folder;  // with a trailing "/"
  TPathKind Found;
  bool HoldsTables;
};

// A new folder beside a database's place, in which the database is built;
// it goes again, with everything in it, unless it was moved into the place.
class TBuildFolder {
 public:
  explicit TBuildFolder(const std::string& Place) {
    std::string folder;
    if (!core::OSCreateUniqueFolder(WithoutDelimiter(Place) + ".building-", folder))
      throw TStop{"A folder beside <" + Place + "> cannot be made: " + LastReason()};
    FPath = folder + "/";
  }
  ~TBuildFolder() {
    if (!FPath.empty()) core::OSRemoveFolderTree(FPath);
  }
  TBuildFolder(const TBuildFolder&) = delete;
  TBuildFolder& operator=(const TBuildFolder&) = delete;
  const std::string& Path() const { return FPath; }

  // Puts the built database in Place: the whole folder renamed when Place
  // does not exist, else each file moved into it (Place holds none of
  // them: every name is looked for first, so a clash moves nothing). No
  // file is ever replaced.
  void MoveTo(const std::string& Place, bool PlaceExists) {
    const std::string place = WithoutDelimiter(Place);
    if (!PlaceExists) {
      // The folder made for the build is private; a database folder is not.
      if (!core::OSSetFolderMode(FPath, 0755) || !core::OSRenameFolder(FPath, place))
        throw TStop{"The built database cannot be moved to <" + Place + ">: " + LastReason()};
      FPath.clear();
      core::OSSyncFolderOf(place);
      return;
    }
    std::vector<std::string> names;
    std::vector<core::AnsiString> files;
    core::OSListFiles(files, FPath + "*", true);
    for (const core::AnsiString& name : files) {
      if (name == LockFileName) continue;
      if (core::OSFileExists(Place + name))
        throw TStop{"The built database cannot be moved to <" + Place + ">: <" + name + "> is there already"};
      names.push_back(name);
    }
    for (const std::string& name : names) {
      if (!core::OSRenameFile(FPath + name, Place + name))
        throw TStop{"<" + name + "> cannot be moved to <" + Place + ">: " + Reason(core::OSLastError())};
    }
    core::OSSyncFolderOf(Place + LockFileName);
  }

 private:
  std::string FPath;
};

class TDemoSetUp {
 public:
  TDemoSetUp(const TDemoOptions& Options, std::ostream& Out) : FOptions(Options), FOut(Out) {}
  ~TDemoSetUp() {
    for (std::string& password : FPasswords) platform::WipeText(password);
  }
  TDemoSetUp(const TDemoSetUp&) = delete;
  TDemoSetUp& operator=(const TDemoSetUp&) = delete;
  // Looks at everything; changes nothing.
  void Inspect();
  // Makes what is missing.
  void Run();

 private:
  const TDemoOptions& FOptions;
  std::ostream& FOut;
  TDatabaseKeyFile FKeyFile;
  std::string FKeyFileName;
  std::string FSettingsFolder;
  std::string FZipFolder;
  std::vector<TDatabasePlace> FPlaces;
  bool FKeyFileExists = false;
  std::string FPasswords[2];

  void ReadPasswords();
  void Build();
  void WriteZips();
  std::string ZipFileName(TDatabaseKind Kind) const { return FZipFolder + BlankDatabaseZipName(Kind); }
};

void TDemoSetUp::Inspect() {
  const std::string userFolder = platform::HostToPath(GetUserDataFolder());
  FSettingsFolder = platform::HostToPath(GetUserSettingsFolder());
  FZipFolder = platform::HostToPath(GetDBZipsFolder());
  FKeyFileName = platform::HostToPath(FKeyFile.FileName());
  for (const TDatabaseKind kind : Kinds) {
    TDatabasePlace place{kind, userFolder + KindName(kind) + "/", TPathKind::Missing, false};
    place.Found = KindOfPath(WithoutDelimiter(place.Folder));
    if (place.Found == TPathKind::File)
      throw TStop{"The " + std::string(KindName(kind)) + " database folder <" + place.Folder + "> is not a folder"};
    place.HoldsTables = place.Found == TPathKind::Folder && !DataFiles(place.Folder).empty();
    FPlaces.push_back(place);
  }
  for (const std::string& folder : {FSettingsFolder, FZipFolder}) {
    if (KindOfPath(WithoutDelimiter(folder)) == TPathKind::File)
      throw TStop{"<" + folder + "> is not a folder"};
  }
  FKeyFileExists = KindOfPath(FKeyFileName) != TPathKind::Missing;
  ReadPasswords();
  if (FOptions.Damage != ddNone) {
    for (const TDatabasePlace& place : FPlaces) {
      if (place.HoldsTables)
        throw TStop{"The damaged demo set is made on fresh databases only, and the " +
                    std::string(KindName(place.Kind)) + " database in <" + place.Folder + "> exists"};
    }
  }
}

void TDemoSetUp::ReadPasswords() {
  if (!FKeyFileExists) {
    for (const TDatabasePlace& place : FPlaces) {
      if (place.HoldsTables)
        throw TStop{"The database key file <" + FKeyFileName + "> does not exist, and the " +
                    KindName(place.Kind) + " database in <" + place.Folder + "> is encrypted with a password it held"};
    }
    for (const TDatabaseKind kind : Kinds) {
      if (KindOfPath(ZipFileName(kind)) != TPathKind::Missing)
        throw TStop{"The database key file <" + FKeyFileName + "> does not exist, and the blank-database ZIP <" +
                    ZipFileName(kind) + "> is encrypted with a password it held"};
    }
    return;
  }
  try {
    platform::String read[] = {FKeyFile.ReadJobsPassword(), FKeyFile.ReadLibraryPassword()};
    for (const TDatabaseKind kind : Kinds) {
      const platform::TWipeOnExit wipe(read[kind]);
      FPasswords[kind] = platform::HostToUtf8(read[kind]);
    }
  } catch (const platform::Exception& E) {
    throw TStop{E.what()};
  }
  // The key file is never rewritten, so a password it lacks cannot be
  // given: not to a database that exists (encrypted with one no longer
  // known), nor to one still to be built.
  for (const TDatabasePlace& place : FPlaces) {
    if (!FPasswords[place.Kind].empty()) continue;
    throw TStop{"The database key file <" + FKeyFileName + "> holds no password for the " +
                KindName(place.Kind) + " database" +
                (place.HoldsTables ? " in <" + place.Folder + ">, which exists" : std::string())};
  }
}

void TDemoSetUp::Build() {
  MakeFolders(FSettingsFolder);
  FOut << "Settings folder <" << FSettingsFolder << ">: ready\n";
  if (FKeyFileExists) {
    FOut << "Database key file <" << FKeyFileName << ">: exists, its passwords used\n";
  } else {
    FPasswords[dkJobs] = GeneratePassword();
    FPasswords[dkLibrary] = GeneratePassword();
    try {
      platform::String written[] = {platform::Utf8ToHost(FPasswords[dkJobs]),
                                    platform::Utf8ToHost(FPasswords[dkLibrary])};
      const platform::TWipeOnExit wipeJobs(written[dkJobs]);
      const platform::TWipeOnExit wipeLibrary(written[dkLibrary]);
      FKeyFile.WritePasswords(written[dkJobs], written[dkLibrary]);
    } catch (const platform::Exception& E) {
      throw TStop{E.what()};
    }
    FOut << "Database key file <" << FKeyFileName << ">: written with two new passwords\n";
  }

  std::vector<std::pair<const TDatabasePlace*, std::unique_ptr<TBuildFolder>>> built;
  for (const TDatabasePlace& place : FPlaces) {
    if (place.HoldsTables) {
      FOut << KindName(place.Kind) << " database <" << place.Folder << ">: exists, left as it is\n";
      continue;
    }
    MakeFolders(place.Folder.substr(0, WithoutDelimiter(place.Folder).rfind('/') + 1));
    auto folder = std::make_unique<TBuildFolder>(place.Folder);
    BuildDemoDatabase(folder->Path(), place.Kind, FOptions.Size, FPasswords[place.Kind]);
    built.emplace_back(&place, std::move(folder));
  }
  // Only fresh databases are damaged (checked before anything was made),
  // so both were built just now.
  const bool logical = FOptions.Damage == ddLogical || FOptions.Damage == ddBoth;
  const bool physical = FOptions.Damage == ddPhysical || FOptions.Damage == ddBoth;
  if (logical)
    MakeLogicalDamages(built[dkJobs].second->Path(), FPasswords[dkJobs], built[dkLibrary].second->Path(),
                       FPasswords[dkLibrary]);
  if (physical) MakeDamagedDemoSet(built[dkJobs].second->Path(), built[dkLibrary].second->Path());
  for (auto& [place, folder] : built) {
    folder->MoveTo(place->Folder, place->Found == TPathKind::Folder);
    FOut << KindName(place->Kind) << " database <" << place->Folder << ">: built, " << SizeName(FOptions.Size)
         << " set\n";
  }
  if (logical) FOut << "Damaged demo set: " << LogicalDamagesText << "\n";
  if (physical)
    FOut << "Damaged demo set: a record checksum in Jobs " << DamagedJobsTable << ", the record count of Library "
         << DamagedLibraryTable << "\n";
}

void TDemoSetUp::WriteZips() {
  MakeFolders(FZipFolder);
  for (const TDatabaseKind kind : Kinds) {
    const std::string name = ZipFileName(kind);
    if (KindOfPath(name) != TPathKind::Missing) {
      FOut << "Blank-database ZIP <" << name << ">: exists\n";
      continue;
    }
    WriteBlankDatabaseZip(kind, FPasswords[kind], name);
    FOut << "Blank-database ZIP <" << name << ">: written\n";
  }
}

void TDemoSetUp::Run() {
  Build();
  WriteZips();
  FOut << "The demo environment is complete.\n";
}

}  // namespace

bool ParseDemoOptions(const std::vector<std::string>& Args, TDemoOptions& Options, std::string& Error) {
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    std::optional<std::string> size;
    if (arg == "--damaged" || arg.rfind("--damaged=", 0) == 0) {
      static const std::pair<const char*, TDemoDamage> damages[] = {
          {"--damaged", ddPhysical}, {"--damaged=physical", ddPhysical}, {"--damaged=logical", ddLogical},
          {"--damaged=both", ddBoth}};
      const auto found = std::find_if(std::begin(damages), std::end(damages),
                                      [&](const auto& damage) { return arg == damage.first; });
      if (found == std::end(damages)) {
        Error = "Unknown damage <" + arg.substr(10) + ">";
        return false;
      }
      Options.Damage = found->second;
    } else if (arg.rfind("--size=", 0) == 0) {
      size = arg.substr(7);
    } else if (arg == "--size" && i + 1 < Args.size()) {
      size = Args[++i];
    } else {
      Error = "Unknown argument <" + arg + ">";
      return false;
    }
    if (!size) continue;
    if (*size == "small") {
      Options.Size = dsSmall;
    } else if (*size == "large") {
      Options.Size = dsLarge;
    } else {
      Error = "Unknown size <" + *size + ">";
      return false;
    }
  }
  return true;
}

int SetUpDemoEnvironment(const TDemoOptions& Options, std::ostream& Out, std::ostream& Err) {
  bool changing = false;
  try {
    TDemoSetUp setUp(Options, Out);
    setUp.Inspect();
    changing = true;
    setUp.Run();
    return 0;
  } catch (const TStop& Stop) {
    Err << "vanx_demo: " << Stop.Message << "\n";
  } catch (const std::exception& E) {
    Err << "vanx_demo: " << E.what() << "\n";
  }
  Out.flush();
  Err << (changing ? "The demo environment is not complete.\n" : "Nothing was changed.\n");
  return 1;
}

std::string DemoUsage() {
  return "Usage: vanx_demo [--size=small|large] [--damaged[=physical|logical|both]]\n"
         "Sets up the demo Jobs and Library databases, the database key file and the\n"
         "blank-database ZIPs in the settings folders; nothing that exists is replaced.\n"
         "--damaged damages the fresh databases so that a repair has work: bytes of two\n"
         "table files (physical, the default), records that the logical checks mend\n"
         "(logical), or both.\n";
}

}  // namespace vdb::app::demo
