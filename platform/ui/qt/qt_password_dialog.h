// The new-password dialog over Qt Widgets: two masked fields under their
// prompts, the mismatch text below them, OK and Cancel. OK is enabled by
// the rule of password_entry.h as the user types. Used on the
// user-interface thread with a QApplication in existence.
//
// The widgets carry object names for tests: "FirstEntry", "SecondEntry",
// "MismatchLabel" and the button box "Buttons".
#pragma once

#include <QDialog>

#include "platform/ui/password_entry.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace vdb::platform::ui {

class TQtPasswordDialog : public QDialog {
  Q_OBJECT

 public:
  TQtPasswordDialog(const TNewPasswordPrompt& Prompt, QWidget* Parent);
  // The fields are emptied as the dialog goes.
  ~TQtPasswordDialog() override;

  // The entry of the first field.
  String Password() const;
  // Whether OK is enabled now.
  bool Acceptable() const;

 private:
  void EntriesChanged();

  TNewPasswordPrompt FPrompt;
  QLineEdit* FFirst;
  QLineEdit* FSecond;
  QLabel* FMismatch;
  QDialogButtonBox* FButtons;
};

// The service: a modal TQtPasswordDialog over the active window.
class TQtPasswordEntry : public TPasswordEntryService {
 public:
  bool EnterNewPassword(const TNewPasswordPrompt& Prompt, String& Password) override;
};

}  // namespace vdb::platform::ui
