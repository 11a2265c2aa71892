#include "engine/core/vdb_field_definition.h"

#include <utility>

namespace vdb::core {

namespace o = field_definition_offsets;

void WriteFieldDefinition(const TVDBFieldDefinition& Definition, TVDBByteSpan Dest) {
  CheckByteRange(Dest.size(), 0, FieldDefinitionSize);
  const TVDBByteSpan d = Dest.first(FieldDefinitionSize);
  // Everything that is not a stored field is written as zero.
  PutZeros(d, 0, FieldDefinitionSize);
  PutWord(d, o::FieldNum, Definition.FieldNum);
  PutShortString(d, o::FieldName, FieldNameCapacity, Definition.FieldName);
  PutShortString(d, o::Description, FieldTextCapacity, Definition.Description);
  PutByte(d, o::DataType, Definition.DataType);
  PutByte(d, o::SubType, Definition.SubType);
  PutWord(d, o::Length, Definition.Length);
  PutByte(d, o::Decimals, Definition.Decimals);
  PutWord(d, o::DataSize, Definition.DataSize);
  PutByte(d, o::DataDecimals, Definition.DataDecimals);
  PutWord(d, o::Offset, Definition.Offset);
  PutBoolean(d, o::Required, Definition.Required);
  PutByte(d, o::CharCase, Definition.CharCase);
  PutShortString(d, o::Minimum, FieldTextCapacity, Definition.Minimum);
  PutShortString(d, o::Maximum, FieldTextCapacity, Definition.Maximum);
  PutShortString(d, o::Default, FieldTextCapacity, Definition.Default);
  PutByte(d, o::Compression, Definition.Compression);
  PutBoolean(d, o::Hidden, Definition.Hidden);
}

void ReadFieldDefinition(TVDBConstByteSpan Source, TVDBFieldDefinition& Definition) {
  CheckByteRange(Source.size(), 0, FieldDefinitionSize);
  const TVDBConstByteSpan s = Source.first(FieldDefinitionSize);
  // Built aside and moved in, so that Definition is untouched should a read
  // fail.
  TVDBFieldDefinition d;
  d.FieldNum = GetWord(s, o::FieldNum);
  d.FieldName = GetShortString(s, o::FieldName, FieldNameCapacity);
  d.Description = GetShortString(s, o::Description, FieldTextCapacity);
  d.DataType = GetByte(s, o::DataType);
  d.SubType = GetByte(s, o::SubType);
  d.Length = GetWord(s, o::Length);
  d.Decimals = GetByte(s, o::Decimals);
  d.DataSize = GetWord(s, o::DataSize);
  d.DataDecimals = GetByte(s, o::DataDecimals);
  d.Offset = GetWord(s, o::Offset);
  d.Required = GetBoolean(s, o::Required);
  d.CharCase = GetByte(s, o::CharCase);
  d.Minimum = GetShortString(s, o::Minimum, FieldTextCapacity);
  d.Maximum = GetShortString(s, o::Maximum, FieldTextCapacity);
  d.Default = GetShortString(s, o::Default, FieldTextCapacity);
  d.Compression = GetByte(s, o::Compression);
  d.Hidden = GetBoolean(s, o::Hidden);
  Definition = std::move(d);
}

}  // namespace vdb::core
