// The form storage without a window system: stored properties of every
// type and named values round-trip, the entries that cannot be resolved
// are shown once each and skipped, and a string list missing an item ends
// the restore.
#include "app/qwnkit/qwn_form_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/convert_error.h"
#include "platform/ini_file.h"
#include "platform/ui/ui_fakes.h"
#include "support/file_contents.h"
#include "support/qwn_fake_site.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app::qwnkit;
using vdb::platform::HostToUtf8;
using vdb::platform::PathToHost;
using vdb::platform::TVariant;
using vdb::platform::host::TStringList;
using vdb::platform::ui::TFakeUIServices;
using vdbtest::FakeForm;
using vdbtest::FakeObject;
using vdbtest::FakeProperty;
using vdbtest::FakeSite;

void SetEntries(TqwnFormStorage& Storage, std::initializer_list<const char16_t*> Lines) {
  TStringList List;
  for (const char16_t* Line : Lines) List.Add(Line);
  Storage.SetStoredProperties(List);
}

// A form "fmMain" with a panel, a frame holding a panel, and a storage
// owned by the form. Its file is in a fresh folder.
struct StoredForm {
  StoredForm() {
    Site.Name = u"FormStorage";
    FakeObject& LeftPanel = Form.Objects().Add(u"LeftPanel");
    Width = &LeftPanel.Property(u"Width", TqwnPropertyType::ptInteger, TVariant(185));
    Lines = &LeftPanel.Property(u"Lines", TqwnPropertyType::ptStringList);
    Lines->Lines = {u"one", u"two = 2", u"three"};
    Align = &LeftPanel.Property(u"Align", TqwnPropertyType::ptEnumeration, TVariant(u"alLeft"));
    Align->TypeName = u"TAlign";
    Align->Names = {u"alNone", u"alLeft", u"alClient"};
    Anchors = &LeftPanel.Property(u"Anchors", TqwnPropertyType::ptSet, TVariant(u"akLeft,akTop"));
    Anchors->TypeName = u"TAnchorKind";
    Anchors->Names = {u"akLeft", u"akTop", u"akRight", u"akBottom"};
    Ratio = &LeftPanel.Property(u"Ratio", TqwnPropertyType::ptFloat, TVariant(0.25));
    Caption = &LeftPanel.Property(u"Caption", TqwnPropertyType::ptString, TVariant(u"Jobs; all"));
    LeftPanel.Property(u"Font", TqwnPropertyType::ptOther);
    Deep = &Form.Objects().Add(u"Frame1").Add(u"Panel1").Property(u"Height", TqwnPropertyType::ptInteger,
                                                                  TVariant(7));
    Storage.SetFileName(PathToHost(IniPath()));
    Storage.SetSaveFormState(false);
  }
  std::string IniPath() const { return Dir / "storage.ini"; }
  vdb::platform::TMemIniFile Ini() const { return vdb::platform::TMemIniFile(IniPath()); }

  vdbtest::TempDir Dir;
  TFakeUIServices UI;
  FakeForm Form{u"fmMain"};
  FakeSite Site{Form};
  FakeProperty* Width;
  FakeProperty* Lines;
  FakeProperty* Align;
  FakeProperty* Anchors;
  FakeProperty* Ratio;
  FakeProperty* Caption;
  FakeProperty* Deep;
  TqwnFormStorage Storage{Site};
};

const auto AllEntries = {u"LeftPanel.Width",     u"LeftPanel.Lines", u"LeftPanel.Align",
                         u"LeftPanel.Anchors",   u"LeftPanel.Ratio", u"LeftPanel.Caption",
                         u"Frame1.Panel1.Height"};

