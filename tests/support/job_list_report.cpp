#include "support/job_list_report.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/demo/demo_environment.h"
#include "app/units/check_run.h"
#include "app/units/databases_dm.h"
#include "app/units/global_settings.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/currency.h"
#include "platform/field.h"

namespace vdbtest {

using namespace vdb::app::reports;
using vdb::platform::Currency;
using vdb::platform::String;

namespace {

String Decimal(long long Value) {
  const std::string Text = std::to_string(Value);
  return String(Text.begin(), Text.end());
}

}  // namespace

// The jobs in the order of their descriptions, by their bookmarks.
class JobListReport::SortedJobs : public TReportDataSource {
 public:
  SortedJobs(vdb::dataset::TVDBTable& Jobs, const std::vector<vdb::platform::TBookmark>& Order)
      : jobs_(Jobs), order_(Order) {}
  void First() override { Seek(0); }
  void Next() override { Seek(index_ + 1); }
  bool Eof() override { return index_ >= order_.size(); }
  String FieldText(const String& FieldName) override {
    vdb::platform::TField* Field = jobs_.FieldByName(FieldName);
    return Field->IsNull() ? String() : Field->AsString();
  }

 private:
  void Seek(std::size_t Index) {
    index_ = Index;
    if (index_ < order_.size()) jobs_.GotoBookmark(order_[index_]);
  }
  vdb::dataset::TVDBTable& jobs_;
  const std::vector<vdb::platform::TBookmark>& order_;
  std::size_t index_ = 0;
};

JobListReport::JobListReport() {
  vdb::app::InitSettingsPaths();
  vdb::app::ResolveDatabaseFolders();
  databases_ = std::make_unique<vdb::app::TDatabasesDM>(nullptr);
  databases_->Open(true, true);
  jobs_ = std::make_unique<vdb::dataset::TVDBTable>(nullptr);
  jobs_->SetDatabaseName(vdb::app::JobsDatabaseName);
  jobs_->SetTableName(u"Jobs");
  jobs_->SetReadOnly(true);
  jobs_->SetExclusive(false);
  jobs_->Open();
  std::vector<std::pair<String, vdb::platform::TBookmark>> Jobs;
  for (jobs_->First(); !jobs_->Eof(); jobs_->Next()) {
    Jobs.emplace_back(jobs_->FieldByName(u"Description")->AsString(), jobs_->Bookmark());
    cost_sum_ += jobs_->FieldByName(u"CostTotal")->AsCurrency();
  }
  std::stable_sort(Jobs.begin(), Jobs.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  for (auto& Job : Jobs) order_.push_back(std::move(Job.second));
  source_ = std::make_unique<SortedJobs>(*jobs_, order_);
  Build();
}

JobListReport::~JobListReport() {
  jobs_->Close();
  databases_->Close();
}

String JobListReport::FormatAmount(Currency Value) {
  const Currency Cents = vdb::platform::RoundCurrency(2, Value) / 100;
  const long long Whole = (Cents < 0 ? -Cents : Cents) / 100, Fraction = (Cents < 0 ? -Cents : Cents) % 100;
  String Digits = Decimal(Whole);
  for (int At = static_cast<int>(Digits.size()) - 3; At > 0; At -= 3)
    Digits.insert(static_cast<std::size_t>(At), u",");
  return (Cents < 0 ? u"-" : u"") + Digits + u"." + (Fraction < 10 ? u"0" : u"") + Decimal(Fraction);
}

void JobListReport::Build() {
  TReport& R = report_;
  R.Title = u"Job List";
  R.DocumentName = u"Vantyx Job List";
  R.ExportFileName = u"Job List";

  struct TColumn {
    const char16_t* Label;
    const char16_t* LabelName;
    const char16_t* TextName;
    const char16_t* Field;
    double Left, Width;
    TReportAlignment Alignment;
  };
  const TColumn Columns[] = {
      {u"Job", u"lblJob", u"dtJobID", u"JobID", 0, 12, TReportAlignment::taLeftJustify},
      {u"Description", u"lblDescription", u"dtDescription", u"Description", 14, 70,
       TReportAlignment::taLeftJustify},
      {u"Created", u"lblCreated", u"dtCreateDate", u"CreateDate", 86, 22, TReportAlignment::taLeftJustify},
      {u"Created by", u"lblCreatedBy", u"dtCreateUser", u"CreateUser", 110, 22,
       TReportAlignment::taLeftJustify},
      {u"Last modified", u"lblLastModified", u"dtLastModDate", u"LastModDate", 134, 24,
       TReportAlignment::taLeftJustify},
      {u"Cost total", u"lblCostTotal", u"dtCostTotal", u"CostTotal", 160, 30,
       TReportAlignment::taRightJustify},
  };

  TReportBand& Title = R.AddBand(TReportBandKind::bkTitle);
  Title.Height = TitleHeight;
  auto& TitleLabel = Title.Objects.Add<TReportLabel>(u"lblTitle");
  TitleLabel.Caption = u"Job List";
  TitleLabel.SetBounds(0, 2, 120, 10);
  TitleLabel.Font.Size = 18;
  TitleLabel.Font.Bold = true;

  TReportBand& Header = R.AddBand(TReportBandKind::bkHeader);
  Header.Height = HeaderHeight;
  TReportBand& Detail = R.AddBand(TReportBandKind::bkDetail);
  Detail.Height = DetailHeight;
  Detail.DataSource = source_.get();
  for (const TColumn& Column : Columns) {
    auto& Label = Header.Objects.Add<TReportLabel>(Column.LabelName);
    Label.Caption = Column.Label;
    Label.SetBounds(Column.Left, 2, Column.Width, 5);
    Label.Font.Bold = true;
    Label.Alignment = Column.Alignment;
    auto& Text = Detail.Objects.Add<TReportDataText>(Column.TextName);
    Text.DataField = Column.Field;
    Text.SetBounds(Column.Left, 1, Column.Width, 5);
    Text.Alignment = Column.Alignment;
  }
  auto& CostTotal = static_cast<TReportDataText&>(*R.FindUserObject(u"dtCostTotal"));
  CostTotal.OnGetText = [this] { return FormatAmount(jobs_->FieldByName(u"CostTotal")->AsCurrency()); };
  auto& HeaderLine = Header.Objects.Add<TReportLine>(u"lnHeader");
  HeaderLine.SetBounds(0, 8, 190, 0);
  HeaderLine.Pen.Width = 0.4;

  TReportBand& Summary = R.AddBand(TReportBandKind::bkSummary);
  Summary.Height = SummaryHeight;
  auto& SummaryLine = Summary.Objects.Add<TReportLine>(u"lnSummary");
  SummaryLine.SetBounds(0, 1, 190, 0);
  auto AddSummaryRow = [&](const char16_t* Name, const char16_t* Caption, double Top,
                           std::function<String()> Text) {
    auto& Label = Summary.Objects.Add<TReportLabel>(String(u"lbl") + Name);
    Label.Caption = Caption;
    Label.SetBounds(86, Top, 60, 5);
    Label.Font.Bold = true;
    auto& Value = Summary.Objects.Add<TReportDataText>(String(u"dt") + Name);
    Value.OnGetText = std::move(Text);
    Value.SetBounds(150, Top, 40, 5);
    Value.Alignment = TReportAlignment::taRightJustify;
  };
  AddSummaryRow(u"JobCount", u"Number of jobs", 3, [this] { return Decimal(JobCount()); });
  AddSummaryRow(u"CostSum", u"Sum of the cost totals", 9, [this] { return FormatAmount(cost_sum_); });

  TReportBand& Footer = R.AddBand(TReportBandKind::bkFooter);
  Footer.Height = FooterHeight;
  auto& Document = Footer.Objects.Add<TReportLabel>(u"lblDocument");
  Document.Caption = R.DocumentName;
  Document.SetBounds(0, 4, 80, 5);
  Document.Font.Size = 8;
  auto& Pages = Footer.Objects.Add<TReportDataText>(u"dtPageNumbers");
  Pages.PageNumberFormat = u"Page %d of %d";
  Pages.SetBounds(130, 4, 60, 5);
  Pages.Font.Size = 8;
  Pages.Alignment = TReportAlignment::taRightJustify;
}

std::string ExportDemoJobList(const std::string& Path) {
  std::ostringstream Out, Err;
  if (vdb::app::demo::SetUpDemoEnvironment(vdb::app::demo::TDemoOptions(), Out, Err) != 0)
    throw std::runtime_error("the demo environment: " + Err.str());
  {
    JobListReport JobList;
    JobList.Report().ExportFileName = vdb::platform::PathToHost(Path);
    JobList.Report().PrintToDevice(u"PDF");
  }
  vdb::dataset::GetDefaultSession()->RemoveAllPasswords();
  return Path;
}

}  // namespace vdbtest
