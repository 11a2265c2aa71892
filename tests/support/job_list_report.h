// The job list (report type rtJobList, title "Job List"): a test fixture
// over the demo Jobs database, not a product feature. The title band, a
// page header with the column labels "Job", "Description", "Created",
// "Created by", "Last modified" and "Cost total", one detail row per job in
// description order, a summary with the number of jobs and the sum of
// their cost totals, and the page numbers in the footer.
//
// It opens the databases through the databases data module, without the
// data module's test opens, and reads the Jobs table read-only and shared,
// so that it runs beside any other user of the database. The settings
// folders must be those of a demo environment (support/desktop_folders.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/reports/report.h"
#include "app/reports/report_data_source.h"
#include "platform/value_types.h"

namespace vdb::app {
class TDatabasesDM;
}
namespace vdb::dataset {
class TVDBTable;
}

namespace vdbtest {

class JobListReport {
 public:
  // The heights of its bands, in millimetres.
  static constexpr double TitleHeight = 16;
  static constexpr double HeaderHeight = 9;
  static constexpr double DetailHeight = 6;
  static constexpr double SummaryHeight = 16;
  static constexpr double FooterHeight = 10;

  JobListReport();
  ~JobListReport();
  JobListReport(const JobListReport&) = delete;
  JobListReport& operator=(const JobListReport&) = delete;

  vdb::app::reports::TReport& Report() { return report_; }
  int JobCount() const { return static_cast<int>(order_.size()); }

  // "1,234.56": an amount to two places, rounded half away from zero, with
  // thousands separated.
  static vdb::platform::String FormatAmount(vdb::platform::Currency Value);

 private:
  class SortedJobs;
  void Build();

  std::unique_ptr<vdb::app::TDatabasesDM> databases_;
  std::unique_ptr<vdb::dataset::TVDBTable> jobs_;
  std::vector<vdb::platform::TBookmark> order_;
  vdb::platform::Currency cost_sum_ = 0;
  std::unique_ptr<vdb::app::reports::TReportDataSource> source_;
  vdb::app::reports::TReport report_;
};

// Sets up the small demo environment in the desktop folders in use
// (support/desktop_folders.h) and exports its job list to the PDF file
// Path; the file's name.
std::string ExportDemoJobList(const std::string& Path);

}  // namespace vdbtest
