#include "platform/db_error.h"

#include <gtest/gtest.h>

#include "engine/core/vdb_conversions.h"
#include "platform/component.h"
#include "platform/convert_error.h"
#include "platform/silent_abort.h"
#include "platform/string_list.h"

namespace vdb::platform {
namespace {

std::string RaisedWhat(const std::function<void()>& F) {
  try {
    F();
  } catch (const EDatabaseError& E) {
    return E.what();
  }
  return "(nothing raised)";
}

TEST(ExceptionTest, DatabaseErrorsNameTheirComponent) {
  TComponent Owner(nullptr);
  TComponent* Named = new TComponent(&Owner);
  Named->SetName(u"tblJobs");
  TComponent* Unnamed = new TComponent(&Owner);
  struct Case {
    const TComponent* Component;
    std::string Expected;
  } Cases[] = {
      {Named, "tblJobs: Field 'X' not found"},
      {Unnamed, "Field 'X' not found"},
      {nullptr, "Field 'X' not found"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(RaisedWhat([&] { DatabaseErrorFmt(u"Field '%s' not found", {String(u"X")}, C.Component); }),
              C.Expected);
  // A folder in a message keeps characters the code page lacks.
  EXPECT_EQ(RaisedWhat([] { DatabaseError(u"Folder /d/\u0142 missing"); }), "Folder /d/\xC5\x82 missing");
}

TEST(ExceptionTest, FormatTakesItsArgumentsInOrder) {
  EXPECT_EQ(Format(u"%s has %d rows (100%%)", {String(u"T"), std::int64_t(-3)}), u"T has -3 rows (100%)");
  struct Case {
    const char16_t* Format;
  } Bad[] = {{u"%s"}, {u"%d %d"}, {u"%x"}, {u"50%"}};
  for (const Case& C : Bad) EXPECT_THROW(Format(C.Format, {std::int64_t(1)}), EConvertError) << HostToUtf8(C.Format);
}

TEST(ExceptionTest, EightBitMessagesAreConvertedWhenBuilt) {
  try {
    core::RaiseConvertError("'%s' is not a valid date", "caf\xE9");
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "'caf\xC3\xA9' is not a valid date");
    EXPECT_EQ(E.Message(), u"'caf\u00E9' is not a valid date");
  }
  EXPECT_STREQ(EStringListError(std::string("\x80")).what(), "\xE2\x82\xAC");
}

TEST(ExceptionTest, LibraryErrorsShareTheBase) {
  EXPECT_THROW(RaiseCannotAssign(u"TStringList", u"TCollection"), Exception);
  try {
    RaiseCannotAssign(u"TStringList", u"TCollection");
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "Cannot assign a TStringList to a TCollection");
  }
  EXPECT_THROW(throw EInvalidCast(), Exception);
  EXPECT_THROW(Abort(), EAbort);
}

}  // namespace
}  // namespace vdb::platform
