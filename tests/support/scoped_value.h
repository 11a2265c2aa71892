// A variable set for a scope, its former value given back when the scope
// ends: for the engine's tunable statics (memory budgets, test seams) that
// a test changes.
#pragma once

#include <utility>

namespace vdbtest {

template <class T>
class ScopedValue {
 public:
  // Keeps the variable's value; the test sets it as it goes.
  explicit ScopedValue(T& Variable) : FVariable(Variable), FSaved(Variable) {}
  ScopedValue(T& Variable, T Value) : ScopedValue(Variable) { FVariable = std::move(Value); }
  ~ScopedValue() { FVariable = std::move(FSaved); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

  const T& Saved() const { return FSaved; }

 private:
  T& FVariable;
  T FSaved;
};

}  // namespace vdbtest
