// The report layer's cost over Qt drawing the same pages by hand, on Qt's
// offscreen platform, each side timed in the same benchmark, which reports
// the ratio:
// - 10,000 rows to a PDF file (layout, pages, the file written aside and
//   put in place) over a plain loop that draws the same texts at the same
//   places with QPdfWriter straight into a file (goal: within 2x);
// - one page on the screen device at 100 % over a QPainter that draws the
//   page's commands directly into an image of the same size (goal: within
//   1.5x).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/reports/qt/qt_report_devices.h"
#include "app/reports/qt/qt_report_painter.h"
#include "app/reports/qt/report_screen_device.h"
#include "app/reports/report.h"
#include "app/reports/report_data_source.h"
#include "app/reports/report_text_metrics.h"
#include "bench/support/bench_qt_application.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::String;
using Clock = std::chrono::steady_clock;

constexpr int Rows = 10000;
constexpr double RowHeight = 6;
constexpr double Columns[][2] = {{0, 20}, {22, 90}, {114, 40}, {156, 34}};  // left, width

double Seconds(Clock::duration Time) {
  return std::chrono::duration<double>(Time).count();
}

void NeedApplication() {
  static const bool Made = (vdbbench::OffscreenQtApplication("report_render_bench"), RegisterQtReportDevices(), true);
  (void)Made;
}

std::string Decimal(int Value) {
  return std::to_string(Value);
}

// The texts of row Row, column Column.
std::string CellText(int Row, int Column) {
  switch (Column) {
    case 0:
      return Decimal(Row);
    case 1:
      return "Item description of row " + Decimal(Row);
    case 2:
      return "Supplier " + Decimal(Row % 97);
    default:
      return Decimal(Row * 37 % 100000) + ".25";
  }
}

class RowSource : public TReportDataSource {
 public:
  void First() override { FRow = 1; }
  void Next() override { ++FRow; }
  bool Eof() override { return FRow > Rows; }
  String FieldText(const String& FieldName) override {
    const std::string Text = CellText(FRow, FieldName[0] - u'0');
    return String(Text.begin(), Text.end());
  }

 private:
  int FRow = 1;
};

// A header of column labels, a detail row of four fields, page numbers.
void BuildReport(TReport& Report, RowSource& Source) {
  Report.Title = u"Bench";
  Report.ShowPrintDialog = false;
  auto& Header = Report.AddBand(TReportBandKind::bkHeader);
  Header.Height = 8;
  auto& Detail = Report.AddBand(TReportBandKind::bkDetail);
  Detail.Height = RowHeight;
  Detail.DataSource = &Source;
  for (int C = 0; C < 4; ++C) {
    const String Field(1, static_cast<char16_t>(u'0' + C));
    auto& Label = Header.Objects.Add<TReportLabel>(u"lbl" + Field);
    Label.Caption = u"Column " + Field;
    Label.SetBounds(Columns[C][0], 0, Columns[C][1], 5);
    auto& Text = Detail.Objects.Add<TReportDataText>(u"dt" + Field);
    Text.DataField = Field;
    Text.SetBounds(Columns[C][0], 0, Columns[C][1], 5);
  }
  auto& Footer = Report.AddBand(TReportBandKind::bkFooter);
  Footer.Height = 8;
  auto& Pages = Footer.Objects.Add<TReportDataText>(u"dtPages");
  Pages.PageNumberFormat = u"Page %d of %d";
  Pages.SetBounds(0, 0, 60, 5);
}

// The same pages drawn by hand: rows, labels and page numbers at the
// places the report's layout gives them.
void DrawByHand(const std::string& FileName, double LineHeight) {
  QPdfWriter Writer(QString::fromStdString(FileName));
  Writer.setResolution(1200);
  Writer.setPageSize(QPageSize(QSizeF(210, 297), QPageSize::Millimeter));
  Writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  QPainter Painter(&Writer);
  Painter.setFont(ReportQtFont(TReportFont()));
  const double Dots = 1200 / 25.4;
  const int PerPage = static_cast<int>((277 - 16) / RowHeight);
  const int Pages = (Rows + PerPage - 1) / PerPage;
  auto Text = [&](double Left, double Top, double Width, const QString& Value) {
    Painter.drawText(QRectF((10 + Left) * Dots, Top * Dots, Width * Dots, LineHeight * Dots),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, Value);
  };
  for (int Page = 1, Row = 1; Page <= Pages; ++Page) {
    if (Page > 1) Writer.newPage();
    for (int C = 0; C < 4; ++C) Text(Columns[C][0], 10, Columns[C][1], QStringLiteral("Column %1").arg(C));
    for (int I = 0; I < PerPage && Row <= Rows; ++I, ++Row)
      for (int C = 0; C < 4; ++C)
        Text(Columns[C][0], 18 + I * RowHeight, Columns[C][1], QString::fromStdString(CellText(Row, C)));
    Text(0, 279, 60, QStringLiteral("Page %1 of %2").arg(Page).arg(Pages));
  }
}

