#include "app/reports/qt/report_preview.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/reports/qt/report_viewer.h"
#include "app/reports/report.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::reports {

namespace {

struct TPageDisplayChoice {
  TPageDisplay Display;
  const char* Name;
  const char* Caption;
};

constexpr TPageDisplayChoice PageDisplayChoices[] = {
    {TPageDisplay::pdSingle, "SinglePageButton", "Single Page"},
    {TPageDisplay::pdTwoUp, "TwoUpButton", "Two Pages"},
    {TPageDisplay::pdContinuous, "ContinuousButton", "Continuous"},
    {TPageDisplay::pdContinuousTwoUp, "ContinuousTwoUpButton", "Continuous Two Pages"},
};

TPreviewPluginClass& RegisteredPlugin() {
  static TPreviewPluginClass Class;
  return Class;
}

// A whole number of at least 0, or -1.
int ParseNumber(QString Text) {
  Text = Text.trimmed();
  if (Text.endsWith(QLatin1Char('%'))) Text.chop(1);
  bool Ok = false;
  const int Value = Text.trimmed().toInt(&Ok);
  return Ok && Value >= 0 ? Value : -1;
}

}  // namespace

TReportToolbar::TReportToolbar(QWidget* Parent)
    : QWidget(Parent), FRow(new QWidget(this)), FLayout(new QHBoxLayout(FRow)) {
  FLayout->setContentsMargins(2, 2, 2, 2);
  FLayout->setSpacing(2);
  FLayout->addStretch(1);
  // A window narrower than the items cuts the row off rather than growing
  // or pressing the items over each other: the row keeps its own width.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  FRow->installEventFilter(this);
}

QSize TReportToolbar::sizeHint() const {
  return FRow->sizeHint();
}

QSize TReportToolbar::minimumSizeHint() const {
  return QSize(0, FRow->sizeHint().height());
}

void TReportToolbar::FitRow() {
  FRow->setGeometry(0, 0, std::max(width(), FRow->sizeHint().width()), height());
}

void TReportToolbar::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FitRow();
}

bool TReportToolbar::eventFilter(QObject* Watched, QEvent* Event) {
  // An item shown, hidden or added changes the row's width.
  if (Watched == FRow && Event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    FitRow();
  }
  return QWidget::eventFilter(Watched, Event);
}

void TReportToolbar::AddItem(QWidget* Item) {
  InsertItem(FLayout->count() - 1, Item);
}

void TReportToolbar::InsertItem(int Index, QWidget* Item) {
  Item->setParent(FRow);
  FLayout->insertWidget(std::clamp(Index, 0, FLayout->count() - 1), Item);
}

QToolButton* TReportToolbar::AddButton(const QString& Name, const QIcon& Icon, const QString& Caption,
                                       const QString& Hint) {
  auto* Button = new QToolButton(this);
  Button->setObjectName(Name);
  Button->setAutoRaise(true);
  Button->setFocusPolicy(Qt::NoFocus);
  if (Icon.isNull()) {
    Button->setText(Caption);
    Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  } else {
    Button->setIcon(Icon);
    Button->setIconSize(QSize(16, 16));
  }
  Button->setToolTip(Hint);
  AddItem(Button);
  return Button;
}

QWidget* TReportToolbar::AddSeparator(const QString& Name) {
  auto* Line = new QFrame(this);
  Line->setObjectName(Name);
  Line->setFrameShape(QFrame::VLine);
  Line->setFrameShadow(QFrame::Sunken);
  AddItem(Line);
  return Line;
}

std::vector<QWidget*> TReportToolbar::Items() const {
  std::vector<QWidget*> Result;
  for (int I = 0; I < FLayout->count(); ++I)
    if (QWidget* Item = FLayout->itemAt(I)->widget()) Result.push_back(Item);
  return Result;
}

int TReportToolbar::IndexOf(const QWidget* Item) const {
  const std::vector<QWidget*> All = Items();
  const auto Found = std::find(All.begin(), All.end(), Item);
  return Found == All.end() ? -1 : static_cast<int>(Found - All.begin());
}

