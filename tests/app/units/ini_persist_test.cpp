// Marked members kept in an INI file: every supported type both ways, the
// defaults of missing keys, the unsupported type, the members left out,
// and what a failure half-way leaves behind.
#include "app/units/ini_persist.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "platform/convert_error.h"
#include "platform/ini_file.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app;
using vdb::platform::EConvertError;
using vdb::platform::TMemIniFile;
using vdb::platform::TSet;

enum class TZoom { zsWholePage, zsPageWidth, zs100Percent, zsPercentage };
const TIniEnumType ZoomType{u"TZoom", {u"zsWholePage", u"zsPageWidth", u"zs100Percent", u"zsPercentage"}};
enum class TPart { paHeader, paBody, paFooter };
const TIniEnumType PartType{u"TPart", {u"paHeader", u"paBody", u"paFooter"}};

// Some members are properties, some fields; the table lists two fields
// ahead of the properties to show that properties still come first.
class TSample {
 public:
  Integer Count() const { return FCount; }
  void SetCount(Integer Value) { FCount = Value; }
  TZoom Zoom() const { return FZoom; }
  void SetZoom(TZoom Value) { FZoom = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }

  Int64 FTotal = 0;
  String FTitle;
  AnsiString FCode;
  char16_t FMark = u'\0';
  char FLetter = '\0';
  double FScale = 0;
  TSet<TPart> FParts;
  Integer FUnmarked = 7;

  static const TIniMembers<TSample>& IniMembers() {
    static const TIniMembers<TSample> Members = [] {
      TIniMembers<TSample> M;
      M.Field({u"Fields", u"Total", u"0"}, &TSample::FTotal)
          .Field({u"Fields", u"Title", u""}, &TSample::FTitle)
          .Property<Integer>({u"Props", u"Count", u"100"}, &TSample::Count, &TSample::SetCount)
          .Property<TZoom>({u"Props", u"Zoom", u"zsWholePage"}, &TSample::Zoom, &TSample::SetZoom, ZoomType)
          .Property<bool>({u"Props", u"Visible", u"False"}, &TSample::Visible, &TSample::SetVisible)
          .Field({u"Fields", u"Code", u""}, &TSample::FCode)
          .Field({u"Fields", u"Mark", u""}, &TSample::FMark)
          .Field({u"Fields", u"Letter", u""}, &TSample::FLetter)
          .Field({u"Fields", u"Scale", u"0"}, &TSample::FScale)
          .Field({u"Fields", u"Parts", u"[]"}, &TSample::FParts, PartType);
      return M;
    }();
    return Members;
  }

 private:
  Integer FCount = 0;
  TZoom FZoom = TZoom::zsWholePage;
  bool FVisible = false;
};

struct TPoint2 {
  int X = 0, Y = 0;
};

// A record-typed member between two integers.
struct TWithRecord {
  Integer FBefore = 0;
  TPoint2 FPoint;
  Integer FAfter = 0;

  static const TIniMembers<TWithRecord>& IniMembers() {
    static const TIniMembers<TWithRecord> Members = [] {
      TIniMembers<TWithRecord> M;
      M.Field({u"R", u"Before", u"1"}, &TWithRecord::FBefore)
          .Field({u"R", u"Point", u""}, &TWithRecord::FPoint)
          .Field({u"R", u"After", u"2"}, &TWithRecord::FAfter);
      return M;
    }();
    return Members;
  }
};

String Path(const vdbtest::TempDir& Dir) {
  return vdb::platform::PathToHost(Dir / "SettingsStore.ini");
}

