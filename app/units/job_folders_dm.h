// The job folders data module: a job placed into a folder, the path of a
// folder, and the folder and description of a job, all read from the
// tables of the Jobs database through the database component
// "JobsDatabase".
//
// Folders form a tree by their ParentID (0 at the top); a path is the
// names from the top down, each after a "\". A job is in a folder by a
// record of FolderContents. The module is a plain class that its user
// creates (the jobs data module; this program creates none); creating it
// touches no database, and each table opens on its first use. Every
// operation reads the table it looks at again first, so that it sees other
// users' changes.
#pragma once

#include "engine/dataset/vdb_table.h"
#include "platform/component.h"

namespace vdb::app {

using platform::Integer;
using platform::String;

// A path holds at most this many names, which also ends a chain of parents
// that loops.
inline constexpr int MaxFolderPathNames = 50;

class TJobFoldersDM : public platform::TDataModule {
 public:
  explicit TJobFoldersDM(platform::TComponent* AOwner);
  ~TJobFoldersDM() override;

  // Puts the job into the folder, whose record is held in edit meanwhile
  // and released in every case. The result is empty on success, else the
  // text to show: "folder <path> is busy. Please try again." (another user
  // holds the folder's record), "folder <path> has been moved or deleted by
  // another user." (there is no such folder) or "internal error whilst
  // inserting job into folder.".
  String AddJobToFolder(Integer JobID, Integer FolderID);
  // The folder's path, empty for a folder that does not exist.
  String GetFolderPath(Integer FolderID);
  // The folder of the job's first FolderContents record, 0 when it has none.
  Integer GetJobFolderID(Integer JobID);
  // The job's description, empty when there is no such job; shortened by
  // ShortenText to MaxLength unless MaxLength is 0.
  String GetJobDescriptionText(Integer JobID, Integer MaxLength);

  dataset::TVDBTable& tblFolders() { return *FtblFolders; }
  dataset::TVDBTable& tblFolderContents() { return *FtblFolderContents; }
  dataset::TVDBTable& tblJobInfoLookup() { return *FtblJobInfoLookup; }
  // The in-memory "FolderTree" of the database "Memory"; its definitions
  // only, no operation here uses it.
  dataset::TVDBTable& tblFolderTree() { return *FtblFolderTree; }

 private:
  dataset::TVDBTable* FtblFolders;
  dataset::TVDBTable* FtblFolderContents;
  dataset::TVDBTable* FtblJobInfoLookup;
  // The job delete query (with a query-progress handler) and the live
  // sub-job information query join here with the query component; no
  // operation of this module uses them.
  dataset::TVDBTable* FtblFolderTree;
};

// The process's job folders data module while it exists (the first one
// made), else null.
TJobFoldersDM* JobFoldersDM();

}  // namespace vdb::app
