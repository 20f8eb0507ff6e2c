#include "cache.hpp"

#include "build_id.hpp"
#include "sink_stream.hpp"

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
#include <utility>
#include <vector>

namespace velquor::cli {

namespace {

// The first line of every entry and of every key; a change of the entry's
// layout or of what a key holds raises its number.
constexpr std::string_view MAGIC = "velquor-compose-cache 2\n";

// Both multipliers are odd, so multiplying by them modulo 2^64 maps distinct words to distinct
// words. Changing either changes the file names and checksums, and existing entries become misses.
constexpr std::uint64_t PRIME_1 = 0x9E3779B97F4A7C15;
constexpr std::uint64_t PRIME_2 = 0xC2B2AE3D27D4EB4F;

// Shifts with xor and multiplications by odd numbers can be undone, so two different inputs never
// give the same output here; collisions come from the folding before it.
std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCD;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53;
  x ^= x >> 33;
  return x;
}

// Fills the digits from the right and keeps leading zeros, so 255 becomes "00000000000000ff". The
// fixed width matters because `split_entry` compares the checksum as text.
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
  // `read_wait` finds these by position: the tile is number 1 and the link count is number 5,
  // after the leading 1 at position 0.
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

// Parses strictly: "3 14\n" gives 3 and 14, while a missing newline, a doubled or trailing space,
// or a number beyond 64 bits gives none.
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

// Refuses a value above `max` instead of truncating it; `out` is then left as it was.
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
  // The size test against 6 comes before the unsigned subtraction and before n[5] is read. A wait
  // with two links has 6 + 2 * 7 = 20 numbers, and n[5] must then be 2.
  if (n[0] != 1 || n.size() < 6 || (n.size() - 6) % 7 != 0 || n[5] != (n.size() - 6) / 7) return false;
  if (!narrow_to(n[1], read.tile) || !narrow_to(n[2], read.idle) || !narrow_to(n[3], read.gap_begin) ||
      !narrow_to(n[4], read.gap_cycles)) {
    return false;
  }
  for (std::size_t at = 6; at < n.size(); at += 7) {
    ChainLink& link = read.waits_for.emplace_back();
    std::uint8_t role = 0;
    std::uint8_t reason = 0;
    // Role and reason are read into plain bytes and range-checked first, so the casts below yield
    // only values from 0 up to the given limits.
    if (!narrow_to(n[at], link.transfer) || !narrow_to(n[at + 1], link.piece) || !narrow_to(n[at + 2], link.tile) ||
        !narrow_to(n[at + 3], role, 1) || !narrow_to(n[at + 4], link.begin) || !narrow_to(n[at + 5], link.end) ||
        !narrow_to(n[at + 6], reason, static_cast<std::uint8_t>(ChainReason::Later))) {
      return false;
    }
    link.role = static_cast<LinkRole>(role);
    link.reason = static_cast<ChainReason>(reason);
  }
  // Assigned only after the whole line has passed, so a failed read leaves the caller's `wait`
  // untouched.
  wait = std::move(read);
  return true;
}

// --- An entry ----------------------------------------------------------------
// MAGIC, then a line of the key's, the wait's and the document's lengths and
// the checksum of the three, then the three. The lengths are written in 20
// digits and the checksum in 16, so that the line has one width whatever
// it holds: an entry is written with the line held open and the line filled
// in once the document, written after it, has been counted and hashed.

constexpr std::size_t PART = std::size_t{1} << 20;  // the part a document is read and written in

std::uint64_t checksum(std::uint64_t key_hash, std::string_view wait, std::uint64_t document_hash) {
  return mix(key_hash ^ std::rotl(cache_hash(wait), 21) ^ std::rotl(document_hash, 42));
}

std::string digits20(std::uint64_t value) {
  const std::string text = std::to_string(value);
  return std::string(20 - text.size(), '0') + text;
}

// The lengths' line of an entry, the width of every other.
std::string lengths_line(std::uint64_t key, std::uint64_t wait, std::uint64_t document, std::uint64_t checksum) {
  return digits20(key) + ' ' + digits20(wait) + ' ' + digits20(document) + ' ' + hex64(checksum) + '\n';
}

