/*
 * Declares the command line of `compose` and runs it: read a description, settle which tiles to
 * show, compose, then write text or JSON. `add_compose_command` binds the flags to one options
 * object, and `run_compose` works from that object once it is filled. A `Composition` carries the
 * result from `compose_with` to `write_json_document`; which of its members are set decides how
 * the document goes out. The text form is built from the composed records instead, so that path
 * must ask the composer for them. Progress and errors go to standard error, apart from the output.
 */
#include "compose_command.hpp"

#include "cache.hpp"
#include "exit_status.hpp"
#include "input.hpp"
#include "programs_dir.hpp"
#include "progress.hpp"
#include "refusal.hpp"

#include <velquor/composing.hpp>
#include <velquor/decoding.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace velquor::cli {

namespace {

// "1 cycle", "2 cycles".
std::string count(std::uint64_t n, std::string_view noun) {
  // Only an "s" is added, so the noun must have a regular plural; zero takes it too ("0 cycles").
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

// A chain longer than this is shown as its first and last links.
constexpr std::size_t CHAIN_SHOWN = 8;
// Head and tail together must stay below `CHAIN_SHOWN`: the count of hidden links is an unsigned
// subtraction. The shortest chain that is cut has 9 links, of which 2 + 4 are shown and 3 hidden.
constexpr std::size_t CHAIN_HEAD = 2;
constexpr std::size_t CHAIN_TAIL = 4;

// What the bound is made of and the chain of roles that ends on the
// horizon: the whole chain with `whole`, else its ends and a count.
void write_why(std::ostream& out, const ComposedExchange& composed, bool whole) {
  const std::string witness = witness_sentence(composed);
  if (witness.empty() && composed.critical_chain.empty()) return;
  out << "why: bound from " << witness << "\n";
  const std::vector<ChainLink>& chain = composed.critical_chain;
  out << fmt::format("  chain of {} to the horizon (a receive waits on its mux before its send starts: "
                     "docs/timing.md):\n",
                     count(chain.size(), "role"));
  // With 9 links, k = 0 and 1 are printed, k = 2 prints "... 3 more ..." and is itself skipped
  // along with 3 and 4, and 5 to 8 are printed. A chain of 8 is shown whole.
  const bool cut = !whole && chain.size() > CHAIN_SHOWN;
  for (std::size_t k = 0; k < chain.size(); ++k) {
    // This test must come before the skip below, which also holds at `CHAIN_HEAD` and would
    // otherwise swallow the line.
    if (cut && k == CHAIN_HEAD) out << fmt::format("    ... {} more ...\n", chain.size() - CHAIN_HEAD - CHAIN_TAIL);
    if (cut && k >= CHAIN_HEAD && k + CHAIN_TAIL < chain.size()) continue;
    out << "    " << chain_link_sentence(composed, chain, k) << "\n";
  }
}

// The busiest tile: its busy and idle cycles, which make the horizon; its
// longest wait and, with `whole`, what the role after that wait waited for.
void write_busiest(std::ostream& out, const ComposedExchange& composed, const BusyTile& busiest, bool whole) {
  out << fmt::format("busiest tile: logical tile {}, {} in roles", busiest.tile, count(busiest.cycles, "cycle"));
  // The first line is left open above; without a recorded wait it ends here, with the busy cycles
  // alone.
  if (!composed.busiest_wait) {
    out << "\n";
    return;
  }
  const TileWait& wait = *composed.busiest_wait;
  out << fmt::format(" and {} idle of the horizon's {}\n", wait.idle, composed.horizon);
  // A gap of zero cycles means there is no wait to describe, so the idle count is the last thing
  // printed.
  if (wait.gap_cycles == 0) return;
  out << fmt::format("  longest wait {} from cycle {}\n", count(wait.gap_cycles, "cycle"), wait.gap_begin);
  if (!whole || wait.waits_for.empty()) return;
  out << "  what the role after it waited for:\n";
  for (std::size_t k = 0; k < wait.waits_for.size(); ++k) {
    out << "    " << chain_link_sentence(composed, wait.waits_for, k) << "\n";
  }
}

// Needs the per-transfer records in `composed`: the piece count is summed from them, and would
// come out as 0 from an exchange composed without them.
void write_summary(std::ostream& out, const Topology& topology, const TransferTable& transfers,
                   const ComposedExchange& composed, bool whole) {
  std::size_t pieces = 0;
  for (const ComposedTransfer& transfer : composed.transfers) pieces += transfer.pieces.size();
  // A bound of 0 would divide by zero, so the ratio is taken as 1. Otherwise a horizon of 110 over
  // a bound of 100 prints as 1.100; the ratio is shown only when the schedule is not known to be
  // optimal.
  const double ratio = composed.lower_bound == 0 ? 1.0 : double(composed.horizon) / composed.lower_bound;
  if (transfers.empty()) {
    out << "compose: no transfers\n";
  } else {
    out << fmt::format("compose: {} {} in {} {}\n", transfers.size(), transfers.size() == 1 ? "transfer" : "transfers",
                       pieces, pieces == 1 ? "piece" : "pieces");
  }
  if (composed.optimal) {
    out << fmt::format("horizon {}, lower bound {}, optimal\n", composed.horizon, composed.lower_bound);
  } else {
    out << fmt::format("horizon {}, lower bound {}, ratio {:.3f}\n", composed.horizon, composed.lower_bound, ratio);
  }
  write_why(out, composed, whole);
  if (const auto busiest = busiest_tile(topology, transfers)) write_busiest(out, composed, *busiest, whole);
}

// The largest program and the words of all: what a compiler budgets tile
// memory by.
void write_program_sizes(std::ostream& out, const ComposedExchange& composed) {
  const TileProgram* largest = nullptr;
  std::uint64_t total = 0;
  for (const TileProgram& program : composed.programs) {
    total += program.words.size();
    // The comparison is strict, so among programs of equal length the first is named.
    if (largest == nullptr || program.words.size() > largest->words.size()) largest = &program;
  }
  // No programs at all: nothing is printed, rather than a line of zeros.
  if (largest == nullptr) return;
  out << fmt::format("programs: largest {} words (logical tile {}), {} words in all\n", largest->words.size(),
                     largest->logical_tile, total);
}

// Transfer `t`'s receivers.
std::span<const std::uint16_t> receivers_of(const TransferTable& transfers, std::size_t t) {
  // `first_receiver` holds one offset more than there are transfers, so the end of the last one
  // needs no special case. With offsets 0, 2, 5, transfer 1 has the three receivers at positions 2
  // to 4.
  return std::span(transfers.receivers)
      .subspan(transfers.first_receiver[t], transfers.first_receiver[t + 1] - transfers.first_receiver[t]);
}

// Whether transfer `t` touches a shown tile.
bool shown_transfer(const TransferTable& transfers, std::size_t t, const std::vector<bool>& shown) {
  // `shown` is indexed without a check here, so this may run only once the composer has accepted
  // the description and with it the tile numbers.
  if (shown[transfers.senders[t]]) return true;
  return std::ranges::any_of(receivers_of(transfers, t), [&](std::uint16_t tile) { return shown[tile]; });
}

// One row per piece, not per transfer. Relies on `composed.transfers` being in the order of the
// table, since index `t` is used for both.
void write_schedule(std::ostream& out, const TransferTable& transfers, const ComposedExchange& composed,
                    const std::vector<bool>& shown) {
  out << "\nschedule (receivers as tile@receive cycle, often before the start: docs/timing.md):\n";
  out << fmt::format("  {:>8}  {:<16}  {:>5}  {:>6}  {:>5}  {:>8}  {}\n", "transfer", "name", "piece", "sender",
                     "words", "start", "receivers");
  for (std::size_t t = 0; t < transfers.size(); ++t) {
    if (!shown_transfer(transfers, t, shown)) continue;
    const std::span<const std::uint16_t> tiles = receivers_of(transfers, t);
    const ComposedTransfer& transfer = composed.transfers[t];
    for (std::size_t p = 0; p < transfer.pieces.size(); ++p) {
      const ComposedPiece& piece = transfer.pieces[p];
      std::string receivers;
      for (std::size_t r = 0; r < piece.receive_cycles.size(); ++r) {
        // The cycles of a piece are parallel to the transfer's receivers: entry `r` belongs to
        // `tiles[r]`. Tiles 5 and 9 receiving at cycles 40 and 42 give "5@40 9@42".
        receivers += fmt::format("{}{}@{}", r == 0 ? "" : " ", tiles[r], piece.receive_cycles[r]);
      }
      out << fmt::format("  {:>8}  {:<16}  {:>5}  {:>6}  {:>5}  {:>8}  {}\n", t, transfer.name, p,
                         transfers.senders[t], piece.words, piece.start_cycle, receivers);
    }
  }
}

// CPU seconds of the whole process (all its threads) at each phase's end.
class PhaseClock {
 public:
  // Charges to `phase` the time since the previous lap, or since construction for the first, so
  // laps must be called in the order the phases end. Threads working at once add up, and a phase
  // can show more seconds than passed on the wall.
  void lap(const char* phase) {
    const double now = cpu_seconds();
    laps_ += fmt::format("{}{} {:.3f} s", laps_.empty() ? "" : ", ", phase, now - last_);
    last_ = now;
  }
  void print(std::ostream& err) const { err << "timings (CPU): " << laps_ << "\n"; }

 private:
  static double cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Seconds and nanoseconds joined: 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  }
  double last_ = cpu_seconds();
  std::string laps_;
};

// Lists words with the cycle each begins at, which is not stored but is the sum of the advances
// before it. Advances of 1, 10 and 1 put the first three words at cycles 0, 1 and 11.
void write_programs(std::ostream& out, const ComposedExchange& composed, const std::vector<bool>& shown) {
  for (const TileProgram& program : composed.programs) {
    if (program.logical_tile >= shown.size() || !shown[program.logical_tile]) continue;
    out << fmt::format("\nprogram of logical tile {}, physical tile {}:\n", program.logical_tile,
                       program.physical_tile.value_or(0));
    out << fmt::format("  {:>5}  {:<10}  {:>8}  {:>7}  {}\n", "#", "word", "cycle", "advance", "instruction");
    std::uint64_t cycle = 0;
    for (std::size_t i = 0; i < program.words.size(); ++i) {
      const std::uint32_t advance = instruction_advance(program.words[i]);
      out << fmt::format("  {:>5}  0x{:08X}  {:>8}  {:>7}  {}\n", i, program.words[i], cycle, advance,
                         disassemble(program.words[i]));
      // Added after the row is printed, so that a word's own advance counts only for the words
      // after it.
      cycle += advance;
    }
  }
}

// The tiles the text form lists: those given, every tile, or (by default)
// the tiles that take part. Error: a malformed list or a tile off the board.
std::expected<std::vector<bool>, std::string> shown_tiles(const ComposeOptions& options, const Topology& topology,
                                                          const TransferTable& transfers) {
  const std::size_t count = topology.tile_count();
  if (options.all_tiles) return std::vector<bool>(count, true);
  std::vector<bool> shown(count, false);
  if (options.tiles.empty()) {
    // Before the composer has judged the description: a tile off the board
    // is its to refuse.
    const auto take = [&](std::uint16_t tile) {
      // The bounds test keeps an off-board tile from indexing past the vector; it is passed over
      // here without an error.
      if (tile < count) shown[tile] = true;
    };
    std::ranges::for_each(transfers.senders, take);
    std::ranges::for_each(transfers.receivers, take);
    return shown;
  }
  std::vector<std::uint16_t> tiles;
  if (auto listed = append_tile_list(options.tiles, tiles); !listed) return std::unexpected("--tiles: " + listed.error());
  for (const std::uint16_t tile : tiles) {
    // Unlike tiles from the description, these come from the command line and the composer never
    // sees them, so they are refused here. Duplicates in the list are harmless: they set the same
    // flag again.
    if (tile >= count) {
      return std::unexpected(fmt::format("--tiles names tile {}, and the board has tiles 0 to {}", tile, count - 1));
    }
    shown[tile] = true;
  }
  return shown;
}

// Whether the JSON document alone goes out through the cache: copied from
// its entry on a hit, written into a new entry and copied out of it on a
// miss, and never held whole.
bool streams_cache(const ComposeOptions& options, bool json) {
  // A programs directory rules streaming out because a streamed hit leaves the exchange empty, and
  // the programs are written from the exchange.
  return json && !options.cache.empty() && options.programs_dir.empty();
}

// A composition and how its document is written: from the exchange, from
// the document the cache gave, copied from an entry, or into a new entry
// under `key` and copied out of it.
struct Composition {
  CachedComposition cached;
  // Set on a streamed hit only. It holds the entry's file open, so the document found by the check
  // is the one copied out later.
  std::optional<CacheEntry> entry{};
  // Set whenever the document is streamed. With `entry` it serves to name the file in an error;
  // without `entry` it says that a new one must be stored. Both are empty when there is no cache
  // or the cache handed back the document itself.
  std::optional<ComposeKey> key{};
};

// Composes, through the cache when one is given.
std::expected<Composition, ComposeError> compose_with(const ComposeOptions& options, bool json,
                                                      const Topology& topology, const TransferTable& transfers,
                                                      const velquor::ComposeOptions& compose_options) {
  if (!options.cache.empty()) {
    const ComposeCache cache(options.cache);
    // The effort in the key must be the one the composer is run with; `run_compose` fills
    // `compose_options` from the same field.
    ComposeKey key = compose_key(topology, transfers, options.effort);
    if (!streams_cache(options, json)) {
      auto cached = compose_cached(cache, key, topology, transfers, compose_options);
      if (!cached) return std::unexpected(std::move(cached.error()));
      return Composition{std::move(*cached)};
    }
    if (auto entry = cache.find(key)) {
      // The exchange stays empty on this path, so whoever handles the result may use only the
      // entry.
      return Composition{{.exchange = {}, .document = {}, .hit = true}, std::move(entry), std::move(key)};
    }
    auto composed = compose_exchange(topology, transfers, compose_options);
    if (!composed) return std::unexpected(std::move(composed.error()));
    // Nothing is stored yet: the key without an entry passes that work on to
    // `write_json_document`.
    return Composition{{.exchange = std::move(*composed), .document = {}, .hit = false}, std::nullopt, std::move(key)};
  }
  auto composed = compose_exchange(topology, transfers, compose_options);
  if (!composed) return std::unexpected(std::move(composed.error()));
  return Composition{{.exchange = std::move(*composed), .document = {}, .hit = false}};
}

// Writes the JSON document of `composition`. Error: the entry it is copied
// from could not be read. A warning of the cache goes to `warning`.
std::expected<void, std::string> write_json_document(const ComposeOptions& options, const Topology& topology,
                                                     const TransferTable& transfers, Composition& composition,
                                                     bool flat, std::ostream& out, std::string& warning) {
  const ComposedExchange& composed = composition.cached.exchange;
  // Built even when no cache was given, which is harmless: it only holds a path, and that path is
  // used only in the branches that have a key.
  const ComposeCache cache(options.cache);
  const auto unreadable = [&](const ComposeKey& key) {
    return std::unexpected("cannot read the cache entry " + cache.entry_path(key).string());
  };
  if (composition.entry && composition.key) {
    if (!composition.entry->write_document(out)) return unreadable(*composition.key);
  } else if (composition.key) {
    // The entry is written whole before its document goes out: a reader
    // that leaves early leaves no entry half written.
    auto stored = cache.store(*composition.key, composed.busiest_wait, [&](std::ostream& entry) {
      return write_composed_json(composed, topology, transfers, entry);
    });
    if (stored) {
      if (!stored->write_document(out)) return unreadable(*composition.key);
    } else {
      // A cache that cannot be written does not fail the command: the exchange is still in memory,
      // so the document is written straight from it and the reason becomes a warning.
      warning = std::move(stored.error());
      (void)write_composed_json(composed, topology, transfers, out);
    }
  } else if (!composition.cached.document.empty()) {
    out << composition.cached.document;
  } else if (flat) {
    (void)write_composed_json(composed, topology, transfers, out);
  } else {
    (void)write_composed_json(composed, out);
  }
  // Added here for each of the paths above, so that a hit and a miss end the same way. Failures of
  // `out` are not returned; the caller finds them in the stream's state.
  out << "\n";
  return {};
}

}  // namespace

