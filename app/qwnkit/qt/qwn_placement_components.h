// The placement components on a Qt form. TqwnQtFormPlacement and
// TqwnQtFormStorage are QObjects made with their owner (the form, or a
// frame or panel on it) as parent and a name; each holds its component
// (qwn_form_placement.h, qwn_form_storage.h; Component()) and is its
// site:
//   - its owner is its parent object and the owner form the first window
//     among the parent chain, looked up at construction (make the
//     component once its owner lies on its form);
//   - components are found by object name among the objects below one
//     (breadth first, without regard to case), and properties among the
//     object's Qt meta-properties (Q_PROPERTY) that can be read and
//     written, which stand for the published properties: int and smaller
//     integers, double and float, QString, QStringList, bool and enums as
//     enumerations (by key), flags as sets (their keys);
//   - the component is loaded at construction; it then takes the form's
//     show and close-query events over through an event filter on the form:
//     at the form's show event the placement restores (when Active) before
//     the form's own show handling runs, after a TForm's position rule; at
//     its close event the form's own close handling runs first and, when
//     the close is accepted, the placement saves. A dialog ended by done()
//     (accept, reject) counts as a close accepted.
// On Wayland the desktop ignores the positions a program asks for; the
// placement is for X11.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "app/qwnkit/qwn_form_storage.h"
#include "platform/ui/qt/qt_services.h"

class QEvent;
class QWidget;

namespace vdb::app::qwnkit {

// An object of the form's QObject tree.
class TqwnQtObject : public TqwnObject {
 public:
  explicit TqwnQtObject(QObject* Object) : FObject(Object) {}
  QObject* Object() const { return FObject; }
  String Name() const override;
  std::unique_ptr<TqwnObject> FindComponent(const String& Name) const override;
  std::unique_ptr<TqwnProperty> FindProperty(const String& Name) const override;

 private:
  QPointer<QObject> FObject;
};

// A form: a window widget.
class TqwnQtForm : public TqwnForm {
 public:
  explicit TqwnQtForm(QWidget& Widget);
  QWidget& Widget() const { return FWidget; }
  String Name() const override { return FObject.Name(); }
  std::unique_ptr<TqwnObject> FindComponent(const String& Name) const override {
    return FObject.FindComponent(Name);
  }
  std::unique_ptr<TqwnProperty> FindProperty(const String& Name) const override {
    return FObject.FindProperty(Name);
  }
  platform::ui::TFormWindow& Window() override { return FWindow; }
  bool IsMinimizedMainForm() const override;

 private:
  QWidget& FWidget;
  TqwnQtObject FObject;
  platform::ui::TQtFormWindow FWindow;
};

class TqwnQtComponentSite : public QObject, public TqwnComponentSite {
 public:
  TqwnQtComponentSite(QObject& Owner, const String& Name);
  String ComponentName() const override;
  TqwnObject* Owner() override;
  TqwnForm* OwnerForm() override { return FOwnerForm.get(); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CloseQuery(bool& CanClose);
  std::unique_ptr<TqwnQtForm> FOwnerForm;
  std::unique_ptr<TqwnQtObject> FOwner;  // when the owner is no form
  bool FInClose = false;
};

template <class C>
class TqwnQtComponent : public TqwnQtComponentSite {
 public:
  TqwnQtComponent(QObject& Owner, const String& Name) : TqwnQtComponentSite(Owner, Name), FComponent(*this) {
    FComponent.Loaded();
  }
  C& Component() { return FComponent; }

 private:
  C FComponent;
};

using TqwnQtFormPlacement = TqwnQtComponent<TqwnFormPlacement>;
using TqwnQtFormStorage = TqwnQtComponent<TqwnFormStorage>;

}  // namespace vdb::app::qwnkit
