#include "app/units/res_type.h"

#include <string>

namespace vdb::app {

EResTypeRangeError::EResTypeRangeError(TResType Value)
    : Exception(u"Resource type " + platform::HostText(std::to_string(Value)) + u" is out of range") {}

const TResTypeTexts ResTypeCodes({u"M", u"L", u"P", u"S"});
const TResTypeTexts ResTypeTitles({u"Materials", u"Labour", u"Plant", u"Sub-Contractor"});
const TResTypeTexts ResTypeShortTitles({u"Materials", u"Labour", u"Plant", u"Sub-Cont"});
const TResTypeTexts ResTypeNames({u"Material", u"Labour", u"Plant", u"Sub-Cont"});

}  // namespace vdb::app
