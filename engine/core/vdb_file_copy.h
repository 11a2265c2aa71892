// Whole-file copies between shared file objects, plain or compressed.
//
// A plain copy is the bytes of the source. A compressed copy is:
//   marker  16 bytes  the MD5 digest of "VDB_COMP"
//   level    1 byte   the compression level (1 to 9)
//   chunks            each a signed 32-bit little-endian length n and n
//                     bytes: the zlib form of one 65536-byte block of the
//                     source (the last block shorter)
// A reader recognises the compressed form by the marker at the current
// position, and otherwise reads plain bytes from that position.
//
// Every routine returns 0 on success or a negated engine error code: the
// codes of the registry, -9217 when a read fails, -9218 when a write fails
// or is short, -12036 when a compressed copy is corrupt (a chunk length
// below 1 or above 131072, a chunk that inflates to more than 65536 bytes, a
// stored file that ends early). Compression failures raise 15001 and 15002.
// A target that the copy created is closed and removed when the copy fails;
// a target that the caller holds open is left as it is.
//
// The copies hold the files' sections for their whole duration, so no other
// user moves the positions in between.
#pragma once

#include "engine/core/vdb_file.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBEngineManager;

// Bytes of the source per block (and per compressed chunk).
inline constexpr Integer CopyBlockSize = 65536;
// Largest compressed chunk a reader accepts.
inline constexpr Integer CopyMaxChunkSize = 131072;
// The text whose digest marks a compressed copy.
inline constexpr const char* CompressedCopyMarkerText = "VDB_COMP";
inline constexpr Integer CompressedCopyMarkerSize = 16;

// Copies FromFile (through FromHandle) into a new file ToName (created, not
// temporary, not hidden, and closed again); a disk file's copy takes its
// owner group and permission bits. Compression 0 writes plain
// bytes, else the compressed form at that level. OnCopyFile (may be empty)
// receives the source's name and 0, then each time the share read reaches
// the last reported one plus ProgressPercent, then 100.
Integer CopyToFile(TVDBEngineManager& EngineManager, TVDBFile* FromFile, Integer FromHandle, bool ToIsMemory,
                   const AnsiString& ToName, Byte Compression, const TVDBCopyFileEvent& OnCopyFile,
                   Word ProgressPercent);

// Copies the file FromName (opened exclusively and closed again; plain or
// compressed) over ToFile from its start; ToFile ends where the copy ends.
Integer CopyFromFile(TVDBEngineManager& EngineManager, TVDBFile* ToFile, Integer ToHandle, bool FromIsMemory,
                     const AnsiString& FromName, const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent);

// Copies the whole of FromFile to ToFile at ToFile's current position; with
// Size >= 0 exactly its first Size bytes (-9217 when it holds fewer), so
// that a reader told that size finds the next field right after them.
Integer CopyToHandle(TVDBEngineManager& EngineManager, TVDBFile* FromFile, Integer FromHandle,
                     TVDBFile* ToFile, Integer ToHandle, Byte Compression,
                     const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent, Int64 Size = -1);

// Reads one stored file of TotalBytes bytes (as CopyToHandle wrote it) from
// FromFile's current position over ToFile from its start; ToFile ends where
// the copy ends. Progress is measured against TotalBytes. Compressed chunks
// that inflate to more than TotalBytes are corrupt.
Integer CopyFromHandle(TVDBEngineManager& EngineManager, TVDBFile* ToFile, Integer ToHandle,
                       TVDBFile* FromFile, Integer FromHandle, Int64 TotalBytes,
                       const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent);

// Moves FromFile's position past one stored file of TotalBytes bytes.
Integer SkipFromHandle(TVDBEngineManager& EngineManager, TVDBFile* FromFile, Integer FromHandle,
                       Int64 TotalBytes);

}  // namespace vdb::core