// An entry's file, read part by part: its key is compared and its document
// hashed as they are read, so that finding an entry of hundreds of
// megabytes holds neither.
class EntryFile {
 public:
  explicit EntryFile(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "rb"), &std::fclose) {
    struct stat status {};
    if (file_ && ::fstat(::fileno(file_.get()), &status) == 0 && S_ISREG(status.st_mode)) {
      size_ = static_cast<std::uint64_t>(status.st_size);
    }
  }

  /// The file, given up by this reader.
  [[nodiscard]] std::FILE* release() noexcept { return file_.release(); }

  /// The bytes not yet read, as the file's size says.
  [[nodiscard]] std::uint64_t left() const { return size_ - at_; }
  [[nodiscard]] std::uint64_t at() const { return at_; }

  /// Whether the next bytes are `expected`.
  bool matches(std::string_view expected) {
    block_.resize(std::size_t{1} << 16);
    while (!expected.empty()) {
      const std::size_t part = std::min(expected.size(), block_.size());
      if (!read_into(block_.data(), part) || std::memcmp(block_.data(), expected.data(), part) != 0) return false;
      expected.remove_prefix(part);
    }
    return true;
  }

  /// The next `size` bytes, which the file must hold.
  bool read(std::size_t size, std::string& out) {
    if (size > left()) return false;
    bool whole = false;
    // `size`, not the count the operation is handed: some versions of the
    // standard library hand it the capacity they rounded up to.
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
      whole = read_into(data, size);
      return whole ? size : 0;
    });
    return whole;
  }

  /// The next `size` bytes handed to `sink` a part at a time.
  bool each_part(std::uint64_t size, const Sink& sink) {
    if (size > left()) return false;
    std::vector<char> part(static_cast<std::size_t>(std::min<std::uint64_t>(size, PART)));
    while (size > 0) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, part.size()));
      if (!read_into(part.data(), count) || !sink(std::string_view(part.data(), count))) return false;
      size -= count;
    }
    return true;
  }

  /// The next line with its end, no longer than `limit`.
  bool line(std::size_t limit, std::string& out) {
    out.clear();
    for (int c = 0; out.size() < limit && c != '\n';) {
      c = left() > 0 ? std::fgetc(file_.get()) : EOF;
      if (c == EOF) return false;
      ++at_;
      out.push_back(static_cast<char>(c));
    }
    return out.back() == '\n';
  }

 private:
  bool read_into(char* data, std::size_t size) {
    if (size > left() || std::fread(data, 1, size, file_.get()) != size) return false;
    at_ += size;
    return true;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::uint64_t size_ = 0;
  std::uint64_t at_ = 0;
  std::vector<char> block_;  // what `matches` compares, on the heap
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

// Whether the file's next bytes are the whole key, compared as it is written.
bool key_matches(EntryFile& file, const ComposeKey& key) {
  bool same = true;
  SinkStream written([&](std::string_view part) { return same = file.matches(part); });
  const bool whole = write_key(key, written);
  written.flush();
  return whole && !written.fail() && same;
}

// A name in the directory for `path`'s entry while it is written: the
// process, a count and the clock make it the writer's own.
std::filesystem::path temporary_for(const std::filesystem::path& path) {
  static std::atomic<std::uint64_t> written{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name = ".";
  for (const std::string& part : {path.filename().string(), std::to_string(::getpid()), std::to_string(written++),
                                  std::to_string(stamp)}) {
    name.append(part).append(".");
  }
  std::filesystem::path temporary = path;
  temporary.replace_filename(name.append("tmp"));
  return temporary;
}

// Whether a composed exchange read from an entry fits the description it is
// to answer: every index the text form and Python follow is in range.
bool fits(const ComposedExchange& exchange, const TransferTable& transfers) {
  // Comes first because the loop below indexes both tables with the same `t`.
  if (exchange.transfers.size() != transfers.size()) return false;
  const std::string_view names = transfers.names;
  for (std::size_t t = 0; t < transfers.size(); ++t) {
    // The names lie end to end in one string, and name `t` runs from its own offset to the next
    // one's.
    const std::uint64_t name_at = transfers.first_name[t];
    if (exchange.transfers[t].name != names.substr(name_at, transfers.first_name[t + 1] - name_at)) return false;
    const std::uint64_t receivers = transfers.first_receiver[t + 1] - transfers.first_receiver[t];
    for (const ComposedPiece& piece : exchange.transfers[t].pieces) {
      if (piece.receive_cycles.size() != receivers) return false;
    }
  }
  const auto link_fits = [&](const ChainLink& link) {
    // The transfer index is tested before it is used to look up the pieces.
    return link.transfer < transfers.size() && link.piece < exchange.transfers[link.transfer].pieces.size();
  };
  const std::vector<ChainLink> none;
  const auto& waits = exchange.busiest_wait ? exchange.busiest_wait->waits_for : none;
  return std::ranges::all_of(exchange.critical_chain, link_fits) && std::ranges::all_of(waits, link_fits) &&
         std::ranges::all_of(exchange.bound_witness.transfers, [&](std::size_t t) { return t < transfers.size(); });
}

}  // namespace

CacheHash::CacheHash() noexcept : hash_(PRIME_1) {}

void CacheHash::word(std::uint64_t word) noexcept { hash_ = std::rotl(hash_ ^ (word * PRIME_2), 31) * PRIME_1; }

void CacheHash::add(std::string_view bytes) noexcept {
  size_ += bytes.size();
  // A word is its eight bytes, the first lowest, whichever parts they came in.
  while (partial_bytes_ != 0 && !bytes.empty()) {
    partial_ |= std::uint64_t{static_cast<unsigned char>(bytes.front())} << (8 * partial_bytes_);
    bytes.remove_prefix(1);
    if (++partial_bytes_ == 8) {
      word(partial_);
      partial_ = 0;
      partial_bytes_ = 0;
    }
  }
  for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
    std::uint64_t whole = 0;
    std::memcpy(&whole, bytes.data(), 8);
    if constexpr (std::endian::native == std::endian::big) whole = std::byteswap(whole);
    word(whole);
  }
  for (const char c : bytes) partial_ |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * partial_bytes_++);
}

