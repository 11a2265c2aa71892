#include "app/units/qt/admin_check_n_repair_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include "app/units/qt/admin_export_logs_dlg.h"
#include "app/units/qt/repair_log_grid.h"
#include "platform/ui/ui_services.h"

namespace vdb::app {

namespace {

using platform::ui::RunEventHandler;

constexpr int ClientWidth = 886;
constexpr int ClientHeight = 542;
constexpr int TopPanelHeight = 97;
constexpr int BottomPanelHeight = 53;
constexpr int StatusBarHeight = 20;
const QColor BoxColour(240, 240, 240);

QColor ToQColor(TFaceColor Color) { return QColor((Color >> 16) & 0xFF, (Color >> 8) & 0xFF, Color & 0xFF); }

QString Q(const String& Text) { return QString::fromStdU16String(Text); }

// A rounded box of the top panel with its title.
class TRoundedBox : public QWidget {
 public:
  TRoundedBox(const QString& Title, QWidget* Parent) : QWidget(Parent), FTitle(Title) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(QColor(160, 160, 160));
    Painter.setBrush(BoxColour);
    Painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QFont Bold = font();
    Bold.setBold(true);
    Painter.setFont(Bold);
    Painter.setPen(Qt::black);
    Painter.drawText(QRect(10, 4, width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter, FTitle);
  }

