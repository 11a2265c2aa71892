// Reproducible buffers of random bytes: the same size and seed give the same
// bytes on every run.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdbtest {

std::vector<vdb::core::Byte> RandomBytes(std::size_t Size, unsigned Seed);

}  // namespace vdbtest
