// Members of an object kept in an INI file. A member takes part when it is
// marked with an IniValueAttribute (its section, its key and the text used
// when the key is missing). C++ has no attributes that a program can read,
// so a class lists its marked members in one table, TIniMembers, returned by
// its static IniMembers(): for each member whether it is a property (read
// and written through a getter and a setter) or a field, its attribute, and
// its type, which the accessors give. Members the table does not list are
// never read or written.
//
// TIniPersist::Load reads every marked member from the file and
// TIniPersist::Save writes every one, properties first and then fields,
// each in the order of the table (their declaration order), one INI call
// per member. Text forms, the same both ways:
//   32- and 64-bit integers   decimal ("abc" raises EConvertError)
//   characters, strings       the text itself (8-bit text is Windows-1252;
//                             a character reads as the text's first one)
//   enumerations, booleans    the value's name ("True", "False"); a name
//                             that is none of the type's values raises
//                             EConvertError "'<text>' is not a valid <type>
//                             value"
//   floating point            the user locale's form (1033: "1.5")
//   sets                      the members' names inside brackets: "[a,b]"
// Any other type raises EIniPersist "Type not Supported". A failure ends
// Load or Save: members loaded before it keep their new values, and Save
// writes the members it handled before the failure. Save rewrites the file
// once, through a temporary file in its folder that replaces it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "platform/field_types.h"
#include "platform/host_string.h"
#include "platform/value_types.h"

namespace vdb::app {

using platform::AnsiString;
using platform::Int64;
using platform::Integer;
using platform::String;

class IniValueAttribute {
 public:
  IniValueAttribute(String aSection, String aName, String aDefaultValue)
      : FName(std::move(aName)), FDefaultValue(std::move(aDefaultValue)), FSection(std::move(aSection)) {}

  const String& Name() const { return FName; }
  const String& DefaultValue() const { return FDefaultValue; }
  const String& Section() const { return FSection; }

 private:
  String FName;
  String FDefaultValue;
  String FSection;
};

class EIniPersist : public platform::Exception {
 public:
  EIniPersist() : Exception(u"Type not Supported") {}
};

// An enumeration's name (for messages) and the names of its values by
// ordinal; a set uses the names of its member enumeration.
struct TIniEnumType {
  String Name;
  std::vector<String> ValueNames;
};

enum class TIniMemberKind { imkProperty, imkField };

// One marked member, its accessors taking the object by address.
struct TIniMember {
  TIniMemberKind Kind;
  IniValueAttribute Attribute;
  std::function<String(const void* Obj)> GetText;
  std::function<void(void* Obj, const String& Text)> SetText;
};

// The conversions of the member types, and the codec that picks one by
// the member's type.
namespace ini_text {

[[noreturn]] void RaiseTypeNotSupported();
String IntegerText(Int64 Value);
Integer TextToInteger(const String& Text);
Int64 TextToInt64(const String& Text);
String FloatText(double Value);
double TextToFloat(const String& Text);
String EnumText(int Ordinal, const TIniEnumType& Type);
int TextToEnum(const String& Text, const TIniEnumType& Type);
String SetText(std::uint32_t Bits, const TIniEnumType& Type);
std::uint32_t TextToSet(const String& Text, const TIniEnumType& Type);
const TIniEnumType& BooleanType();

template <class V>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<platform::TSet<E>> : std::true_type {};

// Any type not named below has no text form.
template <class V, class = void>
struct TCodec {
  static String ToText(const V&, const TIniEnumType*) { RaiseTypeNotSupported(); }
  static void FromText(const String&, V&, const TIniEnumType*) { RaiseTypeNotSupported(); }
};
template <>
struct TCodec<Integer> {
  static String ToText(Integer V, const TIniEnumType*) { return IntegerText(V); }
  static void FromText(const String& T, Integer& V, const TIniEnumType*) { V = TextToInteger(T); }
};
template <>
struct TCodec<Int64> {
  static String ToText(Int64 V, const TIniEnumType*) { return IntegerText(V); }
  static void FromText(const String& T, Int64& V, const TIniEnumType*) { V = TextToInt64(T); }
};
template <>
struct TCodec<String> {
  static String ToText(const String& V, const TIniEnumType*) { return V; }
  static void FromText(const String& T, String& V, const TIniEnumType*) { V = T; }
};
template <>
struct TCodec<AnsiString> {
  static String ToText(const AnsiString& V, const TIniEnumType*) { return platform::AnsiToHost(V); }
  static void FromText(const String& T, AnsiString& V, const TIniEnumType*) { V = platform::HostToAnsi(T); }
};
template <>
struct TCodec<char16_t> {
  static String ToText(char16_t V, const TIniEnumType*) { return V ? String(1, V) : String(); }
  static void FromText(const String& T, char16_t& V, const TIniEnumType*) { V = T.empty() ? u'\0' : T[0]; }
};
template <>
struct TCodec<char> {
  static String ToText(char V, const TIniEnumType*) {
    return V ? platform::AnsiToHost(AnsiString(1, V)) : String();
  }
  static void FromText(const String& T, char& V, const TIniEnumType*) {
    const AnsiString A = platform::HostToAnsi(T);
    V = A.empty() ? '\0' : A[0];
  }
};
template <>
struct TCodec<bool> {
  static String ToText(bool V, const TIniEnumType*) { return EnumText(V ? 1 : 0, BooleanType()); }
  static void FromText(const String& T, bool& V, const TIniEnumType*) {
    V = TextToEnum(T, BooleanType()) != 0;
  }
};
template <>
struct TCodec<double> {
  static String ToText(double V, const TIniEnumType*) { return FloatText(V); }
  static void FromText(const String& T, double& V, const TIniEnumType*) { V = TextToFloat(T); }
};
template <class E>
struct TCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static String ToText(E V, const TIniEnumType* Type) { return EnumText(static_cast<int>(V), *Type); }
  static void FromText(const String& T, E& V, const TIniEnumType* Type) {
    V = static_cast<E>(TextToEnum(T, *Type));
  }
};
template <class E>
struct TCodec<platform::TSet<E>> {
  static String ToText(platform::TSet<E> V, const TIniEnumType* Type) { return SetText(V.Bits(), *Type); }
  static void FromText(const String& T, platform::TSet<E>& V, const TIniEnumType* Type) {
    V = platform::TSet<E>::FromBits(TextToSet(T, *Type));
  }
};

template <class V>
inline constexpr bool NeedsValueNames = std::is_enum_v<V> || IsSet<V>::value;

}  // namespace ini_text