std::uint64_t CacheHash::value() const noexcept {
  return mix(hash_ ^ (partial_ * PRIME_2) ^ std::rotl(size_ * PRIME_1, 29) ^ partial_bytes_);
}

std::uint64_t cache_hash(std::string_view bytes) noexcept {
  CacheHash hash;
  hash.add(bytes);
  return hash.value();
}

ComposeKey compose_key(const Topology& topology, const TransferTable& transfers, std::uint64_t effort) {
  ComposeKey key;
  key.head = std::string(MAGIC) + "library " + VELQUOR_VERSION + " build " + composer_build_id() + "\ntiles " +
             std::to_string(topology.tile_count()) + "\neffort " + std::to_string(effort) + "\n";
  key.description = &transfers;
  CacheHash hash;
  SinkStream hashed([&](std::string_view part) {
    hash.add(part);
    return true;
  });
  (void)write_key(key, hashed);
  hashed.flush();
  key.size = hash.size();
  key.hash = hash.value();
  return key;
}

bool write_key(const ComposeKey& key, std::ostream& out) {
  out << key.head;
  return key.description != nullptr && write_exchange(*key.description, out) && static_cast<bool>(out);
}

std::string key_text(const ComposeKey& key) {
  std::ostringstream text;
  (void)write_key(key, text);
  return std::move(text).str();
}

std::filesystem::path ComposeCache::entry_path(const ComposeKey& key) const {
  return directory_ / (hex64(key.hash) + ".composed");
}

bool CacheEntry::write_document(std::ostream& out) {
  if (std::fseek(file_.get(), static_cast<long>(at_), SEEK_SET) != 0) return false;
  std::vector<char> part(static_cast<std::size_t>(std::min<std::uint64_t>(size_, PART)));
  for (std::uint64_t left = size_; left > 0;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, part.size()));
    if (std::fread(part.data(), 1, count, file_.get()) != count) return false;
    if (!out.write(part.data(), static_cast<std::streamsize>(count))) return true;
    left -= count;
  }
  return true;
}

