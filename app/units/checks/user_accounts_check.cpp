#include "app/units/checks/user_accounts_check.h"

#include <unordered_map>
#include <unordered_set>

#include "app/units/checks/folder_repairs.h"
#include "platform/collection.h"
#include "platform/secret_text.h"
#include "platform/ui/ui_services.h"

namespace vdb::app::checks {

namespace {

constexpr char16_t Heading[] = u"Checking User Accounts";
// The SuperUser account's rights: level 5, library maintainer, administrator.
constexpr Integer SuperUserLevel = 5;

String UserText(const String& Name) { return u"<" + RecordText(Name) + u">"; }

// Adds the SuperUser account with a password the user enters; without one
// the error stays.
void AddSuperUserAccount(TCheckScope& Scope, dataset::TVDBTable& Users) {
  String Password;
  const platform::TWipeOnExit<String> Wipe(Password);
  platform::ui::TPasswordEntryService* Entry = platform::ui::UIServices().Passwords;
  if (!Entry || !Entry->EnterNewPassword(SuperUserPasswordPrompt(), Password)) {
    Scope.Unrepairable(u"SuperUser account not added: no password was entered");
    return;
  }
  Users.Append();
  Users.FieldByName(u"Name")->SetAsString(SuperUserName);
  Users.FieldByName(u"Level")->SetAsInteger(SuperUserLevel);
  Users.FieldByName(u"LibMaintainer")->SetAsBoolean(true);
  Users.FieldByName(u"Administrator")->SetAsBoolean(true);
  Users.FieldByName(u"Password")->SetAsString(Password);
  Users.Post();
  Scope.Repaired(u"SuperUser account added with the password entered.");
}

}  // namespace

platform::ui::TNewPasswordPrompt SuperUserPasswordPrompt() {
  platform::ui::TNewPasswordPrompt Prompt;
  Prompt.Caption = u"SuperUser account";
  Prompt.Prompt =
      u"The SuperUser account does not exist. Enter a password for the new account (8 to 32 characters):";
  Prompt.ConfirmPrompt = u"Enter it again:";
  Prompt.MismatchText = u"The two entries differ.";
  Prompt.MinLength = 8;
  Prompt.MaxLength = 32;
  return Prompt;
}

bool TCheckUserAccounts::Run(TCheckContext& Context) const {
  if (SkippedForPartialList(Context, Context.Lists.FJFolderIDs.get(),
                            u"SKIPPING check of User Accounts due to errors in Job Folders check"))
    return false;
  TCheckScope Scope(Context, Heading);
  return Scope.Run([&] {
    RequiredList(Context.Lists.FJFolderIDs, FolderListMissing);
    std::vector<TJFolderData>& Folders = *Context.Lists.FJFolderData;
    dataset::TVDBTable& Users = Scope.OpenTbl2(u"Users");
    if (!Users.Locate(u"Name", platform::TVariant(String(SuperUserName)), {platform::loCaseInsensitive}) &&
        Scope.Finding(u"SuperUser account does not exist"))
      AddSuperUserAccount(Scope, Users);

    // The first top-level folder of each name, by the name as compared.
    std::unordered_map<String, std::size_t> TopLevel;
    for (std::size_t I = 0; I < Folders.size(); ++I)
      if (Folders[I].ParentID == 0) TopLevel.try_emplace(platform::SameTextKey(Folders[I].Name), I);
    std::unordered_set<String> UserNames;
    Scope.BeginStepProgress(Heading, Users.RecordCount());
    platform::TField& Name = *Users.FieldByName(u"Name");
    for (Users.First(); !Users.Eof(); Users.Next()) {
      if (Scope.Stopped()) return;
      const String User = Name.AsString();
      const String Key = platform::SameTextKey(User);
      UserNames.insert(Key);
      const auto Folder = TopLevel.find(Key);
      if (Folder == TopLevel.end()) {
        if (Scope.Finding(u"User " + UserText(User) + u" has no root job folder")) {
          CreateUserRootFolder(Context, User, nullptr);
          TopLevel.try_emplace(Key, Folders.size() - 1);
        }
      } else if (!Folders[Folder->second].IsUserRootFolder) {
        Scope.Unrepairable(u"User " + UserText(Folders[Folder->second].Name) +
                           u" has no root folder - please rename top-level folder with this name, then repair will "
                           u"be possible");
      }
      Scope.StepProgress();
    }

    for (TJFolderData& Folder : Folders) {
      if (!Folder.IsUserRootFolder || UserNames.contains(platform::SameTextKey(Folder.Name))) continue;
      if (!Scope.Finding(u"User root folder " + UserText(Folder.Name) + u" has no corresponding user account"))
        continue;
      if (Scope.DatabaseErrors()) {
        Scope.Unrepairable(u"Skipping repair because of previous unrepaired errors");
        continue;
      }
      ConvertRootFolder(Context, Folder.Name);
      Folder.IsUserRootFolder = false;
    }
  });
}

}  // namespace vdb::app::checks
