#pragma once

// The composer's searches draw from a fixed, portable stream (splitmix64):
// the same seed gives the same draws on every machine, so the same
// description and effort give the same schedule.

#include <cstddef>
#include <cstdint>

namespace velquor::compose {

class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += GAMMA);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  /// Passes over the next `count` draws.
  void skip(std::uint64_t count) { state_ += count * GAMMA; }

  /// A draw from 0 to `n` - 1; `n` must not be 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  static constexpr std::uint64_t GAMMA = 0x9E3779B97F4A7C15ull;
  std::uint64_t state_;
};

}  // namespace velquor::compose
