// The tables of the Jobs and the Library database: every table the
// application reads or writes, with its fields (name, type, size, required
// flag, default) and its indexes (fields, unique, case-insensitive,
// descending fields, key compression), held once here for every unit and
// test that creates or checks them; and the two table lists of the physical
// check, each table with the index its optimisation rewrites it in.
//
// The definitions are those of a blank database of the current version: the
// field definitions stored in a table's files stay authoritative at run
// time. Table names are spelled as the table lists spell them; another
// spelling reaches the same files through the engine's case-insensitive
// names. Field types and index options are the class library's, so that a
// table component takes them as they stand; field lists are separated by
// ";". A table without an index of option ixPrimary keeps the engine's
// primary index on the record identifier.
//
// Every table of both databases has locale 0, user major version 1, index
// pages of 4096 bytes and BLOB blocks of 512 bytes, and is encrypted with its
// database's password from the database key file.
#pragma once

#include <string>
#include <vector>

#include "platform/field_types.h"

namespace vdb::app {

// The two databases, numbered as the physical check numbers them.
enum TDatabaseKind { dkJobs = 0, dkLibrary = 1 };

// Key compression of an index: none, duplicate (shared leading) bytes,
// trailing bytes, or both.
enum class TKeyCompression { None = 0, DuplicateByte = 1, TrailingByte = 2, Full = 3 };

struct TSchemaField {
  std::string Name;
  platform::TFieldType DataType = platform::ftUnknown;
  // Characters of a string; 0 for every other type.
  int Size = 0;
  bool Required = false;
  // The value a new record starts with, as text; empty: none.
  std::string DefaultValue{};
};

struct TSchemaIndex {
  // Empty for the primary index.
  std::string Name;
  std::string Fields;
  platform::TIndexOptions Options{};
  // The key fields that sort descending; empty: none.
  std::string DescFields{};
  TKeyCompression Compression = TKeyCompression::None;
};

struct TSchemaTable {
  std::string TableName;
  std::vector<TSchemaField> Fields;
  // The primary index first when the table defines one, then the secondary
  // indexes in the order they are created.
  std::vector<TSchemaIndex> Indexes;

  // The index of option ixPrimary, or nullptr.
  const TSchemaIndex* PrimaryIndex() const;
  // The indexes other than the primary one, in order.
  std::vector<const TSchemaIndex*> SecondaryIndexes() const;
  // The field of that name, compared without regard to case, or nullptr.
  const TSchemaField* FindField(const std::string& Name) const;
};

// The table properties every table of both databases is created with.
inline constexpr int SchemaLocaleID = 0;
inline constexpr int SchemaUserMajorVersion = 1;
inline constexpr int SchemaUserMinorVersion = 0;
inline constexpr int SchemaIndexPageSize = 4096;
inline constexpr int SchemaBlobBlockSize = 512;

// Every table of the database, the tables of its table list first in the
// list's order, then the tables the physical check leaves out.
const std::vector<TSchemaTable>& DatabaseSchema(TDatabaseKind Kind);
// The table of that name in the database (without regard to case), or
// nullptr.
const TSchemaTable* FindSchemaTable(TDatabaseKind Kind, const std::string& TableName);

// One entry of a physical check's table list: the table, and the index whose
// order optimisation rewrites it in (empty: its primary order).
struct TTableInfoRec {
  std::string TableName;
  std::string OptimizeIX;
};

// The table list of the database's physical check, in the order it runs.
const std::vector<TTableInfoRec>& PhysicalCheckTables(TDatabaseKind Kind);

// The file name of the database's blank-database ZIP ("BlankJobs.zip",
// "BlankLibrary.zip"), and the name of a table's member in it: the table
// name with the extension ".IDX".
std::string BlankDatabaseZipName(TDatabaseKind Kind);
std::string BlankIndexMemberName(const std::string& TableName);

}  // namespace vdb::app