TEST(IniPersistTest, EveryTypeRoundTripsInItsTextForm) {
  vdbtest::TempDir Dir;
  TSample Saved;
  Saved.SetCount(-42);
  Saved.SetZoom(TZoom::zsPercentage);
  Saved.SetVisible(true);
  Saved.FTotal = 9007199254740993;  // beyond a double's exact integers
  Saved.FTitle = u"\u0141\u00F3d\u017A = 1; x";
  Saved.FCode = "Caf\xE9";
  Saved.FMark = u'\u00E9';
  Saved.FLetter = 'Q';
  Saved.FScale = 1.5;
  Saved.FParts = {TPart::paHeader, TPart::paFooter};
  Saved.FUnmarked = 31337;
  TIniPersist::Save(Path(Dir), Saved);

  const TMemIniFile Ini(Dir / "SettingsStore.ini");
  struct Case {
    const char16_t* Section;
    const char16_t* Key;
    const char16_t* Text;
  } Cases[] = {
      {u"Props", u"Count", u"-42"},
      {u"Props", u"Zoom", u"zsPercentage"},
      {u"Props", u"Visible", u"True"},
      {u"Fields", u"Total", u"9007199254740993"},
      {u"Fields", u"Title", u"\u0141\u00F3d\u017A = 1; x"},
      {u"Fields", u"Code", u"Caf\u00E9"},
      {u"Fields", u"Mark", u"\u00E9"},
      {u"Fields", u"Letter", u"Q"},
      {u"Fields", u"Scale", u"1.5"},
      {u"Fields", u"Parts", u"[paHeader,paFooter]"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Ini.ReadString(C.Section, C.Key, u"(missing)"), C.Text) << vdb::platform::HostToUtf8(C.Key);
  // Properties are written first; the unmarked member nowhere.
  const std::string Text = vdbtest::ReadWholeFile(Dir / "SettingsStore.ini");
  EXPECT_LT(Text.find("[Props]"), Text.find("[Fields]"));
  EXPECT_EQ(Text.find("31337"), std::string::npos);

  TSample Loaded;
  TIniPersist::Load(Path(Dir), Loaded);
  EXPECT_EQ(Loaded.Count(), -42);
  EXPECT_EQ(Loaded.Zoom(), TZoom::zsPercentage);
  EXPECT_TRUE(Loaded.Visible());
  EXPECT_EQ(Loaded.FTotal, 9007199254740993);
  EXPECT_EQ(Loaded.FTitle, Saved.FTitle);
  EXPECT_EQ(Loaded.FCode, "Caf\xE9");
  EXPECT_EQ(Loaded.FMark, u'\u00E9');
  EXPECT_EQ(Loaded.FLetter, 'Q');
  EXPECT_EQ(Loaded.FScale, 1.5);
  EXPECT_EQ(Loaded.FParts, (TSet<TPart>{TPart::paHeader, TPart::paFooter}));
  EXPECT_EQ(Loaded.FUnmarked, 7);
}

TEST(IniPersistTest, TextsAFileMayHold) {
  // Each file sets one member; the others come from their defaults.
  struct Case {
    const char* Name;
    const char* File;
    std::function<bool(const TSample&)> Holds;
  } Cases[] = {
      {"no file: the defaults", nullptr,
       [](const TSample& S) {
         return S.Count() == 100 && S.Zoom() == TZoom::zsWholePage && !S.Visible() && S.FParts.Empty() &&
                S.FTitle.empty() && S.FMark == u'\0';
       }},
      {"names without regard to case", "[Props]\nZoom=ZSPAGEWIDTH\nVisible=true\n",
       [](const TSample& S) { return S.Zoom() == TZoom::zsPageWidth && S.Visible(); }},
      {"False loads false", "[Props]\nVisible=False\n", [](const TSample& S) { return !S.Visible(); }},
      {"a set without brackets, blanks around names", "[Fields]\nParts= paBody , paFooter\n",
       [](const TSample& S) {
         return S.FParts == TSet<TPart>{TPart::paBody, TPart::paFooter};
       }},
      {"an empty set", "[Fields]\nParts=[]\n", [](const TSample& S) { return S.FParts.Empty(); }},
      {"an empty key is no missing key", "[Props]\nCount=7\n[Fields]\nTitle=\n",
       [](const TSample& S) { return S.Count() == 7 && S.FTitle.empty(); }},
      {"a sign and an exponent", "[Fields]\nTotal=-9223372036854775808\nScale=-2.5e-3\n",
       [](const TSample& S) { return S.FTotal == INT64_MIN && S.FScale == -0.0025; }},
  };
  for (const Case& C : Cases) {
    vdbtest::TempDir Dir;
    if (C.File) vdbtest::WriteFileText(Dir / "SettingsStore.ini", C.File);
    TSample Loaded;
    Loaded.SetVisible(!C.File);  // the default text must win over the current value
    TIniPersist::Load(Path(Dir), Loaded);
    EXPECT_TRUE(C.Holds(Loaded)) << C.Name;
  }
}

TEST(IniPersistTest, BadTextEndsTheLoadAndKeepsWhatWasLoaded) {
  // Members load in the order Count, Zoom, Visible (properties), then
  // Total, Title, Code, Mark, Letter, Scale, Parts: the members before the
  // bad one have their new values, Parts (the last) never does.
  struct Case {
    const char* Name;
    const char* File;
    const char16_t* Message;
    Integer CountAfter;
    TZoom ZoomAfter;
  } Cases[] = {
      {"an integer that is not one",
       "[Props]\nCount=5\nZoom=zsPageWidth\n[Fields]\nTotal=abc\nParts=[paBody]\n",
       u"'abc' is not a valid integer value", 5, TZoom::zsPageWidth},
      {"a 32-bit integer out of range", "[Props]\nCount=2147483648\n[Fields]\nParts=[paBody]\n",
       u"'2147483648' is not a valid integer value", 0, TZoom::zsWholePage},
      {"an unknown enumeration name", "[Props]\nCount=5\nZoom=zsHalfPage\n[Fields]\nParts=[paBody]\n",
       u"'zsHalfPage' is not a valid TZoom value", 5, TZoom::zsWholePage},
      {"a boolean that is no name", "[Props]\nCount=5\nVisible=1\n[Fields]\nParts=[paBody]\n",
       u"'1' is not a valid Boolean value", 5, TZoom::zsWholePage},
      {"an unknown set member", "[Props]\nCount=5\n[Fields]\nParts=[paBody,paSide]\n",
       u"'paSide' is not a valid TPart value", 5, TZoom::zsWholePage},
      {"a float in another locale's form", "[Props]\nCount=5\n[Fields]\nScale=1,5\nParts=[paBody]\n",
       u"'1,5' is not a valid floating point value", 5, TZoom::zsWholePage},
  };
  for (const Case& C : Cases) {
    vdbtest::TempDir Dir;
    vdbtest::WriteFileText(Dir / "SettingsStore.ini", C.File);
    TSample Loaded;
    try {
      TIniPersist::Load(Path(Dir), Loaded);
      ADD_FAILURE() << C.Name << ": no error";
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.Message(), C.Message) << C.Name;
    }
    EXPECT_EQ(Loaded.Count(), C.CountAfter) << C.Name;
    EXPECT_EQ(Loaded.Zoom(), C.ZoomAfter) << C.Name;
    EXPECT_TRUE(Loaded.FParts.Empty()) << C.Name << ": a member after the failure was loaded";
  }
}

