#include "engine/core/vdb_data_header.h"

#include "engine/core/vdb_engine_manager.h"

namespace vdb::core {

namespace o = data_header_offsets;

void WriteDataHeader(const TVDBDataHeader& Header, TVDBByteSpan Dest) {
  CheckByteRange(Dest.size(), 0, DataHeaderSize);
  const TVDBByteSpan d = Dest.first(DataHeaderSize);
  PutInteger(d, o::UpdateStamp, Header.UpdateStamp);
  PutBytes(d, o::EmptySpace1, Header.EmptySpace1.data(), Header.EmptySpace1.size());
  PutByte(d, o::VersionNum, Header.VersionNum);
  PutDigest(d, o::FileSignature, Header.FileSignature);
  PutInteger(d, o::NextFreeRecord, Header.NextFreeRecord);
  PutInteger(d, o::NextEndingRecord, Header.NextEndingRecord);
  PutInteger(d, o::LastRecordID, Header.LastRecordID);
  PutInteger(d, o::LastAutoIncID, Header.LastAutoIncID);
  PutInteger(d, o::RecordCount, Header.RecordCount);
  PutWord(d, o::RecordLength, Header.RecordLength);
  PutWord(d, o::FieldCount, Header.FieldCount);
  PutWord(d, o::BlobFieldCount, Header.BlobFieldCount);
  PutInteger(d, o::BlobBlockSize, Header.BlobBlockSize);
  PutInteger(d, o::LastBlobSignature, Header.LastBlobSignature);
  PutInteger(d, o::IndexPageSize, Header.IndexPageSize);
  PutDouble(d, o::LastUpdated, Header.LastUpdated);
  PutShortString(d, o::Description, DataDescriptionCapacity, Header.Description);
  PutBoolean(d, o::Encrypted, Header.Encrypted);
  PutDigest(d, o::Digest, Header.Digest);
  PutInteger(d, o::LocaleID, Header.LocaleID);
  PutWord(d, o::UserMajorVersion, Header.UserMajorVersion);
  PutWord(d, o::UserMinorVersion, Header.UserMinorVersion);
  PutBoolean(d, o::IsDirty, Header.IsDirty);
  PutBytes(d, o::EmptySpace2, Header.EmptySpace2.data(), Header.EmptySpace2.size());
}

void ReadDataHeader(TVDBConstByteSpan Source, TVDBDataHeader& Header) {
  CheckByteRange(Source.size(), 0, DataHeaderSize);
  const TVDBConstByteSpan s = Source.first(DataHeaderSize);
  Header.UpdateStamp = GetInteger(s, o::UpdateStamp);
  GetBytes(s, o::EmptySpace1, Header.EmptySpace1.data(), Header.EmptySpace1.size());
  Header.VersionNum = GetByte(s, o::VersionNum);
  GetDigest(s, o::FileSignature, Header.FileSignature);
  Header.NextFreeRecord = GetInteger(s, o::NextFreeRecord);
  Header.NextEndingRecord = GetInteger(s, o::NextEndingRecord);
  Header.LastRecordID = GetInteger(s, o::LastRecordID);
  Header.LastAutoIncID = GetInteger(s, o::LastAutoIncID);
  Header.RecordCount = GetInteger(s, o::RecordCount);
  Header.RecordLength = GetWord(s, o::RecordLength);
  Header.FieldCount = GetWord(s, o::FieldCount);
  Header.BlobFieldCount = GetWord(s, o::BlobFieldCount);
  Header.BlobBlockSize = GetInteger(s, o::BlobBlockSize);
  Header.LastBlobSignature = GetInteger(s, o::LastBlobSignature);
  Header.IndexPageSize = GetInteger(s, o::IndexPageSize);
  Header.LastUpdated = GetDouble(s, o::LastUpdated);
  Header.Description = GetShortString(s, o::Description, DataDescriptionCapacity);
  Header.Encrypted = GetBoolean(s, o::Encrypted);
  GetDigest(s, o::Digest, Header.Digest);
  Header.LocaleID = GetInteger(s, o::LocaleID);
  Header.UserMajorVersion = GetWord(s, o::UserMajorVersion);
  Header.UserMinorVersion = GetWord(s, o::UserMinorVersion);
  Header.IsDirty = GetBoolean(s, o::IsDirty);
  GetBytes(s, o::EmptySpace2, Header.EmptySpace2.data(), Header.EmptySpace2.size());
}

}  // namespace vdb::core
