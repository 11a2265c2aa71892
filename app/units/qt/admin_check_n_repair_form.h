// The check window: the program's main window. The top panel holds the
// three option boxes ("What To Check:", "What To Do:", "Repair Options:")
// and the painted Start/Stop button; the middle the live repair log grid;
// the bottom panel "Export Logs...", "Save Log...", the step caption and
// bar and "Close"; the status bar the status text and the overall bar.
//
// The window is the check run's view (app/units/check_run.h) and owns the
// run. While a check runs every request to close the window is refused:
// the check runs inside nested passes of the message loop, and a close
// there would free the window under it. Only Stop, repainting and the
// log's scroll bar stay live then; no handler reachable from those passes
// calls the engine.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <memory>
#include <vector>

#include "app/qwnkit/qt/qwn_basic_form.h"
#include "app/units/check_run.h"
#include "app/units/qt/busy_progress_bar.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace vdb::app {

class TRepairLogGrid;

// The glyphs of the Start/Stop button, 32 x 32, drawn in code: index 0 the
// Start glyph (a triangle pointing right), index 1 the Stop glyph (a
// square). They never change, so they are drawn once per process: Shared().
class TStartStopButtonImages {
 public:
  TStartStopButtonImages();
  static const TStartStopButtonImages& Shared();
  int Count() const { return static_cast<int>(FImages.size()); }
  const QPixmap& Image(int Index) const { return FImages.at(static_cast<std::size_t>(Index)); }

 private:
  std::vector<QPixmap> FImages;
};

// The large rounded button: its face in the state's colour, shaded from a
// lighter tone at the top to a darker one at the bottom, the caption in
// the button's font and the glyph right of it. The caption's "&" marks
// the mnemonic, as on any button.
class TStartStopButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TStartStopButton(QWidget* Parent = nullptr);
  QColor FaceColor() const { return FFaceColor; }
  void SetFaceColor(const QColor& Color);
  // A null pixmap: no glyph.
  void SetGlyph(const QPixmap& Glyph);
  bool HasGlyph() const { return !FGlyph.isNull(); }
  QSize sizeHint() const override { return QSize(154, 91); }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QColor FFaceColor;
  QPixmap FGlyph;
};

class TfmAdminCheckNRepair : public qwnkit::TfmBase, public TCheckView {
  Q_OBJECT

 public:
  explicit TfmAdminCheckNRepair(QWidget* Owner = nullptr);
  ~TfmAdminCheckNRepair() override;

  TCheckRun& Run() { return *FRun; }
  int HelpContext() const { return FHelpContext; }

  // Lines the start-up found for the log (level 0, kind 3): written by the
  // first activation, after the log folder is prepared.
  void SetStartupFindings(std::vector<String> Lines) { FStartupFindings = std::move(Lines); }

  // The controls, by the names the tests look them up with.
  QRadioButton* rbJobsAndLibrary;
  QRadioButton* rbJobsOnly;
  QRadioButton* rbLibraryOnly;
  QRadioButton* rbCheckOnly;
  QRadioButton* rbCheckNOptimize;
  QRadioButton* rbRepairNOptimize;
  QLabel* lbOptions;
  QCheckBox* cbReconstructIndexes;
  TStartStopButton* btnStartStop;
  TRepairLogGrid* Grid;
  QPushButton* btnExportLogs;
  QPushButton* btnSaveLog;
  QLabel* lbProgressStep;
  QProgressBar* StepProgressBarControl;
  QPushButton* buClose;
  QStatusBar* StatusBar;
  QLabel* StatusText;
  QProgressBar* ProgressBar;
  const TStartStopButtonImages& StartStopButtonImages = TStartStopButtonImages::Shared();

  // TCheckView.
  TWhatToCheck WhatToCheck() const override;
  TWhatToDo WhatToDo() const override;
  bool ReconstructIndexes() const override;
  void SetReconstructIndexes(bool Checked) override;
  void SetOptionsEnabled(bool Enabled) override;
  void SetRepairOptionsEnabled(bool Enabled) override;
  void SetSaveLogEnabled(bool Enabled) override;
  void SetExportLogsEnabled(bool Enabled) override;
  void SetCloseEnabled(bool Enabled) override;
  void SetStartStopButton(const String& Caption, TFaceColor Color, int GlyphIndex) override;
  void SetStatusText(const String& Text) override;
  TBusyProgressBar& OverallProgressBar() override { return *FOverallBar; }
  TBusyProgressBar& StepProgressBar() override { return *FStepBar; }
  void SetStepCaption(const String& Caption) override;
  void SetStepVisible(bool Visible) override;
  void FocusLog() override;

 protected:
  void FormCreate();
  void InitFormLayout();
  void Startup();
  void Activate();
  void WhatToDoRBClick();
  void buCloseClick();
  void Shutdown();

  void FormShow() override;
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void BuildControls();
  std::unique_ptr<TCheckRun> FRun;
  std::unique_ptr<TQtBusyProgressBar> FOverallBar;
  std::unique_ptr<TQtBusyProgressBar> FStepBar;
  std::vector<String> FStartupFindings;
  int FHelpContext = 0;
  bool FShutDown = false;
};

}  // namespace vdb::app
