#include "app/reports/qt/pdf_controller_form.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/units/form_state.h"
#include "platform/ui/qt/qt_services.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {

using platform::ui::RunEventHandler;
using A = TPDFViewerAction;

constexpr char16_t FormSection[] = u"FormPDFController";

// The zoom step actions, in the order of TPDFViewer::ZoomSteps.
constexpr A ZoomStepActions[] = {A::vaZoom10,  A::vaZoom25,  A::vaZoom50,  A::vaZoom75,  A::vaZoom100,
                                 A::vaZoom125, A::vaZoom150, A::vaZoom200, A::vaZoom400, A::vaZoom500};

}  // namespace

TFormPDFController::TFormPDFController(QWidget* Owner) : TForm(Owner) {
  setWindowTitle(QStringLiteral("PDF Viewer"));
  setFont(QFont(QStringLiteral("Tahoma")));
  SetClientSize(764, 465);
  FLayout = new QVBoxLayout(this);
  FLayout->setContentsMargins(0, 0, 0, 0);
  FLayout->setSpacing(0);
  dxPDFViewer1 = new TPDFViewer(this);
  dxPDFViewer1->setObjectName(QStringLiteral("dxPDFViewer1"));
  FActive = dxPDFViewer1;
  dxComponentPrinter1.Scale = TPDFPrintScale::psFitToPage;
  MakeActions();
  MakeToolBars();
  FLayout->addWidget(dxPDFViewer1, 1);
  connect(dxPDFViewer1, &TPDFViewer::StateChanged, this, [this] { UpdateActions(); });
  UpdateActions();
}

TFormPDFController::~TFormPDFController() = default;

TPDFViewer* TFormPDFController::AddViewer(bool AClientAlign) {
  auto* Viewer = new TPDFViewer(this);
  if (!AClientAlign) {
    Viewer->hide();
    return Viewer;
  }
  FActive->hide();
  FLayout->addWidget(Viewer, 1);
  FActive = Viewer;
  connect(Viewer, &TPDFViewer::StateChanged, this, [this, Viewer] {
    if (Viewer == FActive) UpdateActions();
  });
  UpdateActions();
  return Viewer;
}

QToolBar* TFormPDFController::ToolBar(const QString& Title) const {
  for (QToolBar* Bar : FToolBars)
    if (Bar->windowTitle() == Title) return Bar;
  return nullptr;
}

QAction* TFormPDFController::Add(A Which, const QString& Caption, std::function<void()> Handler,
                                 const QKeySequence& Shortcut) {
  auto* Action = new QAction(Caption, this);
  Action->setShortcut(Shortcut);
  connect(Action, &QAction::triggered, this, [Handler] { RunEventHandler(Handler); });
  addAction(Action);
  FActions[Which] = Action;
  return Action;
}

