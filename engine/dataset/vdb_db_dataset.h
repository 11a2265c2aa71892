// The database-bound dataset: a TVDBDataSet that reaches its database
// component and session by name.
//
// DatabaseName names a database component of the session SessionName (the
// default session for an empty name), or a folder, for which the session
// makes a temporary database. The dataset holds the database while it
// needs it, for one of sixteen reasons (use flags): the first reason opens
// the database through the session and registers the dataset with it, the
// last one ends the registration and closes the database through the
// session again. Flag 0 is held while the dataset is open. A database that
// closes tells its datasets to close (CloseForDatabase).
#pragma once

#include <cstdint>

#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset.h"

namespace vdb::dataset {

class TVDBSession;

// The use flags of a database-bound dataset.
inline constexpr Byte dbfOpened = 0;
inline constexpr Byte dbfPrepared = 1;
inline constexpr Byte dbfMaintenance = 3;
inline constexpr Byte dbfProvider = 6;

class TVDBDBDataSet : public TVDBDataSet, public TVDBDatabaseClient {
 public:
  explicit TVDBDBDataSet(platform::TComponent* AOwner) : TVDBDataSet(AOwner) {}
  // Closes the dataset and gives up any use of the database still held.
  ~TVDBDBDataSet() override;

  // Closes the dataset; the database calls it as it closes.
  void CloseForDatabase() override;

  // The database component held while any use flag is set, else null.
  TVDBDatabase* Database() const { return FDatabase; }
  // The held database's engine database, or null.
  core::TVDBDatabaseManager* DBHandle() const;
  // The held database's session; without one the session named
  // SessionName, or the default session when there is none of that name.
  TVDBSession* DBSession() const;

  const String& DatabaseName() const { return FDatabaseName; }
  // "\" becomes "/". A changed name: "Cannot perform this operation on an
  // open dataset" while open, "Cannot perform this operation on an open
  // database" while the database is held for another reason.
  void SetDatabaseName(const String& Value);
  const String& SessionName() const { return FSessionName; }
  // A changed name only on a closed dataset.
  void SetSessionName(const String& Value);

  // Whether use flag Flag is set (flags above 15 never are).
  bool DBFlag(Byte Flag) const { return Flag < 16 && (FDBFlags & (1u << Flag)) != 0; }

  void ConnectionFreed(platform::TCustomConnection* AConnection) override;

 protected:
  // Flag 0 on (the database opened), then the open; the close, then flag 0
  // off.
  void OpenCursor(bool InfoQuery = false) override;
  void CloseCursor() override;
  // Sets or clears a use flag; the first set opens the database, the last
  // cleared closes it. Result: whether the flag was set before.
  virtual bool SetDBFlag(Byte Flag, bool Value);
  // The database DatabaseName, opened by the session SessionName ("Session
  // name '%s' is not valid" for an unknown one).
  TVDBDatabase* OpenDatabase();
  // Its session closes the database (nothing for null).
  void CloseDatabase(TVDBDatabase* Database);
  // Before the database is opened: a database component named DatabaseName
  // that still sits in the default session while the session SessionName
  // exists without one of that name moves into its own session.
  void CheckDBSessionName();

 private:
  std::uint16_t FDBFlags = 0;
  TVDBDatabase* FDatabase = nullptr;
  String FDatabaseName;
  String FSessionName;
};

}  // namespace vdb::dataset
