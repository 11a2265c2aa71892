#include "app/qwnkit/qt/qwn_basic_form.h"

#include <QFont>

#include "app/qwnkit/qwn_form_rules.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::qwnkit {

namespace {

QFont DesignedFont(int PixelHeight) {
  QFont Font(QStringLiteral("Segoe UI"));
  Font.setPixelSize(PixelHeight);
  return Font;
}

void FallBack(QWidget& Control) {
  if (Control.testAttribute(Qt::WA_SetFont)) {
    QFont Font = Control.font();
    const String Family = Font.family().toStdU16String();
    const String Fallback = FallbackFontFamily(Family);
    if (Fallback != Family) {
      Font.setFamily(QString::fromStdU16String(Fallback));
      Control.setFont(Font);
    }
  }
  for (QObject* Child : Control.children())
    if (auto* Widget = qobject_cast<QWidget*>(Child); Widget && !Widget->isWindow()) FallBack(*Widget);
}

}  // namespace

TfmBase::TfmBase(QWidget* Owner) : TForm(Owner) { setFont(DesignedFont(12)); }

TqwnBasicForm::TqwnBasicForm(QWidget* Owner) : TfmBase(Owner) {
  setFont(DesignedFont(11));
  setAttribute(Qt::WA_AlwaysShowToolTips);
  FormCreate();
}

void TqwnBasicForm::FormCreate() { ApplyFontFallback(*this); }

TqwnBasicDlg::TqwnBasicDlg(QWidget* Owner) : TqwnBasicForm(Owner) {
  SetBorderStyle(TBorderStyle::bsDialog);
  SetSystemMenu(true);
  SetPosition(TPosition::poOwnerFormCenter);
}

void ApplyFontFallback(QWidget& Form) {
  const platform::ui::TScreens* Screens = platform::ui::UIServices().Screens;
  if (!Screens || !NeedsFontFallback(Screens->FontFamilies())) return;
  FallBack(Form);
}

}  // namespace vdb::app::qwnkit
