// The report registry: which report form class prints each report type,
// and back. A report form class is known by its C++ type (its
// std::type_index, which tells a class from its subclasses) and made by
// its factory; each report form class of the product registers itself
// with its type. GetReportType matches the exact class only: a subclass of
// a registered class is a class of its own, with no type until it is
// registered itself.
//
// The registry is the program's one (ReportRegistry), made on first use
// and freed when the program ends; a test may make one of its own.
// User-interface thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <typeindex>

#include "app/reports/report_types.h"

class QWidget;

namespace vdb::app::reports {

// The base of the report forms: a dialog of the Qt side.
class TReportForm;

struct TReportFormClass {
  std::type_index Type;
  // Makes a form of the class over Owner.
  std::function<std::unique_ptr<TReportForm>(QWidget* Owner)> Create;
};

// The class of report form F, made by F's constructor from its owner.
template <class F>
TReportFormClass ReportFormClassOf() {
  return {typeid(F),
          [](QWidget* Owner) -> std::unique_ptr<TReportForm> { return std::make_unique<F>(Owner); }};
}

class TReportRegistry {
 public:
  // A second registration of a type raises platform::EListError
  // "Duplicates not allowed" and leaves the first.
  void RegisterReport(TReportType AReportType, TReportFormClass AReportFormClass);
  // The class registered for the type, or null.
  const TReportFormClass* GetReportFormClass(TReportType AReportType) const;
  // True and the type of the class (the lowest ordinal when several types
  // share it), or false when the class itself is not registered.
  bool GetReportType(std::type_index AReportFormClass, TReportType& AReportType) const;

 private:
  std::map<TReportType, TReportFormClass> FReportDictionary;
};

TReportRegistry& ReportRegistry();

}  // namespace vdb::app::reports
