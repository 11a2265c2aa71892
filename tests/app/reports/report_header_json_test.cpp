// The report header file: a round trip of every member, the other reports'
// headers kept as they were, the escapes of a file that is plain ASCII,
// defaults, the image warning, the byte-order marks; a damaged, foreign or
// oversized file that is never overwritten; members of the wrong type;
// the group and mode of a replaced file; and a reader beside a writer
// that is killed.
#include "app/reports/report_header_json.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/reports/report_errors.h"
#include "platform/ui/ui_fakes.h"
#include "support/child_process.h"
#include "support/desktop_folders.h"
#include "support/file_contents.h"

namespace {

using namespace vdb::app::reports;
using nlohmann::json;
using vdb::platform::PathToHost;
using vdb::platform::String;

// A header with no member at its default.
TBoQReportHeader Designed(const String& ImageFilename) {
  TBoQReportHeader H;
  H.ImageFilename = ImageFilename;
  H.ImageVisible = true;
  H.ImageIndent = 12;
  H.ImagePosition = TImagePosition::ipCentre;
  H.HeaderText = u"Bayside Estimating\nHarbour Road 14";
  H.HeaderTextVisible = false;
  H.HeaderTextAlign = THeaderTextAlign::htaRight;
  H.HeaderTextBelowImage = false;
  H.HeaderTextLeftIndent = 4;
  H.HeaderTextRightIndent = 6;
  H.HeaderFontName = u"DejaVu Serif";
  H.HeaderFontSize = 14;
  H.HeaderFontBold = true;
  H.HeaderFontItalic = true;
  H.ShowOnFirstPageOnly = false;
  return H;
}

// Every member away from its default, for a record the load must reset.
TBoQReportHeader Scribbled() {
  TBoQReportHeader H = Designed(u"/nowhere/logo.png");
  H.ImageVisible = false;
  return H;
}

class ReportHeaderFileTest : public ::testing::Test {
 protected:
  ReportHeaderFileTest() {
    std::filesystem::create_directories(Desktop.Settings());
    vdbtest::WriteTextFile(Logo(), "not needed as a picture here");
  }
  std::string HeaderFile() const { return Desktop.Settings() + "report-header.json"; }
  std::string Logo() const { return Desktop.Root() + "/logo.png"; }
  std::vector<vdb::platform::ui::TFakeCall> Warnings() const { return Fakes.Messages.Calls; }

  vdbtest::DesktopFolders Desktop;
  vdb::platform::ui::TFakeUIServices Fakes;
};

TEST_F(ReportHeaderFileTest, AHeaderSavedLoadsBackAndTheOtherReportsStayAsTheyWere) {
  EXPECT_EQ(TBoQJSONPersist::FileName(), PathToHost(HeaderFile()));
  // The other report's header as another program might have written it:
  // its own member order, spaces, and a member this program does not know.
  const std::string Other =
      R"({ "rtMJBillOfQuantities" : { "HeaderText": "Master", "ImagePosition": 0, "Unknown": [1, {"a": null}],
           "ImageFilename": "", "HeaderFontSize": 11 } })";
  vdbtest::WriteTextFile(HeaderFile(), Other);
  const TBoQReportHeader Saved = Designed(PathToHost(Logo()));
  TBoQJSONPersist::SaveBoQReportHeader(u"rtBillOfQuantities", Saved);

  const json File = json::parse(vdbtest::ReadWholeFile(HeaderFile()));
  EXPECT_EQ(File.at("rtMJBillOfQuantities").dump(), json::parse(Other).at("rtMJBillOfQuantities").dump());
  EXPECT_EQ(File.at("rtBillOfQuantities").size(), 15u);
  EXPECT_TRUE(File.at("rtBillOfQuantities").contains("TextBelowImage"));
  TBoQReportHeader Loaded = Scribbled();
  EXPECT_TRUE(TBoQJSONPersist::LoadBoQReportHeader(u"rtBillOfQuantities", Loaded));
  EXPECT_EQ(Loaded, Saved);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ReportHeaderFileTest, TheFileIsPlainAsciiWithLowerCaseEscapes) {
  TBoQReportHeader Saved;
  Saved.HeaderText = u"Caf\u00e9 \U0001F600 \u20ac";
  Saved.HeaderFontName = u"Liberation Mono";
  TBoQJSONPersist::SaveBoQReportHeader(u"rtBillOfQuantities", Saved);
  const std::string Text = vdbtest::ReadWholeFile(HeaderFile());
  EXPECT_NE(Text.find(R"("HeaderText":"Caf\u00e9 \ud83d\ude00 \u20ac")"), std::string::npos) << Text;
  for (char C : Text) EXPECT_TRUE(C >= 0x20 && C < 0x7F) << Text;
  // Compact: no line breaks, no blanks between members.
  EXPECT_EQ(Text.find('\n'), std::string::npos);
  EXPECT_EQ(Text.find("\": "), std::string::npos);
  EXPECT_EQ(Text.find(", \""), std::string::npos);
  EXPECT_EQ(Text.front(), '{');
  TBoQReportHeader Loaded;
  TBoQJSONPersist::LoadBoQReportHeader(u"rtBillOfQuantities", Loaded);
  EXPECT_EQ(Loaded.HeaderText, Saved.HeaderText);
  EXPECT_EQ(Loaded, Saved);
}

