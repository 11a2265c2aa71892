#include "app/units/checks/sections_check.h"

#include <unordered_set>

#include "app/units/checks/orphan_item_resources_check.h"
#include "app/units/database_schema.h"
#include "platform/collection.h"

namespace vdb::app::checks {

namespace {

constexpr char16_t Heading[] = u"Checking for Records not in any Section";
constexpr char16_t SectionsTable[] = u"Sections";
// The reference in the name of the first section restored.
constexpr Integer FirstReference = 700;

String RestoredSectionName(Integer Reference) {
  return u"(Ref " + UnsignedText(Reference) + u") Check&Repair Added";
}

// The sectioned tables, in the order of the Library's table list.
std::vector<String> SectionedTables() {
  std::vector<String> Tables;
  for (const TTableInfoRec& Entry : PhysicalCheckTables(dkLibrary)) {
    const String Name = platform::Utf8ToHost(Entry.TableName);
    if (!platform::SameText(Name, SectionsTable) && !IsItemResourceTable(Name)) Tables.push_back(Name);
  }
  return Tables;
}

}  // namespace

bool TCheckSections::Run(TCheckContext& Context) const {
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    // Every SectionID met (a null one as 0), in the order first met.
    TCheckIdList Met;
    for (const String& TableName : SectionedTables()) {
      if (Scope.Stopped()) return;
      dataset::TVDBTable& Table = Scope.OpenTbl2(TableName);
      Scope.BeginStepProgress(String(Heading) + u" - " + TableName, Table.RecordCount());
      platform::TField& SectionID = *Table.FieldByName(u"SectionID");
      for (Table.First(); !Table.Eof(); Table.Next()) {
        const Integer ID = SectionID.IsNull() ? 0 : SectionID.AsInteger();
        if (!Met.Contains(ID)) Met.Add(ID);
        Scope.StepProgress();
      }
      Table.Close();
      Context.StepBar.EndStepProgress();
    }

    dataset::TVDBTable& Sections = Context.tblLibSections;
    platform::TField& SectionID = *Sections.FieldByName(u"SectionID");
    platform::TField& Name = *Sections.FieldByName(u"Name");
    std::unordered_set<Integer> Present;
    // The names of the sections, as SameText compares them.
    std::unordered_set<String> Names;
    for (Sections.First(); !Sections.Eof(); Sections.Next()) {
      if (!SectionID.IsNull()) Present.insert(SectionID.AsInteger());
      Names.insert(platform::SameTextKey(Name.AsString()));
    }
    std::vector<Integer> Missing;
    for (const Integer ID : Met.Items())
      if (!Present.contains(ID)) Missing.push_back(ID);
    if (Missing.empty()) return;
    if (!Scope.Finding(u"There are " + UnsignedText(static_cast<Integer>(Missing.size())) + u" missing sections"))
      return;

    Integer Reference = FirstReference;
    for (const Integer ID : Missing) {
      if (ID <= 0 || Sections.LastAutoIncValue() < ID) {
        Scope.Unrepairable(u"Unable to restore section ID " + SignedText(ID) + u": the value appears to be corrupt");
        continue;
      }
      while (Names.contains(platform::SameTextKey(RestoredSectionName(Reference)))) ++Reference;
      const String NewName = RestoredSectionName(Reference++);
      Sections.Append();
      SectionID.SetAsInteger(ID);
      Name.SetAsString(NewName);
      Sections.Post();
      Names.insert(platform::SameTextKey(NewName));
      Scope.Repaired(u"Created section <" + NewName + u"> (ID " + UnsignedText(ID) + u")");
    }
  });
}

}  // namespace vdb::app::checks