 private:
  QString FTitle;
};

QPixmap DrawGlyph(int Index) {
  QPixmap Glyph(32, 32);
  Glyph.fill(Qt::transparent);
  QPainter Painter(&Glyph);
  Painter.setRenderHint(QPainter::Antialiasing);
  if (Index == StartGlyph) {
    QPainterPath Path;
    Path.moveTo(7, 4);
    Path.lineTo(28, 16);
    Path.lineTo(7, 28);
    Path.closeSubpath();
    Painter.setPen(QPen(QColor(0, 100, 0), 1.5));
    Painter.setBrush(QColor(0, 160, 0));
    Painter.drawPath(Path);
  } else {
    Painter.setPen(QPen(QColor(130, 0, 0), 1.5));
    Painter.setBrush(QColor(210, 0, 0));
    Painter.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
  }
  return Glyph;
}

}  // namespace

TStartStopButtonImages::TStartStopButtonImages() { FImages = {DrawGlyph(StartGlyph), DrawGlyph(StopGlyph)}; }

const TStartStopButtonImages& TStartStopButtonImages::Shared() {
  // Made on the first window's creation, with the application there; kept
  // to the process's end (never destroyed, so never after the application).
  static const TStartStopButtonImages* Images = new TStartStopButtonImages();
  return *Images;
}

TStartStopButton::TStartStopButton(QWidget* Parent) : QAbstractButton(Parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void TStartStopButton::SetFaceColor(const QColor& Color) {
  FFaceColor = Color;
  update();
}

void TStartStopButton::SetGlyph(const QPixmap& Glyph) {
  FGlyph = Glyph;
  update();
}

void TStartStopButton::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.setRenderHint(QPainter::Antialiasing);
  const QRectF Face = QRectF(rect()).adjusted(1, 1, -1, -1);
  // The shading: lighter at the top, the face colour in the middle, darker
  // at the bottom; pressed, the other way round.
  QLinearGradient Shade(Face.topLeft(), Face.bottomLeft());
  const bool Down = isDown();
  Shade.setColorAt(0, Down ? FFaceColor.darker(115) : FFaceColor.lighter(115));
  Shade.setColorAt(0.5, FFaceColor);
  Shade.setColorAt(1, Down ? FFaceColor.lighter(115) : FFaceColor.darker(125));
  Painter.setPen(QPen(FFaceColor.darker(170), hasFocus() ? 2 : 1));
  Painter.setBrush(Shade);
  Painter.drawRoundedRect(Face, 14, 14);

  QString Caption = text();
  const int Mnemonic = Caption.indexOf(QLatin1Char('&'));
  QString Shown = Caption;
  if (Mnemonic >= 0) Shown.remove(Mnemonic, 1);
  const QFontMetrics Metrics(font());
  const int TextWidth = Metrics.horizontalAdvance(Shown);
  const int GlyphGap = HasGlyph() ? 6 : 0;
  const int GlyphWidth = HasGlyph() ? FGlyph.width() : 0;
  const int Total = TextWidth + GlyphGap + GlyphWidth;
  int X = (width() - Total) / 2;
  const int Baseline = (height() + Metrics.ascent() - Metrics.descent()) / 2;
  Painter.setFont(font());
  Painter.setPen(isEnabled() ? Qt::black : Qt::gray);
  // The caption with its mnemonic underlined.
  Painter.drawText(X, Baseline, Shown);
  if (Mnemonic >= 0 && Mnemonic < Shown.size()) {
    const int UX = X + Metrics.horizontalAdvance(Shown.left(Mnemonic));
    const int UW = Metrics.horizontalAdvance(Shown.at(Mnemonic));
    Painter.fillRect(UX, Baseline + 2, UW, 2, Painter.pen().color());
  }
  if (HasGlyph()) Painter.drawPixmap(X + TextWidth + GlyphGap, (height() - FGlyph.height()) / 2, FGlyph);
}

TfmAdminCheckNRepair::TfmAdminCheckNRepair(QWidget* Owner) : TfmBase(Owner) {
  setObjectName(QStringLiteral("fmAdminCheckNRepair"));
  QFont Font(QStringLiteral("Tahoma"));
  Font.setPixelSize(11);
  setFont(Font);
  BuildControls();
  FOverallBar = std::make_unique<TQtBusyProgressBar>(*ProgressBar);
  FStepBar = std::make_unique<TQtBusyProgressBar>(*StepProgressBarControl);
  FRun = std::make_unique<TCheckRun>(*this);
  Grid = new TRepairLogGrid(FRun->Log(), this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->setGeometry(0, TopPanelHeight, ClientWidth, ClientHeight - TopPanelHeight - BottomPanelHeight - StatusBarHeight);
  FormCreate();
}

TfmAdminCheckNRepair::~TfmAdminCheckNRepair() {
  // The grid watches the log the run owns: it goes first.
  delete Grid;
  Grid = nullptr;
}

void TfmAdminCheckNRepair::BuildControls() {
  auto Named = [](auto* Widget, const char* Name) {
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
  };
  auto Handler = [this](auto Method) { return [this, Method] { RunEventHandler([this, Method] { (this->*Method)(); }); }; };

  auto* Top = Named(new QWidget(this), "pnlTop");
  Top->setGeometry(0, 0, ClientWidth, TopPanelHeight);

  auto* CheckBox = Named(new TRoundedBox(QStringLiteral("What To Check:"), Top), "shpWhatToCheck");
  CheckBox->setGeometry(6, 4, 240, 89);
  rbJobsAndLibrary = Named(new QRadioButton(QStringLiteral("&1 Both Jobs and Library Databases"), CheckBox), "rbJobsAndLibrary");
  rbJobsOnly = Named(new QRadioButton(QStringLiteral("&2 Jobs Database Only"), CheckBox), "rbJobsOnly");
  rbLibraryOnly = Named(new QRadioButton(QStringLiteral("&3 Library Database Only"), CheckBox), "rbLibraryOnly");
  int Y = 24;
  for (QRadioButton* Button : {rbJobsAndLibrary, rbJobsOnly, rbLibraryOnly}) {
    Button->setGeometry(14, Y, 220, 19);
    Y += 21;
  }
  rbJobsAndLibrary->setChecked(true);

  auto* DoBox = Named(new TRoundedBox(QStringLiteral("What To Do:"), Top), "shpWhatToDo");
  DoBox->setGeometry(252, 4, 222, 89);
  rbCheckOnly = Named(new QRadioButton(QStringLiteral("&4 Check Only"), DoBox), "rbCheckOnly");
  rbCheckNOptimize = Named(new QRadioButton(QStringLiteral("&5 Check and Optimize"), DoBox), "rbCheckNOptimize");
  rbRepairNOptimize =
      Named(new QRadioButton(QStringLiteral("&6 Check, Repair and Optimize"), DoBox), "rbRepairNOptimize");
  Y = 24;
  for (QRadioButton* Button : {rbCheckOnly, rbCheckNOptimize, rbRepairNOptimize}) {
    Button->setGeometry(14, Y, 200, 19);
    Y += 21;
  }
  rbCheckOnly->setChecked(true);
  for (QRadioButton* Button : {rbCheckOnly, rbCheckNOptimize, rbRepairNOptimize})
    connect(Button, &QRadioButton::toggled, this, [this](bool On) {
      if (On) RunEventHandler([this] { WhatToDoRBClick(); });
    });

  auto* RepairBox = Named(new TRoundedBox(QStringLiteral("Repair Options:"), Top), "shpRepairOptions");
  RepairBox->setGeometry(480, 4, 236, 89);
  lbOptions = Named(new QLabel(QStringLiteral("When repairing (option 6):"), RepairBox), "lbOptions");
  lbOptions->setTextFormat(Qt::PlainText);
  lbOptions->setGeometry(14, 26, 214, 16);
  cbReconstructIndexes = Named(new QCheckBox(QStringLiteral("Reconstruct &Index Files"), RepairBox), "cbReconstructIndexes");
  cbReconstructIndexes->setGeometry(14, 48, 214, 19);
  lbOptions->setEnabled(false);
  cbReconstructIndexes->setEnabled(false);

  btnStartStop = Named(new TStartStopButton(Top), "btnStartStop");
  btnStartStop->setGeometry(ClientWidth - 6 - 154, 3, 154, 91);
  QFont ButtonFont(QStringLiteral("Arial"));
  ButtonFont.setPixelSize(24);
  ButtonFont.setBold(true);
  btnStartStop->setFont(ButtonFont);
  connect(btnStartStop, &QAbstractButton::clicked, this, [this] { RunEventHandler([this] { FRun->btnStartStopClick(); }); });

  const int BottomTop = ClientHeight - BottomPanelHeight - StatusBarHeight;
  auto* Bottom = Named(new QWidget(this), "pnlBottom");
  Bottom->setGeometry(0, BottomTop, ClientWidth, BottomPanelHeight);
  btnExportLogs = Named(new QPushButton(QStringLiteral("&8 Export Logs..."), Bottom), "btnExportLogs");
  btnExportLogs->setGeometry(8, 14, 110, 25);
  connect(btnExportLogs, &QPushButton::clicked, this, [this] {
    RunEventHandler([this] { ExportRepairLogs(FRun->Log(), this); });
  });
  btnSaveLog = Named(new QPushButton(QStringLiteral("&9 Save Log..."), Bottom), "btnSaveLog");
  btnSaveLog->setGeometry(126, 14, 110, 25);
  connect(btnSaveLog, &QPushButton::clicked, this, [this] { RunEventHandler([this] { FRun->Log().SaveLogAs(); }); });
  lbProgressStep = Named(new QLabel(Bottom), "lbProgressStep");
  lbProgressStep->setTextFormat(Qt::PlainText);
  lbProgressStep->setGeometry(256, 6, 500, 15);
  StepProgressBarControl = Named(new QProgressBar(Bottom), "StepProgressBar");
  StepProgressBarControl->setGeometry(256, 23, 500, 18);
  StepProgressBarControl->setTextVisible(false);
  StepProgressBarControl->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid #8c8c8c; background: white; }"
      "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0000ff, stop:1 #00ffff); }"));
  buClose = Named(new QPushButton(Bottom), "buClose");
  buClose->setGeometry(ClientWidth - 8 - 90, 14, 90, 25);
  connect(buClose, &QPushButton::clicked, this, Handler(&TfmAdminCheckNRepair::buCloseClick));
  for (QPushButton* Button : {btnExportLogs, btnSaveLog, buClose}) Button->setAutoDefault(false);

