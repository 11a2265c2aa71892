// The rules of the form kit that need no window: the font fallback of the
// basic form and the caption-height adjustment of the sizeable dialog. The
// forms were designed for the "Segoe UI" font and a 19-pixel caption.
#pragma once

#include <vector>

#include "platform/host_string.h"

namespace vdb::app::qwnkit {

using platform::String;

// The caption height the forms were designed for, and the one taken here
// (the window manager's caption is not the program's to measure).
inline constexpr int DesignedCaptionHeight = 19;
inline constexpr int SystemCaptionHeight = DesignedCaptionHeight;

// Step 1, at window creation: the height a window is made taller by (a
// sizeable window only).
int CreatedWindowHeightAdjustment(int CaptionHeight, bool Sizeable);
// Step 2, in the form's creation handler: the height a form showing a
// vertical scroll bar is made taller by.
int ScrollBarHeightAdjustment(int CaptionHeight, bool VertScrollBarShown);

// True when the installed font families lack "Segoe UI", so that the
// controls with a font of their own fall back.
bool NeedsFontFallback(const std::vector<String>& InstalledFamilies);
// The font a control with a font of its own gets instead of Family:
// "Arial" for "Tahoma", else Family unchanged.
String FallbackFontFamily(const String& Family);

}  // namespace vdb::app::qwnkit
