#include "app/units/job_locks_dm.h"

#include <algorithm>
#include <exception>

#include "app/units/check_run.h"
#include "app/units/current_user.h"
#include "app/units/database_keys.h"
#include "app/units/dm_tables.h"
#include "app/units/global_settings.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "platform/collection.h"
#include "platform/db_error.h"
#include "platform/ui/ui_services.h"
#include "platform/variant.h"

namespace vdb::app {

namespace {

using dataset::TVDBTable;

TJobLocksDM* TheJobLocksDM = nullptr;

constexpr char16_t LockSessionName[] = u"LockSession";
constexpr char16_t LockDatabaseName[] = u"LockDatabase";
constexpr char16_t JobIDField[] = u"JobID";

// Leaves a table component's edit, if any, and closes it; a failure of
// either changes nothing for the caller, whose result stands.
void CancelAndClose(TVDBTable& Table) noexcept {
  try {
    Table.Cancel();
  } catch (const std::exception&) {
  }
  try {
    Table.Close();
  } catch (const std::exception&) {
  }
}

}  // namespace

Integer JobSemaphoreNumber(Integer JobID) {
  return JobID % 1013 + 1;
}

TJobLocksDM::TJobLocksDM(platform::TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"JobLocksDM");
  FLockSession = new dataset::TVDBSession(this);
  FLockSession->SetName(u"LockSession");
  FLockSession->SetSessionName(LockSessionName);
  FLockSession->SetForceBufferFlush(true);
  FLockSession->SetLockRetryCount(1);
  FLockDatabase = new dataset::TVDBDatabase(this);
  FLockDatabase->SetName(u"LockDatabase");
  FLockDatabase->SetSessionName(LockSessionName);
  FLockDatabase->SetDatabaseName(LockDatabaseName);
  FLockDatabase->SetKeepConnection(false);
  FtblJobLocks = NewTable(this, u"tblJobLocks", LockDatabaseName, u"JobLocks");
  FtblJobLocks->SetSessionName(LockSessionName);
  AddField<platform::TIntegerField>(this, *FtblJobLocks, u"tblJobLocksJobID", JobIDField);
  AddField<platform::TStringField>(this, *FtblJobLocks, u"tblJobLocksUserName", u"UserName", 15);
  AddField<platform::TStringField>(this, *FtblJobLocks, u"tblJobLocksComputerName", u"ComputerName", 15);
  FtblJobs = NewTable(this, u"tblJobs", JobsDatabaseName, u"Jobs");
  FtblJobs->SetSessionName(u"Default");
  FtblJobs->SetReadOnly(true);
  FtblJobsJobID = AddField<platform::TAutoIncField>(this, *FtblJobs, u"tblJobsJobID", JobIDField);
  if (!TheJobLocksDM) TheJobLocksDM = this;
}

TJobLocksDM::~TJobLocksDM() {
  if (TheJobLocksDM == this) TheJobLocksDM = nullptr;
  for (const std::unique_ptr<TVDBTable>& Table : FLockTables) CancelAndClose(*Table);
  FLockTables.clear();
  FLockedJobIDs.clear();
  CancelAndClose(*FtblJobLocks);
  CancelAndClose(*FtblJobs);
}

void TJobLocksDM::PrepareLockDatabase() {
  if (FLockDatabasePrepared) return;
  const dataset::TVDBDatabase* Jobs = dataset::GetDefaultSession()->FindDatabase(JobsDatabaseName);
  // Without a folder the lock table would be looked for wherever the
  // process happens to be.
  if (!Jobs || Jobs->Directory().empty())
    platform::DatabaseError(String(u"The database ") + JobsDatabaseName + u" has no folder", this);
  FLockDatabase->Close();
  FLockDatabase->SetDirectory(Jobs->Directory());
  FLockSession->Open();
  if (const String Password = TDatabaseKeyFile().ReadJobsPassword(); !Password.empty())
    FLockSession->AddPassword(Password);
  FLockDatabasePrepared = true;
}

std::ptrdiff_t TJobLocksDM::IndexOfLockedJob(Integer JobID) const {
  const auto It = std::find(FLockedJobIDs.begin(), FLockedJobIDs.end(), JobID);
  return It == FLockedJobIDs.end() ? -1 : It - FLockedJobIDs.begin();
}

