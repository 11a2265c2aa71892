// What the buffered table files need of the table that owns them and of the
// cursor that asks them for blocks.
//
// A buffered file (data, index or BLOB file) belongs to one table manager and
// is used on behalf of one cursor at a time. The cache does not depend on
// those classes themselves: the table manager implements
// TVDBBufferedFileOwner and the cursor implements TVDBBufferedFileClient.
#pragma once

#include "engine/core/vdb_types.h"

namespace vdb::core {

struct TVDBFieldDefinition;
struct TMD5Digest;
struct TVDBIndexDefinition;

// The table manager as seen by its buffered files.
class TVDBBufferedFileOwner {
public:
  virtual ~TVDBBufferedFileOwner() = default;

  // The table name as opened, the name for error messages and the database
  // name for error messages.
  virtual const AnsiString& TableName() const = 0;
  virtual AnsiString ProperTableName() const = 0;
  virtual AnsiString ProperDatabaseName() const = 0;

  // Whether the table's records, pages and BLOB blocks are enciphered, and
  // the table's cipher over whole 8-byte blocks of a buffer, in place.
  virtual bool Encrypted() const = 0;
  virtual void Encrypt(void* Buffer, Integer BufferSize) = 0;
  virtual void Decrypt(void* Buffer, Integer BufferSize) = 0;

  // The session's settings: flush the operating system's buffers after every
  // write, and detect other writers' changes on every read.
  virtual bool ForceBufferFlush() const = 0;
  virtual bool StrictChangeDetection() const = 0;

  // Whether something has been written to the table's files since they were
  // opened. The files set it whenever they write a header or blocks.
  virtual bool WrittenTo() const = 0;
  virtual void SetWrittenTo(bool Value) = 0;

  // Whether the table is inside a transaction: nothing may reach its files
  // until the commit.
  virtual bool InTransaction() const = 0;

  // Checks that the session knows the password of an encrypted table whose
  // data header holds the digest Value; raises the engine error when not.
  virtual void VerifyDigest(const TMD5Digest& /*Value*/) {}

  // The block size of the table's BLOB file as the data header holds it
  // (checked by the BLOB file when it opens); 0 when unknown.
  virtual Integer BlobBlockSize() const { return 0; }

  // The data header's page size of the index file (bytes of one page).
  virtual Integer IndexPageSize() const { return 0; }
  // The most bytes each of the table's data and index files caches, below
  // the engine's limits; 0 leaves the engine's limits.
  virtual Integer CacheLimit() const { return 0; }
  // The field definition of a field number (the RecordID and RecordHash
  // pseudo fields included); nil when there is none.
  virtual TVDBFieldDefinition* GetFieldDefinitionByNumber(Word /*FieldNum*/) { return nullptr; }
  // The index definition in slot IndexPos (0 to 31) of the index file; nil
  // when the table has none.
  virtual TVDBIndexDefinition* GetIndexDefinition(Byte /*IndexPos*/) { return nullptr; }
};

// The cursor as seen by the buffered files it reads through.
class TVDBBufferedFileClient {
public:
  virtual ~TVDBBufferedFileClient() = default;

  // Takes the table's read lock without refreshing the cursor, which runs the
  // table's change detection. True when another writer changed the table: the
  // table manager has then dropped the buffers of its files with
  // TVDBBufferedFile::FreeBuffers(true) and read their headers again. False
  // for an exclusive or read-only-marked cursor.
  virtual bool ReadLockTableNoRefresh() = 0;

  // How many records to read with one physical read on a miss, given the
  // data file's read-ahead allowance Count and the Direction (1 forward,
  // 2 backward).
  virtual Integer GetReadAheadCount(Integer Count, Byte Direction) = 0;

  // How many BLOB blocks to read on a miss: the smaller of Count and the
  // cursor's own read-ahead block count.
  virtual Integer GetReadAheadBlockCount(Integer Count) = 0;
};

}  // namespace vdb::core
