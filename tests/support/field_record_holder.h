// A stand-in dataset for the tests of fields, definitions and connections:
// one record held as the native bytes of each field (or null), the BLOBs of
// that record, the field and index definitions, and a journal of the hooks
// the platform classes call.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/abstract_dataset.h"
#include "platform/custom_connection.h"
#include "platform/field.h"
#include "platform/field_defs.h"
#include "platform/index_defs.h"

namespace vdbtest {

class FieldRecordHolder : public vdb::platform::TAbstractDataSet {
public:
  using Bytes = std::vector<vdb::platform::Byte>;

  explicit FieldRecordHolder(vdb::platform::TComponent* Owner = nullptr);
  // Leaves the connection it is registered with.
  ~FieldRecordHolder() override;

  // --- The record ---
  // The native bytes of Field (DataSize bytes; shorter input is padded with
  // zeros), or null.
  void SetNative(const vdb::platform::TField* Field, const Bytes& Value);
  void SetNull(const vdb::platform::TField* Field);
  std::optional<Bytes> Native(const vdb::platform::TField* Field) const;
  // The BLOB of the field numbered FieldNo; null when none was set.
  void SetBlob(vdb::platform::Integer FieldNo, const Bytes& Value);
  std::optional<Bytes> Blob(vdb::platform::Integer FieldNo) const;
  int Writes() const { return writes_; }

  bool Active = false;
  // Runs as InitFieldDefs (counted in InitFieldDefsCalls).
  std::function<void(FieldRecordHolder&)> OnInitFieldDefs;
  int InitFieldDefsCalls = 0;
  int UpdateIndexDefsCalls = 0;

  vdb::platform::TFieldDefs FieldDefs{this};
  vdb::platform::TIndexDefs IndexDefs{this};

  // --- The connection ---
  void Attach(vdb::platform::TCustomConnection* Connection);
  vdb::platform::TCustomConnection* Connection() const { return connection_; }
  int ConnectionFreedCalls = 0;

  // --- TAbstractDataSet ---
  using TAbstractDataSet::GetFieldData;
  using TAbstractDataSet::SetFieldData;
  vdb::platform::TFields& Fields() override { return fields_; }
  void CheckInactive() override;
  bool GetFieldData(vdb::platform::TField* Field, void* Buffer) override;
  void SetFieldData(vdb::platform::TField* Field, const void* Buffer) override;
  vdb::platform::Integer GetBlobFieldData(vdb::platform::Integer FieldNo,
                                          vdb::platform::TBlobByteData& Buffer) override;
  std::unique_ptr<vdb::platform::TStream> CreateBlobStream(vdb::platform::TField* Field,
                                                           vdb::platform::TBlobStreamMode Mode) override;
  void InitFieldDefs() override;
  void UpdateIndexDefs() override { ++UpdateIndexDefsCalls; }
  void ConnectionFreed(vdb::platform::TCustomConnection* Connection) override;

private:
  vdb::platform::TFields fields_{this};
  std::map<const vdb::platform::TField*, std::optional<Bytes>> record_;
  std::map<vdb::platform::Integer, Bytes> blobs_;
  int writes_ = 0;
  vdb::platform::TCustomConnection* connection_ = nullptr;
};

}  // namespace vdbtest
