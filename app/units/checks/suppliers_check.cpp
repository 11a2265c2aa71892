#include "app/units/checks/suppliers_check.h"

#include "app/units/res_type.h"

namespace vdb::app::checks {

namespace {

constexpr char16_t Heading[] = u"Checking Supplier records";

}  // namespace

bool IsValidResType(const String& Text) {
  for (TResType Type = rtFirst; Type <= rtLast; Type = static_cast<TResType>(Type + 1))
    if (Text == ResTypeCodes[Type]) return true;
  return false;
}

bool TCheckSuppliers::Run(TCheckContext& Context) const {
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    dataset::TVDBTable& Suppliers = Scope.OpenTbl2(u"Supplier");
    Scope.BeginStepProgress(Heading, Suppliers.RecordCount());
    platform::TField& ResType = *Suppliers.FieldByName(u"ResType");
    platform::TField& Name = *Suppliers.FieldByName(u"Name");
    for (Suppliers.First(); !Suppliers.Eof(); Suppliers.Next()) {
      if (Scope.Stopped()) return;
      if (!IsValidResType(ResType.AsString()) &&
          Scope.Finding(u"Bad ResType '" + ResType.AsString() + u"' for <" + RecordText(Name.AsString()) + u">")) {
        Suppliers.Edit();
        ResType.SetAsString(ResTypeCodes[rtMaterial]);
        Suppliers.Post();
        Scope.Repaired(u"Supplier has been grouped under Materials suppliers");
      }
      Scope.StepProgress();
    }
  });
}

}  // namespace vdb::app::checks
