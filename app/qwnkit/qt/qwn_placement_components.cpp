#include "app/qwnkit/qt/qwn_placement_components.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QStringList>
#include <QWidget>
#include <deque>

#include "platform/collection.h"
#include "platform/enum_names.h"
#include "platform/ui/qt/qt_application.h"
#include "platform/ui/qt/qt_form.h"

namespace vdb::app::qwnkit {

namespace {

QString ToQt(const String& Text) {
  return QString::fromStdU16String(Text);
}
String FromQt(const QString& Text) {
  return Text.toStdU16String();
}
String FromQt(const char* Latin1) {
  return FromQt(QString::fromLatin1(Latin1));
}

const std::vector<String>& BooleanNames() {
  static const std::vector<String> Names{u"False", u"True"};
  return Names;
}

TqwnPropertyType TypeOf(const QMetaProperty& Property) {
  if (Property.isEnumType())
    return Property.isFlagType() ? TqwnPropertyType::ptSet : TqwnPropertyType::ptEnumeration;
  switch (Property.metaType().id()) {
    case QMetaType::Bool:
      return TqwnPropertyType::ptEnumeration;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return TqwnPropertyType::ptInteger;
    case QMetaType::Double:
    case QMetaType::Float:
      return TqwnPropertyType::ptFloat;
    case QMetaType::QString:
      return TqwnPropertyType::ptString;
    case QMetaType::QStringList:
      return TqwnPropertyType::ptStringList;
    default:
      return TqwnPropertyType::ptOther;
  }
}

// The value of Key in Enum (without regard to case); EConvertError when it
// is none of its keys.
int KeyValue(const QMetaEnum& Enum, const String& Key) {
  for (int I = 0; I < Enum.keyCount(); ++I)
    if (platform::SameText(FromQt(Enum.key(I)), Key)) return Enum.value(I);
  platform::RaiseInvalidValueName(Key, FromQt(Enum.enumName()));
}

class TqwnQtProperty : public TqwnProperty {
 public:
  TqwnQtProperty(QObject* Object, QMetaProperty Property)
      : FObject(Object), FProperty(Property), FType(TypeOf(Property)) {}

  TqwnPropertyType Type() const override { return FType; }

  TVariant Value() const override {
    if (!FObject) return TVariant();
    const QVariant V = FProperty.read(FObject);
    switch (FType) {
      case TqwnPropertyType::ptInteger:
        return TVariant(static_cast<platform::Integer>(V.toInt()));
      case TqwnPropertyType::ptFloat:
        return TVariant(V.toDouble());
      case TqwnPropertyType::ptString:
        return TVariant(FromQt(V.toString()));
      case TqwnPropertyType::ptEnumeration: {
        if (!FProperty.isEnumType()) return TVariant(BooleanNames()[V.toBool() ? 1 : 0]);
        const char* Key = FProperty.enumerator().valueToKey(V.toInt());
        return TVariant(Key ? FromQt(Key) : platform::AnsiToHost(std::to_string(V.toInt())));
      }
      case TqwnPropertyType::ptSet: {
        const QString Keys = QString::fromLatin1(FProperty.enumerator().valueToKeys(V.toInt()));
        std::vector<String> Names;
        for (const QString& Key : Keys.split(QLatin1Char('|'), Qt::SkipEmptyParts))
          Names.push_back(FromQt(Key));
        return TVariant(platform::SetToText(Names, false));
      }
      case TqwnPropertyType::ptStringList:
      case TqwnPropertyType::ptOther:
        break;
    }
    return TVariant();
  }

  void SetValue(const TVariant& Value) override {
    if (!FObject) return;
    QVariant V;
    switch (FType) {
      case TqwnPropertyType::ptInteger:
        V = Value.AsInteger();
        break;
      case TqwnPropertyType::ptFloat:
        V = Value.AsDouble();
        break;
      case TqwnPropertyType::ptString:
        V = ToQt(Value.AsString());
        break;
      case TqwnPropertyType::ptEnumeration: {
        const String Text = Value.AsString();
        if (FProperty.isEnumType()) {
          V = KeyValue(FProperty.enumerator(), Text);
        } else {
          const int Index = platform::IndexOfValueName(BooleanNames(), Text);
          if (Index < 0) platform::RaiseInvalidValueName(Text, u"Boolean");
          V = Index == 1;
        }
        break;
      }
      case TqwnPropertyType::ptSet: {
        int Bits = 0;
        for (const String& Name : platform::SetTextNames(Value.AsString()))
          Bits |= KeyValue(FProperty.enumerator(), Name);
        V = Bits;
        break;
      }
      case TqwnPropertyType::ptStringList:
      case TqwnPropertyType::ptOther:
        return;
    }
    FProperty.write(FObject, V);
  }

  std::vector<String> Lines() const override {
    std::vector<String> Result;
    if (FObject)
      for (const QString& Line : FProperty.read(FObject).toStringList()) Result.push_back(FromQt(Line));
    return Result;
  }

