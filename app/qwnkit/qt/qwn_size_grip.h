// TqwnSizeGrip: the picture of a size grip in a form's bottom-right corner
// that lets the user resize the form, or the grip's parent control, by
// dragging it. It must be owned by a form. Writing DblClickToPosition, with
// any value, sets it up: its picture, its place at its parent's
// bottom-right corner (kept there when the parent is resized), the diagonal
// resize cursor, and its own mouse-press handler in place of the one set
// before, which it still calls first. A left press then asks the window
// system to resize the owner form (or, with OwnerSizing false, the grip's
// parent) from its bottom-right corner.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QSize>
#include <functional>

#include "platform/exception.h"

namespace vdb::app::qwnkit {

using platform::String;

using platform::EAssertionFailed;

using TMouseDownEvent = std::function<void(QObject* Sender, Qt::MouseButton Button, QPoint Position)>;
// Asked to resize Target from its bottom-right corner; tests record the
// requests through it.
using TSizeRequestHook = std::function<void(QWidget& Target)>;

class TqwnSizeGrip : public QLabel {
  Q_OBJECT

 public:
  // Raises EAssertionFailed "TqwnSizeGrip can only be placed onto a TForm"
  // when Owner is not a form. Parent defaults to Owner.
  explicit TqwnSizeGrip(QWidget* Owner, QWidget* Parent = nullptr);

  bool OwnerSizing() const { return FOwnerSizing; }
  void SetOwnerSizing(bool Value) { FOwnerSizing = Value; }
  bool DblClickToPosition() const { return false; }
  void SetDblClickToPosition(bool Value);
  const TMouseDownEvent& OnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(TMouseDownEvent Handler) { FOnMouseDown = std::move(Handler); }

  // Replaces the size request (an empty hook restores the window system's);
  // the previous hook is returned.
  static TSizeRequestHook SetSizeRequestHook(TSizeRequestHook Hook);

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  void GripMouseDown(QObject* Sender, Qt::MouseButton Button, QPoint Position);
  void RequestSize(QWidget& Target);

  QWidget* FOwner;
  bool FOwnerSizing = true;
  TMouseDownEvent FSaveMouseDown;
  TMouseDownEvent FOnMouseDown;
  // A resize the grip tracks itself, where the window system cannot.
  QWidget* FDragTarget = nullptr;
  QPoint FDragStart;
  QSize FDragSize;
};

}  // namespace vdb::app::qwnkit