// The marked members of class C. A member of base class B is listed by a
// pointer to a member of B, which converts to one of C.
template <class C>
class TIniMembers {
 public:
  // A field; enumerations and sets give the names of their values.
  template <class V>
  TIniMembers& Field(IniValueAttribute Attribute, V C::*Member) {
    static_assert(!ini_text::NeedsValueNames<V>, "an enumeration or a set member needs its value names");
    return AddField<V>(std::move(Attribute), Member, nullptr);
  }
  template <class V>
  TIniMembers& Field(IniValueAttribute Attribute, V C::*Member, const TIniEnumType& Type) {
    static_assert(ini_text::NeedsValueNames<V>, "only enumerations and sets have value names");
    return AddField<V>(std::move(Attribute), Member, &Type);
  }
  // Element Index of an array field: a field of its own in the file, so
  // that a class may keep one member per entry of a list in an array.
  template <class V, std::size_t N>
  TIniMembers& Field(IniValueAttribute Attribute, std::array<V, N> C::*Member, std::size_t Index) {
    static_assert(!ini_text::NeedsValueNames<V>, "an enumeration or a set member needs its value names");
    if (Index >= N) throw std::out_of_range("TIniMembers::Field: no such array element");
    return Add<V>(
        TIniMemberKind::imkField, std::move(Attribute),
        [Member, Index](const C& Obj) -> V { return (Obj.*Member)[Index]; },
        [Member, Index](C& Obj, V&& Value) { (Obj.*Member)[Index] = std::move(Value); }, nullptr);
  }
  // A property of type V: Getter(const C&) gives its value, Setter(C&, V)
  // sets it (member functions or other callables).
  template <class V, class G, class S>
  TIniMembers& Property(IniValueAttribute Attribute, G Getter, S Setter) {
    static_assert(!ini_text::NeedsValueNames<V>, "an enumeration or a set member needs its value names");
    return AddProperty<V>(std::move(Attribute), std::move(Getter), std::move(Setter), nullptr);
  }
  template <class V, class G, class S>
  TIniMembers& Property(IniValueAttribute Attribute, G Getter, S Setter, const TIniEnumType& Type) {
    static_assert(ini_text::NeedsValueNames<V>, "only enumerations and sets have value names");
    return AddProperty<V>(std::move(Attribute), std::move(Getter), std::move(Setter), &Type);
  }

  const std::vector<TIniMember>& Members() const { return FMembers; }

 private:
  template <class V>
  TIniMembers& AddField(IniValueAttribute Attribute, V C::*Member, const TIniEnumType* Type) {
    return Add<V>(
        TIniMemberKind::imkField, std::move(Attribute), [Member](const C& Obj) -> V { return Obj.*Member; },
        [Member](C& Obj, V&& Value) { Obj.*Member = std::move(Value); }, Type);
  }
  template <class V, class G, class S>
  TIniMembers& AddProperty(IniValueAttribute Attribute, G Getter, S Setter, const TIniEnumType* Type) {
    return Add<V>(
        TIniMemberKind::imkProperty, std::move(Attribute),
        [Getter](const C& Obj) -> V { return std::invoke(Getter, Obj); },
        [Setter](C& Obj, V&& Value) { std::invoke(Setter, Obj, std::move(Value)); }, Type);
  }
  template <class V, class G, class S>
  TIniMembers& Add(TIniMemberKind Kind, IniValueAttribute Attribute, G Getter, S Setter,
                   const TIniEnumType* Type) {
    FMembers.push_back(TIniMember{Kind, std::move(Attribute),
                                  [Getter, Type](const void* Obj) {
                                    return ini_text::TCodec<V>::ToText(Getter(*static_cast<const C*>(Obj)),
                                                                       Type);
                                  },
                                  [Getter, Setter, Type](void* Obj, const String& Text) {
                                    C& Object = *static_cast<C*>(Obj);
                                    V Value = Getter(Object);  // the current value, converted over
                                    ini_text::TCodec<V>::FromText(Text, Value, Type);
                                    Setter(Object, std::move(Value));
                                  }});
    return *this;
  }

  std::vector<TIniMember> FMembers;
};

class TIniPersist {
 public:
  // C::IniMembers() gives the table of C's marked members. FileName is a
  // host string; a missing file reads as empty.
  template <class C>
  static void Load(const String& FileName, C& Obj) {
    LoadMembers(FileName, &Obj, C::IniMembers().Members());
  }
  template <class C>
  static void Save(const String& FileName, const C& Obj) {
    SaveMembers(FileName, &Obj, C::IniMembers().Members());
  }

 private:
  static void LoadMembers(const String& FileName, void* Obj, const std::vector<TIniMember>& Members);
  static void SaveMembers(const String& FileName, const void* Obj, const std::vector<TIniMember>& Members);
};

}  // namespace vdb::app
