#include "cache.hpp"

#include "build_id.hpp"

#include <velquor/version.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <sstream>
#include <memory>
#include <system_error>
#include <tuple>
#include <vector>

namespace velquor::cli {

namespace {

// The first line of every entry and of every key; a change of the entry's
// layout or of what a key holds raises its number.
constexpr std::string_view MAGIC = "velquor-compose-cache 1\n";

constexpr std::uint64_t PRIME_1 = 0x9E3779B97F4A7C15;
constexpr std::uint64_t PRIME_2 = 0xC2B2AE3D27D4EB4F;

std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCD;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53;
  x ^= x >> 33;
  return x;
}

std::string hex64(std::uint64_t value) {
  std::string text(16, '0');
  for (std::size_t k = 16; k-- > 0; value >>= 4) text[k] = "0123456789abcdef"[value & 15];
  return text;
}

// --- The busiest tile's wait, which the composed document does not carry ----
// One line of decimal numbers: 0 for none, else 1, the tile, idle cycles,
// the gap's begin and length, the number of links, and seven numbers a link
// (transfer, piece, tile, role, begin, end, reason).

std::string wait_text(const std::optional<TileWait>& wait) {
  if (!wait) return "0\n";
  std::string text = "1";
  const auto add = [&](std::uint64_t value) { text += ' ' + std::to_string(value); };
  for (const std::uint64_t value : {std::uint64_t{wait->tile}, std::uint64_t{wait->idle},
                                    std::uint64_t{wait->gap_begin}, std::uint64_t{wait->gap_cycles},
                                    std::uint64_t{wait->waits_for.size()}}) {
    add(value);
  }
  for (const ChainLink& link : wait->waits_for) {
    for (const std::uint64_t value :
         {std::uint64_t{link.transfer}, std::uint64_t{link.piece}, std::uint64_t{link.tile},
          std::uint64_t{static_cast<std::uint8_t>(link.role)}, std::uint64_t{link.begin}, std::uint64_t{link.end},
          std::uint64_t{static_cast<std::uint8_t>(link.reason)}}) {
      add(value);
    }
  }
  return text + '\n';
}

std::optional<std::vector<std::uint64_t>> numbers_of(std::string_view line) {
  if (line.empty() || line.back() != '\n') return std::nullopt;
  line.remove_suffix(1);
  std::vector<std::uint64_t> numbers;
  while (true) {
    std::uint64_t& number = numbers.emplace_back();
    const auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    if (error != std::errc{} || stop == line.data()) return std::nullopt;
    line.remove_prefix(static_cast<std::size_t>(stop - line.data()));
    if (line.empty()) return numbers;
    if (line.front() != ' ') return std::nullopt;
    line.remove_prefix(1);
  }
}

template <class T>
bool narrow_to(std::uint64_t value, T& out, std::uint64_t max = std::numeric_limits<T>::max()) {
  if (value > max) return false;
  out = static_cast<T>(value);
  return true;
}

// False for a line that is not one `wait_text` writes.
bool read_wait(std::string_view line, std::optional<TileWait>& wait) {
  const auto numbers = numbers_of(line);
  if (!numbers || numbers->empty()) return false;
  const std::vector<std::uint64_t>& n = *numbers;
  if (n[0] == 0) return n.size() == 1;
  TileWait read;
  if (n[0] != 1 || n.size() < 6 || (n.size() - 6) % 7 != 0 || n[5] != (n.size() - 6) / 7) return false;
  if (!narrow_to(n[1], read.tile) || !narrow_to(n[2], read.idle) || !narrow_to(n[3], read.gap_begin) ||
      !narrow_to(n[4], read.gap_cycles)) {
    return false;
  }
  for (std::size_t at = 6; at < n.size(); at += 7) {
    ChainLink& link = read.waits_for.emplace_back();
    std::uint8_t role = 0;
    std::uint8_t reason = 0;
    if (!narrow_to(n[at], link.transfer) || !narrow_to(n[at + 1], link.piece) || !narrow_to(n[at + 2], link.tile) ||
        !narrow_to(n[at + 3], role, 1) || !narrow_to(n[at + 4], link.begin) || !narrow_to(n[at + 5], link.end) ||
        !narrow_to(n[at + 6], reason, static_cast<std::uint8_t>(ChainReason::Later))) {
      return false;
    }
    link.role = static_cast<LinkRole>(role);
    link.reason = static_cast<ChainReason>(reason);
  }
  wait = std::move(read);
  return true;
}

// --- An entry ----------------------------------------------------------------
// MAGIC, then a line of the key's, the wait's and the document's lengths and
// the checksum of the three, then the three.

std::uint64_t checksum(std::uint64_t key_hash, std::string_view wait, std::string_view document) {
  return mix(key_hash ^ std::rotl(cache_hash(wait), 21) ^ std::rotl(cache_hash(document), 42));
}

std::string entry_header(const ComposeKey& key, std::string_view wait, std::string_view document) {
  return std::string(MAGIC) + std::to_string(key.text.size()) + ' ' + std::to_string(wait.size()) + ' ' +
         std::to_string(document.size()) + ' ' + hex64(checksum(key.hash, wait, document)) + '\n';
}

// An entry's file, read part by part: the key is compared as it is read and
// the document read into a string of its own size, so that loading an
// entry of hundreds of megabytes holds nothing but its document.
class EntryFile {
 public:
  explicit EntryFile(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "rb"), &std::fclose) {
    struct stat status {};
    if (file_ && ::fstat(::fileno(file_.get()), &status) == 0 && S_ISREG(status.st_mode)) {
      left_ = static_cast<std::uint64_t>(status.st_size);
    }
  }

