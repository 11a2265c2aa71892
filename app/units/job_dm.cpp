#include "app/units/job_dm.h"

#include "app/units/check_run.h"

namespace vdb::app {

namespace {
TJobDM* TheJobDM = nullptr;
}

TJobDM::TJobDM(platform::TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"JobDM");
  FtblJob = new dataset::TVDBTable(this);
  FtblJob->SetName(u"tblJob");
  FtblJob->SetDatabaseName(JobsDatabaseName);
  FtblJob->SetTableName(u"Jobs");
  if (!TheJobDM) TheJobDM = this;
}

TJobDM::~TJobDM() {
  if (TheJobDM == this) TheJobDM = nullptr;
}

TJobDM* JobDM() { return TheJobDM; }

}  // namespace vdb::app
