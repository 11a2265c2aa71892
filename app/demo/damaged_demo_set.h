// The damaged demo set: two damages made to a freshly built pair of demo
// databases so that a repair has work, each a single byte written straight
// into a closed table's data file at an offset read from that file's data
// header.
//
// - Jobs Items, record 1: one byte of the record's stored checksum. The
//   tables are encrypted record by record with a block cipher in chained
//   mode, so a changed byte scrambles its whole 8-byte block and changes
//   the same byte of the next block; the byte at record offset 16 starts
//   the block of checksum bytes 16 to 23, and the byte it changes in the
//   next block is byte 24, the checksum's last. Every field value stays as
//   it was: the finding is the record's checksum, which a repair stores
//   anew from the record's values.
// - Library Material: the data header's record count, its lowest byte that
//   is not 0 made one less (a count of 0 becomes 1), a count finding that a
//   repair sets from the records.
//
// Neither touches an index file: a repair with its indexes rebuilt mends
// both without reconstructing any. The table must be closed by every
// cursor of every process while it is damaged.
#pragma once

#include <string>

#include "engine/core/vdb_types.h"

namespace vdb::app::demo {

// The two damaged tables.
inline constexpr const char* DamagedJobsTable = "Items";
inline constexpr const char* DamagedLibraryTable = "Material";

// DataFileName: a table's data file (the file system's bytes). Each raises
// platform::Exception naming the file when it cannot be read or written, or
// its header does not describe the record (RecNo from 1).
void DamageRecordChecksum(const std::string& DataFileName, core::Integer RecNo);
void DamageRecordCount(const std::string& DataFileName);

// Both damages, in the database folders JobsFolder and LibraryFolder (each
// with a trailing "/").
void MakeDamagedDemoSet(const std::string& JobsFolder, const std::string& LibraryFolder);

}  // namespace vdb::app::demo
