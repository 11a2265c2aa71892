// A data link: an observer of one dataset, through which controls (and
// tests) hear of its data events.
//
// A link attached to a dataset (SetDataSet) hears when the dataset becomes
// active or inactive (ActiveChanged), when its rows change as a whole
// (DataSetChanged), when a field or the current record changes
// (RecordChanged) and when the ring scrolls (DataSetScrolled), and takes
// over a pending edit when the dataset asks (CheckBrowseMode). Its
// BufferCount is the number of rows it wants to see at once; the dataset's
// ring holds as many as the largest link asks for. A link leaves its
// dataset when it is freed; a dataset freed first detaches its links.
#pragma once

#include <cstdint>

#include "platform/dataset.h"

namespace vdb::platform {

class TDataLink : public TObject {
 public:
  TDataLink() = default;
  ~TDataLink() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Leaves the former dataset and joins ADataSet (null: none); the link's
  // Active follows the new dataset's.
  void SetDataSet(TDataSet* ADataSet);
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
  void DataEvent(TDataEvent Event, std::intptr_t Info);
  void UpdateActive();

  TDataSet* FDataSet = nullptr;
  bool FActive = false;
  int FBufferCount = 1;
};

}  // namespace vdb::platform
