#include "app/units/startup_text_tables.h"

namespace vdb::app {

const std::array<String, 2>& AboutNoYesTexts() {
  static const std::array<String, 2> Texts{u"No", u"Yes"};
  return Texts;
}

const std::array<String, 7>& RecordTypeTexts() {
  static const std::array<String, 7> Texts{u"SRecord", u"RRecord", u"RRecord", u"RRecord",
                                           u"RRecord", u"IRecord", u"URecord"};
  return Texts;
}

}  // namespace vdb::app
