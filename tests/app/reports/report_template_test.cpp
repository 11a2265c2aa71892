// Templates: declarative overrides by object name, applied whole or not at
// all. A template that cannot be read, is not JSON, is too large or asks
// for what a template may not change raises the load error with its
// reason, and the report keeps its layout.
#include <gtest/gtest.h>

#include <fstream>

#include "app/reports/report.h"
#include "app/reports/report_errors.h"
#include "app/reports/report_template.h"
#include "support/temp_dir.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::String;

// A small report with a label, a data text and a region holding a label.
class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& Title = Report.AddBand(TReportBandKind::bkTitle).Objects.Add<TReportLabel>(u"lblTitle");
    Title.Caption = u"Job List";
    Title.Width = 100;
    Title.Height = 10;
    auto& Detail = Report.AddBand(TReportBandKind::bkDetail);
    Detail.Objects.Add<TReportDataText>(u"dtDescription").Width = 70;
    auto& Region = Detail.Objects.Add<TReportRegion>(u"DetailRegion");
    Region.Objects.Add<TReportLabel>(u"lblCreatedBy").Caption = u"Created by";
  }
  // Every object's properties a template may change, as one text.
  std::string Layout() const {
    std::string Text;
    Report.ForEachObject([&](TReportObject& O) {
      Text += vdb::platform::HostToUtf8(O.Name()) + (O.Visible ? " shown " : " hidden ") +
              std::to_string(O.Left) + "," + std::to_string(O.Top) + "," + std::to_string(O.Width) + "," +
              std::to_string(O.Height) + " " + vdb::platform::HostToUtf8(O.Font.Name) + " " +
              std::to_string(O.Font.Size) + (O.Font.Bold ? "b" : "") + (O.Font.Italic ? "i" : "") +
              (O.Font.Underline ? "u" : "") + std::to_string(O.Font.Color) + " " +
              std::to_string(static_cast<int>(O.Alignment));
      if (O.Kind() == TReportObjectKind::okLabel)
        Text += " " + vdb::platform::HostToUtf8(static_cast<TReportLabel&>(O).Caption);
      Text += "\n";
    });
    return Text;
  }
  std::string Write(const std::string& Name, const std::string& Text) const {
    const std::string Path = Dir / Name;
    std::ofstream(Path, std::ios::binary) << Text;
    return Path;
  }

  TReport Report;
  vdbtest::TempDir Dir{"vdb_report_templates"};
};

TEST_F(TemplateTest, ATemplateSetsWhatItNamesAndNothingElse) {
  LoadReportTemplate(Report, vdb::platform::PathToHost(Write("Job List.rtm", R"({ "objects": {
      "LBLTITLE": { "Left": 20.5, "Top": 4, "Width": 120, "Height": 12, "Alignment": "taCenter",
                    "Caption": "Jobs", "Font": { "Name": "DejaVu Serif", "Size": 14, "Bold": true,
                                                "Italic": true, "Underline": true, "Color": "#203060" } },
      "lblCreatedBy": { "Visible": false } } })")));
  const auto& Title = static_cast<const TReportLabel&>(*Report.FindUserObject(u"lblTitle"));
  EXPECT_EQ(Title.Left, 20.5);
  EXPECT_EQ(Title.Top, 4);
  EXPECT_EQ(Title.Width, 120);
  EXPECT_EQ(Title.Height, 12);
  EXPECT_EQ(Title.Alignment, TReportAlignment::taCenter);
  EXPECT_EQ(Title.Caption, u"Jobs");
  EXPECT_EQ(Title.Font, (TReportFont{u"DejaVu Serif", 14, true, true, true, 0x203060}));
  EXPECT_FALSE(Report.FindUserObject(u"lblCreatedBy")->Visible);
  EXPECT_TRUE(Report.FindUserObject(u"dtDescription")->Visible);
  EXPECT_EQ(Report.FindUserObject(u"dtDescription")->Width, 70);
  // A font override keeps what it does not name.
  ApplyReportTemplate(Report, R"({ "objects": { "lblTitle": { "Font": { "Size": 9 } } } })");
  EXPECT_EQ(Title.Font, (TReportFont{u"DejaVu Serif", 9, true, true, true, 0x203060}));
}

TEST_F(TemplateTest, ATemplateThatFailsChangesNothingAndSaysWhy) {
  struct Case {
    const char* Name;
    std::string Text;
    const char* Reason;
  };
  const std::string Valid = R"("lblTitle": { "Left": 50 }, )";
  const Case Cases[] = {
      {"BrokenJson", R"({ "objects": { "lblTitle": { "Left": 5 } )", "the template is not valid JSON: "},
      {"TooLarge", "{" + std::string(2 * 1024 * 1024, ' ') + "}", "the template is larger than 1 MiB"},
      {"NotAnObject", "[1, 2]", "the template is not a JSON object"},
      {"UnknownPart", R"j({ "script": "ShowMessage('x')" })j", "\"script\" is not a part of a template"},
      {"UnknownObject", R"({ "objects": { )" + Valid + R"("lblNothing": { "Visible": false } } })",
       "the report has no object \"lblNothing\""},
      {"Code", R"({ "objects": { )" + Valid + R"("lblTitle": { "OnPrint": "Halt" } } })",
       "\"lblTitle\".OnPrint is not a property a template may set"},
      {"WrongType", R"({ "objects": { )" + Valid + R"("lblCreatedBy": { "Visible": "no" } } })",
       "\"lblCreatedBy\".Visible is not true or false"},
      {"NegativeWidth", R"({ "objects": { "lblTitle": { "Width": 0 } } })",
       "\"lblTitle\".Width is out of range"},
      {"FarAway", R"({ "objects": { "lblTitle": { "Left": 1e9 } } })", "\"lblTitle\".Left is out of range"},
      {"CaptionOfDataText", R"({ "objects": { "dtDescription": { "Caption": "x" } } })",
       "\"dtDescription\".Caption: the object is not a label"},
      {"BadColour", R"({ "objects": { "lblTitle": { "Font": { "Color": "red" } } } })",
       "\"lblTitle\".Font.Color is not a colour of the form \"#RRGGBB\""},
      {"BadAlignment", R"({ "objects": { "lblTitle": { "Alignment": "taJustify" } } })",
       "\"lblTitle\".Alignment is not \"taLeftJustify\", \"taRightJustify\" or \"taCenter\""},
      {"DeepNesting", std::string(100000, '[') + std::string(100000, ']'),
       "the template nests deeper than a template can"},
  };
  const std::string Before = Layout();
  for (const Case& C : Cases) {
    try {
      LoadReportTemplate(Report, vdb::platform::PathToHost(Write(std::string(C.Name) + ".rtm", C.Text)));
      ADD_FAILURE() << C.Name << ": no error";
    } catch (const EReportTemplateError& Error) {
      EXPECT_EQ(std::string(Error.what()).rfind(C.Reason, 0), 0u) << C.Name << ": " << Error.what();
    }
    EXPECT_EQ(Layout(), Before) << C.Name;
  }
  try {
    LoadReportTemplate(Report, vdb::platform::PathToHost(Dir / "missing.rtm"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EReportTemplateError& Error) {
    EXPECT_EQ(std::string(Error.what()).rfind("the template cannot be opened: ", 0), 0u) << Error.what();
  }
}

}  // namespace