TEST(QwnFormStorageTest, PropertiesAndValuesRoundTrip) {
  StoredForm F;
  F.Storage.Loaded();
  TStringList List;
  for (const char16_t* E : AllEntries) List.Add(E);
  F.Storage.SetStoredProperties(List);
  F.Storage.SetValue(u"LastJob", TVariant(u"J-17"));
  F.Storage.SetValue(u"Count", TVariant(3));
  F.Storage.SavePlacement();

  struct Key {
    const char16_t* Section;
    const char16_t* Name;
    const char* Text;
  } Keys[] = {
      {u"fmMain", u"LeftPanel.Width", "185"},
      {u"fmMain", u"LeftPanel.Align", "alLeft"},
      {u"fmMain", u"LeftPanel.Anchors", "akLeft,akTop"},
      {u"fmMain", u"LeftPanel.Ratio", "0.25"},
      {u"fmMain", u"LeftPanel.Caption", "Jobs; all"},
      {u"fmMain", u"Frame1.Panel1.Height", "7"},
      {u"fmMain", u"LastJob", "J-17"},
      {u"fmMain", u"Count", "3"},
      {u"fmMain.LeftPanel.Lines", u"Count", "3"},
      {u"fmMain.LeftPanel.Lines", u"Item_0", "one"},
      {u"fmMain.LeftPanel.Lines", u"Item_1", "two = 2"},
      {u"fmMain.LeftPanel.Lines", u"Item_2", "three"},
  };
  const vdb::platform::TMemIniFile Saved = F.Ini();
  for (const Key& K : Keys)
    EXPECT_EQ(HostToUtf8(Saved.ReadString(K.Section, K.Name, u"(none)")), K.Text) << HostToUtf8(K.Name);
  EXPECT_FALSE(Saved.ValueExists(u"fmMain", u"ShowCmd")) << "the form's state is not to be saved";

  // Everything changed, then restored.
  F.Width->Value = TVariant(1);
  F.Lines->Lines = {u"x"};
  F.Align->Value = TVariant(u"alNone");
  F.Anchors->Value = TVariant(u"");
  F.Ratio->Value = TVariant(9.0);
  F.Caption->Value = TVariant(u"");
  F.Deep->Value = TVariant(0);
  F.Storage.SetValue(u"lastjob", TVariant(u"other"));
  F.Storage.RestorePlacement();
  EXPECT_EQ(F.Width->Value.AsInteger(), 185);
  EXPECT_EQ(F.Lines->Lines, (std::vector<String>{u"one", u"two = 2", u"three"}));
  EXPECT_EQ(F.Align->Value.AsString(), u"alLeft");
  EXPECT_EQ(F.Anchors->Value.AsString(), u"akLeft,akTop");
  EXPECT_EQ(F.Ratio->Value.AsDouble(), 0.25);
  EXPECT_EQ(F.Caption->Value.AsString(), u"Jobs; all");
  EXPECT_EQ(F.Deep->Value.AsInteger(), 7);
  EXPECT_EQ(F.Storage.GetValue(u"LASTJOB").AsString(), u"J-17");

  // An emptied list is stored as empty and restores as empty.
  F.Lines->Lines.clear();
  F.Storage.SavePlacement();
  EXPECT_EQ(F.Ini().ReadString(u"fmMain.LeftPanel.Lines", u"Count", u""), u"0");
  EXPECT_FALSE(F.Ini().ValueExists(u"fmMain.LeftPanel.Lines", u"Item_0"));
  F.Lines->Lines = {u"stale"};
  F.Storage.RestorePlacement();
  EXPECT_TRUE(F.Lines->Lines.empty());
  EXPECT_TRUE(F.UI.Messages.Calls.empty());
}