  /// The bytes not yet read, as the file's size says.
  [[nodiscard]] std::uint64_t left() const { return left_; }

  /// Whether the next bytes are `expected`.
  bool matches(std::string_view expected) {
    char block[1 << 16];
    while (!expected.empty()) {
      const std::size_t part = std::min(expected.size(), sizeof block);
      if (!read_into(block, part) || std::memcmp(block, expected.data(), part) != 0) return false;
      expected.remove_prefix(part);
    }
    return true;
  }

  /// The next `size` bytes, which the file must hold.
  bool read(std::size_t size, std::string& out) {
    if (size > left_) return false;
    bool whole = false;
    // `size`, not the count the operation is handed: some versions of the
    // standard library hand it the capacity they rounded up to.
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
      whole = read_into(data, size);
      return whole ? size : 0;
    });
    return whole;
  }

  /// The next line with its end, no longer than `limit`.
  bool line(std::size_t limit, std::string& out) {
    out.clear();
    for (int c = 0; out.size() < limit && c != '\n';) {
      c = left_ > 0 ? std::fgetc(file_.get()) : EOF;
      if (c == EOF) return false;
      --left_;
      out.push_back(static_cast<char>(c));
    }
    return out.back() == '\n';
  }

 private:
  bool read_into(char* data, std::size_t size) {
    if (size > left_ || std::fread(data, 1, size, file_.get()) != size) return false;
    left_ -= size;
    return true;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::uint64_t left_ = 0;
};

// The lengths of the key, the wait and the document and the checksum, from
// an entry's second line: "K W D CHECKSUM\n".
struct EntryHeader {
  std::uint64_t key = 0;
  std::uint64_t wait = 0;
  std::uint64_t document = 0;
  std::string checksum;
};

std::optional<EntryHeader> header_of(std::string_view line) {
  const std::size_t last_space = line.rfind(' ');
  if (last_space == std::string_view::npos) return std::nullopt;
  const auto lengths = numbers_of(std::string(line.substr(0, last_space)) + '\n');
  if (!lengths || lengths->size() != 3) return std::nullopt;
  std::string checksum(line.substr(last_space + 1));
  if (!checksum.empty() && checksum.back() == '\n') checksum.pop_back();
  return EntryHeader{(*lengths)[0], (*lengths)[1], (*lengths)[2], std::move(checksum)};
}

// The wait and the document of the entry at `path` when it is `key`'s and
// whole: its lengths add up to the file, and its checksum holds.
std::optional<std::pair<std::string, std::string>> read_entry(const std::filesystem::path& path,
                                                              const ComposeKey& key) {
  EntryFile file(path);
  std::string line;
  if (!file.matches(MAGIC) || !file.line(128, line)) return std::nullopt;
  const auto header = header_of(line);
  if (!header || header->key != key.text.size()) return std::nullopt;
  const std::uint64_t left = file.left();  // the three parts must fill it
  if (header->key > left || header->wait > left - header->key ||
      header->document != left - header->key - header->wait || !file.matches(key.text)) {
    return std::nullopt;
  }
  std::pair<std::string, std::string> parts;
  auto& [wait, document] = parts;
  if (!file.read(header->wait, wait) || !file.read(header->document, document)) return std::nullopt;
  // The key read is `key.text`, byte for byte: its hash is the key's.
  if (header->checksum != hex64(checksum(key.hash, wait, document))) return std::nullopt;
  return parts;
}

// Writes `parts` to a file of its own in the directory, then renames it
// onto `path`: a reader sees the old entry or the new one, never a part.
std::expected<void, std::string> write_atomically(const std::filesystem::path& path,
                                                  std::initializer_list<std::string_view> parts) {
  static std::atomic<std::uint64_t> written{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::filesystem::path temporary = path;
  std::string name = ".";
  for (const std::string& part : {path.filename().string(), std::to_string(::getpid()), std::to_string(written++),
                                  std::to_string(stamp)}) {
    name.append(part).append(".");
  }
  temporary.replace_filename(name.append("tmp"));
  const auto fail = [&](const std::string& why) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::unexpected("cannot write the cache entry " + path.string() + ": " + why);
  };
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return fail(std::error_code(errno, std::generic_category()).message());
    for (const std::string_view part : parts) file.write(part.data(), static_cast<std::streamsize>(part.size()));
    file.close();
    if (!file) return fail("the write failed");
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) return fail(error.message());
  return {};
}

