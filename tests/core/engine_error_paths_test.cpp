// The host text of engine errors: folders and table paths keep the file
// system's bytes, the rest of the text is Windows-1252.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/dataset/vdb_engine_error.h"

using namespace vdb::core;
using vdb::dataset::EVDBEngineError;

namespace {

std::string RaisedWhat(Word Code, const TVDBErrorContext& Context) {
  try {
    GetEngineManager().RaiseError(Code, Context);
  } catch (const EVDBEngineError& E) {
    return E.what();
  }
  throw std::logic_error("RaiseError returned");
}

TEST(EngineErrorPaths, FoldersAndTablePathsKeepTheirBytes) {
  struct Case {
    Word Code;
    TVDBErrorContext Context;
    std::string Expected;
  } Cases[] = {
      // A folder named in UTF-8 (l stroke), and one with a lone byte 0xE9.
      {9480, {.DatabaseName = "/d/\xC5\x82"},
       "VDB Engine Error # 9480 The database '/d/\xC5\x82' is full and cannot contain any more tables"},
      {9480, {.DatabaseName = "/d/caf\xE9"},
       "VDB Engine Error # 9480 The database '/d/caf\xEF\xBF\xBD' is full and cannot contain any more tables"},
      // A table path in UTF-8; a bare table name is Windows-1252.
      {11010, {.TableName = "/d/\xC3\xA9t\xC3\xA9"},
       "VDB Engine Error # 11010 Table or backup file '/d/\xC3\xA9t\xC3\xA9' does not exist"},
      {11010, {.TableName = "\xE9t\xE9"}, "VDB Engine Error # 11010 Table or backup file '\xC3\xA9t\xC3\xA9' does not exist"},
  };
  for (const Case& C : Cases) EXPECT_EQ(RaisedWhat(C.Code, C.Context), C.Expected);
}

}  // namespace