TEST(QwnFormStorageTest, EntriesThatCannotBeResolvedAreShownOnceAndSkipped) {
  StoredForm F;
  SetEntries(F.Storage,
             {u"NoDot", u";LeftPanel.Align", u"", u"LeftPanel.Width", u"Missing.Width",
              u"Frame1.Nobody.Height", u"LeftPanel.Nope", u"LeftPanel.Font", u"Frame1.Panel1.Height"});
  EXPECT_TRUE(F.UI.Messages.Calls.empty()) << "nothing is resolved before the component is loaded";
  F.Storage.Loaded();
  std::vector<std::string> Shown;
  for (const auto& Call : F.UI.Messages.Calls) Shown.push_back(HostToUtf8(Call.Text));
  EXPECT_EQ(Shown, (std::vector<std::string>{"No dot in <NoDot>", "No such component <Missing.Width>",
                                             "No such component <Frame1.Nobody.Height>",
                                             "No such property <LeftPanel.Nope>",
                                             "Invalid property type <LeftPanel.Font>"}));
  for (const auto& Call : F.UI.Messages.Calls) EXPECT_EQ(Call.Name, u"Error");  // an error box, OK only

  F.Storage.SavePlacement();
  const vdb::platform::TMemIniFile Saved = F.Ini();
  EXPECT_TRUE(Saved.ValueExists(u"fmMain", u"LeftPanel.Width"));
  EXPECT_TRUE(Saved.ValueExists(u"fmMain", u"Frame1.Panel1.Height"));
  for (const char16_t* Skipped : {u"NoDot", u";LeftPanel.Align", u"LeftPanel.Align", u"Missing.Width",
                                  u"LeftPanel.Nope", u"LeftPanel.Font"})
    EXPECT_FALSE(Saved.ValueExists(u"fmMain", Skipped)) << HostToUtf8(Skipped);
  // Saving and restoring show nothing more.
  F.Storage.RestorePlacement();
  EXPECT_EQ(F.UI.Messages.Calls.size(), 5u);
}

TEST(QwnFormStorageTest, ExtraStoredPropsAreResolvedEachTime) {
  StoredForm F;
  int Calls = 0;
  F.Storage.OnGetExtraStoredProps = [&](vdb::platform::TObject* Sender, TStringList& Props) {
    EXPECT_EQ(Sender, &F.Storage);
    ++Calls;
    Props.Add(u"LeftPanel.Caption");
  };
  SetEntries(F.Storage, {u"LeftPanel.Width"});
  F.Storage.Loaded();
  SetEntries(F.Storage, {u"LeftPanel.Width", u"LeftPanel.Align"});
  EXPECT_EQ(Calls, 2);
  // The assigned list stays as assigned; the extra entry is stored once.
  EXPECT_EQ(F.Storage.StoredProperties().Count(), 2);
  F.Storage.SavePlacement();
  const std::string Text = vdbtest::ReadWholeFile(F.IniPath());
  EXPECT_NE(Text.find("LeftPanel.Caption=Jobs; all"), std::string::npos);
  EXPECT_EQ(Text.find("LeftPanel.Caption"), Text.rfind("LeftPanel.Caption"));
  EXPECT_NE(Text.find("LeftPanel.Align=alLeft"), std::string::npos);
}

TEST(QwnFormStorageTest, NamedValues) {
  StoredForm F;
  try {
    (void)F.Storage.GetValue(u"Never");
    ADD_FAILURE() << "no error";
  } catch (const EqwnPropertyError& E) {
    EXPECT_EQ(E.Message(), u"No such Value <Never>");
  }
  for (const char16_t* Bad : {u"1x", u"", u"a b", u"a.b"}) {
    try {
      F.Storage.SetValue(Bad, TVariant(1));
      ADD_FAILURE() << HostToUtf8(Bad) << ": no error";
    } catch (const EqwnPropertyError& E) {
      EXPECT_EQ(E.Message(), String(u"Invalid Value name <") + Bad + u">");
    }
  }
  F.Storage.SetValue(u"_Zoom2", TVariant(150));
  F.Storage.SetValue(u"_ZOOM2", TVariant(175));
  EXPECT_EQ(F.Storage.GetValue(u"_zoom2").AsInteger(), 175);
  // A value with no key in the file keeps what it has; one with a key gets
  // the stored text.
  vdbtest::WriteFileText(F.IniPath(), "[fmMain]\nOther=1\n");
  F.Storage.RestorePlacement();
  EXPECT_EQ(F.Storage.GetValue(u"_Zoom2").AsInteger(), 175);
  vdbtest::WriteFileText(F.IniPath(), "[fmMain]\n_zoom2=80\n");
  F.Storage.RestorePlacement();
  EXPECT_EQ(F.Storage.GetValue(u"_Zoom2"), TVariant(u"80"));
}

