#include "app/qwnkit/qt/qwn_dialogs.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/qwnkit/qt/qwn_size_grip.h"
#include "app/qwnkit/qwn_form_rules.h"

namespace vdb::app::qwnkit {

namespace {

constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;
constexpr int BottomPanelHeight = 42;

QPushButton* MakeButton(QWidget& Parent, const char* Name, const QString& Caption) {
  auto* Button = new QPushButton(Caption, &Parent);
  Button->setObjectName(QLatin1String(Name));
  Button->resize(ButtonWidth, ButtonHeight);
  return Button;
}

// OK and Cancel side by side, Cancel's right edge Right pixels from the
// parent's right edge, their bottoms Bottom pixels above its bottom, both
// kept there.
void PlaceButtons(QDialog& Dialog, QPushButton& OK, QPushButton& Cancel, int Right, int Bottom) {
  QWidget& Parent = *OK.parentWidget();
  Cancel.move(Parent.width() - Right - ButtonWidth, Parent.height() - Bottom - ButtonHeight);
  OK.move(Cancel.x() - 6 - ButtonWidth, Cancel.y());
  platform::ui::AnchorRightBottom(OK);
  platform::ui::AnchorRightBottom(Cancel);
  OK.setDefault(true);
  QObject::connect(&OK, &QPushButton::clicked, &Dialog, &QDialog::accept);
  QObject::connect(&Cancel, &QPushButton::clicked, &Dialog, &QDialog::reject);
}

}  // namespace

TqwnOKCancelDlg::TqwnOKCancelDlg(QWidget* Owner) : TqwnBasicDlg(Owner) {
  resize(320, 160);
  btnOK = MakeButton(*this, "btnOK", QStringLiteral("OK"));
  btnCancel = MakeButton(*this, "btnCancel", QStringLiteral("Cancel"));
  PlaceButtons(*this, *btnOK, *btnCancel, 8, 8);
  FormCreate();
}

TqwnSizeableOKDlg::TqwnSizeableOKDlg(QWidget* Owner) : TqwnBasicDlg(Owner) {
  SetBorderStyle(TBorderStyle::bsSizeable);
  resize(320, 240);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  ClientPanel = new QWidget(this);
  ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
  BottomPanel = new QWidget(this);
  BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
  BottomPanel->setFixedHeight(BottomPanelHeight);
  BottomPanel->resize(width(), BottomPanelHeight);
  Layout->addWidget(ClientPanel, 1);
  Layout->addWidget(BottomPanel, 0);
  btnOK = MakeButton(*BottomPanel, "btnOK", QStringLiteral("OK"));
  btnCancel = MakeButton(*BottomPanel, "btnCancel", QStringLiteral("Cancel"));
  PlaceButtons(*this, *btnOK, *btnCancel, 20, (BottomPanelHeight - ButtonHeight) / 2);
  qwnSizeGrip1 = new TqwnSizeGrip(this, BottomPanel);
  qwnSizeGrip1->setObjectName(QStringLiteral("qwnSizeGrip1"));
  qwnSizeGrip1->SetDblClickToPosition(false);
  FormCreate();
}

void TqwnSizeableOKDlg::FormCreate() {
  TqwnBasicDlg::FormCreate();
  // A dialog has no scroll bars of its own.
  resize(width(), height() + ScrollBarHeightAdjustment(SystemCaptionHeight, false));
}

void TqwnSizeableOKDlg::FormCreateWindow() {
  resize(width(), height() + CreatedWindowHeightAdjustment(SystemCaptionHeight,
                                                           BorderStyle() == TBorderStyle::bsSizeable));
  TqwnBasicDlg::FormCreateWindow();
}

}  // namespace vdb::app::qwnkit
