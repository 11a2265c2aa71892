#include "app/reports/report_objects.h"

#include "platform/collection.h"

namespace vdb::app::reports {

TReportObject::~TReportObject() = default;

void TReportObjectList::Insert(std::unique_ptr<TReportObject> Object) {
  Object->FParent = FOwner;
  FObjects.push_back(std::move(Object));
}

TReportObject* TReportObjectList::Find(const String& Name) const {
  for (const auto& Object : FObjects) {
    if (platform::SameText(Object->Name(), Name)) return Object.get();
    if (Object->IsContainer())
      if (TReportObject* Inner = static_cast<TReportContainer&>(*Object).Objects.Find(Name)) return Inner;
  }
  return nullptr;
}

void TReportObjectList::ForEach(const std::function<void(TReportObject&)>& Visit) const {
  for (const auto& Object : FObjects) {
    Visit(*Object);
    if (Object->IsContainer()) static_cast<TReportContainer&>(*Object).Objects.ForEach(Visit);
  }
}

}  // namespace vdb::app::reports