TEST(QwnFormStorageTest, RestoresThatEndEarly) {
  // Entries restore in order Width, Lines, Align; then the named value.
  struct Case {
    const char* Name;
    const char* File;
    bool Throws;
    int WidthAfter;
    std::vector<String> LinesAfter;
    const char16_t* AlignAfter;
    const char16_t* ValueAfter;
  } Cases[] = {
      {"a list missing an item ends it all, silently",
       "[fmMain]\nLeftPanel.Width=9\nLeftPanel.Align=alClient\nV=new\n[fmMain.LeftPanel.Lines]\nCount="
       "3\nItem_0=a\nItem_2=c\n",
       false,
       9,
       {u"one", u"two = 2", u"three"},
       u"alLeft",
       u"old"},
      {"a list without Count is left alone",
       "[fmMain]\nLeftPanel.Align=alClient\nV=new\n[fmMain.LeftPanel.Lines]\nItem_0=a\n",
       false,
       185,
       {u"one", u"two = 2", u"three"},
       u"alClient",
       u"new"},
      {"a negative count empties the list",
       "[fmMain.LeftPanel.Lines]\nCount=-4\n",
       false,
       185,
       {},
       u"alLeft",
       u"old"},
      {"a huge count with few items ends it",
       "[fmMain]\nV=new\n[fmMain.LeftPanel.Lines]\nCount=2147483647\nItem_0=a\n",
       false,
       185,
       {u"one", u"two = 2", u"three"},
       u"alLeft",
       u"old"},
      {"an enumeration name that is none ends it with the error",
       "[fmMain]\nLeftPanel.Width=9\nLeftPanel.Align=alRight\nV=new\n",
       true,
       9,
       {u"one", u"two = 2", u"three"},
       u"alLeft",
       u"old"},
      {"a bad number keeps the current value",
       "[fmMain]\nLeftPanel.Width=wide\nV=new\n",
       false,
       185,
       {u"one", u"two = 2", u"three"},
       u"alLeft",
       u"new"},
  };
  for (const Case& C : Cases) {
    StoredForm F;
    F.Storage.Loaded();
    SetEntries(F.Storage, {u"LeftPanel.Width", u"LeftPanel.Lines", u"LeftPanel.Align"});
    F.Storage.SetValue(u"V", TVariant(u"old"));
    vdbtest::WriteFileText(F.IniPath(), C.File);
    if (C.Throws)
      EXPECT_THROW(F.Storage.RestorePlacement(), vdb::platform::EConvertError) << C.Name;
    else
      EXPECT_NO_THROW(F.Storage.RestorePlacement()) << C.Name;
    EXPECT_EQ(F.Width->Value.AsInteger(), C.WidthAfter) << C.Name;
    EXPECT_EQ(F.Lines->Lines, C.LinesAfter) << C.Name;
    EXPECT_EQ(F.Align->Value.AsString(), C.AlignAfter) << C.Name;
    EXPECT_EQ(F.Storage.GetValue(u"V").AsString(), C.ValueAfter) << C.Name;
  }
}

TEST(QwnFormStorageTest, FormStateWithTheProperties) {
  StoredForm F;
  F.UI.Screens.MonitorList = {vdb::platform::ui::TMonitor{{0, 0, 1920, 1080}, 96, true}};
  F.Storage.SetSaveFormState(true);
  F.Storage.Loaded();
  SetEntries(F.Storage, {u"LeftPanel.Width"});
  F.Form.FakeWindow.Normal = {100, 120, 640, 480};
  F.Storage.SavePlacement();
  EXPECT_EQ(F.Ini().ReadString(u"fmMain", u"NormalRect(1920x1080)", u""), u"100,120,740,600");
  EXPECT_EQ(F.Ini().ReadString(u"fmMain", u"LeftPanel.Width", u""), u"185");
  F.Form.FakeWindow.Normal = {0, 0, 10, 10};
  F.Storage.RestorePlacement();
  EXPECT_EQ(F.Form.FakeWindow.Normal, (vdb::platform::ui::TRect{100, 120, 640, 480}));
}

}  // namespace
