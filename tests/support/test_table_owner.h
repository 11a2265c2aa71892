// A small stand-in for the table manager that owns a table's buffered files:
// names, the cipher of an encrypted table and the session settings the files
// read, all plain fields that a test sets as it needs.
#pragma once

#include <memory>

#include "engine/core/vdb_password.h"
#include "engine/core/vdb_table_context.h"
#include "engine/core/vdb_types.h"

namespace vdbtest {

class TestTableOwner : public vdb::core::TVDBBufferedFileOwner {
public:
  explicit TestTableOwner(const vdb::core::AnsiString& TableName = "TestTable",
                          const vdb::core::AnsiString& DatabaseName = "TestDatabase");
  ~TestTableOwner() override;

  // Makes the table encrypted with the password's cipher, or plain again for
  // an empty password.
  void SetPassword(const vdb::core::AnsiString& Password);
  // The digest an encrypted table's data header stores for the password: its
  // MD5 digest enciphered with its own cipher. Zero without a password.
  vdb::core::TMD5Digest StoredDigest() const;

  const vdb::core::AnsiString& TableName() const override { return FTableName; }
  vdb::core::AnsiString ProperTableName() const override { return FTableName; }
  vdb::core::AnsiString ProperDatabaseName() const override { return FDatabaseName; }
  bool Encrypted() const override { return FEncrypted; }
  void Encrypt(void* Buffer, vdb::core::Integer BufferSize) override;
  void Decrypt(void* Buffer, vdb::core::Integer BufferSize) override;
  bool ForceBufferFlush() const override { return FForceBufferFlush; }
  bool StrictChangeDetection() const override { return FStrictChangeDetection; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool Value) override { FWrittenTo = Value; }
  bool InTransaction() const override { return FInTransaction; }
  vdb::core::Integer BlobBlockSize() const override { return FBlobBlockSize; }
  // Counts the call; raises 10498 (password required) unless the password
  // set with SetPassword produces the digest.
  void VerifyDigest(const vdb::core::TMD5Digest& Value) override;

  vdb::core::AnsiString FTableName;
  vdb::core::AnsiString FDatabaseName;
  bool FEncrypted = false;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  bool FWrittenTo = false;
  bool FInTransaction = false;
  vdb::core::Integer FBlobBlockSize = 512;
  int FVerifyDigestCalls = 0;
  std::unique_ptr<vdb::core::TVDBPassword> FPassword;
};

}  // namespace vdbtest