TEST_F(ReportHeaderFileTest, AMissingFileOrReportGivesTheDefaults) {
  TBoQReportHeader H = Scribbled();
  EXPECT_FALSE(TBoQJSONPersist::LoadBoQReportHeader(u"rtBillOfQuantities", H));
  EXPECT_EQ(H, TBoQReportHeader());
  TBoQJSONPersist::SaveBoQReportHeader(u"rtMJBillOfQuantities", Designed(u""));
  H = Scribbled();
  EXPECT_TRUE(TBoQJSONPersist::LoadBoQReportHeader(u"rtBillOfQuantities", H));
  EXPECT_EQ(H, TBoQReportHeader());
  EXPECT_EQ(H.HeaderFontName, u"Courier New");
  EXPECT_EQ(H.HeaderFontSize, 9);
  EXPECT_EQ(H.ImagePosition, TImagePosition::ipRight);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ReportHeaderFileTest, AnImageThatIsGoneWarnsAtEachLoadAndIsHidden) {
  TBoQJSONPersist::SaveBoQReportHeader(u"rtBillOfQuantities", Designed(PathToHost(Logo())));
  TBoQReportHeader H;
  H.ImageVisible = false;
  TBoQJSONPersist::LoadBoQReportHeader(u"rtBillOfQuantities", H);
  EXPECT_TRUE(H.ImageVisible);
  std::filesystem::remove(Logo());
  const String Expected = u"The image file '" + PathToHost(Logo()) + u"' used in the report does not exist.";
  for (int Load = 1; Load <= 2; ++Load) {
    H.ImageVisible = true;
    EXPECT_TRUE(TBoQJSONPersist::LoadBoQReportHeader(u"rtBillOfQuantities", H));
    EXPECT_FALSE(H.ImageVisible);
    ASSERT_EQ(Warnings().size(), static_cast<std::size_t>(Load));
    EXPECT_EQ(Warnings().back().Name, u"Warning");
    EXPECT_EQ(Warnings().back().Text, Expected);
  }
  // Without a file name the caller's choice stands, whatever the file says.
  for (bool Caller : {false, true}) {
    TBoQReportHeader Blank = Designed(u"  ");
    Blank.ImageVisible = !Caller;
    TBoQJSONPersist::SaveBoQReportHeader(u"rtBillOfQuantities", Blank);
    H.ImageVisible = Caller;
    TBoQJSONPersist::LoadBoQReportHeader(u"rtBillOfQuantities", H);
    EXPECT_EQ(H.ImageVisible, Caller);
  }
  EXPECT_EQ(Warnings().size(), 2u);
}