void TReportToolbar::MoveItem(QWidget* Item, int Index) {
  if (IndexOf(Item) < 0) return;
  FLayout->removeWidget(Item);
  FLayout->insertWidget(std::clamp(Index, 0, FLayout->count() - 1), Item);
}

void TReportToolbar::BeginUpdate() {
  if (FUpdates++ == 0) setUpdatesEnabled(false);
}

void TReportToolbar::EndUpdate() {
  if (FUpdates > 0 && --FUpdates == 0) setUpdatesEnabled(true);
}

TReportStatusBar::TReportStatusBar(QWidget* Parent) : QStatusBar(Parent) {
  setSizeGripEnabled(true);
}

QLabel* TReportStatusBar::AddPanel(int Width) {
  auto* Panel = new QLabel(this);
  Panel->setObjectName(QStringLiteral("Panel%1").arg(FPanels.size()));
  Panel->setFixedWidth(Width);
  Panel->setFrameShape(QFrame::StyledPanel);
  Panel->setFrameShadow(QFrame::Sunken);
  addWidget(Panel);
  FPanels.push_back(Panel);
  return Panel;
}

TReportPreview::TReportPreview(QWidget* Parent)
    : QWidget(Parent),
      FViewer(new TReportViewer(this)),
      FToolbar(new TReportToolbar(this)),
      FTextSearchToolbar(new TReportToolbar(this)),
      FAccessoryToolbar(new TReportToolbar(this)) {
  setObjectName(QStringLiteral("Preview"));
  FToolbar->setObjectName(QStringLiteral("Toolbar"));
  FTextSearchToolbar->setObjectName(QStringLiteral("TextSearchToolbar"));
  FAccessoryToolbar->setObjectName(QStringLiteral("AccessoryToolbar"));
  FTextSearchToolbar->hide();
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(FToolbar);
  Layout->addWidget(FTextSearchToolbar);
  Layout->addWidget(FAccessoryToolbar);
  Layout->addWidget(FViewer, 1);
  FViewer->OnStateChange = [this](TReportViewer&) { UpdateState(); };
  FViewer->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FViewer, &QWidget::customContextMenuRequested, this,
          [this](QPoint Point) { platform::ui::RunEventHandler([this, Point] { ShowContextMenu(Point); }); });
}

void TReportPreview::Connect(QToolButton* Button, std::function<void()> Click) {
  connect(Button, &QToolButton::clicked, this,
          [Click = std::move(Click)] { platform::ui::RunEventHandler(Click); });
}

void TReportPreview::BuildToolbar() {
  if (FBuilt) return;
  FBuilt = true;
  FToolbar->BeginUpdate();
  CreateToolbarItems();
  FToolbar->EndUpdate();
  UpdateState();
}

