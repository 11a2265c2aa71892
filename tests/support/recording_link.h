// A data link that writes down what it hears, one word a call: "active" or
// "inactive" as that changes, "changed", "record", "scrolled <distance>"
// and "check".
#pragma once

#include <string>
#include <vector>

#include "platform/data_link.h"

namespace vdbtest {

class RecordingLink : public vdb::platform::TDataLink {
 public:
  std::vector<std::string> Heard;

 protected:
  void ActiveChanged() override { Heard.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Heard.push_back("changed"); }
  void RecordChanged(vdb::platform::TField*) override { Heard.push_back("record"); }
  void DataSetScrolled(int Distance) override { Heard.push_back("scrolled " + std::to_string(Distance)); }
  void CheckBrowseMode() override { Heard.push_back("check"); }
};

}  // namespace vdbtest
