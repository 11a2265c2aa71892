#include "support/random_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

namespace vdbtest {

std::vector<vdb::core::Byte> RandomBytes(std::size_t Size, unsigned Seed) {
  std::mt19937_64 generator(Seed);
  std::vector<vdb::core::Byte> bytes(Size);
  for (std::size_t i = 0; i < Size; i += 8) {
    const std::uint64_t value = generator();
    std::memcpy(bytes.data() + i, &value, std::min<std::size_t>(8, Size - i));
  }
  return bytes;
}

}  // namespace vdbtest