TEST(IniPersistTest, UnsupportedTypeFailsBothWaysAfterTheMembersBeforeIt) {
  vdbtest::TempDir Dir;
  vdbtest::WriteFileText(Dir / "SettingsStore.ini", "; kept\n[R]\nBefore=10\nAfter=20\n");
  TWithRecord Loaded;
  try {
    TIniPersist::Load(Path(Dir), Loaded);
    ADD_FAILURE() << "no error";
  } catch (const EIniPersist& E) {
    EXPECT_EQ(E.Message(), u"Type not Supported");
  }
  EXPECT_EQ(Loaded.FBefore, 10);
  EXPECT_EQ(Loaded.FAfter, 0);

  TWithRecord Saved;
  Saved.FBefore = 11;
  Saved.FAfter = 21;
  EXPECT_THROW(TIniPersist::Save(Path(Dir), Saved), EIniPersist);
  // The member handled before the failure is in the file; the one after it
  // is not, and the rest of the file is as it was.
  const TMemIniFile Ini(Dir / "SettingsStore.ini");
  EXPECT_EQ(Ini.ReadString(u"R", u"Before", u""), u"11");
  EXPECT_EQ(Ini.ReadString(u"R", u"After", u""), u"20");
  EXPECT_FALSE(Ini.ValueExists(u"R", u"Point"));
  EXPECT_NE(vdbtest::ReadWholeFile(Dir / "SettingsStore.ini").find("; kept"), std::string::npos);
  EXPECT_EQ(vdbtest::FolderNames(Dir.Path()), (std::set<std::string>{"SettingsStore.ini"}));
}

TEST(IniPersistTest, SaveKeepsOtherKeysAndFailsCleanlyOnAnUnwritableFolder) {
  vdbtest::TempDir Dir;
  vdbtest::WriteFileText(Dir / "SettingsStore.ini", "[Props]\nCount=1\nOther=x\n[Mine]\nA=1\n");
  TSample Saved;
  Saved.SetCount(3);
  TIniPersist::Save(Path(Dir), Saved);
  const TMemIniFile Ini(Dir / "SettingsStore.ini");
  EXPECT_EQ(Ini.ReadString(u"Props", u"Count", u""), u"3");
  EXPECT_EQ(Ini.ReadString(u"Props", u"Other", u""), u"x");
  EXPECT_EQ(Ini.ReadString(u"Mine", u"A", u""), u"1");

  // A file in a folder that does not exist cannot be written: the INI
  // class's error, nothing created.
  const String Missing = vdb::platform::PathToHost(Dir / "none/SettingsStore.ini");
  EXPECT_THROW(TIniPersist::Save(Missing, Saved), vdb::platform::EIniFileException);
  EXPECT_EQ(vdbtest::FolderNames(Dir.Path()), (std::set<std::string>{"SettingsStore.ini"}));
}

}  // namespace
