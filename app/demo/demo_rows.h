// The rows of the demo Jobs and Library databases, as plain data: for every
// table of a database's definitions (app/units/database_schema.h), in their
// order, the rows to append, each a list of field names and values. Fields a
// row leaves out stay null (or take their default).
//
// The rows come from a fixed seed, so that every build gives the same ones;
// the size chooses a small set for tests or a larger one to work with. The
// auto-increment fields are given, numbered from 1 in row order (what the
// engine gives a fresh table), so that the rows refer to each other by
// those numbers.
//
// The rows keep the rules the logical checks apply, so that the checks find
// nothing on them:
// - Jobs: the account "SuperUser" (level 5, administrator) and two users,
//   each with a root folder of that name at the top level, and sub-folders
//   below them, no two of one name (in any letter case) under one parent;
//   levels 1 to 5; five normal jobs and one master job with two sub-job
//   entries, each job in exactly one folder; the master job has no items;
//   the items of a job have display orders 1 to n and item identifiers
//   unique within the job; the resources of an item have display orders 1
//   to n, resource identifiers unique per job and table, and those not
//   taken from the library (LibResID 0) in Labour have their job's labour
//   rate; three status values; no job locks and no attached files.
// - Library: the sections "Main" and one more, every sectioned row in one of
//   them; categories of every kind with names unique per section, item
//   categories with GUIDs in braces; suppliers with valid resource types;
//   resources of the four types in their own categories and with suppliers
//   of their type; items with their item resources; a few groups, group
//   links and composite links.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/units/database_schema.h"
#include "platform/variant.h"

namespace vdb::app::demo {

enum TDemoSize { dsSmall, dsLarge };

struct TDemoRow {
  std::vector<std::pair<std::string, platform::TVariant>> Values;

  // The value of the field of that name, or nullptr when the row leaves it
  // out.
  const platform::TVariant* Find(const std::string& FieldName) const;
};

struct TDemoTable {
  std::string TableName;
  std::vector<TDemoRow> Rows;
};

// One entry per table of the database's definitions, in their order.
std::vector<TDemoTable> DemoDatabaseRows(TDatabaseKind Kind, TDemoSize Size);

// Count Items rows of job Job after its item After, with the identifiers
// and display orders After + 1 on, made like the demo's items that are no
// headings (without resources): what a large Jobs set for measurements adds
// to a job. The same arguments give the same rows.
std::vector<TDemoRow> DemoMoreItemRows(platform::Integer Job, platform::Integer After, platform::Integer Count);

}  // namespace vdb::app::demo