  void SetLines(const std::vector<String>& Lines) override {
    if (!FObject) return;
    QStringList List;
    for (const String& Line : Lines) List.append(ToQt(Line));
    FProperty.write(FObject, List);
  }

 private:
  QPointer<QObject> FObject;
  QMetaProperty FProperty;
  TqwnPropertyType FType;
};

}  // namespace

String TqwnQtObject::Name() const {
  return FObject ? FromQt(FObject->objectName()) : String();
}

std::unique_ptr<TqwnObject> TqwnQtObject::FindComponent(const String& Name) const {
  if (!FObject || Name.empty()) return nullptr;
  const QString Wanted = ToQt(Name);
  // The nearest first: Qt nests widgets by layout where a form would own
  // them all.
  std::deque<QObject*> Queue(FObject->children().begin(), FObject->children().end());
  while (!Queue.empty()) {
    QObject* Object = Queue.front();
    Queue.pop_front();
    if (Object->objectName().compare(Wanted, Qt::CaseInsensitive) == 0)
      return std::make_unique<TqwnQtObject>(Object);
    Queue.insert(Queue.end(), Object->children().begin(), Object->children().end());
  }
  return nullptr;
}

std::unique_ptr<TqwnProperty> TqwnQtObject::FindProperty(const String& Name) const {
  if (!FObject) return nullptr;
  const QMetaObject* Meta = FObject->metaObject();
  const QString Wanted = ToQt(Name);
  int Found = -1;
  for (int I = 0; I < Meta->propertyCount(); ++I) {
    const QMetaProperty P = Meta->property(I);
    if (!P.isReadable() || !P.isWritable()) continue;
    const QString PropertyName = QString::fromLatin1(P.name());
    if (PropertyName == Wanted) {
      Found = I;
      break;
    }
    if (Found < 0 && PropertyName.compare(Wanted, Qt::CaseInsensitive) == 0) Found = I;
  }
  if (Found < 0) return nullptr;
  return std::make_unique<TqwnQtProperty>(FObject, Meta->property(Found));
}

TqwnQtForm::TqwnQtForm(QWidget& Widget) : FWidget(Widget), FObject(&Widget), FWindow(Widget) {}

bool TqwnQtForm::IsMinimizedMainForm() const {
  const platform::ui::TApplication* App = platform::ui::TApplication::Instance();
  return App && App->MainForm() == &FWidget && FWidget.isMinimized();
}

TqwnQtComponentSite::TqwnQtComponentSite(QObject& Owner, const String& Name) : QObject(&Owner) {
  setObjectName(ToQt(Name));
  QWidget* Form = nullptr;
  for (QObject* Object = &Owner; Object && !Form; Object = Object->parent())
    if (auto* Widget = qobject_cast<QWidget*>(Object); Widget && Widget->isWindow()) Form = Widget;
  if (Form) {
    FOwnerForm = std::make_unique<TqwnQtForm>(*Form);
    Form->installEventFilter(this);
    if (auto* Dialog = qobject_cast<QDialog*>(Form))
      connect(Dialog, &QDialog::finished, this, [this] {
        if (FInClose) return;
        bool CanClose = true;
        CloseQuery(CanClose);
      });
  }
  if (!Form || Form != &Owner) FOwner = std::make_unique<TqwnQtObject>(&Owner);
}

String TqwnQtComponentSite::ComponentName() const {
  return FromQt(objectName());
}

TqwnObject* TqwnQtComponentSite::Owner() {
  if (FOwner) return FOwner.get();
  return FOwnerForm.get();
}

void TqwnQtComponentSite::CloseQuery(bool& CanClose) {
  platform::ui::RunEventHandler([this, &CanClose] {
    if (FOwnerForm->OnCloseQuery) FOwnerForm->OnCloseQuery(FOwnerForm.get(), CanClose);
  });
}

bool TqwnQtComponentSite::eventFilter(QObject* Watched, QEvent* Event) {
  if (!FOwnerForm || Watched != &FOwnerForm->Widget()) return false;
  if (Event->type() == QEvent::Show && !Event->spontaneous()) {
    // The form's position rule places the window first, as at its
    // creation; the form's own show handling comes after the restore.
    if (auto* Form = qobject_cast<platform::ui::TForm*>(&FOwnerForm->Widget())) Form->CreateWindowOnce();
    platform::ui::RunEventHandler([this] {
      if (FOwnerForm->OnShow) FOwnerForm->OnShow(FOwnerForm.get());
    });
    return false;
  }
  if (Event->type() == QEvent::Close && !FInClose) {
    // The form's own close handling first; its answer is the one the
    // handlers after it get.
    FInClose = true;
    QCoreApplication::sendEvent(Watched, Event);
    FInClose = false;
    bool CanClose = Event->isAccepted();
    CloseQuery(CanClose);
    Event->setAccepted(CanClose);
    return true;
  }
  return false;
}

}  // namespace vdb::app::qwnkit