void TFormPDFController::MakeActions() {
  auto V = [this] { return FActive; };
  Add(A::vaOpen, tr("Open"), [this] { OpenClick(); }, QKeySequence::Open);
  Add(A::vaClose, tr("Close"), [V] { V()->CloseDocument(); });
  Add(A::vaPrint, tr("Print"), [this] { PrintClick(); }, QKeySequence::Print);
  Add(A::vaFind, tr("Find"), [this] { FindClick(); }, QKeySequence::Find);
  auto* Tools = new QActionGroup(this);
  Tools->addAction(Add(A::vaSelectTool, tr("Select Tool"), [V] { V()->SetTool(TPDFViewer::TTool::tlSelect); }));
  Tools->addAction(Add(A::vaHandTool, tr("Hand Tool"), [V] { V()->SetTool(TPDFViewer::TTool::tlHand); }));
  for (QAction* Tool : Tools->actions()) Tool->setCheckable(true);
  Add(A::vaSelectAll, tr("Select All"), [V] { V()->SelectAll(); }, QKeySequence::SelectAll);
  Add(A::vaFirstPage, tr("First Page"), [V] { V()->GoToFirstPage(); }, QKeySequence(Qt::CTRL | Qt::Key_Home));
  Add(A::vaPrevPage, tr("Previous Page"), [V] { V()->GoToPrevPage(); }, QKeySequence(Qt::Key_PageUp));
  Add(A::vaNextPage, tr("Next Page"), [V] { V()->GoToNextPage(); }, QKeySequence(Qt::Key_PageDown));
  Add(A::vaLastPage, tr("Last Page"), [V] { V()->GoToLastPage(); }, QKeySequence(Qt::CTRL | Qt::Key_End));
  Add(A::vaPrevView, tr("Previous View"), [V] { V()->GoToPrevView(); }, QKeySequence(Qt::ALT | Qt::Key_Left));
  Add(A::vaNextView, tr("Next View"), [V] { V()->GoToNextView(); }, QKeySequence(Qt::ALT | Qt::Key_Right));
  Add(A::vaRotateClockwise, tr("Rotate Clockwise"), [V] { V()->RotateClockwise(); });
  Add(A::vaRotateCounterclockwise, tr("Rotate Counterclockwise"), [V] { V()->RotateCounterclockwise(); });
  Add(A::vaZoomOut, tr("Zoom Out"), [V] { V()->ZoomOut(); }, QKeySequence::ZoomOut);
  Add(A::vaZoomIn, tr("Zoom In"), [V] { V()->ZoomIn(); }, QKeySequence::ZoomIn);
  auto* Zooms = new QActionGroup(this);
  for (std::size_t I = 0; I < TPDFViewer::ZoomSteps().size(); ++I) {
    const int Step = TPDFViewer::ZoomSteps()[I];
    Zooms->addAction(Add(ZoomStepActions[I], QStringLiteral("%1%").arg(Step), [V, Step] { V()->SetZoomPercent(Step); }));
  }
  Zooms->addAction(Add(A::vaActualSize, tr("Actual Size"), [V] { V()->SetZoomPercent(100); }));
  Zooms->addAction(Add(A::vaWholePage, tr("Whole Page"), [V] { V()->SetZoomMode(TPDFViewer::TZoomMode::zmWholePage); }));
  Zooms->addAction(Add(A::vaFitWidth, tr("Fit Width"), [V] { V()->SetZoomMode(TPDFViewer::TZoomMode::zmFitWidth); }));
  for (QAction* Zoom : Zooms->actions()) Zoom->setCheckable(true);
}

void TFormPDFController::MakeToolBars() {
  // Two rows of toolbars, each at its full size.
  QWidget* Row = nullptr;
  QHBoxLayout* RowLayout = nullptr;
  auto NewRow = [&] {
    if (RowLayout) RowLayout->addStretch(1);
    Row = new QWidget(this);
    RowLayout = new QHBoxLayout(Row);
    RowLayout->setContentsMargins(2, 1, 2, 1);
    RowLayout->setSpacing(8);
    FLayout->addWidget(Row);
  };
  auto Bar = [&](const QString& Title) {
    auto* ToolBar = new QToolBar(Title, Row);
    ToolBar->setObjectName(Title);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    RowLayout->addWidget(ToolBar);
    FToolBars.push_back(ToolBar);
    return ToolBar;
  };
  NewRow();
  auto MenuButton = [&](QToolBar* ToolBar, const QString& Title, std::initializer_list<A> Items) {
    auto* Menu = new QMenu(Title, ToolBar);
    for (A Item : Items) {
      if (Item == A::vaActualSize) Menu->addSeparator();
      Menu->addAction(Action(Item));
    }
    auto* Button = new QToolButton(ToolBar);
    Button->setObjectName(Title);
    Button->setText(Title);
    Button->setMenu(Menu);
    Button->setPopupMode(QToolButton::InstantPopup);
    ToolBar->addWidget(Button);
  };
  QToolBar* File = Bar(tr("File"));
  for (A Item : {A::vaOpen, A::vaClose, A::vaPrint}) File->addAction(Action(Item));
  QToolBar* Find = Bar(tr("Find"));
  edFind = new QLineEdit(Find);
  edFind->setObjectName(QStringLiteral("edFind"));
  edFind->setPlaceholderText(tr("Find"));
  edFind->setFixedWidth(110);
  connect(edFind, &QLineEdit::returnPressed, this, [this] { RunEventHandler([this] { FindClick(); }); });
  Find->addWidget(edFind);
  Find->addAction(Action(A::vaFind));
  QToolBar* Tools = Bar(tr("Tools"));
  for (A Item : {A::vaSelectTool, A::vaHandTool, A::vaSelectAll}) Tools->addAction(Action(Item));
  NewRow();
  QToolBar* Navigation = Bar(tr("Navigation"));
  MenuButton(Navigation, tr("Navigation"),
             {A::vaFirstPage, A::vaPrevPage, A::vaNextPage, A::vaLastPage, A::vaPrevView, A::vaNextView});
  MenuButton(Navigation, tr("Rotate View"), {A::vaRotateClockwise, A::vaRotateCounterclockwise});
  QToolBar* Zoom = Bar(tr("Zoom"));
  Zoom->addAction(Action(A::vaZoomOut));
  Zoom->addAction(Action(A::vaZoomIn));
  MenuButton(Zoom, tr("Zoom"),
             {A::vaZoom10, A::vaZoom25, A::vaZoom50, A::vaZoom75, A::vaZoom100, A::vaZoom125, A::vaZoom150,
              A::vaZoom200, A::vaZoom400, A::vaZoom500, A::vaActualSize, A::vaWholePage, A::vaFitWidth});
  RowLayout->addStretch(1);
}

