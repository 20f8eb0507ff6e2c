// Fuzz target: the composed-document cache's entries, as files. An input is
// the entry of one fixed key given as raw bytes, or the good entry of that
// key with bytes changed, cut short or with bytes appended. Loading it, with
// the records read back or the document alone, never fails but by a miss;
// the good entry is a hit with its document; an entry cut or lengthened is a
// miss; a hit's document is the entry's last part, an entry whose records
// read is a hit for the document alone too, and an entry found without
// being read whole is a hit exactly when loading it is, with the same
// document.

#include "check.hpp"

#include "cache.hpp"

#include <velquor/composing.hpp>
#include <velquor/exchange.hpp>
#include <velquor/planning.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace velquor;

// A directory of its own under the system's temporary one, removed at exit.
struct TemporaryDirectory {
  std::filesystem::path path;

  TemporaryDirectory() {
    std::string name = (std::filesystem::temp_directory_path() / "velquor-cache-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    path = name;
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

struct Fixture {
  Topology topology = Topology::quarn();
  TransferTable description;
  cli::ComposeKey key;
  std::optional<cli::ComposeCache> cache;
  std::filesystem::path entry;
  std::string good;           // the good entry's bytes
  std::string good_document;  // its composed document
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Filled in place: the key points at the fixture's own description.
void fill(Fixture& f) {
  f.description = table_of(std::vector<Transfer>{
      {.name = "a", .sender = 0, .receivers = {1, 2}, .words = 5, .source = 0x1000, .destination = 0x50000,
       .after = {}},
      {.name = "b", .sender = 2, .receivers = {0}, .words = 3, .source = 0x2000, .destination = 0x50100,
       .after = {0}}});
  f.key = cli::compose_key(f.topology, f.description, 0);
  static const TemporaryDirectory directory;
  f.cache.emplace(directory.path);
  const auto composed = cli::compose_cached(*f.cache, f.key, f.topology, f.description, {.effort = 0});
  if (!composed || !composed->warning.empty()) {
    std::fprintf(stderr, "the good entry: %s\n", composed ? composed->warning.c_str() : composed.error().message.c_str());
    std::abort();
  }
  f.entry = f.cache->entry_path(f.key);
  f.good = read_file(f.entry);
  f.good_document = composed->document;
}

const Fixture& fixture() {
  static Fixture made;
  static const bool filled = (fill(made), true);
  (void)filled;
  return made;
}

std::string entry_of(FuzzedDataProvider& in, const std::string& good) {
  switch (in.ConsumeIntegralInRange<unsigned>(0, 3)) {
    case 0: return in.ConsumeRemainingBytesAsString();
    case 1: {
      std::string entry = good;
      for (unsigned n = in.ConsumeIntegralInRange<unsigned>(0, 8); n > 0; --n) {
        const std::size_t at = in.ConsumeIntegral<std::uint32_t>() % entry.size();
        entry[at] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
      }
      return entry;
    }
    case 2: return good.substr(0, in.ConsumeIntegral<std::uint32_t>() % good.size());
    default: return good + (in.ConsumeRemainingBytesAsString() + "x");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixture& f = fixture();
  FuzzedDataProvider in(data, size);
  const std::string entry = entry_of(in, f.good);
  std::ofstream(f.entry, std::ios::binary | std::ios::trunc)
      .write(entry.data(), static_cast<std::streamsize>(entry.size()));
  FUZZ_TRACE("entry of %zu bytes, the good one %s", entry.size(), entry == f.good ? "itself" : "changed");

  const auto document = f.cache->load(f.key, false);
  const auto records = f.cache->load(f.key, true);
  if (entry == f.good) {
    FUZZ_CHECK(document && document->document == f.good_document);
    FUZZ_CHECK(records && records->document == f.good_document);
  }
  const bool cut = entry.size() < f.good.size() && f.good.starts_with(entry);
  const bool lengthened = entry.size() > f.good.size() && entry.starts_with(f.good);
  if (cut || lengthened) FUZZ_CHECK(!document && !records);
  for (const auto* hit : {&document, &records}) {
    if (*hit) {
      FUZZ_CHECK((*hit)->hit && !(*hit)->document.empty() && (*hit)->document.size() < entry.size());
      FUZZ_CHECK(entry.ends_with((*hit)->document));
    }
  }
  if (records) FUZZ_CHECK(document && document->document == records->document);
  // Found without being read whole, the entry is a hit as loading it is,
  // and copies out the same document.
  auto found = f.cache->find(f.key);
  FUZZ_CHECK(found.has_value() == document.has_value());
  if (found) {
    std::ostringstream copied;
    FUZZ_CHECK(found->write_document(copied) && copied.str() == document->document);
  }
  return 0;
}
