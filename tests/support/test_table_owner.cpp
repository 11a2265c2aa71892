#include "support/test_table_owner.h"

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_md5.h"

namespace vdbtest {

using vdb::core::GetEngineManager;

TestTableOwner::TestTableOwner(const vdb::core::AnsiString& TableName,
                               const vdb::core::AnsiString& DatabaseName)
    : FTableName(TableName), FDatabaseName(DatabaseName) {}

TestTableOwner::~TestTableOwner() = default;

void TestTableOwner::SetPassword(const vdb::core::AnsiString& Password) {
  if (Password.empty()) {
    FPassword.reset();
    FEncrypted = false;
    return;
  }
  FPassword = std::make_unique<vdb::core::TVDBPassword>(nullptr);
  FPassword->Initialize(Password);
  FEncrypted = true;
}

vdb::core::TMD5Digest TestTableOwner::StoredDigest() const {
  vdb::core::TMD5Digest result;
  if (!FPassword) return result;
  vdb::core::Byte bytes[vdb::core::MD5DigestSize];
  vdb::core::MD5DigestToBytes(FPassword->FDigest, bytes);
  GetEngineManager().Encrypt(FPassword->FData, bytes, vdb::core::Integer(vdb::core::MD5DigestSize));
  vdb::core::MD5DigestFromBytes(bytes, result);
  return result;
}

void TestTableOwner::Encrypt(void* Buffer, vdb::core::Integer BufferSize) {
  if (FPassword) GetEngineManager().Encrypt(FPassword->FData, Buffer, BufferSize);
}

void TestTableOwner::Decrypt(void* Buffer, vdb::core::Integer BufferSize) {
  if (FPassword) GetEngineManager().Decrypt(FPassword->FData, Buffer, BufferSize);
}

void TestTableOwner::VerifyDigest(const vdb::core::TMD5Digest& Value) {
  ++FVerifyDigestCalls;
  if (!FPassword || !FPassword->CompareDigest(Value)) {
    GetEngineManager().RaiseError(10498, {.DatabaseName = FDatabaseName, .TableName = FTableName});
  }
}

}  // namespace vdbtest
