// The check of the user accounts ("Users" of the Jobs database) against
// the job folder lists: the account "SuperUser" exists; every user has a
// root folder at the top level (the first top-level folder of the user's
// name, without regard to case, decides); every root folder has its user.
//
// No account is ever made with a blank password: a missing SuperUser
// account is added only with a password the user enters twice through the
// password entry service (8 to 32 characters); without one it stays
// missing and the error stays. The password goes into the account's
// "Password" field as entered and nowhere else: not into the log, a
// message or an exception's text.
//
// The check runs on complete folder lists only: when the job folders check
// raised before it had read every folder, it writes why it skips instead.
#pragma once

#include "app/units/checks/logical_check.h"
#include "platform/ui/password_entry.h"

namespace vdb::app::checks {

class TCheckUserAccounts final : public TLogicalCheck {
 public:
  bool Run(TCheckContext& Context) const override;
};

// The request of the password for a new SuperUser account.
platform::ui::TNewPasswordPrompt SuperUserPasswordPrompt();

}  // namespace vdb::app::checks
