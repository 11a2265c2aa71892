// A ratio that is 0 rather than a division by zero.
#pragma once

namespace vdb::app {

// B / A, or 0 when A is 0.
inline double SafeRatio(double A, double B) {
  return A == 0 ? 0 : B / A;
}

}  // namespace vdb::app
