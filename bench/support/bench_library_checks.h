// The Library rows the benchmarks of the logical checks add to a Library
// database: resources and items with their item resources, all in one
// section, so that the Library checks find nothing on them.
#pragma once

#include <memory>
#include <string>

#include "app/units/check_run.h"
#include "engine/core/vdb_types.h"
#include "engine/dataset/vdb_table.h"
#include "platform/host_string.h"

namespace vdbbench {

// A closed, exclusive table component on table Name of the Library database.
inline std::unique_ptr<vdb::dataset::TVDBTable> LibraryTable(const vdb::platform::String& Name) {
  auto Table = std::make_unique<vdb::dataset::TVDBTable>(nullptr);
  Table->SetDatabaseName(vdb::app::LibraryDatabaseName);
  Table->SetTableName(Name);
  Table->SetExclusive(true);
  return Table;
}

// Appends Resources resources, taken in turn by Material, Labour, Plant and
// SubCon, and Items items, each with ResourcesPerItem item resources taken
// in turn by Item_M, Item_L, Item_P and Item_S; everything in section
// Section, with category and supplier Category of its table.
inline void AppendBenchLibrary(int Resources, int Items, int ResourcesPerItem, vdb::core::Integer Section,
                               vdb::core::Integer Category) {
  static const char16_t* const ResourceTables[] = {u"Material", u"Labour", u"Plant", u"SubCon"};
  static const char16_t* const ItemResourceTables[] = {u"Item_M", u"Item_L", u"Item_P", u"Item_S"};
  std::unique_ptr<vdb::dataset::TVDBTable> Tables[4];
  for (int T = 0; T < 4; ++T) {
    Tables[T] = LibraryTable(ResourceTables[T]);
    Tables[T]->Open();
  }
  for (int R = 0; R < Resources; ++R) {
    vdb::dataset::TVDBTable& Table = *Tables[R % 4];
    Table.Append();
    Table.FieldByName(u"Description")->SetAsString(u"Resource " + vdb::platform::AnsiToHost(std::to_string(R)));
    Table.FieldByName(u"Code")->SetAsString(u"R" + vdb::platform::AnsiToHost(std::to_string(R)));
    Table.FieldByName(u"Rate")->SetAsFloat(10);
    Table.FieldByName(u"CategoryID")->SetAsInteger(Category);
    Table.FieldByName(u"SupplierID")->SetAsInteger(Category);
    Table.FieldByName(u"SectionID")->SetAsInteger(Section);
    Table.Post();
  }
  const auto ItemsTable = LibraryTable(u"Items");
  ItemsTable->Open();
  for (int T = 0; T < 4; ++T) {
    Tables[T]->Close();
    Tables[T] = LibraryTable(ItemResourceTables[T]);
    Tables[T]->Open();
  }
  int Order[4] = {};
  for (int I = 0, N = 0; I < Items; ++I) {
    ItemsTable->Append();
    ItemsTable->FieldByName(u"Description")->SetAsString(u"Item " + vdb::platform::AnsiToHost(std::to_string(I)));
    ItemsTable->FieldByName(u"Quantity")->SetAsFloat(1);
    ItemsTable->FieldByName(u"CategoryID")->SetAsInteger(Category);
    ItemsTable->FieldByName(u"SectionID")->SetAsInteger(Section);
    ItemsTable->Post();
    const vdb::core::Integer ItemID = ItemsTable->FieldByName(u"LibItemID")->AsInteger();
    for (int& O : Order) O = 0;
    for (int R = 0; R < ResourcesPerItem; ++R, ++N) {
      vdb::dataset::TVDBTable& Table = *Tables[N % 4];
      Table.Append();
      Table.FieldByName(u"LibItemID")->SetAsInteger(ItemID);
      Table.FieldByName(u"DisplayOrder")->SetAsInteger(++Order[N % 4]);
      Table.FieldByName(u"Description")->SetAsString(u"Item resource");
      Table.FieldByName(u"Quantity")->SetAsFloat(1);
      Table.FieldByName(u"Rate")->SetAsFloat(10);
      Table.FieldByName(u"LibResID")->SetAsInteger(0);
      Table.Post();
    }
  }
  for (auto& Table : Tables) Table->Close();
  ItemsTable->Close();
}

}  // namespace vdbbench
