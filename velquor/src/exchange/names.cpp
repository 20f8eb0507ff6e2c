#include "names.hpp"

#include "json/writer.hpp"

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>

namespace velquor::documents {

namespace {

// An open-addressing index of the names: one slot array, no node per name.
// Each slot keeps the name's hash beside its transfer, so a probe reads a
// transfer's name only when the hashes agree: one cache miss per name, not
// two, when two million names are indexed.
class NameIndex {
 public:
  explicit NameIndex(const std::vector<Transfer>& transfers)
      : transfers_(transfers),
        slots_(std::bit_ceil(transfers.size() + transfers.size() / 2 + 2)),
        mask_(slots_.size() - 1) {}

  // Adds transfer `i`; the earlier transfer of the same name, if any.
  std::optional<std::size_t> add(std::size_t i) {
    const std::string_view name = transfers_[i].name;
    const std::uint64_t hash = hash_of(name);
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      Slot& at = slots_[slot];
      if (at.transfer == EMPTY) {
        at = {hash, i};
        return std::nullopt;
      }
      if (at.hash == hash && transfers_[at.transfer].name == name) return at.transfer;
    }
  }

  std::optional<std::size_t> find(std::string_view name) const {
    const std::uint64_t hash = hash_of(name);
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const Slot& at = slots_[slot];
      if (at.transfer == EMPTY) return std::nullopt;
      if (at.hash == hash && transfers_[at.transfer].name == name) return at.transfer;
    }
  }

 private:
  static constexpr std::size_t EMPTY = std::numeric_limits<std::size_t>::max();
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t transfer = EMPTY;
  };

  static std::uint64_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

  const std::vector<Transfer>& transfers_;
  std::vector<Slot> slots_;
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
