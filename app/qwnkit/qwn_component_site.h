// The objects of a form as the form kit's non-visual components see them,
// without a window system: an object has a name, owns other objects and
// has published properties; a form is an object with a window and the show
// and close-query handlers a component may take over; a component's site
// is its own name, its owner and the nearest form among its owners. The Qt
// layer (app/qwnkit/qt) implements them over a form's QObject tree and the
// properties of Qt's meta-objects; tests implement them with plain objects.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/events.h"
#include "platform/host_string.h"
#include "platform/ui/ui_services.h"
#include "platform/variant.h"

namespace vdb::app::qwnkit {

using platform::String;
using platform::TObject;
using platform::TVariant;

// The types of the properties the form storage keeps.
enum class TqwnPropertyType { ptInteger, ptEnumeration, ptFloat, ptString, ptSet, ptStringList, ptOther };

// One published property of one object.
class TqwnProperty {
 public:
  virtual ~TqwnProperty() = default;
  virtual TqwnPropertyType Type() const = 0;
  // An integer or a float as the number, an enumeration as its value's
  // name, a set as its members' names joined by "," (no brackets), a
  // string as its text.
  virtual TVariant Value() const = 0;
  // The same forms; a name that is none of the type's values raises
  // platform::EConvertError.
  virtual void SetValue(const TVariant& Value) = 0;
  // The lines of a string-list property.
  virtual std::vector<String> Lines() const = 0;
  virtual void SetLines(const std::vector<String>& Lines) = 0;
};

class TqwnObject : public TObject {
 public:
  virtual String Name() const = 0;
  // The object of that name (without regard to case) among those this one
  // owns, or null. The result stands for the object; it does not own it.
  virtual std::unique_ptr<TqwnObject> FindComponent(const String& Name) const = 0;
  // The published property of that name (without regard to case), or null.
  virtual std::unique_ptr<TqwnProperty> FindProperty(const String& Name) const = 0;
};

// CanClose false keeps the form open.
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TqwnForm : public TqwnObject {
 public:
  virtual platform::ui::TFormWindow& Window() = 0;
  // True for the application's main form while the application is
  // minimised.
  virtual bool IsMinimizedMainForm() const = 0;

  // Run when the form is shown, and when it is asked whether it may close.
  platform::TNotifyEvent OnShow;
  TCloseQueryEvent OnCloseQuery;
};

class TqwnComponentSite {
 public:
  virtual ~TqwnComponentSite() = default;
  virtual String ComponentName() const = 0;
  // The owner, or null.
  virtual TqwnObject* Owner() = 0;
  // The first form of the owner chain (the owner itself when it is a form,
  // then the owner's owner ...), or null; when the owner is a form, the
  // same object as Owner().
  virtual TqwnForm* OwnerForm() = 0;
};

}  // namespace vdb::app::qwnkit
