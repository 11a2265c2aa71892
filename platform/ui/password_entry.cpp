// The rule of the new-password dialog's OK button.
#include "platform/ui/password_entry.h"

namespace vdb::platform::ui {

int CharacterCount(const String& Text) {
  int Count = 0;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    // The second half of a surrogate pair belongs to the character before.
    const bool Trail = Text[I] >= 0xDC00 && Text[I] <= 0xDFFF && I > 0 && Text[I - 1] >= 0xD800 && Text[I - 1] <= 0xDBFF;
    if (!Trail) ++Count;
  }
  return Count;
}

TNewPasswordState NewPasswordState(const TNewPasswordPrompt& Prompt, const String& First, const String& Second) {
  TNewPasswordState State;
  const int Length = CharacterCount(First);
  State.Mismatch = !Second.empty() && Second != First;
  State.Acceptable = First == Second && Length >= Prompt.MinLength && Length <= Prompt.MaxLength;
  return State;
}

}  // namespace vdb::platform::ui
