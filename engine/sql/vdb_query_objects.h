// The small objects a query holds besides its source tables: result
// columns, ORDER BY and GROUP BY items, the columns and values of INSERT and
// UPDATE, the column and index clauses of the table statements, and the ON
// conditions as parsed; with the kinds of join, merge and nested query.
//
// Every object belongs to one query manager (FQueryManager, not owned),
// which keeps it in one of its owning lists and frees it with itself. Each
// object owns the expression trees it holds. The parsers fill the fields,
// the preparation checks and completes them, and the execution reads them.
#pragma once

#include <array>

#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_types.h"
#include "engine/expressions/vdb_expr_tree.h"

namespace vdb::sql {

using core::AnsiString;
using core::Byte;
using core::Integer;
using core::SmallInt;
using core::Word;

class TVDBQueryManager;
class TVDBSourceTable;

// How a table is read together with the one before it. The numbers are
// those JoinTypeText names: 0 "CARTESIAN JOIN", 1 "INNER JOIN", 2 "LEFT
// OUTER JOIN".
enum TVDBJoinType : Byte { jtNone = 0, jtInner = 1, jtLeftOuter = 2, jtRightOuter = 3 };

// The set operation by which a query joins the query before it. The
// numbers are those MergeTypeText names.
enum TVDBMergeType : Byte {
  mtNone = 0,
  mtUnion = 1,
  mtUnionAll = 2,
  mtIntersect = 3,
  mtIntersectAll = 4,
  mtExcept = 5,
  mtExceptAll = 6,
};

// What a nested query is to its parent.
enum TVDBSubSelectType : Byte { stNone, stInsertSelect, stSubSelect };

// Which aggregate a result column calculates.
enum TVDBResultCalculation : Byte {
  rcNone = 0,
  rcSum = 1,
  rcRunSum = 2,
  rcCount = 3,
  rcMin = 4,
  rcMax = 5,
  rcAvg = 6,
  rcStdDev = 7,
  rcList = 8,
};

// What every item of a clause holds: its query, and the item as written and
// as parsed.
class TVDBQueryItem : public core::TVDBBaseObject {
 public:
  explicit TVDBQueryItem(TVDBQueryManager* Owner) : FQueryManager(Owner) {}

  TVDBQueryManager* FQueryManager = nullptr;
  AnsiString FExpressionLiteral;
  expressions::TVDBExprTree FExpressionTokens;
};

// An item that names a column: its name, its table qualifier as written
// and its number (for ORDER BY and GROUP BY the select-item position when
// the item was written as an integer).
class TVDBColumnItem : public TVDBQueryItem {
 public:
  using TVDBQueryItem::TVDBQueryItem;

  AnsiString FFieldName;
  AnsiString FAliasName;
  Word FFieldNum = 0;
};

// A column item with the source table of a plain column and its type.
class TVDBTypedColumnItem : public TVDBColumnItem {
 public:
  using TVDBColumnItem::TVDBColumnItem;

  // Not owned.
  TVDBSourceTable* FSourceTable = nullptr;
  Byte FDataType = 0;
  Byte FSubType = 0;
  Word FDataSize = 0;
  Byte FDataDecimals = 0;
};

// One item of the select list.
class TVDBResultField : public TVDBTypedColumnItem {
 public:
  using TVDBTypedColumnItem::TVDBTypedColumnItem;

  // The new name becomes the field name when it differs; it becomes the
  // result name too while there is none, unless it is "*".
  void SetFieldName(const AnsiString& Value);

  AnsiString FResultName;
  // True until AS names the column.
  bool FAutoResultName = true;
  Word FResultNum = 0;
  // The result column's type (FDataType and the others: the source
  // column's, or an aggregate's argument's).
  Byte FResultDataType = 0;
  Byte FResultSubType = 0;
  Word FResultDataSize = 0;
  Byte FResultDataDecimals = 0;
  bool FIsExpression = false;
  // Which aggregate the item calculates (TVDBResultCalculation).
  Byte FCalculationType = rcNone;
  // COUNT(*).
  bool FCountAll = false;
  // The separator of the LIST aggregate.
  AnsiString FListSeparator;
  bool FIsHidden = false;
  bool FIsAggregateExpression = false;
  // The name after AS, and the result expression the preparation builds.
  AnsiString FResultExpressionLiteral;
  expressions::TVDBExprTree FResultExpressionTokens;
};

// One item of ORDER BY.
class TVDBOrderByField : public TVDBColumnItem {
 public:
  using TVDBColumnItem::TVDBColumnItem;

