// The class library's conversion error: raised when a text does not denote a
// value of the wanted type (a number, a date, a time, a boolean).
#pragma once

#include <stdexcept>
#include <string>

namespace vdb::platform {

class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace vdb::platform
