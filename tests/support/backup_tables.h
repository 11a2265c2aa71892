// Fixtures for the database backup tests and trials: two sample tables (one
// with memo and BLOB fields), their files as bytes, and a model of the
// backup file that reads a backup into its fields and writes it back, so
// that a test can damage one field of a sound backup.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"
#include "support/test_cursor_tables.h"

namespace vdbtest {

// "Items": ID (integer, unique index), Name (string of 30), Qty (integer);
// Count records with IDs First, First + 1, ...
void CreateItemsTable(CursorDatabase& Db, const std::string& Name, int Count, int First = 1);
// "Notes": ID (integer, unique index), Memo (memo) and Data (BLOB); Count
// records whose values are BlobBytes long (up to several BLOB blocks), some
// of them null.
void CreateNotesTable(CursorDatabase& Db, const std::string& Name, int Count, int BlobBytes = 700);
// Appends a record with the ID to the Items table, through a cursor of its
// own (shared, not exclusive).
void AppendItem(CursorDatabase& Db, const std::string& Name, int ID);

// The IDs of the table's live records; false when it cannot be opened.
bool TableIDs(CursorDatabase& Db, const std::string& Name, std::set<vdb::core::Integer>& IDs);
// A verification on an exclusive cursor: true when it finds nothing. Lines
// receives every finding.
bool TableVerifiesClean(CursorDatabase& Db, const std::string& Name, std::vector<std::string>* Lines = nullptr);
bool TableVerifiesClean(vdb::core::TVDBDatabaseManager& Database, const std::string& Name,
                        std::vector<std::string>* Lines = nullptr);

// The table's data, index and BLOB files (those that exist) by extension,
// on disk or in memory, as the file system holds them.
std::map<std::string, std::vector<vdb::core::Byte>> DatabaseTableFiles(CursorDatabase& Db, const std::string& Name);

// One stored file of a backup: its name, its size field and its body as
// stored (raw bytes, or the compressed form).
struct BackupStoredFile {
  std::string Name;
  vdb::core::Int64 Size = 0;
  std::vector<vdb::core::Byte> Body;
};

struct BackupSection {
  BackupStoredFile Data;
  vdb::core::Integer BlobFields = 0;
  BackupStoredFile Index;
  std::optional<BackupStoredFile> Blob;
};

// A backup file field by field. Count is the stored table count (the
// number of Names unless a test sets it otherwise).
struct BackupImage {
  std::vector<vdb::core::Byte> Signature;
  vdb::core::Int64 Version = 0;
  double Time = 0;
  std::string Description;
  vdb::core::Integer Count = 0;
  std::vector<std::string> Names;
  std::vector<BackupSection> Sections;

  // Reads a sound backup (a compressed body is read chunk by chunk: one
  // chunk per 65536 bytes of its size); false when the bytes do not read as
  // one.
  static bool Parse(const std::vector<vdb::core::Byte>& Bytes, BackupImage& Image);
  std::vector<vdb::core::Byte> Encode() const;
};

// The offsets of a compressed body's chunk lengths.
std::vector<std::size_t> ChunkLengthOffsets(const std::vector<vdb::core::Byte>& Body);

}  // namespace vdbtest
