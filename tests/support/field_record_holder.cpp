#include "support/field_record_holder.h"

#include <cstring>

#include "platform/db_error.h"
#include "platform/stream.h"

namespace vdbtest {

using namespace vdb::platform;

namespace {

// A memory stream over a copy of a BLOB that stores its bytes back into the
// holder when it is freed, as a dataset's BLOB stream does when it is closed.
class HolderBlobStream : public TMemoryStream {
public:
  HolderBlobStream(FieldRecordHolder& Holder, Integer FieldNo, TBlobStreamMode Mode)
      : holder_(Holder), field_no_(FieldNo), writes_(Mode != bmRead) {
    if (Mode != bmWrite) {
      const std::optional<FieldRecordHolder::Bytes> Old = Holder.Blob(FieldNo);
      if (Old && !Old->empty()) WriteBuffer(Old->data(), static_cast<std::int64_t>(Old->size()));
      SetPosition(0);
    }
  }
  ~HolderBlobStream() override {
    if (writes_) holder_.SetBlob(field_no_, FieldRecordHolder::Bytes(Memory(), Memory() + Size()));
  }

private:
  FieldRecordHolder& holder_;
  Integer field_no_;
  bool writes_;
};

}  // namespace

FieldRecordHolder::FieldRecordHolder(TComponent* Owner) : TAbstractDataSet(Owner) {}

FieldRecordHolder::~FieldRecordHolder() {
  if (connection_) connection_->UnRegisterClient(this);
  fields_.Clear();
}

void FieldRecordHolder::SetNative(const TField* Field, const Bytes& Value) {
  Bytes Stored(static_cast<std::size_t>(Field->DataSize()), 0);
  std::memcpy(Stored.data(), Value.data(), std::min(Value.size(), Stored.size()));
  record_[Field] = Stored;
}

void FieldRecordHolder::SetNull(const TField* Field) { record_[Field] = std::nullopt; }

std::optional<FieldRecordHolder::Bytes> FieldRecordHolder::Native(const TField* Field) const {
  const auto It = record_.find(Field);
  return It == record_.end() ? std::nullopt : It->second;
}

void FieldRecordHolder::SetBlob(Integer FieldNo, const Bytes& Value) {
  blobs_[FieldNo] = Value;
  ++writes_;
}

std::optional<FieldRecordHolder::Bytes> FieldRecordHolder::Blob(Integer FieldNo) const {
  const auto It = blobs_.find(FieldNo);
  return It == blobs_.end() ? std::nullopt : std::optional<Bytes>(It->second);
}

void FieldRecordHolder::Attach(TCustomConnection* Connection) {
  if (connection_) connection_->UnRegisterClient(this);
  connection_ = Connection;
  if (connection_) connection_->RegisterClient(this);
}

void FieldRecordHolder::CheckInactive() {
  if (Active) DatabaseError(u"Cannot perform this operation on an open dataset", this);
}

bool FieldRecordHolder::GetFieldData(TField* Field, void* Buffer) {
  if (Field->IsBlob()) {
    const auto It = blobs_.find(Field->FieldNo());
    return It != blobs_.end() && !It->second.empty();
  }
  const std::optional<Bytes> Value = Native(Field);
  if (!Value) return false;
  if (Buffer) std::memcpy(Buffer, Value->data(), Value->size());
  return true;
}

void FieldRecordHolder::SetFieldData(TField* Field, const void* Buffer) {
  Field->Validate(Buffer);  // as a dataset does before it stores a value
  if (Buffer) {
    const auto* P = static_cast<const Byte*>(Buffer);
    record_[Field] = Bytes(P, P + Field->DataSize());
  } else {
    record_[Field] = std::nullopt;
  }
  ++writes_;
}

Integer FieldRecordHolder::GetBlobFieldData(Integer FieldNo, TBlobByteData& Buffer) {
  const auto It = blobs_.find(FieldNo);
  if (It == blobs_.end() || It->second.empty()) return 0;
  if (Buffer.size() < It->second.size()) Buffer.resize(It->second.size());
  std::memcpy(Buffer.data(), It->second.data(), It->second.size());
  return static_cast<Integer>(It->second.size());
}

std::unique_ptr<TStream> FieldRecordHolder::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return std::make_unique<HolderBlobStream>(*this, Field->FieldNo(), Mode);
}

void FieldRecordHolder::InitFieldDefs() {
  ++InitFieldDefsCalls;
  if (OnInitFieldDefs) OnInitFieldDefs(*this);
}

void FieldRecordHolder::ConnectionFreed(TCustomConnection* Connection) {
  if (Connection == connection_) connection_ = nullptr;
  ++ConnectionFreedCalls;
}

}  // namespace vdbtest
