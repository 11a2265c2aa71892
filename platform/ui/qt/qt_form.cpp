#include "platform/ui/qt/qt_form.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>
#include <vector>

#include "platform/ui/qt/qt_application.h"
#include "platform/ui/ui_services.h"

namespace vdb::platform::ui {

namespace {

// The rectangle a window is centred on: Anchor's frame, or the primary
// screen's available area when there is no anchor.
QRect CentreArea(const QWidget* Anchor) {
  if (Anchor && Anchor->isVisible()) return Anchor->frameGeometry();
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) return Screen->availableGeometry();
  return QRect(0, 0, 1024, 768);
}

// Filters the resize events of one parent for the children anchored to it.
class TAnchorKeeper : public QObject {
 public:
  static constexpr const char* Name = "vdbAnchorKeeper";
  explicit TAnchorKeeper(QWidget& Parent) : QObject(&Parent), FParent(Parent) {
    setObjectName(QLatin1String(Name));
    Parent.installEventFilter(this);
  }

  void Add(QWidget& Child) {
    FChildren.push_back({&Child, FParent.width() - Child.x(), FParent.height() - Child.y()});
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == &FParent && Event->type() == QEvent::Resize)
      for (const TAnchored& A : FChildren)
        if (A.Child) A.Child->move(FParent.width() - A.FromRight, FParent.height() - A.FromBottom);
    return false;
  }

 private:
  struct TAnchored {
    QPointer<QWidget> Child;
    int FromRight;
    int FromBottom;
  };
  QWidget& FParent;
  std::vector<TAnchored> FChildren;
};

}  // namespace

TForm::TForm(QWidget* Owner) : QDialog(Owner) { ApplyWindowFlags(); }

void TForm::SetBorderStyle(TBorderStyle Value) {
  FBorderStyle = Value;
  ApplyWindowFlags();
}

void TForm::SetSystemMenu(bool Value) {
  FSystemMenu = Value;
  ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
  Qt::WindowFlags Flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (FSystemMenu) Flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  const bool Visible = isVisible();
  setWindowFlags(Flags);
  setSizeGripEnabled(false);
  if (FShown && FBorderStyle == TBorderStyle::bsDialog) setFixedSize(size());
  if (Visible) show();
}

void TForm::FormCreateWindow() {
  const QWidget* Anchor = nullptr;
  switch (FPosition) {
    case TPosition::poDesigned: return;
    case TPosition::poOwnerFormCenter: Anchor = parentWidget() ? parentWidget()->window() : nullptr; break;
    case TPosition::poMainFormCenter:
      if (TApplication* App = TApplication::Instance(); App && App->MainForm() != this) Anchor = App->MainForm();
      break;
    case TPosition::poScreenCenter: break;
  }
  const QRect Area = CentreArea(Anchor);
  move(Area.left() + (Area.width() - width()) / 2, Area.top() + (Area.height() - height()) / 2);
}

void TForm::CreateWindowOnce() {
  if (FShown) return;
  FShown = true;
  RunEventHandler([this] { FormCreateWindow(); });
  if (FBorderStyle == TBorderStyle::bsDialog) setFixedSize(size());
}

void TForm::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) CreateWindowOnce();
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) RunEventHandler([this] { FormShow(); });
}

void AnchorRightBottom(QWidget& Child) {
  QWidget* Parent = Child.parentWidget();
  if (!Parent) return;
  auto* Keeper = static_cast<TAnchorKeeper*>(
      Parent->findChild<QObject*>(QLatin1String(TAnchorKeeper::Name), Qt::FindDirectChildrenOnly));
  if (!Keeper) Keeper = new TAnchorKeeper(*Parent);
  Keeper->Add(Child);
}

}  // namespace vdb::platform::ui
