// The settings values of the process: the settings folder and its files,
// the Reports folder, the local computer name and the two database folders.
// Start-up computes them once (InitSettingsPaths, then
// ResolveDatabaseFolders) and every other unit reads them through the
// getters. Folders are host strings; the getters of folders end in "/".
//
// The database folders come from "Vanx.INI" in the settings folder,
// [Settings] JobsDB, LibDB and NetworkRoot; when NetworkRoot is given, a
// second "Vanx.INI" in that root supplies the keys the first lacks.
// Values from these files may use "\" as delimiter; it becomes "/". A
// "Vanx.INI" that exists but cannot be read stops the resolution with a
// message naming it, so that no database is opened from folders guessed
// in its place.
#pragma once

#include <cstdint>

#include "app/units/path_utils.h"

namespace vdb::app {

String GetSettingsFolder();
String GetSettingsIniFileName();
String GetOptionsIniFileName();
String GetReportsFolder();
// Nothing in this program sets it: always empty.
String GetPrivateFolder();
String GetJobsDatabaseFolder();
String GetLibraryDatabaseFolder();
String GetLocalComputerName();
// Kind 0: the Jobs folder; 1: the Library folder; any other: empty.
String GetDatabaseFolder(std::uint8_t Kind);

// Also names the form kit's default placement file: S + the program's file
// name + ".INI".
void InitSettingsPaths();
// Raises platform::Exception "<title>: Jobs database folder <...> does not
// exist." (then the same for the Library), or "<title>: Settings file <...>
// cannot be read: <reason>". Missing folders are never created.
void ResolveDatabaseFolders();

}  // namespace vdb::app
