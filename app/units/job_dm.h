// The jobs data module, as far as this program needs it: its table of the
// Jobs database's Jobs table, whose table version the databases data module
// reads from the closed table. Creating it touches no database.
#pragma once

#include <memory>

#include "engine/dataset/vdb_table.h"
#include "platform/component.h"

namespace vdb::app {

class TJobDM : public platform::TDataModule {
 public:
  explicit TJobDM(platform::TComponent* AOwner);
  ~TJobDM() override;
  dataset::TVDBTable& tblJob() { return *FtblJob; }

 private:
  dataset::TVDBTable* FtblJob;
};

// The process's jobs data module while it exists, else null.
TJobDM* JobDM();

}  // namespace vdb::app
