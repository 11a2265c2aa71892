#include "support/qwn_fake_site.h"

#include "platform/collection.h"
#include "platform/enum_names.h"

namespace vdbtest {

namespace {

using vdb::app::qwnkit::TqwnObject;
using vdb::app::qwnkit::TqwnProperty;

class PropertyRef : public TqwnProperty {
 public:
  explicit PropertyRef(FakeProperty& P) : FP(P) {}
  TqwnPropertyType Type() const override { return FP.Type; }
  TVariant Value() const override { return FP.Value; }
  void SetValue(const TVariant& Value) override {
    ++FP.Writes;
    switch (FP.Type) {
      case TqwnPropertyType::ptInteger:
        FP.Value = Value.AsInteger();
        return;
      case TqwnPropertyType::ptFloat:
        FP.Value = Value.AsDouble();
        return;
      case TqwnPropertyType::ptEnumeration:
        if (vdb::platform::IndexOfValueName(FP.Names, Value.AsString()) < 0)
          vdb::platform::RaiseInvalidValueName(Value.AsString(), FP.TypeName);
        break;
      case TqwnPropertyType::ptSet:
        for (const String& Name : vdb::platform::SetTextNames(Value.AsString()))
          if (vdb::platform::IndexOfValueName(FP.Names, Name) < 0)
            vdb::platform::RaiseInvalidValueName(Name, FP.TypeName);
        break;
      default:
        break;
    }
    FP.Value = TVariant(Value.AsString());
  }
  std::vector<String> Lines() const override { return FP.Lines; }
  void SetLines(const std::vector<String>& Lines) override {
    ++FP.Writes;
    FP.Lines = Lines;
  }

 private:
  FakeProperty& FP;
};

class ObjectRef : public TqwnObject {
 public:
  explicit ObjectRef(const FakeObject& O) : FO(O) {}
  String Name() const override { return FO.Name(); }
  std::unique_ptr<TqwnObject> FindComponent(const String& Name) const override {
    return FO.FindComponent(Name);
  }
  std::unique_ptr<TqwnProperty> FindProperty(const String& Name) const override {
    return FO.FindProperty(Name);
  }

 private:
  const FakeObject& FO;
};

}  // namespace

FakeObject& FakeObject::Add(const String& Name) {
  FOwned.push_back(std::make_unique<FakeObject>(Name));
  return *FOwned.back();
}

FakeProperty& FakeObject::Property(const String& Name, TqwnPropertyType Type, TVariant Value) {
  auto& Slot = FProperties[Name];
  Slot = std::make_unique<FakeProperty>();
  Slot->Type = Type;
  Slot->Value = std::move(Value);
  return *Slot;
}

std::unique_ptr<TqwnObject> FakeObject::FindComponent(const String& Name) const {
  for (const auto& O : FOwned)
    if (vdb::platform::SameText(O->Name(), Name)) return std::make_unique<ObjectRef>(*O);
  return nullptr;
}

std::unique_ptr<TqwnProperty> FakeObject::FindProperty(const String& Name) const {
  for (const auto& [Key, P] : FProperties)
    if (vdb::platform::SameText(Key, Name)) return std::make_unique<PropertyRef>(*P);
  return nullptr;
}

}  // namespace vdbtest
