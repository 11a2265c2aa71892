#include "app/units/checks/orphan_item_resources_check.h"

#include <algorithm>
#include <optional>

namespace vdb::app::checks {

namespace {

constexpr char16_t Heading[] = u"Checking for Orphan Item Resource Records";
// The reference of the first item added; each one added takes the next.
constexpr Integer FirstReference = 5000;
// The section that takes the items added, when there is one.
constexpr char16_t MainSection[] = u"Main";

// The section the items added go in: "Main", else the lowest; none when
// the Library has no section. Sections is moved.
std::optional<Integer> SectionForAddedItems(dataset::TVDBTable& Sections) {
  platform::TField& ID = *Sections.FieldByName(u"SectionID");
  if (Sections.Locate(u"Name", platform::TVariant(String(MainSection)), {platform::loCaseInsensitive}))
    return ID.AsInteger();
  std::optional<Integer> Lowest;
  for (Sections.First(); !Sections.Eof(); Sections.Next())
    if (!ID.IsNull()) Lowest = std::min(Lowest.value_or(ID.AsInteger()), ID.AsInteger());
  return Lowest;
}

}  // namespace

bool IsItemResourceTable(const String& Name) {
  return std::any_of(std::begin(ItemResourceTables), std::end(ItemResourceTables),
                     [&](const char16_t* Table) { return Name == Table; });
}

bool TCheckOrphanItemResources::Run(TCheckContext& Context) const {
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    dataset::TVDBTable& Items = Scope.OpenOwnTable(u"Items");
    Integer Reference = FirstReference;
    // Looked up at the first item to add.
    std::optional<std::optional<Integer>> Section;
    // Adds item ID for the orphan found, or says why it cannot.
    const auto Restore = [&](platform::TField& LibItemID) {
      const Integer ID = LibItemID.AsInteger();
      if (!IsParentID(LibItemID) || Items.LastAutoIncValue() < ID) {
        Scope.Unrepairable(u"Unable to restore item ID " + SignedText(ID) + u": the value appears to be corrupt");
        return;
      }
      if (!Section) Section = SectionForAddedItems(Context.tblLibSections);
      if (!*Section) {
        Scope.Unrepairable(u"Unable to restore item ID " + SignedText(ID) + u": the Library has no section");
        return;
      }
      Items.Append();
      Items.FieldByName(u"LibItemID")->SetAsInteger(ID);
      Items.FieldByName(u"Description")
          ->SetAsString(u"(Ref: " + UnsignedText(Reference) + u") Added for Orphan Resources by Check & Repair on " +
                        CheckNowText());
      Items.FieldByName(u"Quantity")->SetAsFloat(1);
      Items.FieldByName(u"SectionID")->SetAsInteger(**Section);
      Items.Post();
      Scope.Repaired(u"Item (ref " + UnsignedText(Reference) + u") Added to contain orphan resource(s)");
      ++Reference;
    };
    for (const char16_t* TableName : ItemResourceTables) {
      if (Scope.Stopped()) return;
      dataset::TVDBTable& Resources = Scope.OpenTbl2(TableName);
      Scope.BeginStepProgress(u"Checking " + String(TableName) + u" Table...", Resources.RecordCount());
      platform::TField& LibItemID = *Resources.FieldByName(u"LibItemID");
      platform::TField& Description = *Resources.FieldByName(u"Description");
      for (Resources.First(); !Resources.Eof(); Resources.Next()) {
        if (Scope.Stopped()) return;
        const bool Orphan =
            LibItemID.IsNull() || !Items.Locate(u"LibItemID", platform::TVariant(LibItemID.AsInteger()), {});
        if (Orphan && Scope.Finding(u"Orphan found in " + String(TableName) + u" table : <" +
                                    RecordText(Description.AsString()) + u">"))
          Restore(LibItemID);
        Scope.StepProgress();
      }
      Context.StepBar.EndStepProgress();
      Resources.Close();
    }
  });
}

}  // namespace vdb::app::checks
