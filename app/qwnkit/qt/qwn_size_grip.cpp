#include "app/qwnkit/qt/qwn_size_grip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>

#include "platform/ui/qt/qt_form.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::qwnkit {

namespace {

constexpr int GripSize = 17;

TSizeRequestHook& SizeRequestHook() {
  static TSizeRequestHook Hook;
  return Hook;
}

QWidget* CheckedOwner(QWidget* Owner) {
  if (!dynamic_cast<platform::ui::TForm*>(Owner))
    throw EAssertionFailed(u"TqwnSizeGrip can only be placed onto a TForm", u"app/qwnkit/qt/qwn_size_grip.cpp");
  return Owner;
}

QPixmap GripPicture(QWidget& Grip) {
  QPixmap Picture(GripSize, GripSize);
  Picture.fill(Qt::transparent);
  QPainter Painter(&Picture);
  QStyleOptionSizeGrip Option;
  Option.initFrom(&Grip);
  Option.rect = QRect(0, 0, GripSize, GripSize);
  Option.corner = Qt::BottomRightCorner;
  Grip.style()->drawControl(QStyle::CE_SizeGrip, &Option, &Painter, &Grip);
  return Picture;
}

}  // namespace

TqwnSizeGrip::TqwnSizeGrip(QWidget* Owner, QWidget* Parent)
    : QLabel(Parent ? (CheckedOwner(Owner), Parent) : CheckedOwner(Owner)), FOwner(Owner) {
  resize(GripSize, GripSize);
}

TSizeRequestHook TqwnSizeGrip::SetSizeRequestHook(TSizeRequestHook Hook) {
  TSizeRequestHook Previous = std::move(SizeRequestHook());
  SizeRequestHook() = std::move(Hook);
  return Previous;
}

void TqwnSizeGrip::SetDblClickToPosition(bool) {
  setPixmap(GripPicture(*this));
  adjustSize();
  if (QWidget* Parent = parentWidget()) {
    move(Parent->width() - width(), Parent->height() - height());
    platform::ui::AnchorRightBottom(*this);
  }
  setCursor(Qt::SizeFDiagCursor);
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  FSaveMouseDown = FOnMouseDown;
  FOnMouseDown = [this](QObject* Sender, Qt::MouseButton Button, QPoint Position) {
    GripMouseDown(Sender, Button, Position);
  };
}

void TqwnSizeGrip::mousePressEvent(QMouseEvent* Event) {
  const Qt::MouseButton Button = Event->button();
  const QPoint Position = Event->position().toPoint();
  platform::ui::RunEventHandler([&] {
    if (FOnMouseDown) FOnMouseDown(this, Button, Position);
  });
}

void TqwnSizeGrip::GripMouseDown(QObject* Sender, Qt::MouseButton Button, QPoint Position) {
  if (FSaveMouseDown) FSaveMouseDown(Sender, Button, Position);
  if (Button != Qt::LeftButton) return;
  QWidget* Target = FOwnerSizing ? FOwner : parentWidget();
  if (Target) RequestSize(*Target);
}

void TqwnSizeGrip::RequestSize(QWidget& Target) {
  if (SizeRequestHook()) {
    SizeRequestHook()(Target);
    return;
  }
  if (Target.isWindow() && Target.windowHandle() &&
      Target.windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge))
    return;
  // A control, or a window system that cannot: the grip follows the mouse
  // itself until the button is released.
  FDragTarget = &Target;
  FDragStart = QCursor::pos();
  FDragSize = Target.size();
}

void TqwnSizeGrip::mouseMoveEvent(QMouseEvent* Event) {
  if (!FDragTarget) return QLabel::mouseMoveEvent(Event);
  const QPoint Delta = QCursor::pos() - FDragStart;
  FDragTarget->resize(std::max(1, FDragSize.width() + Delta.x()), std::max(1, FDragSize.height() + Delta.y()));
}

void TqwnSizeGrip::mouseReleaseEvent(QMouseEvent* Event) {
  FDragTarget = nullptr;
  QLabel::mouseReleaseEvent(Event);
}

}  // namespace vdb::app::qwnkit
