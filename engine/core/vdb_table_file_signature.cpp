// The shared version and signature check of the table files. Reads the
// engine's signature digest from the engine manager.
#include "engine/core/vdb_table_file_signature.h"

#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_engine_manager.h"

namespace vdb::core {

const TMD5Digest& DefaultSignatureDigest() {
  static const TMD5Digest digest = [] {
    TMD5Digest d;
    MD5OfString(DefaultFileSignature, d);
    return d;
  }();
  return digest;
}

bool AcceptedSignature(const TMD5Digest& FileSignature) {
  return MD5DigestsEqual(FileSignature, GetEngineManager().FSignatureDigest) ||
         MD5DigestsEqual(FileSignature, DefaultSignatureDigest());
}

Word TableFileHeaderError(Byte VersionNum, const TMD5Digest& FileSignature) {
  if (VersionNum != TableFileVersion) return TVDBEngineManager::ValidVersion(VersionNum) ? 12035 : 12036;
  if (!AcceptedSignature(FileSignature)) return 12036;
  return 0;
}

}  // namespace vdb::core
