// Scripted stand-ins for the user-interface services.
#include "platform/ui/ui_fakes.h"

namespace vdb::platform::ui {

namespace {

const char16_t* KindName(TMessageKind Kind) {
  switch (Kind) {
    case TMessageKind::mkInformation: return u"Information";
    case TMessageKind::mkWarning: return u"Warning";
    case TMessageKind::mkError: return u"Error";
  }
  return u"";
}

}  // namespace

void TFakeMessageService::ShowMessage(TMessageKind Kind, const String& Caption, const String& Text) {
  Calls.push_back({KindName(Kind), Caption, Text});
}

bool TFakeMessageService::Confirm(const String& Caption, const String& Text) {
  Calls.push_back({u"Confirm", Caption, Text});
  if (Answers.empty()) return false;
  const bool Answer = Answers.front();
  Answers.pop_front();
  return Answer;
}

void TFakeMessagePump::ProcessMessages() {
  ++Count;
  if (OnProcess) OnProcess();
}

void TFakeBusyCursor::SetBusy(bool Value) {
  Calls.push_back(Value);
  FBusy = Value;
}

bool TFakeFileDialogs::Answer(String& FileName) {
  if (Answers.empty()) return false;
  FileName = Answers.front();
  Answers.pop_front();
  return !FileName.empty();
}

bool TFakeFileDialogs::SaveFileName(const TSaveDialogOptions& Options, String& FileName) {
  Calls.push_back({u"Save", Options.Title, Options.Filter});
  SaveOptions.push_back(Options);
  return Answer(FileName);
}

bool TFakeFileDialogs::OpenFileName(const TOpenDialogOptions& Options, String& FileName) {
  Calls.push_back({u"Open", Options.Title, Options.Filter});
  return Answer(FileName);
}

bool TFakePasswordEntry::EnterNewPassword(const TNewPasswordPrompt& Prompt, String& Password) {
  Prompts.push_back(Prompt);
  while (!Answers.empty()) {
    const std::optional<std::pair<String, String>> Answer = Answers.front();
    Answers.pop_front();
    if (!Answer) return false;
    const TNewPasswordState State = NewPasswordState(Prompt, Answer->first, Answer->second);
    States.push_back(State);
    if (State.Acceptable) {
      Password = Answer->first;
      return true;
    }
  }
  return false;
}

TFakeUIServices::TFakeUIServices()
    : FScope(TUIServices{&Messages, &Pump, &Cursor, &Dialogs, &Screens, nullptr, &Passwords}) {}

}  // namespace vdb::platform::ui
