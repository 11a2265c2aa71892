// The jobs data module: the table components of the Jobs database through
// which a job is worked on, each closed and unbound until the program opens
// it. The databases data module reads the table version of the Jobs table
// from the closed tblJob. Creating the module touches no database: the
// components only hold their names and settings, so it may be created before
// the database folders are known.
#pragma once

#include "engine/dataset/vdb_table.h"
#include "platform/component.h"

namespace vdb::app {

class TJobDM : public platform::TDataModule {
 public:
  explicit TJobDM(platform::TComponent* AOwner);
  ~TJobDM() override;

  // The jobs.
  dataset::TVDBTable& tblJob() { return *FtblJob; }
  // The items of the open job, in display order.
  dataset::TVDBTable& tblItems() { return *FtblItems; }
  // The resources of the current item, one table per resource type, in
  // display order.
  dataset::TVDBTable& tblMaterial() { return *FtblMaterial; }
  dataset::TVDBTable& tblLabour() { return *FtblLabour; }
  dataset::TVDBTable& tblPlant() { return *FtblPlant; }
  dataset::TVDBTable& tblSubCon() { return *FtblSubCon; }
  // The sub-jobs of the open master job, in display order.
  dataset::TVDBTable& tblSubJobs() { return *FtblSubJobs; }
  // The values a job's status can take, in display order.
  dataset::TVDBTable& tblJobStatusValues() { return *FtblJobStatusValues; }

 private:
  dataset::TVDBTable* FtblJob = nullptr;
  dataset::TVDBTable* FtblItems = nullptr;
  dataset::TVDBTable* FtblMaterial = nullptr;
  dataset::TVDBTable* FtblLabour = nullptr;
  dataset::TVDBTable* FtblPlant = nullptr;
  dataset::TVDBTable* FtblSubCon = nullptr;
  dataset::TVDBTable* FtblSubJobs = nullptr;
  dataset::TVDBTable* FtblJobStatusValues = nullptr;
};

// The process's jobs data module while it exists, else null.
TJobDM* JobDM();

}  // namespace vdb::app
