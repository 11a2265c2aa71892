// The library data module, as far as this program needs it: its table of the
// Library database's Items table, whose table version the databases data module
// reads from the closed table. Creating it touches no database.
#pragma once

#include <memory>

#include "engine/dataset/vdb_table.h"
#include "platform/component.h"

namespace vdb::app {

class TLibDM : public platform::TDataModule {
 public:
  explicit TLibDM(platform::TComponent* AOwner);
  ~TLibDM() override;
  dataset::TVDBTable& tblItems() { return *FtblItems; }

 private:
  dataset::TVDBTable* FtblItems;
};

// The process's library data module while it exists, else null.
TLibDM* LibDM();

}  // namespace vdb::app
