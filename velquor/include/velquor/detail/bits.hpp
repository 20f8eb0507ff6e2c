#pragma once

// Bit-field primitives shared by the encoders and the decoder. Every
// instruction field is described once as a Field; masks are derived from the
// width so that a field and its mask cannot drift apart.

#include <cstdint>

namespace velquor::detail {

/// A field of `width` bits whose least significant bit is bit `lsb` of a word.
struct Field {
  unsigned lsb;
  unsigned width;

  /// The field's bits, right-aligned (the largest value the field holds).
  [[nodiscard]] constexpr std::uint32_t max() const noexcept {
    return width >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width) - 1u;
  }
  /// The field's bits in place within the word.
  [[nodiscard]] constexpr std::uint32_t mask() const noexcept { return max() << lsb; }
  /// `value`'s low `width` bits moved into place.
  [[nodiscard]] constexpr std::uint32_t place(std::uint32_t value) const noexcept { return (value & max()) << lsb; }
  /// The field read back from `word`, right-aligned.
  [[nodiscard]] constexpr std::uint32_t extract(std::uint32_t word) const noexcept { return (word >> lsb) & max(); }
};

/// True when `value` fits an unsigned field of `width` bits.
[[nodiscard]] constexpr bool fits_unsigned(std::uint32_t value, unsigned width) noexcept {
  return width >= 32 || value <= (std::uint32_t{1} << width) - 1u;
}

}  // namespace velquor::detail