void TReportPreview::CreateToolbarItems() {
  TReportToolbar& T = *FToolbar;
  QStyle* S = style();
  FPrintButton =
      T.AddButton(QStringLiteral("PrintButton"), QIcon(), QStringLiteral("Print"), QStringLiteral("Print"));
  FExportButton = T.AddButton(QStringLiteral("ExportButton"), QIcon(), QStringLiteral("Export"),
                              QStringLiteral("Export to a file"));
  FEmailButton =
      T.AddButton(QStringLiteral("EmailButton"), QIcon(), QStringLiteral("E-mail"), QStringLiteral("E-mail"));
  FEmailButton->hide();
  T.AddSeparator();
  FAutoSearchButton = T.AddButton(QStringLiteral("AutoSearchButton"), QIcon(), QStringLiteral("Auto Search"),
                                  QStringLiteral("Auto Search"));
  FAutoSearchButton->hide();
  FTextSearchButton = T.AddButton(QStringLiteral("TextSearchButton"), QIcon(), QStringLiteral("Search"),
                                  QStringLiteral("Text Search"));
  FTextSearchButton->setCheckable(true);
  T.AddSeparator();
  FWholePageButton = T.AddButton(QStringLiteral("WholePageButton"), QIcon(), QStringLiteral("Whole Page"),
                                 QStringLiteral("Whole Page"));
  FPageWidthButton = T.AddButton(QStringLiteral("PageWidthButton"), QIcon(), QStringLiteral("Page Width"),
                                 QStringLiteral("Page Width"));
  FPercent100Button = T.AddButton(QStringLiteral("Percent100Button"), QIcon(), QStringLiteral("100%"),
                                  QStringLiteral("100%"));
  for (QToolButton* Button : {FWholePageButton, FPageWidthButton, FPercent100Button})
    Button->setCheckable(true);
  FZoomPercentageEdit = new QLineEdit(&T);
  FZoomPercentageEdit->setObjectName(QStringLiteral("ZoomPercentageEdit"));
  FZoomPercentageEdit->setToolTip(QStringLiteral("Zoom Percentage"));
  FZoomPercentageEdit->setFixedWidth(48);
  T.AddItem(FZoomPercentageEdit);
  T.AddSeparator();
  FFirstButton = T.AddButton(QStringLiteral("FirstButton"), S->standardIcon(QStyle::SP_MediaSkipBackward),
                             QString(), QStringLiteral("First Page"));
  FPriorButton = T.AddButton(QStringLiteral("PriorButton"), S->standardIcon(QStyle::SP_MediaSeekBackward),
                             QString(), QStringLiteral("Prior Page"));
  FPageNoEdit = new QLineEdit(&T);
  FPageNoEdit->setObjectName(QStringLiteral("PageNoEdit"));
  FPageNoEdit->setToolTip(QStringLiteral("Page Number"));
  FPageNoEdit->setFixedWidth(40);
  T.AddItem(FPageNoEdit);
  FNextButton = T.AddButton(QStringLiteral("NextButton"), S->standardIcon(QStyle::SP_MediaSeekForward),
                            QString(), QStringLiteral("Next Page"));
  FLastButton = T.AddButton(QStringLiteral("LastButton"), S->standardIcon(QStyle::SP_MediaSkipForward),
                            QString(), QStringLiteral("Last Page"));
  T.AddSeparator();
  FCancelButton = T.AddButton(QStringLiteral("CancelButton"), QIcon(), QStringLiteral("Cancel"),
                              QStringLiteral("Cancel"));
  FCloseButton =
      T.AddButton(QStringLiteral("CloseButton"), QIcon(), QStringLiteral("Close"), QStringLiteral("Close"));

  Connect(FPrintButton, [this] {
    if (TReport* Report = FViewer->Report()) Report->PrintFromPreview(TReportDeviceKind::dkPrinter);
  });
  Connect(FExportButton, [this] { ehFilebutton_Click(); });
  Connect(FTextSearchButton, [this] {
    FTextSearchToolbar->setVisible(FTextSearchButton->isChecked());
    if (FTextSearchToolbar->isVisible())
      FSearchEdit->setFocus();
    else
      FViewer->ClearSearch();
  });
  Connect(FWholePageButton, [this] { FViewer->SetZoomSetting(TZoomSetting::zsWholePage); });
  Connect(FPageWidthButton, [this] { FViewer->SetZoomSetting(TZoomSetting::zsPageWidth); });
  Connect(FPercent100Button, [this] { FViewer->SetZoomSetting(TZoomSetting::zs100Percent); });
  connect(FZoomPercentageEdit, &QLineEdit::returnPressed, this,
          [this] { platform::ui::RunEventHandler([this] { ZoomPercentageEntered(); }); });
  Connect(FFirstButton, [this] { FViewer->FirstPage(); });
  Connect(FPriorButton, [this] { FViewer->PriorPage(); });
  connect(FPageNoEdit, &QLineEdit::returnPressed, this,
          [this] { platform::ui::RunEventHandler([this] { PageNoEntered(); }); });
  Connect(FNextButton, [this] { FViewer->NextPage(); });
  Connect(FLastButton, [this] { FViewer->LastPage(); });
  Connect(FCancelButton, [this] { FViewer->Cancel(); });
  Connect(FCloseButton, [this] {
    if (OnClose) OnClose();
  });

  TReportToolbar& Find = *FTextSearchToolbar;
  auto* Caption = new QLabel(QStringLiteral("Find:"), &Find);
  Find.AddItem(Caption);
  FSearchEdit = new QLineEdit(&Find);
  FSearchEdit->setObjectName(QStringLiteral("SearchEdit"));
  FSearchEdit->setFixedWidth(160);
  Find.AddItem(FSearchEdit);
  FFindPriorButton = Find.AddButton(QStringLiteral("FindPriorButton"), S->standardIcon(QStyle::SP_ArrowUp),
                                    QString(), QStringLiteral("Find Prior"));
  FFindNextButton = Find.AddButton(QStringLiteral("FindNextButton"), S->standardIcon(QStyle::SP_ArrowDown),
                                   QString(), QStringLiteral("Find Next"));
  FSearchHits = new QLabel(&Find);
  FSearchHits->setObjectName(QStringLiteral("SearchHits"));
  Find.AddItem(FSearchHits);
  connect(FSearchEdit, &QLineEdit::returnPressed, this,
          [this] { platform::ui::RunEventHandler([this] { Search(); }); });
  Connect(FFindNextButton, [this] {
    // A changed text searches anew.
    if (FViewer->SearchHits().empty() || FSearchEdit->isModified())
      Search();
    else
      FViewer->FindNext();
  });
  Connect(FFindPriorButton, [this] {
    if (FViewer->SearchHits().empty() || FSearchEdit->isModified()) Search();
    FViewer->FindPrior();
  });

  FPageDisplays = new QActionGroup(this);
  for (const TPageDisplayChoice& Choice : PageDisplayChoices) {
    auto* Action = new QAction(QString::fromLatin1(Choice.Caption), FPageDisplays);
    Action->setCheckable(true);
    Action->setData(static_cast<int>(Choice.Display));
    connect(Action, &QAction::triggered, this, [this, Display = Choice.Display] {
      platform::ui::RunEventHandler([this, Display] { FViewer->SetPageDisplay(Display); });
    });
    auto* Button = new QToolButton(FAccessoryToolbar);
    Button->setObjectName(QString::fromLatin1(Choice.Name));
    Button->setAutoRaise(true);
    Button->setFocusPolicy(Qt::NoFocus);
    Button->setDefaultAction(Action);
    FAccessoryToolbar->AddItem(Button);
  }
}

