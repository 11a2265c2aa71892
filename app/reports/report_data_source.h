// The records a detail band prints: a data source is walked once per
// report run from its first record to its end, and gives the text of a
// field of the current record. TDataSetReportSource walks a dataset in its
// own order, with its controls disabled for the walk; callers that need
// another order supply a source of their own.
#pragma once

#include "platform/dataset.h"

namespace vdb::app::reports {

using platform::String;

class TReportDataSource {
 public:
  virtual ~TReportDataSource() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() = 0;
  // The text of the field of the current record; a field the source lacks
  // raises the source's own error.
  virtual String FieldText(const String& FieldName) = 0;
  // Called once before the walk and once after it, also when the walk
  // fails.
  virtual void BeginWalk() {}
  virtual void EndWalk() {}
};

class TDataSetReportSource : public TReportDataSource {
 public:
  explicit TDataSetReportSource(platform::TDataSet& DataSet) : FDataSet(DataSet) {}
  void First() override { FDataSet.First(); }
  void Next() override { FDataSet.Next(); }
  bool Eof() override { return FDataSet.Eof(); }
  String FieldText(const String& FieldName) override;
  void BeginWalk() override { FDataSet.DisableControls(); }
  void EndWalk() override { FDataSet.EnableControls(); }
  platform::TDataSet& DataSet() const { return FDataSet; }

 private:
  platform::TDataSet& FDataSet;
};

}  // namespace vdb::app::reports
