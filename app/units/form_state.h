// Window placement in "formstate.ini" in the settings folder: one section
// per window, keys Left and Top (the normal-position corner in pixels),
// Width and Height (the normal-position size at 96 dots per inch) and State
// ("wsNormal", "wsMinimized" or "wsMaximized"; a minimised window is saved
// as "wsNormal"). The monitors and their dots per inch come from the
// screens service of the user-interface services.
#pragma once

#include "app/units/global_settings.h"
#include "platform/ui/ui_services.h"

namespace vdb::app {

using platform::ui::TFormWindow;
using platform::ui::TWindowState;

// S + "formstate.ini".
String GetFormStateIniFileName();

void SaveFormState(const TFormWindow& Form, const String& Section);
// Applies the stored placement; DefaultState is the state when none is
// stored. A stored state that is no state name leaves the state as it is.
void RestoreFormState(TFormWindow& Form, const String& Section, TWindowState DefaultState);
// RestoreFormState, then centres the window on the primary screen when no
// monitor shows more than 100 x 100 pixels of it.
void RestoreFormStateOnScreen(TFormWindow& Form, const String& Section, TWindowState DefaultState);

}  // namespace vdb::app