// Whether a composed exchange read from an entry fits the description it is
// to answer: every index the text form and Python follow is in range.
bool fits(const ComposedExchange& exchange, const TransferTable& transfers) {
  if (exchange.transfers.size() != transfers.size()) return false;
  const std::string_view names = transfers.names;
  for (std::size_t t = 0; t < transfers.size(); ++t) {
    const std::uint64_t name_at = transfers.first_name[t];
    if (exchange.transfers[t].name != names.substr(name_at, transfers.first_name[t + 1] - name_at)) return false;
    const std::uint64_t receivers = transfers.first_receiver[t + 1] - transfers.first_receiver[t];
    for (const ComposedPiece& piece : exchange.transfers[t].pieces) {
      if (piece.receive_cycles.size() != receivers) return false;
    }
  }
  const auto link_fits = [&](const ChainLink& link) {
    return link.transfer < transfers.size() && link.piece < exchange.transfers[link.transfer].pieces.size();
  };
  const std::vector<ChainLink> none;
  const auto& waits = exchange.busiest_wait ? exchange.busiest_wait->waits_for : none;
  return std::ranges::all_of(exchange.critical_chain, link_fits) && std::ranges::all_of(waits, link_fits) &&
         std::ranges::all_of(exchange.bound_witness.transfers, [&](std::size_t t) { return t < transfers.size(); });
}

}  // namespace

std::uint64_t cache_hash(std::string_view bytes) noexcept {
  std::uint64_t hash = PRIME_1 ^ (bytes.size() * PRIME_2);
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    hash = std::rotl(hash ^ (word * PRIME_2), 31) * PRIME_1;
  }
  std::uint64_t tail = 0;
  for (std::size_t k = bytes.size(); k-- > at;) tail = (tail << 8) | static_cast<unsigned char>(bytes[k]);
  return mix(hash ^ (tail * PRIME_2) ^ (bytes.size() - at));
}

ComposeKey compose_key(const Topology& topology, const TransferTable& transfers, std::uint64_t effort) {
  ComposeKey key;
  key.text = std::string(MAGIC) + "library " + VELQUOR_VERSION + " build " + composer_build_id() + "\ntiles " +
             std::to_string(topology.tile_count()) + "\neffort " + std::to_string(effort) + "\n";
  std::ostringstream description;
  (void)write_exchange(transfers, description);
  key.text += std::move(description).str();
  key.hash = cache_hash(key.text);
  return key;
}

std::filesystem::path ComposeCache::entry_path(const ComposeKey& key) const {
  return directory_ / (hex64(key.hash) + ".composed");
}

std::optional<CachedComposition> ComposeCache::load(const ComposeKey& key, bool records) const {
  auto parts = read_entry(entry_path(key), key);
  if (!parts) return std::nullopt;
  auto& [wait_line, document] = *parts;
  std::optional<TileWait> wait;
  if (!read_wait(wait_line, wait) || document.empty()) return std::nullopt;
  if (!records) return CachedComposition{{}, std::move(document), true};
  auto exchange = read_composed_json(document);
  if (!exchange) return std::nullopt;
  exchange->busiest_wait = std::move(wait);
  return CachedComposition{std::move(*exchange), std::move(document), true};
}

std::expected<void, std::string> ComposeCache::store(const ComposeKey& key, const ComposedExchange& exchange,
                                                     std::string_view document) const {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return std::unexpected("cannot create the cache directory " + directory_.string() + ": " + error.message());
  const std::string wait = wait_text(exchange.busiest_wait);
  return write_atomically(entry_path(key), {entry_header(key, wait, document), key.text, wait, document});
}

std::expected<CachedComposition, ComposeError> compose_cached(const ComposeCache& cache, const ComposeKey& key,
                                                              const Topology& topology,
                                                              const TransferTable& transfers,
                                                              const velquor::ComposeOptions& options,
                                                              bool records) {
  if (auto cached = cache.load(key, records); cached && (!records || fits(cached->exchange, transfers))) {
    return std::move(*cached);
  }
  auto exchange = compose_exchange(topology, transfers, options);
  if (!exchange) return std::unexpected(std::move(exchange.error()));
  CachedComposition composed{std::move(*exchange), {}, false};
  composed.document = write_composed_json(composed.exchange);
  if (auto stored = cache.store(key, composed.exchange, composed.document); !stored) {
    composed.warning = std::move(stored.error());
  }
  return composed;
}

}  // namespace velquor::cli
