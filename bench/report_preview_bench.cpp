// The print preview's cost over the screen device it shows, on a report of
// 200 pages under an X server, each side timed in the same benchmark, which
// reports the ratio:
// - scrolling from the first page to the last in continuous mode at 100 %,
//   every page shown once, over the screen device drawing the same pages
//   into images (goal: within 1.3x);
// - opening the application's preview window until its first page is
//   painted, over the report layer making the same pages and drawing the
//   first one at the zoom the window shows it at (goal: within 1.5x: the
//   other pages are drawn only when they show).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/qwnkit/qwn_form_placement.h"
#include "app/reports/qt/print_preview_form.h"
#include "app/reports/qt/qt_report_devices.h"
#include "app/reports/qt/report_screen_device.h"
#include "app/reports/qt/report_viewer.h"
#include "app/reports/report.h"
#include "app/reports/report_data_source.h"
#include "bench/support/bench_qt_application.h"

namespace {

using namespace vdb::app::reports;
using vdb::platform::String;
using Clock = std::chrono::steady_clock;

constexpr int Pages = 200;
constexpr double LineHeight = 6;

double Seconds(Clock::duration Time) {
  return std::chrono::duration<double>(Time).count();
}

// Lines "Line <n>" and "Amount <n * 7>", n from 1 to Count.
class LineSource : public TReportDataSource {
 public:
  explicit LineSource(int Count) : FCount(Count) {}
  void First() override { FLine = 1; }
  void Next() override { ++FLine; }
  bool Eof() override { return FLine > FCount; }
  String FieldText(const String& FieldName) override {
    const std::string Text =
        FieldName == u"Line" ? "Line " + std::to_string(FLine) : "Amount " + std::to_string(FLine * 7);
    return String(Text.begin(), Text.end());
  }

 private:
  int FCount;
  int FLine = 1;
};

// Lines down the page with page numbers in the footer.
struct PreviewReport {
  explicit PreviewReport(int Lines) : Source(Lines) {
    Report.Title = u"Preview Bench";
    Report.ShowPrintDialog = false;
    auto& Detail = Report.AddBand(TReportBandKind::bkDetail);
    Detail.Height = LineHeight;
    Detail.DataSource = &Source;
    auto& Line = Detail.Objects.Add<TReportDataText>(u"dtLine");
    Line.DataField = u"Line";
    Line.SetBounds(0, 0, 80, 5);
    auto& Amount = Detail.Objects.Add<TReportDataText>(u"dtAmount");
    Amount.DataField = u"Amount";
    Amount.SetBounds(100, 0, 60, 5);
    auto& Footer = Report.AddBand(TReportBandKind::bkFooter);
    Footer.Height = 8;
    Footer.Objects.Add<TReportDataText>(u"dtPage").PageNumberFormat = u"Page %d of %d";
  }
  LineSource Source;
  TReport Report;
};

// The lines that fill a page, found by one run.
int LinesPerPage() {
  PreviewReport One(1000);
  TReportScreenDevice Screen;
  One.Report.RunJob(Screen);
  int Lines = 0;
  for (const TDrawCommand& Command : Screen.Page(0).Commands)
    if (Command.Text.starts_with(u"Line ")) ++Lines;
  return Lines;
}

// The application, its report devices and the preview's registration,
// with the window's placement kept in a file of its own; false without a
// display.
bool NeedPreview() {
  static bool Ready = false;
  if (Ready) return true;
  if (!vdbbench::QtApplication("report_preview_bench")) return false;
  RegisterQtReportDevices();
  static const TPrintPreviewRegistration Registration;
  const std::string Folder =
      std::filesystem::temp_directory_path().string() + "/vdb_preview_bench_" + std::to_string(::getpid());
  std::filesystem::create_directories(Folder);
  vdb::app::qwnkit::SetDefaultPlacementIniFileName(vdb::platform::PathToHost(Folder + "/placement.INI"));
  Ready = true;
  return true;
}

void BM_ScrollingThePreviewOverDrawingThePages(benchmark::State& State) {
  if (!NeedPreview()) return State.SkipWithError("no X display");
  PreviewReport Report(Pages * LinesPerPage());
  TReportScreenDevice Screen;
  Report.Report.RunJob(Screen);
  if (Screen.PageCount() != Pages) return State.SkipWithError("unexpected pages");
  TReportViewer Viewer;
  Viewer.resize(900, 1000);
  Viewer.SetPageDisplay(TPageDisplay::pdContinuous);
  Viewer.SetZoomSetting(TZoomSetting::zs100Percent);
  Viewer.show();
  QApplication::processEvents();
  double Scrolled = 0, Drawn = 0, Repainted = 0;
  for (auto _ : State) {
    auto Start = Clock::now();
    for (int I = 0; I < Pages; ++I) benchmark::DoNotOptimize(Screen.PageImage(I, 100).constBits());
    Drawn += Seconds(Clock::now() - Start);

    Start = Clock::now();
    Viewer.SetPages(&Report.Report, &Screen);
    for (int PageNo = 1; PageNo <= Pages; ++PageNo) {
      Viewer.GotoPage(PageNo);
      Viewer.viewport()->repaint();
    }
    Scrolled += Seconds(Clock::now() - Start);
    if (Viewer.PagesDrawn() < Pages) State.SkipWithError("a page was not shown");
    // The preview's own share: the area painted again as often, with the
    // page's image kept.
    Start = Clock::now();
    for (int I = 0; I < Pages; ++I) Viewer.viewport()->repaint();
    Repainted += Seconds(Clock::now() - Start);
  }
  State.counters["preview_ms"] = Scrolled * 1000 / static_cast<double>(State.iterations());
  State.counters["device_ms"] = Drawn * 1000 / static_cast<double>(State.iterations());
  State.counters["repaint_ms"] = Repainted * 1000 / static_cast<double>(State.iterations());
  State.counters["ratio"] = Scrolled / Drawn;
}
BENCHMARK(BM_ScrollingThePreviewOverDrawingThePages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpeningThePreviewOverMakingTheFirstPage(benchmark::State& State) {
  if (!NeedPreview()) return State.SkipWithError("no X display");
  const int Lines = Pages * LinesPerPage();
  double Opened = 0, Made = 0;
  int Zoom = 100;
  for (auto _ : State) {
    PreviewReport Report(Lines);
    // Once the window is up: its first page painted, then it closes.
    Report.Report.Events.OnEndJob = [&Zoom](TReportDevice&) {
      QTimer::singleShot(0, [&Zoom] {
        auto* Form = dynamic_cast<TfmPrintPreview*>(QApplication::activeModalWidget());
        if (!Form) return;
        Form->GetViewer()->viewport()->repaint();
        Zoom = Form->GetViewer()->ZoomPercentage();
        Form->close();
      });
    };
    auto Start = Clock::now();
    Report.Report.PrintToDevice(u"Screen");
    Opened += Seconds(Clock::now() - Start);
    if (static_cast<int>(Report.Report.Pages().size()) != Pages) State.SkipWithError("unexpected pages");

    PreviewReport Again(Lines);
    Start = Clock::now();
    TReportScreenDevice Screen;
    Again.Report.RunJob(Screen);
    benchmark::DoNotOptimize(Screen.PageImage(0, Zoom).constBits());
    Made += Seconds(Clock::now() - Start);
  }
  State.counters["preview_ms"] = Opened * 1000 / static_cast<double>(State.iterations());
  State.counters["layer_ms"] = Made * 1000 / static_cast<double>(State.iterations());
  State.counters["ratio"] = Opened / Made;
}
BENCHMARK(BM_OpeningThePreviewOverMakingTheFirstPage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
