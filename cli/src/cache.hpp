#pragma once

// The composed-document cache of `compose --cache DIR`, `batch --cache DIR`
// and Python's `compose_exchange(..., cache=DIR)`: one file per composition
// in DIR, named by a hash of its key. The key is everything the composed
// bytes depend on: the cache's format, the library's version and build, the
// board, the effort and the description's canonical form (`write_exchange`
// of what the reader built). The threads never change the bytes and are not
// in it.
//
// An entry holds its whole key, its lengths and a checksum of what follows
// its header, so that a truncated, corrupt or foreign entry (another key of
// the same hash, an older build) is a miss and is written again. What
// passes those checks is read back through `read_composed_json` when its
// records are wanted (and must fit the description); a caller that only
// passes the document on takes its bytes as those checks found them. An entry is written to a temporary file in DIR and renamed over
// the old one, so that writers at once never leave half an entry.
//
// The library is pure computation and touches no file: the cache is the
// tool's, and the Python module compiles this file in too.

#include <velquor/composing.hpp>
#include <velquor/exchange.hpp>
#include <velquor/planning.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velquor::cli {

/// A 64-bit hash of `bytes` (not cryptographic: the key it names is stored
/// and compared whole). The same on every machine.
[[nodiscard]] std::uint64_t cache_hash(std::string_view bytes) noexcept;

/// What identifies a composition's bytes.
struct ComposeKey {
  std::string text;        ///< the whole key: a header of versions and options, then the canonical description
  std::uint64_t hash = 0;  ///< `cache_hash(text)`, which names the entry's file
};

/// The key of composing `transfers` on `topology` with `effort`.
[[nodiscard]] ComposeKey compose_key(const Topology& topology, const TransferTable& transfers,
                                     std::uint64_t effort);

/// A composition as the cache hands it out: the exchange (its `busiest_wait`
/// included), the composed document `write_composed_json` writes for it, and
/// whether it came from an entry.
struct CachedComposition {
  ComposedExchange exchange;
  std::string document;
  bool hit = false;
  /// Why the entry could not be written, when it could not (the composition
  /// is good all the same); empty otherwise.
  std::string warning{};
};

/// A directory of entries; it is created when the first entry is written.
class ComposeCache {
 public:
  explicit ComposeCache(std::filesystem::path directory) : directory_(std::move(directory)) {}

  /// The entry of `key`, checked whole; none when there is none, or it is
  /// truncated, corrupt or another key's. With `records`, its document is
  /// read into `exchange` too, and an entry whose document cannot be read is
  /// none; without, `exchange` is empty.
  [[nodiscard]] std::optional<CachedComposition> load(const ComposeKey& key, bool records = true) const;

  /// Writes the entry of `key` (through a temporary file and a rename).
  /// Error: why it could not be written.
  [[nodiscard]] std::expected<void, std::string> store(const ComposeKey& key, const ComposedExchange& exchange,
                                                       std::string_view document) const;

  /// The file of `key`'s entry.
  [[nodiscard]] std::filesystem::path entry_path(const ComposeKey& key) const;

 private:
  std::filesystem::path directory_;
};

/// Composes `transfers` through `cache`: the entry of `key` (which must be
/// `compose_key(topology, transfers, options.effort)`) when it passes its
/// checks, else `compose_exchange` with `options` and a new entry. Without
/// `records` a hit carries the document alone (`exchange` empty), for a
/// caller that only writes it out. Error: the composer's refusal (nothing is
/// stored).
[[nodiscard]] std::expected<CachedComposition, ComposeError> compose_cached(const ComposeCache& cache,
                                                                            const ComposeKey& key,
                                                                            const Topology& topology,
                                                                            const TransferTable& transfers,
                                                                            const velquor::ComposeOptions& options,
                                                                            bool records = true);

}  // namespace velquor::cli
