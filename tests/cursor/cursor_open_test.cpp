// The cursor object: table names, opening and closing, shared table
// managers, closed and open properties, and change detection.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/engine_error_code.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;

TEST(CursorNames, BareNameWithoutDataExtensionCutTo60) {
  vdbtest::CursorDatabase db;
  TVDBCursor* cursor = db.NewCursor("x");
  const struct {
    std::string Given, Stored;
  } cases[] = {
      {"dir/sub/Parts.DAT", "Parts"},
      {"dir\\Parts", "Parts"},
      {"Parts.dat", "Parts"},
      {"Parts.idx", "Parts.idx"},
      {std::string(70, 'a'), std::string(60, 'a')},
  };
  for (const auto& c : cases) {
    cursor->SetTableName(c.Given);
    EXPECT_EQ(cursor->TableName(), c.Stored) << c.Given;
  }
  cursor->SetErrorTableName("a/Shown.dat");
  EXPECT_EQ(cursor->GetProperTableName(), "Shown");
}

}  // namespace
