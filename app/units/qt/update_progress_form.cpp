#include "app/units/qt/update_progress_form.h"

#include <QLabel>
#include <QProgressBar>

namespace vdb::app {

TfmUpdateProgress::TfmUpdateProgress(QWidget* Owner) : TForm(Owner) {
  SetSystemMenu(false);
  SetBorderStyle(TBorderStyle::bsDialog);
  setObjectName(QStringLiteral("fmUpdateProgress"));
  SetClientSize(395, 77);
  QFont Font(QStringLiteral("Tahoma"));
  Font.setPixelSize(11);
  setFont(Font);
  laMessage = new QLabel(this);
  laMessage->setObjectName(QStringLiteral("laMessage"));
  laMessage->setTextFormat(Qt::PlainText);
  laMessage->setGeometry(8, 14, 385, 17);
  cxProgressBar = new QProgressBar(this);
  cxProgressBar->setObjectName(QStringLiteral("cxProgressBar"));
  cxProgressBar->setGeometry(8, 37, 377, 20);
  FormCreate();
}

void TfmUpdateProgress::FormCreate() {
  laMessage->clear();
  SetPosition(TPosition::poMainFormCenter);
  cxProgressBar->setTextVisible(false);
  ApplyRange();
}

void TfmUpdateProgress::FormShow() {
  if (OnAfterShowEvent) OnAfterShowEvent(this);
}

void TfmUpdateProgress::SetMessageText(const String& Value) {
  laMessage->setText(QString::fromStdU16String(Value));
  laMessage->repaint();
}

void TfmUpdateProgress::SetProgressMin(int Value) {
  FMin = Value;
  ApplyRange();
}

int TfmUpdateProgress::ProgressMax() const { return FMax; }

void TfmUpdateProgress::SetProgressMax(int Value) {
  FMax = Value;
  ApplyRange();
}

void TfmUpdateProgress::SetProgressValue(int Value) {
  cxProgressBar->setValue(Value);
  cxProgressBar->repaint();
}

void TfmUpdateProgress::SetMarquee(bool Value) {
  FMarquee = Value;
  ApplyRange();
}

// A marquee bar is Qt's busy bar, a range of 0 to 0; the range set is kept
// for when the marquee stops.
void TfmUpdateProgress::ApplyRange() {
  if (FMarquee)
    cxProgressBar->setRange(0, 0);
  else
    cxProgressBar->setRange(FMin, FMax);
}

}  // namespace vdb::app
