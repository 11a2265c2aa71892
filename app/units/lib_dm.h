// The library data module: the table components of the Library database
// (sections, the four resource tables with their categories and suppliers,
// library items with their resources, item categories, and read-only
// look-up tables), each closed and unbound until the program opens it. The
// databases data module reads the table version of the Items table from the
// closed tblItems. Creating the module touches no database: the components
// only hold their names and settings, so it may be created before the
// database folders are known.
//
// The four typed supplier tables carry their resource type as component
// tag: 1 material, 2 labour, 3 plant, 4 sub-contractor.
#pragma once

#include "engine/dataset/vdb_table.h"
#include "platform/component.h"

namespace vdb::app {

class TLibDM : public platform::TDataModule {
 public:
  explicit TLibDM(platform::TComponent* AOwner);
  ~TLibDM() override;

  dataset::TVDBTable& tblSections() { return *FtblSections; }
  // The resource tables, by description.
  dataset::TVDBTable& tblMaterial() { return *FtblMaterial; }
  dataset::TVDBTable& tblLabour() { return *FtblLabour; }
  dataset::TVDBTable& tblPlant() { return *FtblPlant; }
  dataset::TVDBTable& tblSubCon() { return *FtblSubCon; }
  // The resource categories, one table per resource type.
  dataset::TVDBTable& tblMCats() { return *FtblMCats; }
  dataset::TVDBTable& tblLCats() { return *FtblLCats; }
  dataset::TVDBTable& tblPCats() { return *FtblPCats; }
  dataset::TVDBTable& tblSCats() { return *FtblSCats; }
  // The suppliers of one resource type each, and all suppliers.
  dataset::TVDBTable& tblMSupplier() { return *FtblMSupplier; }
  dataset::TVDBTable& tblLSupplier() { return *FtblLSupplier; }
  dataset::TVDBTable& tblPSupplier() { return *FtblPSupplier; }
  dataset::TVDBTable& tblSSupplier() { return *FtblSSupplier; }
  dataset::TVDBTable& tblSupplier() { return *FtblSupplier; }
  // The library items, by unit, and the resources of an item, one table per
  // resource type.
  dataset::TVDBTable& tblItems() { return *FtblItems; }
  dataset::TVDBTable& tblItem_M() { return *FtblItem_M; }
  dataset::TVDBTable& tblItem_L() { return *FtblItem_L; }
  dataset::TVDBTable& tblItem_P() { return *FtblItem_P; }
  dataset::TVDBTable& tblItem_S() { return *FtblItem_S; }
  dataset::TVDBTable& tblItemCats() { return *FtblItemCats; }
  // The read-only look-up ("connect") tables, in key order.
  dataset::TVDBTable& tblCMaterial() { return *FtblCMaterial; }
  dataset::TVDBTable& tblCLabour() { return *FtblCLabour; }
  dataset::TVDBTable& tblCPlant() { return *FtblCPlant; }
  dataset::TVDBTable& tblCSubCon() { return *FtblCSubCon; }
  dataset::TVDBTable& tblCSupplier() { return *FtblCSupplier; }
  // The library items read-only, for checking their categories.
  dataset::TVDBTable& tblItemsCatChk() { return *FtblItemsCatChk; }

 private:
  dataset::TVDBTable* FtblSections = nullptr;
  dataset::TVDBTable* FtblMaterial = nullptr;
  dataset::TVDBTable* FtblLabour = nullptr;
  dataset::TVDBTable* FtblPlant = nullptr;
  dataset::TVDBTable* FtblSubCon = nullptr;
  dataset::TVDBTable* FtblMCats = nullptr;
  dataset::TVDBTable* FtblLCats = nullptr;
  dataset::TVDBTable* FtblPCats = nullptr;
  dataset::TVDBTable* FtblSCats = nullptr;
  dataset::TVDBTable* FtblMSupplier = nullptr;
  dataset::TVDBTable* FtblLSupplier = nullptr;
  dataset::TVDBTable* FtblPSupplier = nullptr;
  dataset::TVDBTable* FtblSSupplier = nullptr;
  dataset::TVDBTable* FtblSupplier = nullptr;
  dataset::TVDBTable* FtblItems = nullptr;
  dataset::TVDBTable* FtblItem_M = nullptr;
  dataset::TVDBTable* FtblItem_L = nullptr;
  dataset::TVDBTable* FtblItem_P = nullptr;
  dataset::TVDBTable* FtblItem_S = nullptr;
  dataset::TVDBTable* FtblItemCats = nullptr;
  dataset::TVDBTable* FtblCMaterial = nullptr;
  dataset::TVDBTable* FtblCLabour = nullptr;
  dataset::TVDBTable* FtblCPlant = nullptr;
  dataset::TVDBTable* FtblCSubCon = nullptr;
  dataset::TVDBTable* FtblCSupplier = nullptr;
  dataset::TVDBTable* FtblItemsCatChk = nullptr;
};

// The process's library data module while it exists, else null.
TLibDM* LibDM();

}  // namespace vdb::app