QToolButton* TReportPreview::PageDisplayButton(TPageDisplay Display) const {
  for (const TPageDisplayChoice& Choice : PageDisplayChoices)
    if (Choice.Display == Display)
      return FAccessoryToolbar->findChild<QToolButton*>(QString::fromLatin1(Choice.Name));
  return nullptr;
}

void TReportPreview::ehFilebutton_Click() {
  if (TReport* Report = FViewer->Report()) Report->PrintFromPreview(TReportDeviceKind::dkFile);
}

void TReportPreview::SetStatusBar(TReportStatusBar* StatusBar) {
  FStatusBar = StatusBar;
  UpdateState();
}

void TReportPreview::BeforePreview(TReport* Report, TReportScreenDevice* Screen) {
  FViewer->SetPages(Report, Screen);
  FViewer->setFocus();
}

void TReportPreview::LanguageChanged() {
  // The texts are the program's own, in one language: nothing changes.
}

void TReportPreview::KeyDown(int Key, Qt::KeyboardModifiers Shift) {
  FViewer->KeyDown(Key, Shift);
}

void TReportPreview::PageNoEntered() {
  const int PageNo = ParseNumber(FPageNoEdit->text());
  if (PageNo < 0 || !FViewer->GotoPage(PageNo)) UpdateState();
}

