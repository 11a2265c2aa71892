// The resolution of the stored properties, their keys written and read,
// and the named values.
#include "app/qwnkit/qwn_form_storage.h"

#include <string>

#include "platform/collection.h"
#include "platform/component.h"
#include "platform/format_settings.h"

namespace vdb::app::qwnkit {

namespace {

String Decimal(int Value) {
  return platform::AnsiToHost(std::to_string(Value));
}

String ItemKey(int Index) {
  return u"Item_" + Decimal(Index);
}

void ShowPropertyError(const String& Text) {
  if (platform::ui::TMessageService* Messages = platform::ui::UIServices().Messages)
    Messages->ShowMessage(platform::ui::TMessageKind::mkError, String(), Text);
}

}  // namespace

TqwnFormStorage::TqwnFormStorage(TqwnComponentSite& Site) : TqwnFormPlacement(Site) {}

void TqwnFormStorage::SetStoredProperties(const platform::host::TStringList& Value) {
  FStoredProps.Assign(Value);
  if (FLoaded) ResolveStoredProperties();
}

void TqwnFormStorage::Loaded() {
  TqwnFormPlacement::Loaded();
  FLoaded = true;
  ResolveStoredProperties();
}

void TqwnFormStorage::ResolveStoredProperties() {
  FProperties.clear();
  platform::host::TStringList Entries;
  Entries.Assign(FStoredProps);
  if (OnGetExtraStoredProps) OnGetExtraStoredProps(this, Entries);
  for (int I = 0; I < Entries.Count(); ++I) {
    const String& Entry = Entries.Strings(I);
    if (Entry.empty() || Entry[0] == u';') continue;
    try {
      FProperties.push_back(Resolve(Entry));
    } catch (const EqwnPropertyError& Error) {
      ShowPropertyError(Error.Message());
    }
  }
}

TqwnFormStorage::TStoredProperty TqwnFormStorage::Resolve(const String& Entry) const {
  const std::size_t Dot = Entry.rfind(u'.');
  if (Dot == String::npos) throw EqwnPropertyError(u"No dot in <" + Entry + u">");
  const String Path = Entry.substr(0, Dot);
  std::unique_ptr<TqwnObject> Component;
  const TqwnObject* Parent = Site().Owner();
  for (std::size_t Start = 0; Parent;) {
    const std::size_t End = Path.find(u'.', Start);
    Component = Parent->FindComponent(Path.substr(Start, End == String::npos ? String::npos : End - Start));
    Parent = Component.get();
    if (End == String::npos) break;
    Start = End + 1;
  }
  if (!Component) throw EqwnPropertyError(u"No such component <" + Entry + u">");
  std::unique_ptr<TqwnProperty> Property = Component->FindProperty(Entry.substr(Dot + 1));
  if (!Property) throw EqwnPropertyError(u"No such property <" + Entry + u">");
  if (Property->Type() == TqwnPropertyType::ptOther)
    throw EqwnPropertyError(u"Invalid property type <" + Entry + u">");
  return TStoredProperty{Entry, std::move(Component), std::move(Property)};
}

TVariant TqwnFormStorage::GetValue(const String& Name) const {
  for (const auto& [Key, Value] : FValues)
    if (platform::SameText(Key, Name)) return Value;
  throw EqwnPropertyError(u"No such Value <" + Name + u">");
}

void TqwnFormStorage::SetValue(const String& Name, const TVariant& Value) {
  for (auto& [Key, Stored] : FValues) {
    if (platform::SameText(Key, Name)) {
      Stored = Value;
      return;
    }
  }
  if (!platform::IsValidIdent(Name)) throw EqwnPropertyError(u"Invalid Value name <" + Name + u">");
  FValues.emplace_back(Name, Value);
}

// Floats are in the user locale's form (1033: a decimal point).
void TqwnFormStorage::DoSavePlacement(TMemIniFile& IniFile) {
  if (FSaveFormState) TqwnFormPlacement::DoSavePlacement(IniFile);
  const String& S = Section();
  for (const TStoredProperty& Stored : FProperties) {
    const TqwnProperty& P = *Stored.Property;
    switch (P.Type()) {
      case TqwnPropertyType::ptInteger:
        IniFile.WriteInteger(S, Stored.Entry, P.Value().AsInteger());
        break;
      case TqwnPropertyType::ptFloat:
        IniFile.WriteFloat(S, Stored.Entry, P.Value().AsDouble(), platform::UserFormatSettings());
        break;
      case TqwnPropertyType::ptEnumeration:
      case TqwnPropertyType::ptSet:
      case TqwnPropertyType::ptString:
        IniFile.WriteString(S, Stored.Entry, P.Value().AsString());
        break;
      case TqwnPropertyType::ptStringList: {
        const String ListSection = S + u"." + Stored.Entry;
        const std::vector<String> Lines = P.Lines();
        IniFile.EraseSection(ListSection);
        IniFile.WriteInteger(ListSection, u"Count", static_cast<int>(Lines.size()));
        for (std::size_t I = 0; I < Lines.size(); ++I)
          IniFile.WriteString(ListSection, ItemKey(static_cast<int>(I)), Lines[I]);
        break;
      }
      case TqwnPropertyType::ptOther:
        break;
    }
  }
  for (const auto& [Name, Value] : FValues) IniFile.WriteString(S, Name, Value.AsString());
}

bool TqwnFormStorage::RestoreProperty(const TMemIniFile& IniFile, TStoredProperty& Stored) {
  const String& S = Section();
  TqwnProperty& P = *Stored.Property;
  switch (P.Type()) {
    case TqwnPropertyType::ptInteger:
      P.SetValue(TVariant(IniFile.ReadInteger(S, Stored.Entry, P.Value().AsInteger())));
      break;
    case TqwnPropertyType::ptFloat:
      P.SetValue(
          TVariant(IniFile.ReadFloat(S, Stored.Entry, P.Value().AsDouble(), platform::UserFormatSettings())));
      break;
    case TqwnPropertyType::ptEnumeration:
    case TqwnPropertyType::ptSet:
    case TqwnPropertyType::ptString:
      P.SetValue(TVariant(IniFile.ReadString(S, Stored.Entry, P.Value().AsString())));
      break;
    case TqwnPropertyType::ptStringList: {
      const String ListSection = S + u"." + Stored.Entry;
      if (!IniFile.SectionExists(ListSection) || !IniFile.ValueExists(ListSection, u"Count")) break;
      const int Count = IniFile.ReadInteger(ListSection, u"Count", 0);
      std::vector<String> Lines;
      for (int I = 0; I < Count; ++I) {
        if (!IniFile.ValueExists(ListSection, ItemKey(I))) return false;
        Lines.push_back(IniFile.ReadString(ListSection, ItemKey(I), String()));
      }
      P.SetLines(Lines);
      break;
    }
    case TqwnPropertyType::ptOther:
      break;
  }
  return true;
}

void TqwnFormStorage::DoRestorePlacement(TMemIniFile& IniFile) {
  if (FSaveFormState) TqwnFormPlacement::DoRestorePlacement(IniFile);
  for (TStoredProperty& Stored : FProperties)
    if (!RestoreProperty(IniFile, Stored)) return;
  for (auto& [Name, Value] : FValues)
    if (IniFile.ValueExists(Section(), Name)) Value = TVariant(IniFile.ReadString(Section(), Name, String()));
}

}  // namespace vdb::app::qwnkit
