#include "app/units/lib_dm.h"

#include "app/units/check_run.h"

namespace vdb::app {

namespace {
TLibDM* TheLibDM = nullptr;
}

TLibDM::TLibDM(platform::TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"LibDM");
  FtblItems = new dataset::TVDBTable(this);
  FtblItems->SetName(u"tblItems");
  FtblItems->SetDatabaseName(LibraryDatabaseName);
  FtblItems->SetTableName(u"Items");
  if (!TheLibDM) TheLibDM = this;
}

TLibDM::~TLibDM() {
  if (TheLibDM == this) TheLibDM = nullptr;
}

TLibDM* LibDM() { return TheLibDM; }

}  // namespace vdb::app
