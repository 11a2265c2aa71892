// TqwnFormStorage: a placement component (qwn_form_placement.h) that also
// keeps chosen properties of the form's components and free named values,
// in the placement's section.
//
// StoredProperties lists entries "Component.Property", the component found
// from the owner by name and each further dotted part among the previous
// component's own (a frame's panel: "Frame1.Panel1.Width"). Empty entries
// and entries beginning with ";" are skipped. The entries are resolved when
// the component is loaded and whenever StoredProperties is assigned after;
// OnGetExtraStoredProps may add entries to the list resolved first (the
// assigned list itself stays as it is). An entry that cannot be resolved
// is a property error: "No dot in <e>", "No such component <e>", "No such
// property <e>", "Invalid property type <e>"; each is shown in an error box
// and the next entry is tried.
//
// INI layout: each property under its entry (integers and floats as
// numbers, enumerations by name, sets as names joined by ",", strings as
// text); a string list in section Section + "." + entry, keys "Count" and
// "Item_0", "Item_1", ...; each named value under its name, as text.
// Restoring reads each key with the property's current value as default; a
// string list with a "Count" is replaced by its items, and an item missing
// ends the whole restore, silently.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "app/qwnkit/qwn_form_placement.h"
#include "platform/string_list.h"

namespace vdb::app::qwnkit {

// A stored property that cannot be resolved, or a named value that cannot
// be read or added.
class EqwnPropertyError : public platform::Exception {
 public:
  using Exception::Exception;
};

using TqwnStoredPropsEvent = std::function<void(TObject* Sender, platform::host::TStringList& StoredProps)>;

class TqwnFormStorage : public TqwnFormPlacement {
 public:
  explicit TqwnFormStorage(TqwnComponentSite& Site);

  // Assigned before loading ends, or before StoredProperties.
  TqwnStoredPropsEvent OnGetExtraStoredProps;

  const platform::host::TStringList& StoredProperties() const { return FStoredProps; }
  void SetStoredProperties(const platform::host::TStringList& Value);
  bool SaveFormState() const { return FSaveFormState; }
  void SetSaveFormState(bool Value) { FSaveFormState = Value; }

  // "No such Value <Name>" for a name never set.
  TVariant GetValue(const String& Name) const;
  // Adds the name when new; "Invalid Value name <Name>" when it is no
  // valid identifier.
  void SetValue(const String& Name, const TVariant& Value);

  void Loaded() override;
  void ResolveStoredProperties();

 protected:
  void DoSavePlacement(TMemIniFile& IniFile) override;
  void DoRestorePlacement(TMemIniFile& IniFile) override;

 private:
  struct TStoredProperty {
    String Entry;
    std::unique_ptr<TqwnObject> Component;
    std::unique_ptr<TqwnProperty> Property;
  };
  TStoredProperty Resolve(const String& Entry) const;
  // False when a string list misses an item: the restore ends.
  bool RestoreProperty(const TMemIniFile& IniFile, TStoredProperty& Stored);

  platform::host::TStringList FStoredProps;
  bool FSaveFormState = true;
  std::vector<TStoredProperty> FProperties;
  std::vector<std::pair<String, TVariant>> FValues;
  bool FLoaded = false;
};

}  // namespace vdb::app::qwnkit
