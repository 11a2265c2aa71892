// The job locks data module: how a job is locked against other users while
// it is open, and who holds a lock.
//
// A job is locked by a record of the "JobLocks" table of the Jobs database
// (the job's id, the user's and the computer's name) that this program
// holds in edit, through a table component of its own, for as long as the
// job stays locked; the record lock ends with the program, so a record that
// nobody holds was left by a program that no longer runs. A job may also be
// locked for a short step by a numbered semaphore of the Jobs table, 1 to
// 1013, which jobs share by their id modulo 1013.
//
// The module is a plain class that its user creates (the jobs data module;
// this program creates none). Creating it touches no database. The lock
// records go through a session of the module's own, "LockSession", whose
// buffers are flushed after every write and whose record locks are tried
// once more before they fail; its database "LockDatabase" takes the folder
// of the database component "JobsDatabase" of the default session, and the
// Jobs password of the database key file, when the module first opens a
// table. The Jobs table itself is read through "JobsDatabase". Every
// operation reads the table it looks at again first, so that it sees other
// users' changes. One module exists at a time (the session name is the
// module's).
#pragma once

#include <memory>
#include <vector>

#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/component.h"
#include "platform/field_classes.h"

namespace vdb::app {

using platform::Integer;
using platform::String;

// The results of the lock operations.
inline constexpr Integer jlLocked = 0;         // locked or released
inline constexpr Integer jlJobMissing = 1;     // the job does not exist
inline constexpr Integer jlLockedByOther = 2;  // another program holds it
inline constexpr Integer jlLockFailed = 3;     // any other failure
inline constexpr Integer jlNotLocked = 4;      // nothing to release

// The number of the semaphore that locks the job: JobID mod 1013, plus 1.
Integer JobSemaphoreNumber(Integer JobID);

class TJobLocksDM : public platform::TDataModule {
 public:
  explicit TJobLocksDM(platform::TComponent* AOwner);
  // Lets go of the lock records it holds (they stay behind, as after a
  // program that ended) and of its tables.
  ~TJobLocksDM() override;

  // 0, 1 (no such job: no lock record is left), 2 (another program holds
  // the job's lock record) or 3 (the lock component could not be made or
  // opened, or the table failed otherwise).
  Integer LockJob(Integer JobID);
  // 0, or 4 when this module holds no lock on the job. The lock record is
  // deleted (a failure of that is ignored).
  Integer UnlockJob(Integer JobID);
  // Whether this module or another live program holds the job's lock. A
  // lock record that nobody holds is deleted on the way.
  bool IsJobLocked(Integer JobID);
  // The names of the job's lock record, both empty when there is none.
  void GetJobLockOwner(Integer JobID, String& UserName, String& ComputerName);
  // "you on this PC" for a lock of the current user on this computer (both
  // names compared without regard to case), with IsSelf true; else
  // "<user> on PC <computer>", or "? on PC ?" when the lock names no user.
  String DescribeJobLockOwner(Integer JobID, bool* IsSelf = nullptr);
  // With the hourglass shown. 0, 1 (a negative id, or no such job: the
  // semaphore is released again) or 2 (another program holds the number).
  Integer LockJobSemaphore(Integer JobID);
  // 0 when the job's semaphore was released, else 4.
  Integer UnlockJobSemaphore(Integer JobID);

  dataset::TVDBSession& LockSession() { return *FLockSession; }
  dataset::TVDBDatabase& LockDatabase() { return *FLockDatabase; }
  dataset::TVDBTable& tblJobLocks() { return *FtblJobLocks; }
  dataset::TVDBTable& tblJobs() { return *FtblJobs; }
  platform::TAutoIncField& tblJobsJobID() { return *FtblJobsJobID; }
  // The components that hold this module's lock records in edit, one per
  // locked job, and the jobs, in the same order (that of their locking).
  const std::vector<std::unique_ptr<dataset::TVDBTable>>& LockTables() const { return FLockTables; }
  const std::vector<Integer>& LockedJobIDs() const { return FLockedJobIDs; }

 private:
  // Before the first table opens: LockDatabase on the folder of
  // "JobsDatabase", and the Jobs password for LockSession.
  void PrepareLockDatabase();
  // The position of JobID in LockedJobIDs, or -1.
  std::ptrdiff_t IndexOfLockedJob(Integer JobID) const;

  dataset::TVDBSession* FLockSession;
  dataset::TVDBDatabase* FLockDatabase;
  dataset::TVDBTable* FtblJobLocks;
  dataset::TVDBTable* FtblJobs;
  platform::TAutoIncField* FtblJobsJobID;
  bool FLockDatabasePrepared = false;
  std::vector<std::unique_ptr<dataset::TVDBTable>> FLockTables;
  std::vector<Integer> FLockedJobIDs;
};

// The process's job locks data module while it exists (the first one
// made), else null.
TJobLocksDM* JobLocksDM();

}  // namespace vdb::app