void TFormPDFController::UpdateActions() {
  const TPDFViewer& V = *FActive;
  const bool Open = V.Document() != nullptr;
  const int Page = V.CurrentPage();
  for (auto& [Which, Action] : FActions)
    if (Which != A::vaOpen) Action->setEnabled(Open);
  Action(A::vaFirstPage)->setEnabled(Open && Page > 0);
  Action(A::vaPrevPage)->setEnabled(Open && Page > 0);
  Action(A::vaNextPage)->setEnabled(Open && Page + 1 < V.PageCount());
  Action(A::vaLastPage)->setEnabled(Open && Page + 1 < V.PageCount());
  Action(A::vaPrevView)->setEnabled(V.CanGoToPrevView());
  Action(A::vaNextView)->setEnabled(V.CanGoToNextView());
  Action(A::vaFind)->setEnabled(Open);
  edFind->setEnabled(Open);
  Action(V.Tool() == TPDFViewer::TTool::tlHand ? A::vaHandTool : A::vaSelectTool)->setChecked(true);
  for (std::size_t I = 0; I < TPDFViewer::ZoomSteps().size(); ++I)
    Action(ZoomStepActions[I])
        ->setChecked(V.ZoomMode() == TPDFViewer::TZoomMode::zmPercent &&
                     std::abs(V.ZoomPercent() - TPDFViewer::ZoomSteps()[I]) < 1e-6);
  Action(A::vaWholePage)->setChecked(V.ZoomMode() == TPDFViewer::TZoomMode::zmWholePage);
  Action(A::vaFitWidth)->setChecked(V.ZoomMode() == TPDFViewer::TZoomMode::zmFitWidth);
}

void TFormPDFController::OpenClick() {
  platform::ui::TFileDialogs* Dialogs = platform::ui::UIServices().Dialogs;
  String FileName;
  if (Dialogs && Dialogs->OpenFileName({u"Open", u"PDF files|*.pdf", u""}, FileName)) FActive->LoadFromFile(FileName);
}

void TFormPDFController::PrintClick() {
  if (TPDFDocument* Document = FActive->Document()) {
    const String& Name = Document->FileName();
    const std::size_t Slash = Name.find_last_of(u"/\\");
    PrintPDFDocuments({Document}, dxComponentPrinter1, PrinterName, Slash == String::npos ? Name : Name.substr(Slash + 1));
  }
}

void TFormPDFController::FindClick() {
  const QString Text = edFind->text();
  if (Text.isEmpty()) {
    edFind->setFocus();
    return;
  }
  if (Text == FActive->FindText() && FActive->HitCount() > 0)
    FActive->FindNext();
  else
    FActive->Find(Text);
}

void TFormPDFController::RestoreFormState() {
  platform::ui::TQtFormWindow Window(*this);
  RestoreFormStateOnScreen(Window, FormSection, platform::ui::TWindowState::wsNormal);
}

void TFormPDFController::SaveFormState() {
  const platform::ui::TQtFormWindow Window(*this);
  app::SaveFormState(Window, FormSection);
}

}  // namespace vdb::app::reports
