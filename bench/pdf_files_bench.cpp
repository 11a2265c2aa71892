// PDF files against plain baselines, each side timed in the same benchmark,
// which reports the ratio, on Qt's offscreen platform:
// - merging 20 PDF files of 50 pages each (every page copied, the result
//   written aside and put over the output) over copying their bytes into
//   one file (goal: within 5x);
// - one page shown in the viewer at 100 % (the file opened and checked,
//   the pages laid out, the page in view rendered and painted) over Poppler
//   loading the file and rendering that page to an image alone (goal:
//   within 1.2x).
#include <benchmark/benchmark.h>
#include <poppler-qt6.h>
#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/reports/pdf_merge.h"
#include "app/reports/qt/pdf_viewer.h"
#include "bench/support/bench_qt_application.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int Files = 20;
constexpr int PagesPerFile = 50;

double Seconds(Clock::duration Time) {
  return std::chrono::duration<double>(Time).count();
}

void NeedApplication() {
  vdbbench::OffscreenQtApplication("pdf_files_bench");
}

// A file of Pages A4 pages, a heading and twenty lines of text on each.
void WritePdf(const std::string& Path, int File, int Pages) {
  QPdfWriter Writer(QString::fromStdString(Path));
  Writer.setResolution(300);
  Writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter Painter(&Writer);
  for (int Page = 0; Page < Pages; ++Page) {
    if (Page > 0) Writer.newPage();
    Painter.drawText(QPointF(200, 200), QStringLiteral("File %1, page %2").arg(File).arg(Page + 1));
    for (int Line = 0; Line < 20; ++Line)
      Painter.drawText(QPointF(200, 320 + Line * 60),
                       QStringLiteral("Line %1 of an attachment with a few words on it").arg(Line + 1));
  }
}

struct TBenchFolder {
  TBenchFolder() : Path(fs::temp_directory_path().string() + "/vdb_pdf_bench_" + std::to_string(::getpid())) {
    fs::create_directories(Path);
  }
  ~TBenchFolder() { fs::remove_all(Path); }
  std::string Path;
};

// The bytes of every source one after the other into Target, flushed to
// the disk as the merge flushes its file.
void CopyBytes(const std::vector<std::string>& Sources, const std::string& Target) {
  const int Out = ::open(Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> Buffer(1 << 16);
  for (const std::string& Source : Sources) {
    const int In = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t Read; (Read = ::read(In, Buffer.data(), Buffer.size())) > 0;)
      if (::write(Out, Buffer.data(), static_cast<std::size_t>(Read)) != Read) break;
    ::close(In);
  }
  ::fsync(Out);
  ::close(Out);
}

void BM_MergeOverCopyingBytes(benchmark::State& State) {
  NeedApplication();
  TBenchFolder Folder;
  std::vector<std::string> Sources;
  for (int F = 0; F < Files; ++F) {
    Sources.push_back(Folder.Path + "/file" + std::to_string(F) + ".pdf");
    WritePdf(Sources.back(), F + 1, PagesPerFile);
  }
  vdb::platform::host::TStringList After;
  for (int F = 1; F < Files; ++F) After.Add(vdb::platform::PathToHost(Sources[F]));
  const vdb::platform::host::TStringList Before;
  const std::string Output = Folder.Path + "/merged.pdf";
  double Merge = 0, Copy = 0;
  for (auto _ : State) {
    auto Start = Clock::now();
    CopyBytes(Sources, Folder.Path + "/copied.pdf");
    Copy += Seconds(Clock::now() - Start);

    fs::copy_file(Sources[0], Output, fs::copy_options::overwrite_existing);
    Start = Clock::now();
    vdb::app::reports::MergePDFFiles(vdb::platform::PathToHost(Output), Before, After);
    Merge += Seconds(Clock::now() - Start);
  }
  State.counters["merge_ms"] = Merge * 1000 / static_cast<double>(State.iterations());
  State.counters["copy_ms"] = Copy * 1000 / static_cast<double>(State.iterations());
  State.counters["ratio"] = Merge / Copy;
}
BENCHMARK(BM_MergeOverCopyingBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ViewerPageOverPopplerRendering(benchmark::State& State) {
  NeedApplication();
  TBenchFolder Folder;
  const std::string Pdf = Folder.Path + "/shown.pdf";
  WritePdf(Pdf, 1, 3);
  vdb::app::reports::TPDFViewer Viewer;
  // Room for one A4 page at 100 % at 96 dots per inch, and no more.
  Viewer.resize(840, 1140);
  Viewer.show();
  QApplication::processEvents();
  constexpr int Repeats = 20;
  double Shown = 0, Rendered = 0;
  for (auto _ : State) {
    auto Start = Clock::now();
    for (int I = 0; I < Repeats; ++I) {
      std::unique_ptr<Poppler::Document> Document = Poppler::Document::load(QString::fromStdString(Pdf));
      Document->setRenderHint(Poppler::Document::Antialiasing);
      Document->setRenderHint(Poppler::Document::TextAntialiasing);
      QImage Image = Document->page(0)->renderToImage(96, 96);
      benchmark::DoNotOptimize(Image.constBits());
    }
    Rendered += Seconds(Clock::now() - Start);

    Start = Clock::now();
    for (int I = 0; I < Repeats; ++I) {
      Viewer.LoadFromFile(vdb::platform::PathToHost(Pdf));
      QImage Image(Viewer.viewport()->size(), QImage::Format_RGB32);
      Viewer.viewport()->render(&Image);
      benchmark::DoNotOptimize(Image.constBits());
    }
    Shown += Seconds(Clock::now() - Start);
    if (Viewer.RenderCount() != 1) State.SkipWithError("the viewer did not render just the page in view");
  }
  State.counters["viewer_ms"] = Shown * 1000 / static_cast<double>(State.iterations() * Repeats);
  State.counters["poppler_ms"] = Rendered * 1000 / static_cast<double>(State.iterations() * Repeats);
  State.counters["ratio"] = Shown / Rendered;
}
BENCHMARK(BM_ViewerPageOverPopplerRendering)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
