// A flag set for the life of a scope: guards that keep a routine from
// running again while it is already under way (a refresh that would refresh
// itself) clear the flag on every exit, exceptions included. TValueScope
// gives any variable a value for the life of a scope and puts its former
// value back on every exit.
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

template <class T>
class TValueScope {
 public:
  TValueScope(T& Variable, T Value) : FVariable(Variable), FSaved(Variable) { FVariable = Value; }
  ~TValueScope() { FVariable = FSaved; }
  TValueScope(const TValueScope&) = delete;
  TValueScope& operator=(const TValueScope&) = delete;

 private:
  T& FVariable;
  T FSaved;
};

}  // namespace vdb::core
