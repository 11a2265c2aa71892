#include "app/qwnkit/qwn_form_rules.h"

#include <algorithm>

namespace vdb::app::qwnkit {

int CreatedWindowHeightAdjustment(int CaptionHeight, bool Sizeable) {
  return Sizeable ? CaptionHeight - DesignedCaptionHeight : 0;
}

int ScrollBarHeightAdjustment(int CaptionHeight, bool VertScrollBarShown) {
  return VertScrollBarShown ? CaptionHeight - DesignedCaptionHeight : 0;
}

bool NeedsFontFallback(const std::vector<String>& InstalledFamilies) {
  return std::find(InstalledFamilies.begin(), InstalledFamilies.end(), u"Segoe UI") == InstalledFamilies.end();
}

String FallbackFontFamily(const String& Family) { return Family == u"Tahoma" ? String(u"Arial") : Family; }

}  // namespace vdb::app::qwnkit
