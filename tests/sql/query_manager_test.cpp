// The query object model: the defaults every clause starts from, the
// result field's names, the alias list's order and search, and the release
// of a query tree whose nested queries and joined tables refer to each
// other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_text_routines.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_source_alias_list.h"
#include "engine/sql/vdb_statement_manager.h"

namespace {

using namespace vdb::sql;
using vdb::core::Integer;

TEST(QueryManagerTest, ANewQueryStartsFromEveryClausesDefault) {
  TVDBStatementManager statement(nullptr);
  const TVDBQueryManager query(&statement);
  EXPECT_EQ(query.FMaxNumOfRows, -1);
  EXPECT_EQ(query.FTopRows, -1);
  EXPECT_EQ(query.FRangeStart, -1);
  EXPECT_EQ(query.FRangeEnd, -1);
  EXPECT_EQ(query.FLastAutoInc, -1);
  EXPECT_EQ(query.MasterSourceTable(), nullptr);
  EXPECT_EQ(query.FSubSelectType, stNone);
  EXPECT_EQ(query.FMergeType, mtNone);
  EXPECT_EQ(query.FQueryType, sqlNone);
  EXPECT_EQ(query.FLocaleID, 0);
  EXPECT_EQ(query.FIndexPageSize, 4096);
  EXPECT_EQ(query.FBlobBlockSize, 512);
  EXPECT_EQ(query.FUserMajorVersion, 1);
  EXPECT_EQ(query.FUserMinorVersion, 0);
  EXPECT_EQ(query.FDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(query.FTimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(query.FDecSeparator, '.');
  EXPECT_FALSE(query.FOrderByCaseInsensitive);
  ASSERT_NE(query.FStopWords, nullptr);
  EXPECT_EQ(query.FStopWords->Count(), 0);
  EXPECT_EQ(vdb::core::CharSetToStr(query.FSpaceChars), "");
  EXPECT_EQ(vdb::core::CharSetToStr(query.FIncludeChars), "");
  // Created on use.
  EXPECT_EQ(query.FFields, nullptr);
  EXPECT_EQ(query.FTransactionTables, nullptr);
  EXPECT_EQ(query.FResultCursor, nullptr);
  EXPECT_EQ(query.FFieldCount, 0);
  EXPECT_EQ(query.FIndexCount, 0);
}

TEST(QueryManagerTest, JoinAndMergeTypesAreNumberedAsTheirTextsAreRead) {
  const std::vector<std::pair<TVDBJoinType, std::string>> joins{
      {jtNone, "CARTESIAN JOIN"}, {jtInner, "INNER JOIN"}, {jtLeftOuter, "LEFT OUTER JOIN"}};
  for (const auto& [type, text] : joins) EXPECT_EQ(vdb::core::JoinTypeText(type), text);
  const std::vector<std::pair<TVDBMergeType, std::string>> merges{{mtNone, ""},
                                                                  {mtUnion, "UNION"},
                                                                  {mtUnionAll, "UNION ALL"},
                                                                  {mtIntersect, "INTERSECT"},
                                                                  {mtIntersectAll, "INTERSECT ALL"},
                                                                  {mtExcept, "EXCEPT"},
                                                                  {mtExceptAll, "EXCEPT ALL"}};
  for (const auto& [type, text] : merges) EXPECT_EQ(vdb::core::MergeTypeText(type), text);
}

TEST(QueryManagerTest, AResultFieldTakesItsFirstNameAsResultNameUnlessItIsTheStar) {
  struct Case {
    std::vector<std::string> Names;  // given in turn
    std::string ResultName;          // given by AS first, when not empty
    std::string Field, Result;
  };
  const Case cases[] = {
      {{"*"}, "", "*", ""},
      {{"Name"}, "", "Name", "Name"},
      {{"*", "Name"}, "", "Name", "Name"},
      {{"Name", "Other"}, "", "Other", "Name"},
      {{"Name"}, "Alias", "Name", "Alias"},
  };
  for (const Case& c : cases) {
    TVDBResultField field(nullptr);
    EXPECT_TRUE(field.FAutoResultName);
    if (!c.ResultName.empty()) field.FResultName = c.ResultName;
    for (const std::string& name : c.Names) field.SetFieldName(name);
    EXPECT_EQ(field.FFieldName, c.Field) << c.Names.back();
    EXPECT_EQ(field.FResultName, c.Result) << c.Names.back();
  }
}

TEST(QueryManagerTest, TheAliasListSortsAndFindsWithoutRegardToCase) {
  TVDBSourceAliasStringList list;
  for (const char* name : {"b", "ABC", "f", "abc", "\xE9", "e"}) list.Add(name);
  list.SetSorted(true);
  // The engine's comparison: the accented letter between its base letter
  // and the next one, and equal entries next to each other.
  std::vector<std::string> order;
  for (int i = 0; i < list.Count(); ++i) order.push_back(list.Strings(i));
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(order[0].size(), 3u);
  EXPECT_EQ(order[2], "b");
  EXPECT_EQ(order[3], "e");
  EXPECT_EQ(order[4], "\xE9");
  EXPECT_EQ(order[5], "f");

  int index = -1;
  EXPECT_TRUE(list.Find("abc", index));
  EXPECT_EQ(index, 0);  // the first of the two equal entries
  EXPECT_TRUE(list.Find("Abc", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(list.Find("\xC9", index));  // upper-case e acute
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(list.Find("abd", index));
  EXPECT_EQ(index, 2);
}

// Counts the query managers and source tables that go.
int gQueriesFreed = 0;
int gTablesFreed = 0;

class CountedQuery : public TVDBQueryManager {
 public:
  using TVDBQueryManager::TVDBQueryManager;
  ~CountedQuery() override { ++gQueriesFreed; }
};

class CountedTable : public TVDBSourceTable {
 public:
  using TVDBSourceTable::TVDBSourceTable;
  ~CountedTable() override { ++gTablesFreed; }
};

vdb::expressions::TVDBExprTree Condition() {
  return vdb::expressions::TVDBExprTree(new vdb::expressions::TVDBExprToken());
}

// Gives Query three source tables joined in a ring (the last back to the
// first), an extra table and a condition and a result field, each holding
// a tree. Each join names a filter on its target, so that freeing a table
// before the joins that name it reads freed memory.
int FillQuery(TVDBQueryManager& Query) {
  std::vector<TVDBSourceTable*> tables;
  for (int i = 0; i < 3; ++i) {
    auto* table = new CountedTable(&Query);
    table->FJoinScanTokens = Condition();
    Query.FSourceTables.Add(table);
    tables.push_back(table);
  }
  for (int i = 0; i < 3; ++i) {
    auto* join = new TVDBJoin(tables[i], tables[(i + 1) % 3], Condition(), jtInner);
    join->FJoinFilterHandle = 1;
    tables[i]->FJoins.Add(join);
  }
  Query.FExtraTables.Add(new CountedTable(&Query));
  Query.FLastSmallestTable.Add(tables[1]);
  auto* field = new TVDBResultField(&Query);
  field->FExpressionTokens = Condition();
  Query.FResultFields.Add(field);
  Query.FHiddenResultFields.Add(field);
  auto* on = new TVDBJoinExpression(&Query);
  on->FTargetTable = tables[2];
  on->FJoinTokens = Condition();
  Query.FJoinExpressions.Add(on);
  auto* index = new TVDBCreateIndex(&Query);
  index->FFieldsList.Add(new TVDBCreateIndexField(&Query));
  Query.FCreateIndexes.Add(index);
  Query.FCreateTextIndex = std::make_unique<TVDBCreateIndex>(&Query);
  Query.FFieldDefinitions[0] = std::make_unique<vdb::core::TVDBFieldDefinition>();
  Query.FFieldCount = 1;
  Query.FIndexDefinitions[QueryTextIndexSlot] = std::make_unique<vdb::core::TVDBIndexDefinition>();
  Query.FWhereExpressionTokens = Condition();
  Query.FTransactionTables = std::make_unique<vdb::platform::TStringList>();
  return 4;
}

TEST(QueryManagerTest, FreeingAQueryTreeFreesEveryNestedQueryAndTableOnce) {
  gQueriesFreed = gTablesFreed = 0;
  int queries = 0, tables = 0;
  {
    TVDBStatementManager statement(nullptr);
    auto top = std::make_unique<CountedQuery>(&statement);
    ++queries;
    tables += FillQuery(*top);
    // Sub-queries and merge queries three deep, each with its own tables.
    std::vector<TVDBQueryManager*> level{top.get()};
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<TVDBQueryManager*> next;
      for (TVDBQueryManager* parent : level) {
        auto* sub = new CountedQuery(&statement);
        sub->FParentQuery = parent;
        sub->FSubSelectType = stSubSelect;
        parent->AddSubQuery(sub);
        auto* merge = new CountedQuery(&statement);
        merge->FParentQuery = parent;
        merge->FMergeType = mtUnionAll;
        parent->AddMergeQuery(merge);
        for (TVDBQueryManager* q :
             {static_cast<TVDBQueryManager*>(sub), static_cast<TVDBQueryManager*>(merge)}) {
          tables += FillQuery(*q);
          next.push_back(q);
          ++queries;
        }
      }
      level = next;
    }
    EXPECT_EQ(top->SubQueryCount(), 1);
    EXPECT_EQ(top->MergeQueryCount(), 1);
  }
  EXPECT_EQ(gQueriesFreed, queries);
  EXPECT_EQ(gTablesFreed, tables);
}

}  // namespace