TEST_F(ReportHeaderFileTest, TheByteOrderMarkChoosesTheEncoding) {
  const std::u16string Text = uR"({"rtJobList":{"HeaderText":"Caf\u00e9 ✓","HeaderFontSize":10}})";
  const auto Utf16 = [&](bool Little) {
    std::string Bytes = Little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t C : Text) {
      const char Low = static_cast<char>(C & 0xFF), High = static_cast<char>(C >> 8);
      Bytes += Little ? std::string{Low, High} : std::string{High, Low};
    }
    return Bytes;
  };
  const std::string Utf8 = vdb::platform::HostToUtf8(Text);
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  for (const Case& C : {Case{"UTF-16 LE", Utf16(true)}, Case{"UTF-16 BE", Utf16(false)},
                        Case{"UTF-8 with a mark", "\xEF\xBB\xBF" + Utf8}, Case{"UTF-8", Utf8}}) {
    vdbtest::WriteTextFile(HeaderFile(), C.Bytes);
    TBoQReportHeader H;
    EXPECT_TRUE(TBoQJSONPersist::LoadBoQReportHeader(u"rtJobList", H)) << C.Name;
    EXPECT_EQ(H.HeaderText, u"Caf\u00e9 \u2713") << C.Name;
    EXPECT_EQ(H.HeaderFontSize, 10) << C.Name;
  }
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ReportHeaderFileTest, AFileThatCannotBeReadIsNeverOverwritten) {
  // A header file cut short where a byte was lost, as a crash of a writer
  // that wrote in place would leave it.
  TBoQJSONPersist::SaveBoQReportHeader(u"rtBillOfQuantities", Designed(u""));
  const std::string Whole = vdbtest::ReadWholeFile(HeaderFile());
  struct Case {
    const char* Name;
    std::string Bytes;
    const char16_t* Reason;
  };
  const Case Cases[] = {
      {"cut short", Whole.substr(0, Whole.size() / 2), u"the file is not valid JSON: "},
      {"a damaged byte", std::string(Whole).replace(Whole.find(':'), 1, ";"),
       u"the file is not valid JSON: "},
      {"not UTF-8", "{\"rtJobList\":{\"HeaderText\":\"Caf\xE9\"}}", u"the file is not valid JSON: "},
      {"an odd number of UTF-16 bytes", std::string("\xFF\xFE{\0}", 5), u"the file is not valid UTF-16"},
      {"an array", "[1, 2, 3]", u"the file does not hold a JSON object"},
      {"nested too deep", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       u"the file nests deeper than a report header file can"},
      {"20 MiB", "{\"a\":\"" + std::string(20 * 1024 * 1024, 'x') + "\"}", u"the file is larger than 16 MiB"},
  };
  const String Prefix = u"The report header file " + PathToHost(HeaderFile()) + u" cannot be read: ";
  for (const Case& C : Cases) {
    vdbtest::WriteTextFile(HeaderFile(), C.Bytes);
    Fakes.Messages.Calls.clear();
    TBoQReportHeader H = Scribbled();
    EXPECT_TRUE(TBoQJSONPersist::LoadBoQReportHeader(u"rtBillOfQuantities", H)) << C.Name;
    EXPECT_EQ(H, TBoQReportHeader()) << C.Name;
    ASSERT_EQ(Warnings().size(), 1u) << C.Name;
    EXPECT_EQ(Warnings()[0].Text.rfind(Prefix + C.Reason, 0), 0u)
        << C.Name << ": " << vdb::platform::HostToUtf8(Warnings()[0].Text);
    try {
      TBoQJSONPersist::SaveBoQReportHeader(u"rtBillOfQuantities", Designed(u""));
      ADD_FAILURE() << C.Name << ": saved over the file";
    } catch (const EReportError& Error) {
      EXPECT_EQ(Error.Message(), Warnings()[0].Text) << C.Name;
    }
    EXPECT_TRUE(vdbtest::ReadWholeFile(HeaderFile()) == C.Bytes) << C.Name;
    EXPECT_EQ(vdbtest::FolderNames(Desktop.Settings()), std::set<std::string>{"report-header.json"})
        << C.Name;
  }
}