void TReportPreview::ZoomPercentageEntered() {
  const int Percent = ParseNumber(FZoomPercentageEdit->text());
  if (Percent >= TReportViewer::MinZoom && Percent <= TReportViewer::MaxZoom)
    FViewer->SetZoomPercentage(Percent);
  else
    UpdateState();
}

void TReportPreview::Search() {
  FSearchEdit->setModified(false);
  FViewer->SearchText(FSearchEdit->text().toStdU16String());
}

void TReportPreview::UpdateState() {
  if (!FBuilt) return;
  const TReportViewer& V = *FViewer;
  const bool Busy = V.Busy();
  const int Page = V.AbsolutePageNo(), Count = V.PageCount();
  for (QWidget* Item : FToolbar->Items()) Item->setEnabled(!Busy);
  FTextSearchToolbar->setEnabled(!Busy);
  FAccessoryToolbar->setEnabled(!Busy);
  if (FCancelButton) FCancelButton->setEnabled(Busy);
  if (FCloseButton) FCloseButton->setEnabled(true);
  if (FFirstButton) {
    const int Columns =
        V.PageDisplay() == TPageDisplay::pdTwoUp || V.PageDisplay() == TPageDisplay::pdContinuousTwoUp ? 2
                                                                                                       : 1;
    const int RowStart = Page - 1 - (Page - 1) % Columns;
    FFirstButton->setEnabled(!Busy && RowStart > 0);
    FPriorButton->setEnabled(!Busy && RowStart > 0);
    FNextButton->setEnabled(!Busy && RowStart + Columns < Count);
    FLastButton->setEnabled(!Busy && RowStart + Columns < Count);
    FPageNoEdit->setText(Page > 0 ? QString::number(Page) : QString());
    FZoomPercentageEdit->setText(QString::number(V.ZoomPercentage()) + QLatin1Char('%'));
    FWholePageButton->setChecked(V.ZoomSetting() == TZoomSetting::zsWholePage);
    FPageWidthButton->setChecked(V.ZoomSetting() == TZoomSetting::zsPageWidth);
    FPercent100Button->setChecked(V.ZoomSetting() == TZoomSetting::zs100Percent);
  }
  if (FPageDisplays)
    for (QAction* Action : FPageDisplays->actions())
      Action->setChecked(Action->data().toInt() == static_cast<int>(V.PageDisplay()));
  if (FSearchHits) {
    const int Hits = static_cast<int>(V.SearchHits().size());
    FSearchHits->setText(V.CurrentHit() >= 0 ? QStringLiteral("%1 of %2").arg(V.CurrentHit() + 1).arg(Hits)
                         : FSearchEdit->text().isEmpty() ? QString()
                                                         : QStringLiteral("No hits"));
  }
  if (FStatusBar && FStatusBar->PanelCount() > 0)
    FStatusBar->Panel(0)->setText(Busy        ? QStringLiteral("Generating pages...")
                                  : Count > 0 ? QStringLiteral("Page %1 of %2").arg(Page).arg(Count)
                                              : QStringLiteral("No pages"));
}

void TReportPreview::ShowContextMenu(QPoint Point) {
  if (!FPageDisplays || FViewer->Busy()) return;
  QMenu Menu(this);
  Menu.addActions(FPageDisplays->actions());
  Menu.exec(FViewer->mapToGlobal(Point));
}

void RegisterPreviewPlugin(TPreviewPluginClass PluginClass) {
  RegisteredPlugin() = std::move(PluginClass);
}

void UnregisterPreviewPlugin() {
  RegisteredPlugin() = nullptr;
}

TReportPreview* CreatePreviewPlugin(QWidget* Parent) {
  if (const TPreviewPluginClass& Class = RegisteredPlugin()) return Class(Parent);
  return PreviewPluginClassOf<TReportPreview>()(Parent);
}

}  // namespace vdb::app::reports
