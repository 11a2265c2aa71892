// Asking the user for a new password: a dialog with two masked fields, the
// password and the same again, whose OK is offered only for two equal
// entries of an allowed length. The rule of the OK button lives here, once,
// for the Qt dialog (platform/ui/qt) and the scripted stand-in (ui_fakes.h).
//
// A password entered is the caller's secret: the service never logs, shows
// or keeps it, and the caller overwrites its copy once used (secret_text.h).
#pragma once

#include "platform/host_string.h"

namespace vdb::platform::ui {

// The texts and the allowed length of one request.
struct TNewPasswordPrompt {
  String Caption;
  // Above the first field, and above the second.
  String Prompt;
  String ConfirmPrompt;
  // Shown while the second entry differs from the first.
  String MismatchText;
  // Characters (code points) of an acceptable password.
  int MinLength = 8;
  int MaxLength = 32;
};

// What the dialog shows for the two entries as they stand: whether OK is
// offered (both equal, of MinLength to MaxLength characters), and whether
// the mismatch text shows (a second entry that is not empty and differs).
struct TNewPasswordState {
  bool Acceptable = false;
  bool Mismatch = false;
  bool operator==(const TNewPasswordState&) const = default;
};
TNewPasswordState NewPasswordState(const TNewPasswordPrompt& Prompt, const String& First, const String& Second);

// The characters (code points) of Text.
int CharacterCount(const String& Text);

class TPasswordEntryService {
 public:
  virtual ~TPasswordEntryService() = default;
  // True with Password set when the user pressed OK (only offered for an
  // acceptable pair), false when the user cancelled (Password unchanged).
  virtual bool EnterNewPassword(const TNewPasswordPrompt& Prompt, String& Password) = 0;
};

}  // namespace vdb::platform::ui