TEST_F(ReportHeaderFileTest, MembersOfTheWrongTypeOrOutOfRangeReadAsTheirMissingValue) {
  struct Case {
    const char* Header;
    std::function<bool(const TBoQReportHeader&)> Holds;
  };
  const Case Cases[] = {
      {R"({"ImagePosition": 7, "HeaderTextAlign": -1})",
       [](auto& H) {
         return H.ImagePosition == TImagePosition::ipRight && H.HeaderTextAlign == THeaderTextAlign::htaLeft;
       }},
      {R"({"ImagePosition": 18446744073709551615, "HeaderTextAlign": 2})",
       [](auto& H) {
         return H.ImagePosition == TImagePosition::ipRight && H.HeaderTextAlign == THeaderTextAlign::htaRight;
       }},
      {R"({"ImagePosition": "2", "HeaderTextAlign": 1.0})",
       [](auto& H) {
         return H.ImagePosition == TImagePosition::ipLeft && H.HeaderTextAlign == THeaderTextAlign::htaLeft;
       }},
      {R"({"ImageIndent": 3000000000, "HeaderFontSize": "12", "HeaderTextLeftIndent": -2147483648})",
       [](auto& H) {
         return H.ImageIndent == 0 && H.HeaderFontSize == 0 && H.HeaderTextLeftIndent == -2147483647 - 1;
       }},
      {R"({"HeaderTextVisible": 1, "TextBelowImage": "true", "ShowOnFirstPageOnly": null})",
       [](auto& H) { return !H.HeaderTextVisible && !H.HeaderTextBelowImage && !H.ShowOnFirstPageOnly; }},
      {R"({"HeaderText": 5, "HeaderFontName": ["Arial"]})",
       [](auto& H) { return H.HeaderText.empty() && H.HeaderFontName.empty(); }},
      // Nothing at all: every member at its missing value, not its default.
      {R"({})",
       [](auto& H) {
         return H.ImagePosition == TImagePosition::ipLeft && H.HeaderFontName.empty() &&
                H.HeaderFontSize == 0 && !H.ShowOnFirstPageOnly && !H.HeaderTextBelowImage;
       }},
      {R"("not an object")", [](auto& H) { return H.HeaderFontName.empty() && H.HeaderFontSize == 0; }},
  };
  for (const Case& C : Cases) {
    vdbtest::WriteTextFile(HeaderFile(), std::string(R"({"rtJobList":)") + C.Header + "}");
    TBoQReportHeader H;
    EXPECT_TRUE(TBoQJSONPersist::LoadBoQReportHeader(u"rtJobList", H)) << C.Header;
    EXPECT_TRUE(C.Holds(H)) << C.Header;
  }
  // A header that is no object is replaced whole by the next save.
  TBoQJSONPersist::SaveBoQReportHeader(u"rtJobList", Designed(u""));
  TBoQReportHeader H;
  TBoQJSONPersist::LoadBoQReportHeader(u"rtJobList", H);
  EXPECT_EQ(H, Designed(u""));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ReportHeaderFileTest, ASaveKeepsTheModeOfTheFileItReplaces) {
  TBoQJSONPersist::SaveBoQReportHeader(u"rtBillOfQuantities", Designed(u""));
  ASSERT_EQ(::chmod(HeaderFile().c_str(), 0660), 0);
  TBoQJSONPersist::SaveBoQReportHeader(u"rtMJBillOfQuantities", Designed(u""));
  struct stat Status {};
  ASSERT_EQ(::stat(HeaderFile().c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 0777, 0660u);
  EXPECT_EQ(vdbtest::FolderNames(Desktop.Settings()), std::set<std::string>{"report-header.json"});
}

// Saves headers into the settings folder of the environment until killed,
// the two report types in turn; "saved" once each type has been saved, so
// that the reader finds both however slowly this process is scheduled. A
// save may fail while the other process reads the file; the next one tries
// again.
const bool SaverRegistered =
    vdbtest::RegisterChild("report-header-saver", [](const std::vector<std::string>&) {
      TBoQReportHeader H = Designed(u"");
      bool Told = false;
      unsigned Saved = 0;
      for (long Round = 0;; ++Round) {
        H.HeaderText = u"save " + vdb::platform::Utf8ToHost(std::to_string(Round));
        H.ImageIndent = static_cast<vdb::platform::Integer>(Round % 1000);
        try {
          TBoQJSONPersist::SaveBoQReportHeader(Round % 2 ? u"rtBillOfQuantities" : u"rtMJBillOfQuantities",
                                               H);
        } catch (const EReportFileError&) {
          continue;
        }
        Saved |= 1u << (Round % 2);
        if (!Told && Saved == 3) {
          vdbtest::ChildWriteLine("saved");
          Told = true;
        }
      }
      return 0;
    });

TEST_F(ReportHeaderFileTest, AReaderBesideAWriterThatIsKilledAlwaysFindsAWholeFile) {
  vdbtest::Child Saver("report-header-saver");
  ASSERT_EQ(Saver.ReadLine(), "saved");
  int Found = 0;
  for (int Load = 0; Load < 300; ++Load) {
    TBoQReportHeader H;
    ASSERT_TRUE(TBoQJSONPersist::LoadBoQReportHeader(u"rtBillOfQuantities", H));
    if (H.HeaderText.rfind(u"save ", 0) == 0) ++Found;
    if (Load == 150) Saver.Kill();
  }
  EXPECT_NE(Saver.Wait(), 0);
  EXPECT_TRUE(Warnings().empty()) << vdb::platform::HostToUtf8(Warnings().front().Text);
  EXPECT_GT(Found, 0);
  // Whatever the kill left beside it, the file itself is whole.
  TBoQReportHeader H;
  EXPECT_TRUE(TBoQJSONPersist::LoadBoQReportHeader(u"rtMJBillOfQuantities", H));
  EXPECT_EQ(H.HeaderFontName, u"DejaVu Serif");
  EXPECT_NO_THROW(json::parse(vdbtest::ReadWholeFile(HeaderFile())));
}

}  // namespace