std::string BenchFolder() {
  const std::string Folder =
      std::filesystem::temp_directory_path().string() + "/vdb_report_bench_" + std::to_string(::getpid());
  std::filesystem::create_directories(Folder);
  return Folder;
}

void BM_ReportToPdfOverDrawingByHand(benchmark::State& State) {
  NeedApplication();
  const std::string Folder = BenchFolder();
  double Report = 0, ByHand = 0;
  for (auto _ : State) {
    auto Start = Clock::now();
    DrawByHand(Folder + "/by-hand.pdf", ReportTextMetrics()->LineHeight(TReportFont()));
    ByHand += Seconds(Clock::now() - Start);

    Start = Clock::now();
    RowSource Source;
    TReport Pdf;
    BuildReport(Pdf, Source);
    Pdf.ExportFileName = vdb::platform::PathToHost(Folder + "/report.pdf");
    Pdf.PrintToDevice(u"PDF");
    Report += Seconds(Clock::now() - Start);
    if (Pdf.Pages().size() != static_cast<std::size_t>((Rows + 42) / 43))
      State.SkipWithError("unexpected pages");
  }
  std::filesystem::remove_all(Folder);
  State.counters["report_ms"] = Report * 1000 / static_cast<double>(State.iterations());
  State.counters["by_hand_ms"] = ByHand * 1000 / static_cast<double>(State.iterations());
  State.counters["ratio"] = Report / ByHand;
}
BENCHMARK(BM_ReportToPdfOverDrawingByHand)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScreenPageOverPaintingItsCommands(benchmark::State& State) {
  NeedApplication();
  RowSource Source;
  TReport Report;
  BuildReport(Report, Source);
  Report.PrintToDevice(u"Screen");
  const auto& Screen = static_cast<const TReportScreenDevice&>(*Report.ScreenDevice());
  const TReportPage& Page = Screen.Page(0);
  constexpr int Repeats = 50;
  double Device = 0, Direct = 0;
  for (auto _ : State) {
    auto Start = Clock::now();
    for (int I = 0; I < Repeats; ++I) {
      QImage Image(794, 1123, QImage::Format_RGB32);
      Image.setDotsPerMeterX(3780);
      Image.setDotsPerMeterY(3780);
      Image.fill(Qt::white);
      QPainter Painter(&Image);
      Painter.setRenderHint(QPainter::Antialiasing);
      Painter.setRenderHint(QPainter::TextAntialiasing);
      Painter.setFont(ReportQtFont(TReportFont()));
      const double Dots = 3.78;
      for (const TDrawCommand& Command : Page.Commands)
        Painter.drawText(QRectF(Command.Bounds.Left * Dots, Command.Bounds.Top * Dots,
                                Command.Bounds.Width * Dots, Command.Bounds.Height * Dots),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                         QString::fromStdU16String(Command.Text));
      benchmark::DoNotOptimize(Image.constBits());
    }
    Direct += Seconds(Clock::now() - Start);

    Start = Clock::now();
    for (int I = 0; I < Repeats; ++I) {
      QImage Image = Screen.PageImage(0, 100);
      benchmark::DoNotOptimize(Image.constBits());
    }
    Device += Seconds(Clock::now() - Start);
  }
  State.counters["device_ms"] = Device * 1000 / static_cast<double>(State.iterations() * Repeats);
  State.counters["direct_ms"] = Direct * 1000 / static_cast<double>(State.iterations() * Repeats);
  State.counters["ratio"] = Device / Direct;
}
BENCHMARK(BM_ScreenPageOverPaintingItsCommands)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
