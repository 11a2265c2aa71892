// The version and signature check that the data, index and BLOB files of a
// table share: every file carries the table format version byte and the MD5
// digest of the engine signature that wrote it.
#pragma once

#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// The table format version of the three files.
inline constexpr Byte TableFileVersion = 6;

// The digest of the default engine signature, which every engine accepts
// besides its own.
const TMD5Digest& DefaultSignatureDigest();

// Whether a stored signature digest is this engine's or the default one
// (table files and backup files alike).
bool AcceptedSignature(const TMD5Digest& FileSignature);

// The engine error of a file's version byte and signature: 0 when the version
// is this format's and the signature this engine's or the default one; 12035
// for an older version; 12036 for any other version or a foreign signature.
Word TableFileHeaderError(Byte VersionNum, const TMD5Digest& FileSignature);

}  // namespace vdb::core
