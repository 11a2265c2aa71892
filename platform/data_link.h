// A data link: an observer of one dataset, through which controls (and
// tests) hear of its data events.
//
// A link hears a dataset it joined itself (SetDataSet), or the dataset of
// the data source it joined (SetDataSource, data_source.h) while that
// source is enabled. A link moved to another dataset first becomes inactive
// (ActiveChanged), then active again when the new dataset is open, so that
// it sees the new dataset afresh.
//
// A link attached to a dataset hears when the dataset becomes
// active or inactive (ActiveChanged), when its rows change as a whole
// (DataSetChanged), when a field or the current record changes
// (RecordChanged) and when the ring scrolls (DataSetScrolled), and takes
// over a pending edit when the dataset asks (CheckBrowseMode). Its
// BufferCount is the number of rows it wants to see at once; the dataset's
// ring holds as many as the largest link asks for. A link leaves its
// dataset and its source when it is freed; a dataset or source freed first
// detaches its links.
#pragma once

#include <cstdint>

#include "platform/dataset.h"

namespace vdb::platform {

class TDataSource;

class TDataLink : public TObject {
 public:
  TDataLink() = default;
  ~TDataLink() override;

  // The dataset the link hears (null: none).
  TDataSet* DataSet() const { return FDataSet; }
  // Leaves its source, if any, and the former dataset, and joins ADataSet
  // (null: none); the link's Active follows the new dataset's.
  void SetDataSet(TDataSet* ADataSet);
  TDataSource* DataSource() const { return FDataSource; }
  // Leaves the former source (or dataset) and joins ADataSource (null:
  // none).
  void SetDataSource(TDataSource* ADataSource);
  // The dataset is there and open.
  bool Active() const { return FActive; }
  int BufferCount() const { return FBufferCount; }
  // At least 1.
  void SetBufferCount(int Value);

 protected:
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() {}
  // Field is the field that changed; null for the whole record.
  virtual void RecordChanged(TField* Field) { (void)Field; }
  virtual void DataSetScrolled(int Distance) { (void)Distance; }
  virtual void CheckBrowseMode() {}

 private:
  friend class TDataSet;
  friend class TDataSource;
  void DataEvent(TDataEvent Event, std::intptr_t Info);
  void UpdateActive();
  // Leaves the former dataset (inactive now, when it was active) and joins
  // ADataSet.
  void Attach(TDataSet* ADataSet);

  TDataSource* FDataSource = nullptr;
  TDataSet* FDataSet = nullptr;
  bool FActive = false;
  int FBufferCount = 1;
};

}  // namespace vdb::platform
