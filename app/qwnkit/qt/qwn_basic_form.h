// The bases of the application's windows: TfmBase ("Segoe UI", 9 points),
// TqwnBasicForm ("Segoe UI", 8 points, hints shown) with the font fallback
// for desktops without "Segoe UI", and TqwnBasicDlg (a dialog border, the
// system menu only, centred on its owner). Qt builds a form's controls in
// the constructors of its classes, so each form class calls FormCreate at
// the end of its constructor, once its controls exist; FormCreate may run
// more than once and changes nothing the second time.
#pragma once

#include "platform/ui/qt/qt_form.h"

namespace vdb::app::qwnkit {

using platform::ui::TForm;

class TfmBase : public TForm {
  Q_OBJECT

 public:
  explicit TfmBase(QWidget* Owner = nullptr);
};

class TqwnBasicForm : public TfmBase {
  Q_OBJECT

 public:
  explicit TqwnBasicForm(QWidget* Owner = nullptr);
  bool ShowHint() const { return true; }

 protected:
  // The font fallback: without "Segoe UI" among the installed fonts (the
  // screens service's list), every control of the form with a "Tahoma" font
  // of its own gets "Arial"; controls that take their parent's font keep it.
  virtual void FormCreate();
};

class TqwnBasicDlg : public TqwnBasicForm {
  Q_OBJECT

 public:
  explicit TqwnBasicDlg(QWidget* Owner = nullptr);
};

// The fallback of FormCreate on Form and its controls, depth first.
void ApplyFontFallback(QWidget& Form);

}  // namespace vdb::app::qwnkit
