// The databases data module: connects the program to its two databases.
// Open points the database components "JobsDatabase" and "LibraryDatabase"
// at the folders of the settings, gives the default session the table
// passwords of the database key file, runs the schema updates only under
// the program's own file name, refuses tables of another table version and
// proves that both databases open. Close takes it all down again.
//
// The test opens write nothing: a table that a plain open would change (its
// index file is missing, an operation on its files did not finish) is not
// opened. Such a table, and one whose test open fails with an engine error
// other than "access denied" (another program holds it), a missing data
// file or folder, or a missing password, does not stop the start-up: the
// table needs repair, and only this program can repair it. It is named in
// LockTableFindings for the check window's log. Jobs files that cannot be
// written stop the start-up, whatever else is wrong with them.
//
// No password appears in any message, log line or exception of this unit.
#pragma once

#include <functional>
#include <vector>

#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_engine.h"
#include "engine/dataset/vdb_table.h"
#include "platform/component.h"

namespace vdb::app {

using platform::String;

inline constexpr char16_t JobsDBText[] = u"Jobs";
inline constexpr char16_t LibraryDBText[] = u"Library";
// The only program file name under which the schema updates run.
inline constexpr char16_t SchemaUpdateProgramName[] = u"vanx_dbrepair5.exe";
inline constexpr char16_t ExpectedVersionNum[] = u"4.00";

// Whether the schema updates run for the program file FileName (its name
// without the folder, compared with regard to case).
bool RunsSchemaUpdates(const String& ProgramFileName);

class TDatabasesDM : public platform::TDataModule {
 public:
  explicit TDatabasesDM(platform::TComponent* AOwner);
  ~TDatabasesDM() override;

  // ReadOnlyJobsDBIsOK has no effect.
  void Open(bool ReadOnlyJobsDBIsOK, bool DoNotAccessDBTables);
  void Close();
  // The schema updates; nothing is done here yet.
  void CheckForDatabaseUpdates();
  // Reads the table versions of the closed Jobs table of the jobs data
  // module and Items table of the library data module: a version read that
  // is not "4.00" shows the version message and ends the process at once.
  // A version that cannot be read is left to the open test, except for a
  // missing password, which raises.
  void CheckDatabaseVersion();
  void TestOpenDatabases();
  String GetJobsDBPassword() const;
  String GetLibraryDBPassword() const;
  void DoImportJobUpdate() {}

  // The lock tables that need repair (see above): one log line each,
  // "Table <name> needs repair: reason".
  const std::vector<String>& LockTableFindings() const { return FLockTableFindings; }

  dataset::TVDBDatabase& dbJobs() { return *FdbJobs; }
  dataset::TVDBDatabase& dbLibrary() { return *FdbLibrary; }
  dataset::TVDBTable& tblJobTest() { return *FtblJobTest; }
  dataset::TVDBTable& tblLibTest() { return *FtblLibTest; }

  // Seams: the program file's name (default: the running program's), the
  // schema updates' entry point, and the end of the process after the
  // version message (default: an immediate exit with status 1).
  std::function<String()> ProgramFileName;
  std::function<void()> OnCheckForDatabaseUpdates;
  std::function<void()> TerminateProcess;

 private:
  // MustBeWritable: files without write bits give the read-only message.
  void TestOpenTable(dataset::TVDBTable& Table, const String& DBText, const String& Folder,
                     bool MustBeWritable);
  dataset::TVDBEngine* FVDBEngine1;
  dataset::TVDBDatabase* FdbJobs;
  dataset::TVDBTable* FtblJobTest;
  dataset::TVDBDatabase* FdbLibrary;
  dataset::TVDBTable* FtblLibTest;
  dataset::TVDBTable* FTableSupplierTest;
  dataset::TVDBTable* FtblGroupsTest;
  bool FDoNotAccessDBTables = false;
  std::vector<String> FLockTableFindings;
};

// The 38-character text of a GUID: braces, lower-case hexadecimal.
struct TGUID {
  std::uint32_t D1;
  std::uint16_t D2, D3;
  std::uint8_t D4[8];
};
String GUIDToString(const TGUID& Guid);

}  // namespace vdb::app