  bool FDescending = false;
};

// One item of GROUP BY.
class TVDBGroupByField : public TVDBColumnItem {
 public:
  using TVDBColumnItem::TVDBColumnItem;
};

// One target column of INSERT or UPDATE ("*": every column).
class TVDBUpdateField : public TVDBTypedColumnItem {
 public:
  using TVDBTypedColumnItem::TVDBTypedColumnItem;
};

// One value of INSERT or UPDATE.
class TVDBUpdateValue : public TVDBQueryItem {
 public:
  using TVDBQueryItem::TVDBQueryItem;
};

// One column clause of CREATE TABLE or ALTER TABLE. Each attribute has a
// flag that tells whether the statement gave it.
class TVDBCreateField : public TVDBQueryItem {
 public:
  using TVDBQueryItem::TVDBQueryItem;

  AnsiString FFieldName;
  AnsiString FNewFieldName;
  Word FFieldNum = 0;
  Byte FDataType = 0;
  Byte FSubType = 0;
  Word FLength = 0;
  Byte FDecimals = 0;
  AnsiString FDescription;
  bool FDescriptionSet = false;
  bool FRequired = false;
  bool FRequiredSet = false;
  // 0 no change, 1 lower case, 2 upper case.
  Byte FCharCase = 0;
  bool FCharCaseSet = false;
  Byte FCompression = 0;
  bool FCompressionSet = false;
  AnsiString FMinimumValue;
  bool FMinimumValueSet = false;
  AnsiString FMaximumValue;
  bool FMaximumValueSet = false;
  AnsiString FDefaultValue;
  bool FDefaultValueSet = false;
  bool FAddField = false;
  bool FRedefineField = false;
  bool FDropField = false;
  // Position of AT, 0 when none was given.
  Word FAtPos = 0;
  // The new name of REDEFINE (FExpressionTokens: the column name as a
  // token, which also carries the parsed data type).
  AnsiString FNewExpressionLiteral;
  expressions::TVDBExprTree FNewExpressionTokens;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
};

// One key column of an index clause.
class TVDBCreateIndexField : public TVDBQueryItem {
 public:
  using TVDBQueryItem::TVDBQueryItem;

  AnsiString FFieldName;
  bool FDescending = false;
};

// One index clause of CREATE TABLE, ALTER TABLE or CREATE INDEX, or the
// TEXT INDEX clause.
class TVDBCreateIndex : public core::TVDBBaseObject {
 public:
  explicit TVDBCreateIndex(TVDBQueryManager* Owner) : FQueryManager(Owner) {}

  TVDBQueryManager* FQueryManager = nullptr;
  AnsiString FIndexName;
  // The key columns (TVDBCreateIndexField); owned.
  core::TVDBObjectList FFieldsList{true};
  bool FUnique = false;
  bool FCaseInsensitive = false;
  // 0 none, 1 duplicate bytes, 2 trailing bytes, 3 full.
  Byte FCompressionLevel = 0;
  bool FNoKeyStats = false;
  bool FAddIndex = false;
  bool FRedefineIndex = false;
  bool FDropIndex = false;
  bool FTextIndex = false;
  // Where the clause stands, for errors.
  Integer FLine = 0;
  Integer FColumn = 0;
};

// An ON condition as parsed: owned here until the preparation hands it to
// the join it belongs to.
class TVDBJoinExpression : public core::TVDBBaseObject {
 public:
  explicit TVDBJoinExpression(TVDBQueryManager* Owner) : FQueryManager(Owner) {}

  TVDBQueryManager* FQueryManager = nullptr;
  TVDBJoinType FJoinType = jtNone;
  // The joined source table; not owned.
  TVDBSourceTable* FTargetTable = nullptr;
  expressions::TVDBExprTree FJoinTokens;
};

}  // namespace vdb::sql
