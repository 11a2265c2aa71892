// A flag set for the life of a scope: guards that keep a routine from
// running again while it is already under way (a refresh that would refresh
// itself) clear the flag on every exit, exceptions included.
#pragma once

namespace vdb::core {

class TFlagScope {
 public:
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace vdb::core
