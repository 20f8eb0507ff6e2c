#pragma once

// Operand choices shared by the fuzz targets: values near the edges of the
// fields and limits are far likelier than uniformly drawn ones.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

namespace velquor::fuzz {

/// Any 32-bit value, biased towards small numbers and the neighbourhood of
/// powers of two (the edges of every field).
inline std::uint32_t edgy_u32(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<unsigned>(0, 3)) {
    case 0: return input.ConsumeIntegralInRange<std::uint32_t>(0, 300);
    case 1: {
      const unsigned bit = input.ConsumeIntegralInRange<unsigned>(0, 31);
      const auto delta = input.ConsumeIntegralInRange<std::int32_t>(-3, 3);
      return (std::uint32_t{1} << bit) + static_cast<std::uint32_t>(delta);
    }
    case 2: return input.ConsumeIntegralInRange<std::uint32_t>(0, 0x100000);
    default: return input.ConsumeIntegral<std::uint32_t>();
  }
}

/// A register number: mostly 0 to 17, sometimes any byte.
inline std::uint8_t register_u8(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint8_t>(0, 17)
                             : input.ConsumeIntegral<std::uint8_t>();
}

}  // namespace velquor::fuzz
