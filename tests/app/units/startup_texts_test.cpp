// The texts the program sets up at start: resource types, the custom
// resource strings, the two text tables and the empty program object.
#include <gtest/gtest.h>

#include "app/units/custom_resource_strings.h"
#include "app/units/program_object.h"
#include "app/units/res_type.h"
#include "app/units/startup_text_tables.h"

namespace {

using namespace vdb::app;
using vdb::platform::String;

TEST(ResTypeTest, TablesByType) {
  struct Case {
    TResType Type;
    const char16_t* Code;
    const char16_t* Title;
    const char16_t* ShortTitle;
    const char16_t* Name;
  };
  const Case Cases[] = {{rtMaterial, u"M", u"Materials", u"Materials", u"Material"},
                        {rtLabour, u"L", u"Labour", u"Labour", u"Labour"},
                        {rtPlant, u"P", u"Plant", u"Plant", u"Plant"},
                        {rtSubContract, u"S", u"Sub-Contractor", u"Sub-Cont", u"Sub-Cont"}};
  for (const Case& C : Cases) {
    EXPECT_EQ(ResTypeCodes[C.Type], C.Code);
    EXPECT_EQ(ResTypeTitles[C.Type], C.Title);
    EXPECT_EQ(ResTypeShortTitles[C.Type], C.ShortTitle);
    EXPECT_EQ(ResTypeNames[C.Type], C.Name);
  }
  EXPECT_THROW(ResTypeCodes[0], EResTypeRangeError);
  EXPECT_THROW(ResTypeNames[5], EResTypeRangeError);
}

TEST(CustomResourceStringsTest, RegisteredAndUnregistered) {
  RegisterCustomResourceStrings();
  EXPECT_TRUE(ResourceStringRepository().HasProduct(u"Custom Resource Strings"));
  const std::pair<const char16_t*, const char16_t*> Expected[] = {
      {u"sGrandTotalInclVat", u"Grand Total incl VAT:"}, {u"sReportBoQValueofVATAt", u"Value of VAT at %g%%"},
      {u"sShowVatOnJobTotals", u"Show &VAT on Job Totals"}, {u"SVATAmount", u"VAT at %g%%:"},
      {u"sVATRate", u"&VAT Rate %:"},
      {u"SVATRateInvalidRange", u"VAT Rate must be between 1% and 99%"}};
  for (const auto& [Name, Text] : Expected) {
    String Found;
    ASSERT_TRUE(ResourceStringRepository().FindString(Name, Found)) << vdb::platform::HostToUtf8(Name);
    EXPECT_EQ(Found, Text);
  }
  UnregisterCustomResourceStrings();
  String Found;
  EXPECT_FALSE(ResourceStringRepository().HasProduct(u"Custom Resource Strings"));
  EXPECT_FALSE(ResourceStringRepository().FindString(u"sVATRate", Found));
}

TEST(StartupTextTablesTest, TablesAndTheEmptyObjectSlot) {
  EXPECT_EQ(AboutNoYesTexts()[false], u"No");
  EXPECT_EQ(AboutNoYesTexts()[true], u"Yes");
  EXPECT_EQ(RecordTypeTexts()[0], u"SRecord");
  EXPECT_EQ(RecordTypeTexts()[4], u"RRecord");
  EXPECT_EQ(RecordTypeTexts()[5], u"IRecord");
  EXPECT_EQ(RecordTypeTexts()[6], u"URecord");
  EXPECT_EQ(ProgramObject(), nullptr);
  EXPECT_TRUE(ProgramObjectValuesEqual(TProgramObject{3, 3}));
  EXPECT_FALSE(ProgramObjectValuesEqual(TProgramObject{3, 4}));
}

}  // namespace
