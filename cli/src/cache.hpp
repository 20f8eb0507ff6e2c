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
// passes the document on takes its bytes as those checks found them. An
// entry is written to a temporary file in DIR and renamed over the old one,
// so that writers at once never leave half an entry. Neither the key nor
// the document of a large exchange is held whole to find, check or write an
// entry: they are hashed, compared and written a part at a time.
//
// The library is pure computation and touches no file: the cache is the
// tool's, and the Python module compiles this file in too.

#include <velquor/composing.hpp>
#include <velquor/exchange.hpp>
#include <velquor/planning.hpp>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace velquor::cli {

/// A 64-bit hash of bytes given in parts (not cryptographic: the key it
/// names is stored and compared whole). The same on every machine, and the
/// same however the bytes are cut into parts.
class CacheHash {
 public:
  CacheHash() noexcept;
  void add(std::string_view bytes) noexcept;
  [[nodiscard]] std::uint64_t value() const noexcept;
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }

 private:
  void word(std::uint64_t word) noexcept;

  std::uint64_t hash_;
  std::uint64_t partial_ = 0;  // the bytes of a word not yet whole, the first lowest
  unsigned partial_bytes_ = 0;
  std::uint64_t size_ = 0;
};

/// `CacheHash` of `bytes` in one part.
[[nodiscard]] std::uint64_t cache_hash(std::string_view bytes) noexcept;

/// What identifies a composition's bytes: a head of versions and options,
/// then the canonical description. The description's canonical form of a
/// large exchange is hundreds of megabytes, so the key holds the
/// description it is written from, not its text.
struct ComposeKey {
  std::string head;                            ///< the cache's format, the versions, the board, the effort
  const TransferTable* description = nullptr;  ///< written after the head; must outlive the key
  std::uint64_t size = 0;                      ///< the whole key's bytes
  std::uint64_t hash = 0;                      ///< `CacheHash` of the whole key, which names the entry's file
};

/// The key of composing `transfers` on `topology` with `effort`.
[[nodiscard]] ComposeKey compose_key(const Topology& topology, const TransferTable& transfers,
                                     std::uint64_t effort);

/// Writes the whole key: its head, then the canonical description.
[[nodiscard]] bool write_key(const ComposeKey& key, std::ostream& out);

/// The whole key as text, for a map of keys.
[[nodiscard]] std::string key_text(const ComposeKey& key);

/// Writes a composed document to the stream it is given; false when the
/// stream failed.
using DocumentWriter = std::function<bool(std::ostream&)>;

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

/// An entry found whole, its document not yet read: the busiest tile's
/// wait and where the document lies in the entry's file.
class CacheEntry {
 public:
  [[nodiscard]] const std::optional<TileWait>& wait() const noexcept { return wait_; }

  /// Writes the document to `out` a part at a time; false when the entry
  /// could not be read. A failure of `out` stops it, and shows in `out`.
  [[nodiscard]] bool write_document(std::ostream& out);

 private:
  friend class ComposeCache;
  CacheEntry(std::FILE* file, std::uint64_t at, std::uint64_t size, std::optional<TileWait> wait)
      : file_(file, &std::fclose), at_(at), size_(size), wait_(std::move(wait)) {}

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::uint64_t at_;
  std::uint64_t size_;
  std::optional<TileWait> wait_;
};

/// A directory of entries; it is created when the first entry is written.
class ComposeCache {
 public:
  explicit ComposeCache(std::filesystem::path directory) : directory_(std::move(directory)) {}

  /// The entry of `key`, checked whole (its key compared byte for byte and
  /// its document's checksum, read once, holding); none when there is none,
  /// or it is truncated, corrupt or another key's.
  [[nodiscard]] std::optional<CacheEntry> find(const ComposeKey& key) const;

  /// The entry of `key`, its document read; none as for `find`. With
  /// `records`, its document is read into `exchange` too, and an entry whose
  /// document cannot be read is none; without, `exchange` is empty.
  [[nodiscard]] std::optional<CachedComposition> load(const ComposeKey& key, bool records = true) const;

  /// Writes the entry of `key` (through a temporary file and a rename),
  /// its document by `write`, and gives it back to be read. Error: why the
  /// entry could not be written.
  [[nodiscard]] std::expected<CacheEntry, std::string> store(const ComposeKey& key,
                                                             const std::optional<TileWait>& wait,
                                                             const DocumentWriter& write) const;

  /// `store` of a document written already.
  [[nodiscard]] std::expected<void, std::string> store(const ComposeKey& key, const ComposedExchange& exchange,
                                                       std::string_view document) const;

  /// The file of `key`'s entry.
  [[nodiscard]] std::filesystem::path entry_path(const ComposeKey& key) const;

 private:
  // `find`, with the document read whole into `document` when it is given
  // (and checked as it stands there) rather than in parts.
  [[nodiscard]] std::optional<CacheEntry> open(const ComposeKey& key, std::string* document) const;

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