// The options are bound by reference, so `options` must outlive the parsing of `app`.
void add_compose_command(CLI::App& app, ComposeOptions& options) {
  options.command = app.add_subcommand("compose", "Compose a whole exchange: every tile's program from a description");
  options.command->add_option("FILE", options.file, "The exchange description (JSON); standard input without it");
  options.command->add_flag("--programs", options.programs,
                            "Add the program listing of each tile that takes part to the text form");
  auto* all_tiles = options.command->add_flag("--all-tiles", options.all_tiles,
                                              "List every tile's program, idle tiles too (no --programs needed)");
  options.command
      ->add_option("--tiles", options.tiles,
                   "List only these logical tiles' programs and the transfers that touch them (no --programs "
                   "needed): commas and ranges, e.g. 3,1286 or 0-63")
      ->type_name("LIST")
      ->excludes(all_tiles);
  // `--tiles` and `--programs` are excluded by name, and CLI11 looks a name up at once and throws
  // when it is unknown, so both must be added before this option.
  options.command
      ->add_flag("--summary", options.summary, "Print the summary alone: no schedule and no programs (text form)")
      ->excludes(all_tiles)
      ->excludes("--tiles")
      ->excludes("--programs");
  options.command->add_option("--effort", options.effort,
                              "Work spent searching for a shorter horizon, never time; more never gives a later "
                              "horizon; 0 runs only the greedy strategies")
      ->default_val(velquor::ComposeOptions::DEFAULT_EFFORT)
      ->check(CLI::NonNegativeNumber);
  options.command->add_option("--jobs", options.jobs,
                              "Threads for the greedy strategies (default: the hardware's; the searches run on "
                              "one); the programs are the same for every count")
      ->check(CLI::NonNegativeNumber);
  options.command->add_option("--programs-dir", options.programs_dir,
                              "Also write each tile's program into DIR: tile-NNNN.bin (raw little-endian 32-bit "
                              "words) and index.json")
      ->type_name("DIR");
  options.command->add_flag("--why", options.why,
                            "Print the whole chain of roles that ends on the horizon, and what the busiest tile's "
                            "longest wait waited for");
  options.command->add_option("-o,--output", options.output, "The file to write; standard output without it")
      ->type_name("FILE");
  options.command->add_option("--cache", options.cache,
                              "Keep composed documents in DIR, keyed by the description and the effort, and answer "
                              "from them: the same output, composed once")
      ->type_name("DIR")
      ->check(NON_EMPTY_DIRECTORY);
  options.command->add_flag("-q,--quiet", options.quiet, "No progress line on standard error");
  options.command->add_flag("--timings", options.timings,
                            "Print the CPU seconds of reading, composing and writing on standard error");
}