Integer TJobLocksDM::LockJob(Integer JobID) {
  std::unique_ptr<TVDBTable> Lock;
  try {
    PrepareLockDatabase();
    Lock = std::make_unique<TVDBTable>(nullptr);
    Lock->SetSessionName(FtblJobLocks->SessionName());
    Lock->SetDatabaseName(FtblJobLocks->DatabaseName());
    Lock->SetTableName(FtblJobLocks->TableName());
    Lock->Open();
    Lock->Refresh();
  } catch (const std::exception&) {
    if (Lock) CancelAndClose(*Lock);
    return jlLockFailed;
  }

  Integer Result = jlLocked;
  try {
    if (Lock->Locate(JobIDField, JobID, {})) {
      try {
        Lock->Edit();
      } catch (const std::exception&) {
        Result = jlLockedByOther;
      }
    } else {
      Lock->Insert();
    }
    if (Result == jlLocked) {
      try {
        Lock->FieldByName(JobIDField)->SetAsInteger(JobID);
        Lock->FieldByName(u"UserName")->SetAsString(CurrentUserName());
        Lock->FieldByName(u"ComputerName")->SetAsString(GetLocalComputerName());
        Lock->Post();
        // Held in edit for as long as the job stays locked.
        Lock->Edit();
      } catch (const std::exception&) {
        Lock->Cancel();
        Result = jlLockedByOther;
      }
    }
    if (Result == jlLocked) {
      OpenOrRefresh(*FtblJobs);
      if (!FtblJobs->Locate(JobIDField, JobID, {})) {
        Lock->Delete();
        Result = jlJobMissing;
      }
    }
  } catch (const std::exception&) {
    Result = jlLockFailed;
  }

  if (Result != jlLocked) {
    CancelAndClose(*Lock);
    return Result;
  }
  FLockTables.push_back(std::move(Lock));
  FLockedJobIDs.push_back(JobID);
  return jlLocked;
}

Integer TJobLocksDM::UnlockJob(Integer JobID) {
  const std::ptrdiff_t Index = IndexOfLockedJob(JobID);
  if (Index < 0) return jlNotLocked;
  TVDBTable& Lock = *FLockTables[static_cast<std::size_t>(Index)];
  try {
    Lock.Delete();
  } catch (const std::exception&) {
    // The record stays behind unheld, as after a program that ended.
  }
  CancelAndClose(Lock);
  FLockTables.erase(FLockTables.begin() + Index);
  FLockedJobIDs.erase(FLockedJobIDs.begin() + Index);
  return jlLocked;
}

bool TJobLocksDM::IsJobLocked(Integer JobID) {
  PrepareLockDatabase();
  OpenOrRefresh(*FtblJobLocks);
  if (!FtblJobLocks->Locate(JobIDField, JobID, {})) return false;
  if (IndexOfLockedJob(JobID) >= 0) return true;
  // A record that can be taken is held by no live program.
  try {
    FtblJobLocks->Edit();
    FtblJobLocks->Delete();
    return false;
  } catch (const std::exception&) {
    FtblJobLocks->Cancel();
    return true;
  }
}

void TJobLocksDM::GetJobLockOwner(Integer JobID, String& UserName, String& ComputerName) {
  PrepareLockDatabase();
  OpenOrRefresh(*FtblJobLocks);
  const std::vector<platform::TVariant> Values =
      FtblJobLocks->LookupValues(JobIDField, JobID, u"UserName;ComputerName");
  UserName = Values.empty() ? String() : platform::VarToStr(Values[0]);
  ComputerName = Values.empty() ? String() : platform::VarToStr(Values[1]);
}

String TJobLocksDM::DescribeJobLockOwner(Integer JobID, bool* IsSelf) {
  String UserName, ComputerName;
  GetJobLockOwner(JobID, UserName, ComputerName);
  const bool Self = platform::SameText(UserName, CurrentUserName()) &&
                    platform::SameText(ComputerName, GetLocalComputerName());
  if (IsSelf) *IsSelf = Self;
  if (Self) return u"you on this PC";
  if (UserName.empty()) return platform::Format(u"%s on PC %s", {String(u"?"), String(u"?")});
  return platform::Format(u"%s on PC %s", {UserName, ComputerName});
}

Integer TJobLocksDM::LockJobSemaphore(Integer JobID) {
  const platform::ui::TScopedBusyCursor Hourglass;
  if (JobID < 0) return jlJobMissing;
  if (!FtblJobs->Active()) FtblJobs->Open();
  const Integer Number = JobSemaphoreNumber(JobID);
  if (!FtblJobs->LockSemaphore(Number)) return jlLockedByOther;
  bool Found = false;
  try {
    FtblJobs->Refresh();
    Found = FtblJobs->Locate(JobIDField, JobID, {});
  } catch (const std::exception&) {
    // The caller hears of the error and never of the semaphore.
    try {
      FtblJobs->UnlockSemaphore(Number);
    } catch (const std::exception&) {
    }
    throw;
  }
  if (Found) return jlLocked;
  FtblJobs->UnlockSemaphore(Number);
  return jlJobMissing;
}

Integer TJobLocksDM::UnlockJobSemaphore(Integer JobID) {
  if (!FtblJobs->Active()) return jlNotLocked;
  try {
    return FtblJobs->UnlockSemaphore(JobSemaphoreNumber(JobID)) ? jlLocked : jlNotLocked;
  } catch (const std::exception&) {
    return jlNotLocked;
  }
}

TJobLocksDM* JobLocksDM() {
  return TheJobLocksDM;
}

}  // namespace vdb::app
