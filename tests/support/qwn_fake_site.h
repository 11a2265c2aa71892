// Plain stand-ins for the objects of a form as the placement components see
// them (app/qwnkit/qwn_component_site.h): objects that own objects and hold
// properties of each stored type, a form with a scripted window, and a
// component's site.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/qwnkit/qwn_component_site.h"
#include "platform/ui/ui_fakes.h"

namespace vdbtest {

using vdb::app::qwnkit::TqwnPropertyType;
using vdb::platform::String;
using vdb::platform::TVariant;

// A property holding its value as the storage exchanges it; enumerations
// and sets check names against Names.
struct FakeProperty {
  TqwnPropertyType Type = TqwnPropertyType::ptInteger;
  TVariant Value;
  std::vector<String> Lines;
  String TypeName;
  std::vector<String> Names;
  int Writes = 0;
};

class FakeObject : public vdb::app::qwnkit::TqwnObject {
 public:
  explicit FakeObject(String Name) : FName(std::move(Name)) {}

  // Adds an owned object.
  FakeObject& Add(const String& Name);
  FakeProperty& Property(const String& Name, TqwnPropertyType Type, TVariant Value = TVariant());

  String Name() const override { return FName; }
  std::unique_ptr<vdb::app::qwnkit::TqwnObject> FindComponent(const String& Name) const override;
  std::unique_ptr<vdb::app::qwnkit::TqwnProperty> FindProperty(const String& Name) const override;

 private:
  String FName;
  std::vector<std::unique_ptr<FakeObject>> FOwned;
  std::map<String, std::unique_ptr<FakeProperty>> FProperties;
};

class FakeForm : public vdb::app::qwnkit::TqwnForm {
 public:
  explicit FakeForm(String Name) : FObject(std::move(Name)) {}
  FakeObject& Objects() { return FObject; }
  vdb::platform::ui::TFakeFormWindow FakeWindow;
  bool MinimizedMain = false;

  String Name() const override { return FObject.Name(); }
  std::unique_ptr<vdb::app::qwnkit::TqwnObject> FindComponent(const String& Name) const override {
    return FObject.FindComponent(Name);
  }
  std::unique_ptr<vdb::app::qwnkit::TqwnProperty> FindProperty(const String& Name) const override {
    return FObject.FindProperty(Name);
  }
  vdb::platform::ui::TFormWindow& Window() override { return FakeWindow; }
  bool IsMinimizedMainForm() const override { return MinimizedMain; }

 private:
  FakeObject FObject;
};

struct FakeSite : vdb::app::qwnkit::TqwnComponentSite {
  FakeSite() = default;
  // Owned by Form.
  explicit FakeSite(vdb::app::qwnkit::TqwnForm& AForm) : OwnerObject(&AForm), Form(&AForm) {}

  String Name = u"FormPlacement1";
  vdb::app::qwnkit::TqwnObject* OwnerObject = nullptr;
  vdb::app::qwnkit::TqwnForm* Form = nullptr;

  String ComponentName() const override { return Name; }
  vdb::app::qwnkit::TqwnObject* Owner() override { return OwnerObject; }
  vdb::app::qwnkit::TqwnForm* OwnerForm() override { return Form; }
};

}  // namespace vdbtest
