// Table references: splitting, the folder rule and the database a
// reference opens. Assumes the session's users call it from one thread at
// a time, as the session itself does.
#include "engine/sql/vdb_table_reference.h"

#include <optional>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::sql {

using core::AnsiString;
using core::TVDBDatabaseManager;

namespace {

constexpr const char* kMemoryDatabaseName = "Memory";

// Whether the session holds a disk database of the resolved folder open.
bool SessionHoldsFolder(const core::TVDBSessionManager& Session, const AnsiString& Folder) {
  core::Integer handle = 0;
  core::TVDBHandleObject* object = nullptr;
  while (Session.DatabaseManagers().NextObject(handle, object)) {
    const auto* database = static_cast<const TVDBDatabaseManager*>(object);
    if (database != nullptr && !database->InMemory() && database->Directory() == Folder) return true;
  }
  return false;
}

// The folder a reference names for a statement of Database, resolved as
// the session opens it; empty for the in-memory database, nothing when a
// bare name has no database to belong to.
std::optional<AnsiString> ReferencedFolder(const TVDBTableReference& Reference,
                                           const TVDBDatabaseManager* Database) {
  if (Reference.InMemory()) return AnsiString();
  if (Reference.HasFolder()) return core::ResolveDatabaseDirectory(Reference.Folder);
  if (Database == nullptr) return std::nullopt;
  if (Database->InMemory()) return AnsiString();
  return Database->Directory();
}

}  // namespace

bool TVDBTableReference::InMemory() const {
  return HasFolder() && core::IsMemoryDatabaseName(Folder);
}

TVDBTableReference SplitTableReference(const AnsiString& Reference) {
  const std::size_t last = Reference.find_last_of("/\\:");
  if (last == AnsiString::npos) return {AnsiString(), Reference};
  return {Reference.substr(0, last + 1), Reference.substr(last + 1)};
}

bool TableReferenceAllowed(const TVDBTableReference& Reference, const TVDBDatabaseManager* Database) {
  if (!Reference.HasFolder() || Reference.InMemory()) return true;
  if (Database == nullptr) return false;
  // The folder as the session would open it: what is compared is what a
  // later open reaches.
  const AnsiString folder = core::ResolveDatabaseDirectory(Reference.Folder);
  if (!Database->InMemory() && Database->Directory() == folder) return true;
  return Database->SessionManager() != nullptr && SessionHoldsFolder(*Database->SessionManager(), folder);
}

bool SameTableFolder(const TVDBTableReference& Target, const TVDBTableReference& Source,
                     const TVDBDatabaseManager* Database) {
  if (!Target.HasFolder()) return true;
  const std::optional<AnsiString> source = ReferencedFolder(Source, Database);
  return source.has_value() && ReferencedFolder(Target, Database) == source;
}

AnsiString OutsideDatabaseMessage(const AnsiString& Reference) {
  return "Table " + Reference + " names a folder outside the database";
}

TVDBDatabaseManager* OpenReferencedDatabase(const TVDBTableReference& Reference,
                                            TVDBDatabaseManager& Database) {
  core::TVDBSessionManager& session = *Database.SessionManager();
  if (!Reference.HasFolder()) {
    // The statement's own manager: the same folder and the same name.
    return session.OpenDatabase(Database.Name(), Database.Directory(), Database.KeepTablesOpen(), false,
                                true);
  }
  if (Reference.InMemory()) {
    AnsiString path;
    session.DoGetPath(kMemoryDatabaseName, path);
    return session.OpenDatabase(kMemoryDatabaseName, path, false, false, false);
  }
  // The folder as TableReferenceAllowed resolved it ("/" stays the root).
  return session.OpenDatabase("", Reference.Folder, false, false, false);
}

}  // namespace vdb::sql
