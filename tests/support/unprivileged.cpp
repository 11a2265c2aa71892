#include "support/unprivileged.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vdbtest {

TUnprivileged::TUnprivileged() : FWasRoot(::geteuid() == 0) {
  if (FWasRoot && ::seteuid(65534) != 0) throw std::runtime_error("cannot drop privileges");
}

TUnprivileged::~TUnprivileged() {
  if (FWasRoot && ::seteuid(0) != 0) std::abort();
}

}  // namespace vdbtest