std::optional<CacheEntry> ComposeCache::find(const ComposeKey& key) const { return open(key, nullptr); }

std::optional<CacheEntry> ComposeCache::open(const ComposeKey& key, std::string* document_text) const {
  EntryFile file(entry_path(key));
  std::string line;
  if (!file.matches(MAGIC) || !file.line(128, line)) return std::nullopt;
  const auto header = header_of(line);
  if (!header || header->key != key.size) return std::nullopt;
  const std::uint64_t left = file.left();  // the three parts must fill it
  if (header->key > left || header->wait > left - header->key ||
      header->document != left - header->key - header->wait || header->document == 0 || !key_matches(file, key)) {
    return std::nullopt;
  }
  std::string wait_line;
  std::optional<TileWait> wait;
  if (!file.read(header->wait, wait_line) || !read_wait(wait_line, wait)) return std::nullopt;
  const std::uint64_t at = file.at();
  CacheHash document;
  const bool read = document_text != nullptr
                        ? file.read(header->document, *document_text)
                        : file.each_part(header->document, [&](std::string_view part) {
                            document.add(part);
                            return true;
                          });
  if (read && document_text != nullptr) document.add(*document_text);
  // The key read is the key, byte for byte: its hash is the key's.
  if (!read || header->checksum != hex64(checksum(key.hash, wait_line, document.value()))) return std::nullopt;
  return CacheEntry(file.release(), at, header->document, std::move(wait));
}

std::optional<CachedComposition> ComposeCache::load(const ComposeKey& key, bool records) const {
  std::string document;
  auto entry = open(key, &document);
  if (!entry) return std::nullopt;
  if (!records) return CachedComposition{{}, std::move(document), true};
  auto exchange = read_composed_json(document);
  if (!exchange) return std::nullopt;
  exchange->busiest_wait = entry->wait();
  return CachedComposition{std::move(*exchange), std::move(document), true};
}

std::expected<CacheEntry, std::string> ComposeCache::store(const ComposeKey& key, const std::optional<TileWait>& wait,
                                                           const DocumentWriter& write) const {
  const std::filesystem::path path = entry_path(key);
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return std::unexpected("cannot create the cache directory " + directory_.string() + ": " + error.message());
  const std::filesystem::path temporary = temporary_for(path);
  const auto fail = [&](const std::string& why) -> std::expected<CacheEntry, std::string> {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::unexpected("cannot write the cache entry " + path.string() + ": " + why);
  };
  std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
  if (!file) return fail(std::error_code(errno, std::generic_category()).message());
  const std::string wait_line = wait_text(wait);
  file << MAGIC << lengths_line(0, 0, 0, 0);
  const bool key_written = write_key(key, file);
  file << wait_line;
  const auto at = static_cast<std::uint64_t>(file.tellp());
  CacheHash document;
  SinkStream hashed([&](std::string_view part) {
    document.add(part);
    return static_cast<bool>(file.write(part.data(), static_cast<std::streamsize>(part.size())));
  });
  const bool whole = key_written && write(hashed) && static_cast<bool>(hashed.flush());
  file.seekp(static_cast<std::streamoff>(MAGIC.size()));
  file << lengths_line(key.size, wait_line.size(), document.size(), checksum(key.hash, wait_line, document.value()));
  file.close();
  if (!whole || !file || document.size() == 0) return fail("the write failed");
  // Opened before the rename, the file stays this writer's whole entry
  // whatever another writer renames over it.
  std::FILE* written = std::fopen(temporary.c_str(), "rb");
  if (written == nullptr) return fail(std::error_code(errno, std::generic_category()).message());
  CacheEntry entry(written, at, document.size(), wait);
  std::filesystem::rename(temporary, path, error);
  if (error) return fail(error.message());
  return entry;
}

std::expected<void, std::string> ComposeCache::store(const ComposeKey& key, const ComposedExchange& exchange,
                                                     std::string_view document) const {
  auto stored = store(key, exchange.busiest_wait, [&](std::ostream& out) {
    return static_cast<bool>(out.write(document.data(), static_cast<std::streamsize>(document.size())));
  });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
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
