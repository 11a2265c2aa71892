// The text conversions of the marked members and the walks of Load and Save.
#include "app/units/ini_persist.h"

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_key_encodings.h"
#include "platform/enum_names.h"
#include "platform/format_settings.h"
#include "platform/ini_file.h"

namespace vdb::app {

namespace ini_text {

void RaiseTypeNotSupported() {
  throw EIniPersist();
}

String IntegerText(Int64 Value) {
  return platform::AnsiToHost(std::to_string(Value));
}

Integer TextToInteger(const String& Text) {
  return core::AnsiStrToInt(platform::HostToAnsi(Text));
}

Int64 TextToInt64(const String& Text) {
  return core::AnsiStrToInt64(platform::HostToAnsi(Text));
}

// Floats in the user locale's form (1033: a decimal point).
String FloatText(double Value) {
  return platform::FloatToStr(Value, platform::UserFormatSettings());
}

double TextToFloat(const String& Text) {
  return core::LocalTextToFloat(platform::HostToAnsi(Text), platform::UserFormatSettings());
}

String EnumText(int Ordinal, const TIniEnumType& Type) {
  if (Ordinal < 0 || Ordinal >= static_cast<int>(Type.ValueNames.size()))
    platform::RaiseInvalidValueName(IntegerText(Ordinal), Type.Name);
  return Type.ValueNames[static_cast<std::size_t>(Ordinal)];
}

int TextToEnum(const String& Text, const TIniEnumType& Type) {
  const int Ordinal = platform::IndexOfValueName(Type.ValueNames, Text);
  if (Ordinal < 0) platform::RaiseInvalidValueName(Text, Type.Name);
  return Ordinal;
}

String SetText(std::uint32_t Bits, const TIniEnumType& Type) {
  std::vector<String> Members;
  for (std::size_t I = 0; I < Type.ValueNames.size() && I < 32; ++I)
    if (Bits & (std::uint32_t{1} << I)) Members.push_back(Type.ValueNames[I]);
  return platform::SetToText(Members, true);
}

std::uint32_t TextToSet(const String& Text, const TIniEnumType& Type) {
  std::uint32_t Bits = 0;
  for (const String& Name : platform::SetTextNames(Text)) {
    const int Ordinal = platform::IndexOfValueName(Type.ValueNames, Name);
    if (Ordinal < 0 || Ordinal >= 32) platform::RaiseInvalidValueName(Name, Type.Name);
    Bits |= std::uint32_t{1} << Ordinal;
  }
  return Bits;
}

const TIniEnumType& BooleanType() {
  static const TIniEnumType Type{u"Boolean", {u"False", u"True"}};
  return Type;
}

}  // namespace ini_text

namespace {

// Properties first, then fields, each in the table's order.
template <class Fn>
void ForEachMember(const std::vector<TIniMember>& Members, Fn Visit) {
  for (TIniMemberKind Kind : {TIniMemberKind::imkProperty, TIniMemberKind::imkField})
    for (const TIniMember& Member : Members)
      if (Member.Kind == Kind) Visit(Member);
}

}  // namespace

void TIniPersist::LoadMembers(const String& FileName, void* Obj, const std::vector<TIniMember>& Members) {
  const platform::TMemIniFile Ini(platform::HostToPath(FileName));
  ForEachMember(Members, [&](const TIniMember& Member) {
    const IniValueAttribute& A = Member.Attribute;
    Member.SetText(Obj, Ini.ReadString(A.Section(), A.Name(), A.DefaultValue()));
  });
}

void TIniPersist::SaveMembers(const String& FileName, const void* Obj,
                              const std::vector<TIniMember>& Members) {
  platform::TMemIniFile Ini(platform::HostToPath(FileName));
  try {
    ForEachMember(Members, [&](const TIniMember& Member) {
      const IniValueAttribute& A = Member.Attribute;
      Ini.WriteString(A.Section(), A.Name(), Member.GetText(Obj));
    });
  } catch (...) {
    // The members handled before the failure stay written; the failure
    // itself is what the caller hears of.
    try {
      Ini.UpdateFile();
    } catch (...) {
    }
    throw;
  }
  Ini.UpdateFile();
}

}  // namespace vdb::app
