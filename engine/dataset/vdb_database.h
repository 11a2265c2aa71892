// The database component: a named database of a session, a folder of
// tables or the in-memory database, connected through the session's engine
// session to a shared engine database.
//
// It holds what the session relies on: its session and name, the
// folder, the temporary flag of the databases a session makes for one call,
// KeepConnection and the use count, connecting and disconnecting. A
// database joins its session when it is created (the owner when that is a
// session, else the default session) and leaves it when it is destroyed.
//
// Folders follow the Linux path form: "\" becomes "/", and a folder is kept
// trimmed and without a trailing "/"; it reaches the engine as the file
// system's bytes.
#pragma once

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_types.h"
#include "platform/component.h"
#include "platform/host_string.h"

namespace vdb::dataset {

using core::Integer;
using platform::String;

class TVDBSession;

// Whether a database name is a folder: it holds "/", "\" or ":".
bool IsDatabasePath(const String& Name);
// The name with every "\" turned into "/".
String NormalizeDatabasePath(const String& Name);
// Whether the name, without outer delimiters, is "Memory" (without regard
// to case): the in-memory database.
bool IsMemoryDatabaseName(const String& Name);

class TVDBDatabase : public platform::TComponent {
 public:
  explicit TVDBDatabase(platform::TComponent* AOwner);
  // Disconnects and leaves the session.
  ~TVDBDatabase() override;

  TVDBSession* Session() const { return FSession; }
  const String& SessionName() const { return FSessionName; }
  // On a disconnected database: joins the session of that name when one is
  // registered (the default session for an empty name).
  void SetSessionName(const String& Value);

  const String& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const String& Value);
  const String& Directory() const { return FDirectory; }
  void SetDirectory(const String& Value);
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool Value) { FKeepConnection = Value; }
  // Whether the component wraps an engine database that the engine created
  // for a callback (never, until the engine's callbacks arrive).
  bool AcquiredHandle() const { return FAcquiredHandle; }

  // The use count of the databases handed out by the session.
  Integer RefCount() const { return FRefCount; }
  void IncRefCount() { ++FRefCount; }
  void DecRefCount() {
    if (FRefCount > 0) --FRefCount;
  }

  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // The engine database while connected, else nullptr.
  core::TVDBDatabaseManager* Handle() const { return FHandle; }

  // Told by the session as it is destroyed: disconnect and fall back to the
  // default session (none when the session going is the default one).
  void SessionDestroying(TVDBSession* ASession);

 private:
  void CheckInactive() const;
  void DoConnect();
  void DoDisconnect();
  void Join(TVDBSession* ASession);

  TVDBSession* FSession = nullptr;
  String FSessionName;
  String FDatabaseName;
  String FDirectory;
  bool FTemporary = false;
  bool FKeepConnection = true;
  bool FAcquiredHandle = false;
  Integer FRefCount = 0;
  core::TVDBDatabaseManager* FHandle = nullptr;
};

}  // namespace vdb::dataset
