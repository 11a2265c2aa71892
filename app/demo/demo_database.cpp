// The demo database written through table components of a session of its
// own: each table created from its definitions, then filled row by row
// through the dataset (a new row appended, each value assigned to its
// field, a memo written through the BLOB stream, the row posted).
#include "app/demo/demo_database.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app/demo/demo_session.h"
#include "app/demo/schema_table_defs.h"
#include "platform/exception.h"
#include "platform/field.h"
#include "platform/host_string.h"
#include "platform/stream.h"

namespace vdb::app::demo {

namespace {

void AssignValue(dataset::TVDBTable& Table, const std::string& Name, const platform::TVariant& Value) {
  platform::TField* field = Table.FieldByName(platform::AnsiToHost(Name));
  if (!field->IsBlob()) {
    field->SetAsVariant(Value);
    return;
  }
  const std::string text = platform::HostToAnsi(Value.AsString());
  const std::unique_ptr<platform::TStream> stream = Table.CreateBlobStream(field, platform::bmWrite);
  const auto size = static_cast<std::int64_t>(text.size());
  if (stream->Write(text.data(), size) != size)
    throw platform::Exception(u"The memo " + field->FieldName() + u" of " + Table.TableName() + u" was cut short");
}

// Appends the rows to the table, open exclusively for the length of the
// call; a row that fails is cancelled, the rows before it stay.
void AppendRows(dataset::TVDBTable& Table, const std::vector<TDemoRow>& Rows) {
  Table.SetExclusive(true);
  Table.Open();
  for (const TDemoRow& row : Rows) {
    Table.Append();
    try {
      for (const auto& [name, value] : row.Values) AssignValue(Table, name, value);
      Table.Post();
    } catch (...) {
      Table.Cancel();
      throw;
    }
  }
  Table.Close();
}

}  // namespace

void BuildDemoDatabase(const std::string& Folder, TDatabaseKind Kind, TDemoSize Size,
                       const core::AnsiString& Password) {
  const TDemoSession session(Folder, Password);
  const std::vector<TDemoTable> rows = DemoDatabaseRows(Kind, Size);
  for (const TSchemaTable& schema : DatabaseSchema(Kind)) {
    const std::unique_ptr<dataset::TVDBTable> table = session.NewTable(schema.TableName);
    CreateTableFromSchema(*table, schema, Password);
    for (const TDemoTable& demo : rows)
      if (demo.TableName == schema.TableName && !demo.Rows.empty()) AppendRows(*table, demo.Rows);
  }
}

void AppendDemoItems(const std::string& Folder, TDemoSize Size, const core::AnsiString& Password,
                     platform::Integer Count, platform::Integer Batch) {
  platform::Integer job = 0, last = 0;
  for (const TDemoTable& demo : DemoDatabaseRows(dkJobs, Size)) {
    if (demo.TableName != "Items") continue;
    for (const TDemoRow& row : demo.Rows) {
      const platform::Integer rowJob = row.Find("JobID")->AsInteger();
      if (job == 0) job = rowJob;
      if (rowJob == job) last = std::max({last, row.Find("ItemID")->AsInteger(), row.Find("DisplayOrder")->AsInteger()});
    }
  }
  if (job == 0) throw platform::Exception(u"The demo Jobs rows hold no items");
  const TDemoSession session(Folder, Password);
  const std::unique_ptr<dataset::TVDBTable> table = session.NewTable("Items");
  const platform::Integer batch = std::max<platform::Integer>(Batch, 1);
  for (platform::Integer done = 0; done < Count; done += batch)
    AppendRows(*table, DemoMoreItemRows(job, last + done, std::min(batch, Count - done)));
}

}  // namespace vdb::app::demo
