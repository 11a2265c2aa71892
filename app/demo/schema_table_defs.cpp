// The table component's definitions of a database table and the table
// created through it.
#include "app/demo/schema_table_defs.h"

#include "platform/host_string.h"

namespace vdb::app::demo {

using platform::AnsiToHost;

void AssignSchemaDefinitions(dataset::TVDBTable& Table, const TSchemaTable& Schema) {
  dataset::TVDBFieldDefs& fields = Table.FieldDefs();
  fields.Clear();
  for (const TSchemaField& field : Schema.Fields)
    fields.Add(AnsiToHost(field.Name), field.DataType, field.Size, field.Required, AnsiToHost(field.DefaultValue));
  dataset::TVDBIndexDefs& indexes = Table.IndexDefs();
  indexes.Clear();
  for (const TSchemaIndex& index : Schema.Indexes)
    indexes.Add(AnsiToHost(index.Name), AnsiToHost(index.Fields), index.Options, AnsiToHost(index.DescFields),
                static_cast<dataset::TIndexCompression>(index.Compression));
}

void CreateTableFromSchema(dataset::TVDBTable& Table, const TSchemaTable& Schema, const core::AnsiString& Password) {
  AssignSchemaDefinitions(Table, Schema);
  Table.CreateTable(SchemaLocaleID, SchemaUserMajorVersion, SchemaUserMinorVersion, true, AnsiToHost(Password),
                    platform::String(), SchemaIndexPageSize, SchemaBlobBlockSize, 0, platform::String(), nullptr,
                    platform::String(), platform::String());
}

}  // namespace vdb::app::demo