  StatusBar = Named(new QStatusBar(this), "StatusBar");
  StatusBar->setGeometry(0, ClientHeight - StatusBarHeight, ClientWidth, StatusBarHeight);
  StatusBar->setSizeGripEnabled(false);
  StatusText = Named(new QLabel(StatusBar), "StatusText");
  StatusText->setTextFormat(Qt::PlainText);
  StatusText->setFixedWidth(400);
  // Both panels sunken, so the bar shows as one while idle, too.
  StatusText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusText->setFixedHeight(StatusBarHeight - 4);
  StatusBar->addWidget(StatusText);
  auto* ProgressPanel = new QFrame(StatusBar);
  ProgressPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ProgressPanel->setFixedSize(200, StatusBarHeight - 4);
  auto* ProgressLayout = new QHBoxLayout(ProgressPanel);
  ProgressLayout->setContentsMargins(1, 1, 1, 1);
  ProgressBar = Named(new QProgressBar(ProgressPanel), "ProgressBar");
  ProgressBar->setMaximumHeight(StatusBarHeight - 6);
  ProgressBar->setTextVisible(false);
  ProgressBar->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid #8c8c8c; background: white; } QProgressBar::chunk { background: #00ff00; }"));
  ProgressBar->hide();
  ProgressLayout->addWidget(ProgressBar);
  StatusBar->addWidget(ProgressPanel);
}

void TfmAdminCheckNRepair::FormCreate() {
  InitFormLayout();
  Startup();
}

void TfmAdminCheckNRepair::InitFormLayout() {
  setWindowTitle(QStringLiteral("Database Check and Repair"));
  buClose->setText(QStringLiteral("Close"));
  SetPosition(TPosition::poScreenCenter);
  SetBorderStyle(TBorderStyle::bsDialog);
  SetSystemMenu(true);
  SetClientSize(ClientWidth, ClientHeight);
  setFixedSize(ClientWidth, ClientHeight);
}

