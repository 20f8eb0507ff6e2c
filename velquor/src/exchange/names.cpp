#include "names.hpp"

#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>

namespace velquor::documents {

namespace {

// An open-addressing index of the names: one slot array, no node per name.
// Each slot keeps the name's hash beside its transfer, so a probe reads a
// transfer's name only when the hashes agree: one cache miss per name, not
// two, when two million names are indexed.
class NameIndex {
 public:
  explicit NameIndex(TransferList transfers)
      : transfers_(transfers),
        slots_(std::bit_ceil(transfers.size() + transfers.size() / 2 + 2)),
        mask_(slots_.size() - 1) {}

  // Adds transfer `i`, whose name hashes to `hash`; the earlier transfer
  // of the same name, if any.
  std::optional<std::size_t> add(std::size_t i, std::uint64_t hash) {
    const std::string_view name = transfers_.name(i);
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      Slot& at = slots_[slot];
      if (at.transfer == EMPTY) {
        at = {hash, i};
        return std::nullopt;
      }
      if (at.hash == hash && transfers_.name(at.transfer) == name) return at.transfer;
    }
  }

  static std::uint64_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

  // Asks for the first slot of `hash` ahead of its probe.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  std::optional<std::size_t> find(std::string_view name) const {
    const std::uint64_t hash = hash_of(name);
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const Slot& at = slots_[slot];
      if (at.transfer == EMPTY) return std::nullopt;
      if (at.hash == hash && transfers_.name(at.transfer) == name) return at.transfer;
    }
  }

 private:
  static constexpr std::size_t EMPTY = std::numeric_limits<std::size_t>::max();
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t transfer = EMPTY;
  };

  TransferList transfers_;
  std::vector<Slot> slots_;
  std::size_t mask_;
};

// Whether `name` is `index` in decimal, as the reader names a transfer
// written without a name.
bool is_index(std::string_view name, std::size_t index) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  return name == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

// The transfer that `name` names when every transfer is named by its index:
// a decimal without a leading zero, below the count.
std::optional<std::size_t> index_named(std::string_view name, std::size_t count) {
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
  if (name.empty() || error != std::errc{} || end != name.data() + name.size() || index >= count ||
      !is_index(name, index)) {
    return std::nullopt;
  }
  return index;
}

// The text every name starts with before its index, when each transfer is
// named so, as programs name them ("t0", "t1", ...; empty for the reader's
// own names, the bare index); none otherwise.
std::optional<std::string_view> index_prefix(TransferList transfers) {
  if (transfers.empty()) return std::string_view();
  const std::string_view first = transfers.name(0);
  if (first.empty() || first.back() != '0') return std::nullopt;
  const std::string_view prefix = first.substr(0, first.size() - 1);
  for (std::size_t i = 1; i < transfers.size(); ++i) {
    const std::string_view name = transfers.name(i);
    if (!name.starts_with(prefix) || !is_index(name.substr(prefix.size()), i)) return std::nullopt;
  }
  return prefix;
}

// Each transfer named by its prefix and index: the names are unique as they
// stand, and a name in `after` is the prefix and an index. No index of
// names is built.
std::optional<NameFault> resolve_indices(std::string_view prefix, std::size_t count, std::span<const AfterName> after,
                                         std::vector<std::size_t>& resolved) {
  for (const auto& [transfer, name] : after) {
    const auto found = std::string_view(name).starts_with(prefix)
                           ? index_named(std::string_view(name).substr(prefix.size()), count)
                           : std::nullopt;
    if (!found) return NameFault{transfer, "after", json::quoted(name) + " names no transfer"};
    resolved.push_back(*found);
  }
  return std::nullopt;
}

}  // namespace

std::optional<NameFault> resolve_names(TransferList transfers, std::span<const AfterName> after,
                                       std::vector<std::size_t>& resolved) {
  resolved.reserve(after.size());
  if (const auto prefix = index_prefix(transfers)) return resolve_indices(*prefix, transfers.size(), after, resolved);
  NameIndex index(transfers);
  // The names are hashed a few ahead of their probes, and their slots asked
  // for, so that the probes of millions of names do not wait on memory one
  // at a time.
  constexpr std::size_t AHEAD = 16;
  std::array<std::uint64_t, AHEAD> ahead{};
  const auto hash_ahead = [&](std::size_t i) {
    ahead[i % AHEAD] = NameIndex::hash_of(transfers.name(i));
    index.prefetch(ahead[i % AHEAD]);
  };
  for (std::size_t i = 0; i < std::min(AHEAD, transfers.size()); ++i) hash_ahead(i);
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const std::uint64_t hash = ahead[i % AHEAD];
    if (i + AHEAD < transfers.size()) hash_ahead(i + AHEAD);
    if (const auto earlier = index.add(i, hash)) {
      return NameFault{i, "name", "the name is also that of transfer " + std::to_string(*earlier)};
    }
  }
  for (const auto& [transfer, name] : after) {
    const auto found = index.find(name);
    if (!found) return NameFault{transfer, "after", json::quoted(name) + " names no transfer"};
    resolved.push_back(*found);
  }
  return std::nullopt;
}

std::optional<NameFault> resolve_names(std::vector<Transfer>& transfers, std::span<const AfterName> after) {
  std::vector<std::size_t> resolved;
  if (auto fault = resolve_names(TransferList(transfers), after, resolved)) return fault;
  for (std::size_t k = 0; k < after.size(); ++k) transfers[after[k].transfer].after.push_back(resolved[k]);
  return std::nullopt;
}

// `after` lists its names in the order of their transfers, as they were read.
std::optional<NameFault> resolve_names(TransferTable& table, std::span<const AfterName> after) {
  std::vector<std::size_t> resolved;
  if (auto fault = resolve_names(TransferList(table), after, resolved)) return fault;
  if (after.empty()) return std::nullopt;
  table.after = std::move(resolved);
  table.first_after.assign(table.size() + 1, 0);
  for (const AfterName& name : after) ++table.first_after[name.transfer + 1];
  for (std::size_t t = 0; t < table.size(); ++t) table.first_after[t + 1] += table.first_after[t];
  return std::nullopt;
}

}  // namespace velquor::documents
