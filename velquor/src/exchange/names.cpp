#include "names.hpp"

#include "json/writer.hpp"

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>

namespace velquor::documents {

namespace {

// An open-addressing index of the names: one slot array, no node per name,
// so two million names cost two arrays of integers.
class NameIndex {
 public:
  explicit NameIndex(const std::vector<Transfer>& transfers)
      : transfers_(transfers), slots_(std::bit_ceil(transfers.size() * 2 + 2), EMPTY), mask_(slots_.size() - 1) {}

  // Adds transfer `i`; the earlier transfer of the same name, if any.
  std::optional<std::size_t> add(std::size_t i) {
    for (std::size_t slot = start(transfers_[i].name);; slot = (slot + 1) & mask_) {
      if (slots_[slot] == EMPTY) {
        slots_[slot] = i;
        return std::nullopt;
      }
      if (transfers_[slots_[slot]].name == transfers_[i].name) return slots_[slot];
    }
  }

  std::optional<std::size_t> find(std::string_view name) const {
    for (std::size_t slot = start(name);; slot = (slot + 1) & mask_) {
      if (slots_[slot] == EMPTY) return std::nullopt;
      if (transfers_[slots_[slot]].name == name) return slots_[slot];
    }
  }

 private:
  static constexpr std::size_t EMPTY = std::numeric_limits<std::size_t>::max();

  std::size_t start(std::string_view name) const { return std::hash<std::string_view>{}(name) & mask_; }

  const std::vector<Transfer>& transfers_;
  std::vector<std::size_t> slots_;
  std::size_t mask_;
};

}  // namespace

std::optional<NameFault> resolve_names(std::vector<Transfer>& transfers, std::span<const AfterName> after) {
  NameIndex index(transfers);
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    if (const auto earlier = index.add(i)) {
      return NameFault{i, "name", "the name is also that of transfer " + std::to_string(*earlier)};
    }
  }
  for (const auto& [transfer, name] : after) {
    const auto found = index.find(name);
    if (!found) return NameFault{transfer, "after", json::quoted(name) + " names no transfer"};
    transfers[transfer].after.push_back(*found);
  }
  return std::nullopt;
}

}  // namespace velquor::documents