void TfmAdminCheckNRepair::Startup() {
  FHelpContext = 40200;
  FRun->Startup();
  Grid->SetColumnWidths();
}

// The first showing is the window's first activation.
void TfmAdminCheckNRepair::FormShow() { RunEventHandler([this] { Activate(); }); }

void TfmAdminCheckNRepair::Activate() {
  const bool First = FRun->RepairLogsPath().empty();
  FRun->Activate();
  if (!First) return;
  for (const String& Line : FStartupFindings) FRun->AddLogLine(0, lkException, Line);
  FStartupFindings.clear();
}

void TfmAdminCheckNRepair::WhatToDoRBClick() { FRun->WhatToDoRBClick(); }

void TfmAdminCheckNRepair::Shutdown() {
  if (FShutDown) return;
  FShutDown = true;
  FRun->Shutdown();
}

void TfmAdminCheckNRepair::buCloseClick() {
  if (FRun->Checking()) return;
  close();
}

void TfmAdminCheckNRepair::closeEvent(QCloseEvent* Event) {
  // A close while checking would end the nested passes of the message loop
  // with the window gone: refused.
  if (FRun->Checking()) {
    Event->ignore();
    return;
  }
  Shutdown();
  Event->accept();
  QWidget::closeEvent(Event);
}

void TfmAdminCheckNRepair::keyPressEvent(QKeyEvent* Event) {
  // Escape does not close the main window.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    Event->accept();
    return;
  }
  TfmBase::keyPressEvent(Event);
}

TWhatToCheck TfmAdminCheckNRepair::WhatToCheck() const {
  if (rbJobsOnly->isChecked()) return wcJobsOnly;
  if (rbLibraryOnly->isChecked()) return wcLibraryOnly;
  return wcJobsAndLibrary;
}

TWhatToDo TfmAdminCheckNRepair::WhatToDo() const {
  if (rbCheckNOptimize->isChecked()) return wdCheckNOptimize;
  if (rbRepairNOptimize->isChecked()) return wdRepairNOptimize;
  return wdCheckOnly;
}

bool TfmAdminCheckNRepair::ReconstructIndexes() const { return cbReconstructIndexes->isChecked(); }
void TfmAdminCheckNRepair::SetReconstructIndexes(bool Checked) { cbReconstructIndexes->setChecked(Checked); }

void TfmAdminCheckNRepair::SetOptionsEnabled(bool Enabled) {
  for (QRadioButton* Button :
       {rbJobsAndLibrary, rbJobsOnly, rbLibraryOnly, rbCheckOnly, rbCheckNOptimize, rbRepairNOptimize})
    Button->setEnabled(Enabled);
}

void TfmAdminCheckNRepair::SetRepairOptionsEnabled(bool Enabled) {
  lbOptions->setEnabled(Enabled);
  cbReconstructIndexes->setEnabled(lbOptions->isEnabled());
}

void TfmAdminCheckNRepair::SetSaveLogEnabled(bool Enabled) { btnSaveLog->setEnabled(Enabled); }
void TfmAdminCheckNRepair::SetExportLogsEnabled(bool Enabled) { btnExportLogs->setEnabled(Enabled); }
void TfmAdminCheckNRepair::SetCloseEnabled(bool Enabled) { buClose->setEnabled(Enabled); }

void TfmAdminCheckNRepair::SetStartStopButton(const String& Caption, TFaceColor Color, int GlyphIndex) {
  btnStartStop->setText(Q(Caption));
  btnStartStop->SetFaceColor(ToQColor(Color));
  btnStartStop->SetGlyph(GlyphIndex >= 0 && GlyphIndex < StartStopButtonImages.Count()
                             ? StartStopButtonImages.Image(GlyphIndex)
                             : QPixmap());
  btnStartStop->repaint();
}

void TfmAdminCheckNRepair::SetStatusText(const String& Text) {
  StatusText->setText(Q(Text));
  StatusText->repaint();
}

void TfmAdminCheckNRepair::SetStepCaption(const String& Caption) { lbProgressStep->setText(Q(Caption)); }

void TfmAdminCheckNRepair::SetStepVisible(bool Visible) {
  lbProgressStep->setVisible(Visible);
  StepProgressBarControl->setVisible(Visible);
}

void TfmAdminCheckNRepair::FocusLog() {
  if (Grid && Grid->isVisible() && Grid->isEnabled()) Grid->setFocus();
}

}  // namespace vdb::app
