#include "app/units/checks/ordering_sequence.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace vdb::app::checks {

namespace {

// One record of a group as read.
struct TCDORec {
  Integer DisplayOrder;
  Integer KeyValue;
  bool operator<(const TCDORec& Other) const {
    return std::tie(DisplayOrder, KeyValue) < std::tie(Other.DisplayOrder, Other.KeyValue);
  }
};

// Renumbers the records of Records (sorted) whose display order is not
// their position; the count of records corrected.
Integer Renumber(TCheckScope& Scope, dataset::TVDBTable& Table, const std::vector<TCDORec>& Records,
                 const String& KeyFieldName) {
  Integer Corrected = 0;
  platform::TField& DisplayOrder = *Table.FieldByName(u"DisplayOrder");
  for (std::size_t I = 0; I < Records.size(); ++I) {
    const Integer Position = static_cast<Integer>(I + 1);
    if (Records[I].DisplayOrder == Position) continue;
    if (!Table.Locate(KeyFieldName, platform::TVariant(Records[I].KeyValue), {})) {
      Scope.Unrepairable(u"Unable to position table to correct D/O");
      continue;
    }
    Table.Edit();
    DisplayOrder.SetAsInteger(Position);
    Table.Post();
    ++Corrected;
  }
  return Corrected;
}

}  // namespace

String OrderingHeading(const String& Title) { return u"Checking User-Modifiable Record Ordering Sequences - " + Title; }

void CheckOrderingSequence(TCheckScope& Scope, dataset::TVDBTable& Table, const String& Description,
                           const String& KeyFieldName) {
  Scope.Run([&] {
    std::vector<TCDORec> Records;
    platform::TField& DisplayOrder = *Table.FieldByName(u"DisplayOrder");
    platform::TField& Key = *Table.FieldByName(KeyFieldName);
    for (Table.First(); !Table.Eof(); Table.Next()) {
      if (Scope.Stopped()) return;
      Records.push_back({DisplayOrder.AsInteger(), Key.AsInteger()});
    }
    std::sort(Records.begin(), Records.end());
    bool Right = true;
    for (std::size_t I = 0; I < Records.size() && Right; ++I)
      Right = Records[I].DisplayOrder == static_cast<Integer>(I + 1);
    if (Right || !Scope.Finding(u"Display order sequence incorrect " + Description)) return;
    const Integer Corrected = Renumber(Scope, Table, Records, KeyFieldName);
    Scope.Repaired(u"Sequence repaired, " + UnsignedText(Corrected) + u" records corrected");
  });
}

}  // namespace vdb::app::checks
