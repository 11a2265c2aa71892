#include "app/units/job_dm.h"

#include "app/units/check_run.h"

namespace vdb::app {

namespace {
TJobDM* TheJobDM = nullptr;
}

TJobDM::TJobDM(platform::TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"JobDM");
  // Every table is on the Jobs database; the detail tables keep their rows
  // in display order.
  static constexpr struct {
    const char16_t* Name;
    const char16_t* TableName;
    const char16_t* IndexName;
    dataset::TVDBTable* TJobDM::* Table;
  } Tables[] = {
      {u"tblJob", u"Jobs", u"", &TJobDM::FtblJob},
      {u"tblItems", u"Items", u"DisplayOrderIX", &TJobDM::FtblItems},
      {u"tblMaterial", u"Material", u"DisplayOrderIX", &TJobDM::FtblMaterial},
      {u"tblLabour", u"Labour", u"DisplayOrderIX", &TJobDM::FtblLabour},
      {u"tblPlant", u"Plant", u"DisplayOrderIX", &TJobDM::FtblPlant},
      {u"tblSubCon", u"SubCon", u"DisplayOrderIX", &TJobDM::FtblSubCon},
      {u"tblSubJobs", u"SubJobs", u"DisplayOrderIX", &TJobDM::FtblSubJobs},
      {u"tblJobStatusValues", u"JobStatusValues", u"DisplayOrderIX", &TJobDM::FtblJobStatusValues},
  };
  for (const auto& Setting : Tables) {
    auto* Table = new dataset::TVDBTable(this);
    Table->SetName(Setting.Name);
    Table->SetDatabaseName(JobsDatabaseName);
    Table->SetTableName(Setting.TableName);
    Table->SetIndexName(Setting.IndexName);
    this->*Setting.Table = Table;
  }
  if (!TheJobDM) TheJobDM = this;
}

TJobDM::~TJobDM() {
  if (TheJobDM == this) TheJobDM = nullptr;
}

TJobDM* JobDM() { return TheJobDM; }

}  // namespace vdb::app