// Returns the process's exit status. Each failure ends the progress line before it prints, so that
// the message does not run into it.
int run_compose(const ComposeOptions& options, bool json, const Topology& topology) {
  // Constructed first, because its first lap counts from here.
  PhaseClock clock;
  ProgressLine progress(!options.quiet);
  auto input = InputText::open(options.file);
  if (!input) {
    progress.done();
    std::cerr << "error: " << input.error() << "\n";
    return EXIT_USAGE;
  }
  const auto transfers = read_exchange_table(
      input->view(), ReadOptions{.progress = [&](std::size_t done, std::size_t total) { progress.reading(done, total); }});
  // The text is not needed past its records: its memory goes back before
  // the composer takes its own.
  input->release();
  if (!transfers) {
    progress.done();
    const DescriptionError& error = transfers.error();
    std::cerr << "error: " << unreadable(options.file, error.message) << "\n";
    return status_of(error);
  }
  // Checked before composing, so that a bad `--tiles` is reported without waiting for the search.
  // It is checked for JSON output too, though only the text form uses the result.
  const auto shown = shown_tiles(options, topology, *transfers);
  if (!shown) {
    progress.done();
    std::cerr << "error: compose: " << shown.error() << "\n";
    return EXIT_USAGE;
  }
  clock.lap("read");
  // The document is written from the description and the flat schedule:
  // no record per piece (the cache keeps the document it writes whole
  // where it gives records back).
  const bool flat = json && (options.cache.empty() || streams_cache(options, json));
  velquor::ComposeOptions compose_options{.effort = options.effort, .jobs = options.jobs, .transfers = !flat};
  if (progress.shown()) compose_options.progress = [&](const ComposeProgress& step) { progress.composing(step); };
  auto composition = compose_with(options, json, topology, *transfers, compose_options);
  if (!composition) {
    progress.done();
    write_refusal(std::cerr, options.file, topology, *transfers, composition.error().message);
    return EXIT_REJECTED;
  }
  const ComposedExchange* const composed = &composition->cached.exchange;
  // On a streamed miss the new entry is written later, so its time falls under "write" and not
  // under "compose".
  clock.lap(composition->cached.hit ? "cache hit" : "compose");
  std::string warning = composition->cached.warning;
  if (!warning.empty()) {
    progress.done();
    std::cerr << "warning: " << warning << "\n";
    // Cleared because the same variable is handed to `write_json_document` below and tested again;
    // the warning would otherwise be printed twice.
    warning.clear();
  }
  progress.step("writing");
  if (!options.programs_dir.empty()) {
    if (auto written = write_programs_dir(options.programs_dir, composed->programs, composed->horizon); !written) {
      progress.done();
      std::cerr << "error: " << written.error() << "\n";
      return EXIT_OUTPUT;
    }
  }
  std::ofstream file;
  if (!options.output.empty()) {
    // Reset so that a failed open does not report an error left over from an earlier call.
    errno = 0;
    // Opening truncates the file, so it comes after composing and the programs directory: a
    // refused description leaves an existing output as it was.
    file.open(options.output, std::ios::binary | std::ios::trunc);
    if (!file) {
      progress.done();
      std::cerr << "error: " << cannot_write(options.output, errno) << "\n";
      return EXIT_OUTPUT;
    }
  }
  std::ostream& out = file.is_open() ? static_cast<std::ostream&>(file) : std::cout;
  if (json) {
    if (auto written = write_json_document(options, topology, *transfers, *composition, flat, out, warning);
        !written) {
      progress.done();
      std::cerr << "error: " << written.error() << "\n";
      return EXIT_OUTPUT;
    }
    if (!warning.empty()) {
      progress.done();
      std::cerr << "warning: " << warning << "\n";
    }
  } else {
    write_summary(out, topology, *transfers, *composed, options.why);
    write_program_sizes(out, *composed);
    if (!transfers->empty() && !options.summary) write_schedule(out, *transfers, *composed, *shown);
    // `--all-tiles` and `--tiles` imply the listing. `--summary` excludes all three flags, so it
    // needs no test here.
    if (options.programs || options.all_tiles || !options.tiles.empty()) write_programs(out, *composed, *shown);
  }
  // Must come before the state of `out` is tested: a full disk may show only once the buffered
  // bytes are written.
  out.flush();
  progress.done();
  clock.lap("write");
  if (options.timings) clock.print(std::cerr);
  if (!out) {
    std::cerr << "error: cannot write to " << (file.is_open() ? options.output : std::string("standard output")) << "\n";
    return EXIT_OUTPUT;
  }
  return EXIT_DONE;
}

}  // namespace velquor::cli
