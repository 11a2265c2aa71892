// Small report fixtures that the report layer's tests and the window
// tests share: a synthetic data source of numbered rows, and the texts a
// page prints.
#pragma once

#include <vector>

#include "app/reports/report_data_source.h"
#include "app/reports/report_page.h"

namespace vdbtest {

// Rows 1 to Count; a field's text is "<FieldName> <row>".
class CountingSource : public vdb::app::reports::TReportDataSource {
 public:
  explicit CountingSource(int Count) : count_(Count) {}
  void First() override { row_ = 1; }
  void Next() override { ++row_; }
  bool Eof() override { return row_ > count_; }
  vdb::platform::String FieldText(const vdb::platform::String& FieldName) override;
  int Row() const { return row_; }

 private:
  int count_;
  int row_ = 1;
};

// The texts of the page's text commands, in painting order.
std::vector<vdb::platform::String> CommandTexts(const vdb::app::reports::TReportPage& Page);

}  // namespace vdbtest
