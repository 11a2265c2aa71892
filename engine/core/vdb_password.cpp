#include "engine/core/vdb_password.h"

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_system.h"

namespace vdb::core {

TVDBPassword::TVDBPassword(TVDBSessionManager* Owner) : FSessionManager(Owner) {}

TVDBPassword::~TVDBPassword() {
  ReleaseData();
}

void TVDBPassword::ReleaseData() {
  // Only the object that created the context frees it; a copy merely points
  // at the source's context.
  if (FDataSize > 0) FreeBufferAndNil(FData);
  FData = nullptr;
  FDataSize = 0;
}

void TVDBPassword::Initialize(const AnsiString& Password) {
  ReleaseData();
  FPassword = Password;
  MD5OfString(Password, FDigest);
  Byte key[MD5DigestSize];
  MD5DigestToBytes(FDigest, key);
  void* data = nullptr;
  Integer dataSize = 0;
  GetEngineManager().CryptoInit(key, Integer(MD5DigestSize), data, dataSize);
  FData = data;
  FDataSize = dataSize;
}

bool TVDBPassword::CompareDigest(const TMD5Digest& Value) const {
  if (!FData) return false;
  Byte bytes[MD5DigestSize];
  MD5DigestToBytes(Value, bytes);
  GetEngineManager().Decrypt(FData, bytes, Integer(MD5DigestSize));
  TMD5Digest plain;
  MD5DigestFromBytes(bytes, plain);
  return MD5DigestsEqual(plain, FDigest);
}

bool TVDBPassword::ComparePassword(const AnsiString& Value) const {
  return Value == FPassword;
}

void TVDBPassword::Copy(const TVDBPassword& Value) {
  if (&Value == this) return;
  // A context of our own would otherwise leak, and the borrowed one would
  // later be freed by us as well as by its owner.
  ReleaseData();
  FPassword = Value.FPassword;
  FDigest = Value.FDigest;
  FData = Value.FData;
}

}  // namespace vdb::core
