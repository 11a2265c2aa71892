// Tables of the Jobs and Library databases made from their definitions
// (app/units/database_schema.h) at the engine level: the definitions turned
// into the engine's field and index definitions, and each table created
// through a cursor of the open database, encrypted with the database's
// password, with the table properties every table of both databases has.
//
// The engine completes the definitions when it creates the table (data
// sizes, offsets, key sizes); what is converted here is the description
// alone. The conversion knows the field types the definitions use and
// nothing else: any other type is a fault of the definitions and raises
// std::invalid_argument, as does an index field that names no field.
#pragma once

#include <vector>

#include "app/units/database_schema.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_types.h"

namespace vdb::app::demo {

// The engine's definitions of one table: its fields, numbered from 1 in
// their order, and the 32 index slots (slot 0 the primary index, empty for
// the engine's primary index on the record identifier; slots 1 to
// SecondaryCount the secondary indexes; the full-text slot empty).
struct TEngineTableDefinitions {
  std::vector<core::TVDBFieldDefinition> Fields;
  std::vector<core::TVDBIndexDefinition> Indexes;
  core::Byte SecondaryCount = 0;
};

TEngineTableDefinitions EngineTableDefinitions(const TSchemaTable& Table);

// Creates the table in Database (open on the database folder) and closes it
// again; an existing table of that name gives the engine's 13060 and stays
// as it is. The table is encrypted with Password (the engine refuses an
// empty one with 10015).
void CreateSchemaTable(core::TVDBDatabaseManager& Database, const TSchemaTable& Table,
                       const core::AnsiString& Password);
// Creates every table of the database's definitions in order; a failure
// stops at that table, the ones before it staying.
void CreateSchemaTables(core::TVDBDatabaseManager& Database, TDatabaseKind Kind, const core::AnsiString& Password);

}  // namespace vdb::app::demo
