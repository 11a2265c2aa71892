#include "engine/core/vdb_index_definition.h"

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_page.h"

namespace vdb::core {

void WriteIndexDefinition(const TVDBIndexDefinition& Definition, TVDBByteSpan Dest) {
  namespace o = index_definition_offsets;
  CheckByteRange(Dest.size(), 0, IndexDefinitionSize);
  const TVDBByteSpan d = Dest.first(IndexDefinitionSize);
  PutZeros(d, 0, IndexDefinitionSize);
  PutShortString(d, o::IndexName, IndexNameCapacity, Definition.IndexName);
  PutWord(d, o::KeySize, Definition.KeySize);
  PutBoolean(d, o::KeyForeign, Definition.KeyForeign);
  PutByte(d, o::KeyForeignRule, Definition.KeyForeignRule);
  PutShortString(d, o::KeyForeignTable, IndexNameCapacity, Definition.KeyForeignTable);
  PutBoolean(d, o::KeyDescending, Definition.KeyDescending);
  PutBoolean(d, o::KeyCaseInsensitive, Definition.KeyCaseInsensitive);
  PutBoolean(d, o::KeyUnique, Definition.KeyUnique);
  PutByte(d, o::KeyCompressionType, Definition.KeyCompressionType);
  PutByte(d, o::KeyFieldCount, Definition.KeyFieldCount);
  for (std::size_t i = 0; i < MaxIndexKeyFields; ++i) {
    PutBoolean(d, o::KeyDescendingFields + i, Definition.KeyDescendingFields[i]);
    PutWord(d, o::KeyFields + 2 * i, Definition.KeyFields[i]);
  }
  PutBoolean(d, o::NoKeyStatistics, Definition.NoKeyStatistics);
  PutBoolean(d, o::IndexChanged, Definition.IndexChanged);
  PutBoolean(d, o::RemoveIndex, Definition.RemoveIndex);
}

void ReadIndexDefinition(TVDBConstByteSpan Source, TVDBIndexDefinition& Definition) {
  namespace o = index_definition_offsets;
  CheckByteRange(Source.size(), 0, IndexDefinitionSize);
  const TVDBConstByteSpan s = Source.first(IndexDefinitionSize);
  Definition.IndexName = GetShortString(s, o::IndexName, IndexNameCapacity);
  Definition.KeySize = GetWord(s, o::KeySize);
  Definition.KeyForeign = GetBoolean(s, o::KeyForeign);
  Definition.KeyForeignRule = GetByte(s, o::KeyForeignRule);
  Definition.KeyForeignTable = GetShortString(s, o::KeyForeignTable, IndexNameCapacity);
  Definition.KeyDescending = GetBoolean(s, o::KeyDescending);
  Definition.KeyCaseInsensitive = GetBoolean(s, o::KeyCaseInsensitive);
  Definition.KeyUnique = GetBoolean(s, o::KeyUnique);
  Definition.KeyCompressionType = GetByte(s, o::KeyCompressionType);
  Definition.KeyFieldCount = GetByte(s, o::KeyFieldCount);
  for (std::size_t i = 0; i < MaxIndexKeyFields; ++i) {
    Definition.KeyDescendingFields[i] = GetBoolean(s, o::KeyDescendingFields + i);
    Definition.KeyFields[i] = GetWord(s, o::KeyFields + 2 * i);
  }
  Definition.NoKeyStatistics = GetBoolean(s, o::NoKeyStatistics);
  Definition.IndexChanged = GetBoolean(s, o::IndexChanged);
  Definition.RemoveIndex = GetBoolean(s, o::RemoveIndex);
}

void SetAutoPrimaryIndexDefinition(TVDBIndexDefinition& Definition) {
  Definition.IndexName.clear();
  Definition.KeySize = 5;  // the 4-byte RecordID and its null flag
  Definition.KeyDescending = false;
  Definition.KeyCaseInsensitive = false;
  Definition.KeyUnique = true;
  Definition.KeyCompressionType = 0;
  Definition.KeyFieldCount = 1;
  Definition.KeyFields.fill(0);
  Definition.KeyFields[0] = RecordIDFieldNum;
  Definition.KeyDescendingFields.fill(false);
  Definition.NoKeyStatistics = false;
  Definition.IndexChanged = false;
}

bool IsAutoPrimaryIndexDefinition(const TVDBIndexDefinition& Definition) {
  return Definition.KeyFields[0] == RecordIDFieldNum;
}

void WriteIndexHeader(const TVDBIndexHeader& Header, TVDBByteSpan Dest) {
  namespace o = index_header_offsets;
  CheckByteRange(Dest.size(), 0, IndexHeaderSize);
  const TVDBByteSpan d = Dest.first(IndexHeaderSize);
  PutZeros(d, 0, IndexHeaderSize);
  PutInteger(d, o::UpdateStamp, Header.UpdateStamp);
  PutByte(d, o::VersionNum, Header.VersionNum);
  PutDigest(d, o::FileSignature, Header.FileSignature);
  PutInteger(d, o::NextFreePage, Header.NextFreePage);
  PutInteger(d, o::NextEndingPage, Header.NextEndingPage);
  PutByte(d, o::IndexCount, Header.IndexCount);
  for (std::size_t i = 0; i < IndexDefinitionSlots; ++i) {
    PutInteger(d, o::RootPages + 4 * i, Header.RootPages[i]);
    PutInteger(d, o::DataRootPages + 4 * i, Header.DataRootPages[i]);
  }
  PutBoolean(d, o::IsDirty, Header.IsDirty);
}

void ReadIndexHeader(TVDBConstByteSpan Source, TVDBIndexHeader& Header) {
  namespace o = index_header_offsets;
  CheckByteRange(Source.size(), 0, IndexHeaderSize);
  const TVDBConstByteSpan s = Source.first(IndexHeaderSize);
  Header.UpdateStamp = GetInteger(s, o::UpdateStamp);
  Header.VersionNum = GetByte(s, o::VersionNum);
  GetDigest(s, o::FileSignature, Header.FileSignature);
  Header.NextFreePage = GetInteger(s, o::NextFreePage);
  Header.NextEndingPage = GetInteger(s, o::NextEndingPage);
  Header.IndexCount = GetByte(s, o::IndexCount);
  for (std::size_t i = 0; i < IndexDefinitionSlots; ++i) {
    Header.RootPages[i] = GetInteger(s, o::RootPages + 4 * i);
    Header.DataRootPages[i] = GetInteger(s, o::DataRootPages + 4 * i);
  }
  Header.IsDirty = GetBoolean(s, o::IsDirty);
}

bool ValidKeySize(Integer KeySize, Integer IndexPageSize) {
  const Integer room = IndexPageSize - static_cast<Integer>(PageHeaderSize);
  return KeySize >= 1 && KeySize <= MaxIndexKeySize && KeySize <= room / 3;
}

}  // namespace vdb::core
