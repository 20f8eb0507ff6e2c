/*
 * Stores tile programs as one binary file each plus a JSON index, and reads such a directory back
 * into memory. Writing puts the tile files down first and the index after them; reading starts
 * from the index, checks each entry, then loads the file it names and compares its size with the
 * recorded word count. Shifts fix the byte order on both sides, so the host's own order plays no
 * part. Both directions stop at the first problem and return its message.
 */
#include "programs_dir.hpp"

#include "input.hpp"
#include "numbers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace velquor::cli {

namespace {

namespace fs = std::filesystem;

// The index is small (one entry per tile); a deeper one is not ours.
constexpr std::size_t MAX_INDEX_BYTES = std::size_t{16} << 20;

// Four digits are a minimum, not a limit: tile 3 gives `tile-0003.bin` and tile 12345 gives
// `tile-12345.bin`, so different tiles get different names.
std::string file_name(std::uint16_t logical_tile) { return fmt::format("tile-{:04}.bin", logical_tile); }

// Builds the whole file in memory, lowest byte first: 0x12345678 becomes 78 56 34 12.
bool write_words(const fs::path& path, std::span<const std::uint32_t> words) {
  std::string bytes;
  bytes.reserve(words.size() * 4);
  for (const std::uint32_t word : words) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((word >> shift) & 0xFF));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one test after the flush
  // covers all three steps.
  return static_cast<bool>(out.flush());
}

std::expected<std::vector<std::uint32_t>, std::string> read_words(const fs::path& path, std::uint64_t count) {
  const auto input = InputText::open(path.string());
  if (!input) return std::unexpected(input.error());
  const std::string_view bytes = input->view();
  // Checked before the vector is allocated, so a wrong count in the index costs no memory. Three
  // words need exactly 12 bytes; the caller keeps `count` within 32 bits, so the product cannot
  // overflow.
  if (bytes.size() != count * 4) {
    return std::unexpected(concat({path.string(), ": ", std::to_string(bytes.size()), " bytes, but the index gives ",
                                   std::to_string(count), " words"}));
  }
  std::vector<std::uint32_t> words(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::uint32_t word = 0;
    // Going through `unsigned char` keeps a byte such as 0xFF from being sign-extended over the
    // higher bits of the word.
    for (std::size_t b = 0; b < 4; ++b) word |= std::uint32_t{static_cast<unsigned char>(bytes[i * 4 + b])} << (8 * b);
    words[i] = word;
  }
  return words;
}

// A non-negative integer of the index that fits `max`.
std::expected<std::uint64_t, std::string> index_number(const nlohmann::json& entry, const char* key,
                                                       std::uint64_t max, const std::string& where) {
  // The parser stores non-negative integers as unsigned, so -1, 3.0 and "3" are all refused, as is
  // a missing key. The type test must come before `get`, and the bound lets callers narrow the
  // result without loss.
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > max) {
    return std::unexpected(concat({where, ", key \"", key, "\": expected an integer of 0 to ", std::to_string(max)}));
  }
  return found->get<std::uint64_t>();
}

}  // namespace

std::expected<void, std::string> write_programs_dir(const std::string& directory,
                                                    std::span<const TileProgram> programs, std::uint32_t horizon) {
  const fs::path root(directory);
  std::error_code error;
  fs::create_directories(root, error);
  if (error) return std::unexpected(concat({"cannot create ", directory, ": ", error.message()}));
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const TileProgram& program : programs) {
    const std::string name = file_name(program.logical_tile);
    if (!write_words(root / name, program.words)) return std::unexpected(concat({"cannot write ", (root / name).string()}));
    // A program without a physical tile gets an explicit null, which the reader treats like an
    // absent key.
    files.push_back({{"file", name},
                     {"logical_tile", program.logical_tile},
                     {"physical_tile", program.physical_tile ? nlohmann::ordered_json(*program.physical_tile) : nullptr},
                     {"word_count", program.words.size()}});
  }
  const nlohmann::ordered_json index = {{"horizon", horizon}, {"programs", std::move(files)}};
  // Written only after every tile file has succeeded, so a new directory never holds an index that
  // names unwritten files.
  std::ofstream out(root / "index.json", std::ios::trunc);
  out << index.dump(1) << "\n";
  if (!out.flush()) return std::unexpected(concat({"cannot write ", (root / "index.json").string()}));
  return {};
}

std::expected<ProgramsDocument, std::string> read_programs_dir(const std::string& directory) {
  const fs::path root(directory);
  const fs::path index_path = root / "index.json";
  const auto text = InputText::open(index_path.string());
  if (!text) return std::unexpected(text.error());
  if (text->view().size() > MAX_INDEX_BYTES) return std::unexpected(concat({index_path.string(), ": too large"}));
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // test turns into an error message.
  const nlohmann::json index = nlohmann::json::parse(text->view(), nullptr, false);
  // The order matters: `[]` on a constant object requires the key to exist, so `contains` has to
  // run first.
  if (index.is_discarded() || !index.is_object() || !index.contains("programs") || !index["programs"].is_array()) {
    return std::unexpected(concat({index_path.string(), ": expected {\"horizon\": N, \"programs\": [...]}"}));
  }
  ProgramsDocument document;
  const auto& entries = index["programs"];
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string where = concat({index_path.string(), ": programs[", std::to_string(i), "]"});
    const auto& entry = entries[i];
    if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) {
      return std::unexpected(concat({where, ": expected an object with \"file\""}));
    }
    const auto logical = index_number(entry, "logical_tile", std::numeric_limits<std::uint16_t>::max(), where);
    const auto count = index_number(entry, "word_count", std::numeric_limits<std::uint32_t>::max(), where);
    if (!logical) return std::unexpected(logical.error());
    if (!count) return std::unexpected(count.error());
    // Only plain names inside the directory: the index must not reach out of it.
    const fs::path file(entry["file"].get<std::string>());
    // A separator gives the path a parent, so `sub/a.bin` and `../a.bin` are refused, while `.`
    // and `..` have no parent and need their own comparison. Joining an absolute path to `root`
    // would discard `root`.
    if (file.empty() || file.has_parent_path() || file.is_absolute() || file == "." || file == "..") {
      return std::unexpected(concat({where, ": \"file\" must name a file inside the directory"}));
    }
    auto words = read_words(root / file, *count);
    if (!words) return std::unexpected(words.error());
    TileProgram program{.logical_tile = static_cast<std::uint16_t>(*logical), .physical_tile = std::nullopt,
                        .words = std::move(*words)};
    if (entry.contains("physical_tile") && !entry["physical_tile"].is_null()) {
      const auto physical = index_number(entry, "physical_tile", std::numeric_limits<std::uint16_t>::max(), where);
      if (!physical) return std::unexpected(physical.error());
      program.physical_tile = static_cast<std::uint16_t>(*physical);
    }
    document.programs.push_back(std::move(program));
  }
  return document;
}

}  // namespace velquor::cli
