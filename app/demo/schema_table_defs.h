// Tables of the Jobs and Library databases made from their definitions
// (app/units/database_schema.h) through a table component: the component's
// FieldDefs and IndexDefs filled from the definitions, and the table created
// from them with the table properties every table of both databases has,
// encrypted with the database's password.
//
// The definitions carry the class library's field types and index options
// as they stand, so the component takes them without a conversion of its
// own; what it refuses (a size outside a type's range, an index field that
// names no field, a second index of one name) it refuses with its own
// errors, before any file is written.
#pragma once

#include "app/units/database_schema.h"
#include "engine/core/vdb_types.h"
#include "engine/dataset/vdb_table.h"

namespace vdb::app::demo {

// Replaces the component's FieldDefs and IndexDefs with the definitions of
// Schema, the fields in their order and the indexes in theirs.
void AssignSchemaDefinitions(dataset::TVDBTable& Table, const TSchemaTable& Schema);

// Creates the table of the closed component (its TableName naming the
// table in its database) from Schema; an existing table gives the engine's
// 13060 and stays as it is, an empty Password the engine's 10015.
void CreateTableFromSchema(dataset::TVDBTable& Table, const TSchemaTable& Schema, const core::AnsiString& Password);

}  // namespace vdb::app::demo
