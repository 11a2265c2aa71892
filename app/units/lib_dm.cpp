#include "app/units/lib_dm.h"

#include "app/units/check_run.h"

namespace vdb::app {

namespace {
TLibDM* TheLibDM = nullptr;
}

TLibDM::TLibDM(platform::TComponent* AOwner) : TDataModule(AOwner) {
  SetName(u"LibDM");
  // Every table is on the Library database. The look-up tables follow their
  // key field rather than a named index.
  static constexpr struct {
    const char16_t* Name;
    const char16_t* TableName;
    const char16_t* IndexName;
    const char16_t* IndexFieldNames;
    bool ReadOnly;
    int Tag;
    dataset::TVDBTable* TLibDM::* Table;
  } Tables[] = {
      {u"tblSections", u"Sections", u"UniqueNamesIX", u"", false, 0, &TLibDM::FtblSections},
      {u"tblMaterial", u"Material", u"DescriptionIX", u"", false, 0, &TLibDM::FtblMaterial},
      {u"tblLabour", u"Labour", u"DescriptionIX", u"", false, 0, &TLibDM::FtblLabour},
      {u"tblPlant", u"Plant", u"DescriptionIX", u"", false, 0, &TLibDM::FtblPlant},
      {u"tblSubCon", u"SubCon", u"DescriptionIX", u"", false, 0, &TLibDM::FtblSubCon},
      {u"tblMCats", u"MCats", u"UniqueNamesIX", u"", false, 0, &TLibDM::FtblMCats},
      {u"tblLCats", u"LCats", u"UniqueNamesIX", u"", false, 0, &TLibDM::FtblLCats},
      {u"tblPCats", u"PCats", u"UniqueNamesIX", u"", false, 0, &TLibDM::FtblPCats},
      {u"tblSCats", u"SCats", u"UniqueNamesIX", u"", false, 0, &TLibDM::FtblSCats},
      {u"tblMSupplier", u"Supplier", u"UniqueNameResTypeIX", u"", false, 1, &TLibDM::FtblMSupplier},
      {u"tblLSupplier", u"Supplier", u"UniqueNameResTypeIX", u"", false, 2, &TLibDM::FtblLSupplier},
      {u"tblPSupplier", u"Supplier", u"UniqueNameResTypeIX", u"", false, 3, &TLibDM::FtblPSupplier},
      {u"tblSSupplier", u"Supplier", u"UniqueNameResTypeIX", u"", false, 4, &TLibDM::FtblSSupplier},
      {u"tblSupplier", u"Supplier", u"UniqueNameResTypeIX", u"", false, 0, &TLibDM::FtblSupplier},
      {u"tblItems", u"Items", u"UnitIX", u"", false, 0, &TLibDM::FtblItems},
      {u"tblItem_M", u"Item_M", u"", u"", false, 0, &TLibDM::FtblItem_M},
      {u"tblItem_L", u"Item_L", u"", u"", false, 0, &TLibDM::FtblItem_L},
      {u"tblItem_P", u"Item_P", u"", u"", false, 0, &TLibDM::FtblItem_P},
      {u"tblItem_S", u"Item_S", u"", u"", false, 0, &TLibDM::FtblItem_S},
      {u"tblItemCats", u"ItemCats", u"UniqueNamesIX", u"", false, 0, &TLibDM::FtblItemCats},
      {u"tblCMaterial", u"Material", u"", u"LibResID", true, 0, &TLibDM::FtblCMaterial},
      {u"tblCLabour", u"Labour", u"", u"LibResID", true, 0, &TLibDM::FtblCLabour},
      {u"tblCPlant", u"Plant", u"", u"LibResID", true, 0, &TLibDM::FtblCPlant},
      {u"tblCSubCon", u"SubCon", u"", u"LibResID", true, 0, &TLibDM::FtblCSubCon},
      {u"tblCSupplier", u"Supplier", u"", u"SupplierID", true, 0, &TLibDM::FtblCSupplier},
      {u"tblItemsCatChk", u"Items", u"", u"", true, 0, &TLibDM::FtblItemsCatChk},
  };
  for (const auto& Setting : Tables) {
    auto* Table = new dataset::TVDBTable(this);
    Table->SetName(Setting.Name);
    Table->SetTag(Setting.Tag);
    Table->SetDatabaseName(LibraryDatabaseName);
    Table->SetTableName(Setting.TableName);
    if (*Setting.IndexFieldNames)
      Table->SetIndexFieldNames(Setting.IndexFieldNames);
    else
      Table->SetIndexName(Setting.IndexName);
    Table->SetReadOnly(Setting.ReadOnly);
    this->*Setting.Table = Table;
  }
  if (!TheLibDM) TheLibDM = this;
}

TLibDM::~TLibDM() {
  if (TheLibDM == this) TheLibDM = nullptr;
}

TLibDM* LibDM() { return TheLibDM; }

}  // namespace vdb::app
