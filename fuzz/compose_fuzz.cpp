// Fuzz target: the composer. Exchanges of up to 12 transfers among eight
// tiles are drawn from the input: mostly valid (multicasts, transfers cut
// into pieces, forwards ordered by `after`, addresses at the edges of the
// receive window and of the word space), and now and then a transfer drawn
// wild, with any fault the composer refuses. The description is judged here
// on its own: the composer must refuse exactly when a rule is broken, and
// name a transfer and field that break one. A composed exchange must verify
// clean against its description, keep its bound at or under its horizon,
// cut each transfer into pieces of at most 4148 words, and compose to the
// same bytes again from the flat table of its description.

#include "check.hpp"
#include "values.hpp"

#include <velquor/composing.hpp>
#include <velquor/verifying.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velquor;

const Topology& quarn() {
  static const Topology topology = Topology::quarn();
  return topology;
}

// Few tiles, so that transfers meet on them: corners, row neighbours, the
// middle of the board.
constexpr std::array<std::uint16_t, 8> TILES = {0, 1, 63, 64, 736, 780, 1286, 1471};
constexpr std::size_t MAX_TRANSFERS = 12;
constexpr std::uint32_t MAX_WORDS = 8192;
constexpr std::uint32_t SOURCE_BASE = 0x1000;
constexpr std::uint64_t SOURCE_END = 0x100000;  // past the 18-bit word space, in bytes
constexpr std::uint64_t WINDOW_END = RECEIVE_WINDOW_BASE + 4ull * RECEIVE_WINDOW_WORDS;
constexpr std::array<std::uint32_t, 6> EDGE_WORDS = {1, 52, 53, 4148, 4149, 8192};

// Draws a description. Memory is handed out per tile, the receive window
// from its base and sources from 0x1000, so that a transfer drawn tame is
// mostly valid; a wild one draws from every choice, faults included. In
// each field the choices up to `tame` keep the transfer valid on its own
// (some still meet another transfer's memory, as forwards do).
class Drawer {
 public:
  explicit Drawer(FuzzedDataProvider& in) : in_(in) {}

  std::vector<Transfer> draw() {
    const auto count = in_.ConsumeIntegralInRange<std::size_t>(1, MAX_TRANSFERS);
    for (std::size_t index = 0; index < count; ++index) out_.push_back(transfer(index, count));
    return std::move(out_);
  }

 private:
  unsigned choice(unsigned tame, unsigned all) { return in_.ConsumeIntegralInRange<unsigned>(0, wild_ ? all : tame); }

  Transfer transfer(std::size_t index, std::size_t count) {
    wild_ = in_.ConsumeIntegralInRange<unsigned>(0, 7) == 7;
    Transfer t;
    t.name = std::to_string(index).insert(0, 1, 't');
    // A forward: the sender passes on what an earlier transfer wrote to it.
    if (index > 0 && in_.ConsumeIntegralInRange<unsigned>(0, 7) == 7) {
      const std::size_t before_index = in_.ConsumeIntegralInRange<std::size_t>(0, index - 1);
      const Transfer& before = out_[before_index];
      t.sender = before.receivers.empty() ? tile() : before.receivers.front();
      t.receivers = receivers(t.sender);
      t.words = before.words;
      t.source = before.destination;
      t.destination = destination(t);
      if (in_.ConsumeBool()) t.after = {before_index};
      return t;
    }
    t.sender = tile();
    t.receivers = receivers(t.sender);
    t.words = words();
    t.source = source(t);
    t.destination = destination(t);
    t.after = after(index, count);
    return t;
  }

  std::uint16_t tile() {
    switch (choice(13, 15)) {
      case 14: return in_.ConsumeIntegralInRange<std::uint16_t>(1472, 1475);
      case 15: return in_.ConsumeIntegral<std::uint16_t>();
      default: return TILES[in_.ConsumeIntegralInRange<std::size_t>(0, TILES.size() - 1)];
    }
  }

  // The first tile of the set from `start` on that is neither the sender
  // nor taken yet.
  static std::uint16_t fresh(std::size_t start, std::uint16_t sender, const std::vector<std::uint16_t>& taken) {
    for (std::size_t k = 0; k < TILES.size(); ++k) {
      const std::uint16_t tile = TILES[(start + k) % TILES.size()];
      if (tile != sender && std::ranges::find(taken, tile) == taken.end()) return tile;
    }
    return TILES[start];
  }

  std::vector<std::uint16_t> receivers(std::uint16_t sender) {
    std::size_t fan = 1;
    switch (in_.ConsumeIntegralInRange<unsigned>(wild_ ? 0 : 1, 15)) {
      case 0: fan = 0; break;
      case 12:
      case 13:
      case 14: fan = in_.ConsumeIntegralInRange<std::size_t>(2, 4); break;
      case 15: fan = in_.ConsumeIntegralInRange<std::size_t>(5, 7); break;
      default: break;
    }
    std::vector<std::uint16_t> list;
    for (std::size_t k = 0; k < fan; ++k) {
      switch (choice(12, 15)) {
        case 13: list.push_back(sender); break;
        case 14:
          list.push_back(list.empty() ? sender : list[in_.ConsumeIntegralInRange<std::size_t>(0, list.size() - 1)]);
          break;
        case 15: list.push_back(tile()); break;
        default: list.push_back(fresh(in_.ConsumeIntegralInRange<std::size_t>(0, TILES.size() - 1), sender, list));
      }
    }
    return list;
  }

  std::uint32_t words() {
    const unsigned pick = choice(12, 15);
    if (pick <= 7) return in_.ConsumeIntegralInRange<std::uint32_t>(1, 64);
    if (pick <= 10) return in_.ConsumeIntegralInRange<std::uint32_t>(65, MAX_TRANSFER_WORDS);
    switch (pick) {
      case 11: return in_.ConsumeIntegralInRange<std::uint32_t>(MAX_TRANSFER_WORDS + 1, MAX_WORDS);
      case 12: return EDGE_WORDS[in_.ConsumeIntegralInRange<std::size_t>(0, EDGE_WORDS.size() - 1)];
      case 13: return 0;
      case 14: return in_.ConsumeIntegralInRange<std::uint32_t>(MAX_WORDS + 1, MAX_WORDS + 8);
      default: return fuzz::edgy_u32(in_);
    }
  }

  // Bytes a valid count takes; a wild count takes none of the memory.
  static std::uint32_t bytes_of(std::uint32_t words) { return words <= MAX_WORDS ? 4 * words : 0; }

  std::uint32_t earlier_destination() {
    if (out_.empty()) return RECEIVE_WINDOW_BASE;
    const Transfer& before = out_[in_.ConsumeIntegralInRange<std::size_t>(0, out_.size() - 1)];
    return before.destination + 4 * in_.ConsumeIntegralInRange<std::uint32_t>(0, 3);
  }

  std::uint32_t source(const Transfer& t) {
    std::uint32_t& used = source_used_[t.sender];
    const std::uint32_t next = SOURCE_BASE + used;
    const auto top = static_cast<std::uint32_t>(SOURCE_END - 4ull * t.words);  // the last word at 0xFFFFC
    const unsigned pick = choice(11, 15);
    if (pick <= 9) {
      used += bytes_of(t.words);
      return next;
    }
    switch (pick) {
      case 10: return top;
      case 11: return earlier_destination();
      case 12: return top + 4;
      case 13: return next + in_.ConsumeIntegralInRange<std::uint32_t>(1, 3);
      case 14: return static_cast<std::uint32_t>(SOURCE_END) + 4 * in_.ConsumeIntegralInRange<std::uint32_t>(0, 3);
      default: return fuzz::edgy_u32(in_);
    }
  }

  std::uint32_t destination(const Transfer& t) {
    std::uint32_t offset = 0;
    for (const std::uint16_t tile : t.receivers) offset = std::max(offset, window_used_[tile]);
    const std::uint32_t next = RECEIVE_WINDOW_BASE + offset;
    const auto last = static_cast<std::uint32_t>(WINDOW_END - 4ull * t.words);  // the last word at 0x57FFC
    const unsigned pick = choice(11, 15);
    if (pick <= 9) {
      for (const std::uint16_t tile : t.receivers) window_used_[tile] = offset + bytes_of(t.words);
      return next;
    }
    switch (pick) {
      case 10: return RECEIVE_WINDOW_BASE;
      case 11: return last;
      case 12: return earlier_destination();
      case 13: return last + 4;
      case 14:
        return in_.ConsumeBool() ? RECEIVE_WINDOW_BASE - 4 : next + in_.ConsumeIntegralInRange<std::uint32_t>(1, 3);
      default: return fuzz::edgy_u32(in_);
    }
  }

  std::vector<std::size_t> after(std::size_t index, std::size_t count) {
    const unsigned pick = choice(5, 7);
    std::vector<std::size_t> list;
    if (pick <= 3 || (pick <= 5 && index == 0)) return list;
    const std::size_t last = pick <= 5 ? index - 1 : count + 1;  // wild: itself, later ones, past the end
    if (pick == 4) return {last};
    const auto entries = in_.ConsumeIntegralInRange<std::size_t>(1, 2);
    for (std::size_t k = 0; k < entries; ++k) list.push_back(in_.ConsumeIntegralInRange<std::size_t>(0, last));
    return list;
  }

  FuzzedDataProvider& in_;
  std::vector<Transfer> out_;
  std::map<std::uint16_t, std::uint32_t> window_used_;  // bytes, per receiving tile
  std::map<std::uint16_t, std::uint32_t> source_used_;  // bytes, per sending tile
  bool wild_ = false;
};

// ---------------------------------------------------------------------------
// The rules, judged on the description alone.

struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  [[nodiscard]] bool meets(const Range& other) const { return begin < other.end && other.begin < end; }
};

Range source_range(const Transfer& t) { return {t.source, t.source + 4ull * t.words}; }
Range destination_range(const Transfer& t) { return {t.destination, t.destination + 4ull * t.words}; }

bool on_board(std::uint16_t tile) { return tile < quarn().tile_count(); }

bool receives(const Transfer& t, std::uint16_t tile) {
  return std::ranges::find(t.receivers, tile) != t.receivers.end();
}

// The fields of transfer `index` that break a rule of their own.
std::vector<std::string_view> transfer_faults(const std::vector<Transfer>& transfers, std::size_t index) {
  const Transfer& t = transfers[index];
  std::vector<std::string_view> faults;
  if (t.words == 0 || t.words > MAX_WORDS) faults.push_back("words");
  if (!on_board(t.sender)) faults.push_back("sender");
  bool receivers_fault = t.receivers.empty();
  for (std::size_t k = 0; k < t.receivers.size(); ++k) {
    const std::uint16_t tile = t.receivers[k];
    receivers_fault = receivers_fault || !on_board(tile) || tile == t.sender ||
                      std::find(t.receivers.begin(), t.receivers.begin() + static_cast<std::ptrdiff_t>(k), tile) !=
                          t.receivers.begin() + static_cast<std::ptrdiff_t>(k);
  }
  if (receivers_fault) faults.push_back("receivers");
  // A count of 0 is judged as one word here: its range is the first word.
  const std::uint64_t span = 4ull * (std::max(t.words, 1u) - 1);
  if (t.source % 4 != 0 || t.source + span >= SOURCE_END) faults.push_back("source");
  if (t.destination % 4 != 0 || t.destination < RECEIVE_WINDOW_BASE || t.destination + span >= WINDOW_END) {
    faults.push_back("destination");
  }
  if (std::ranges::any_of(t.after, [&](std::size_t other) { return other >= transfers.size(); })) {
    faults.push_back("after");
  }
  return faults;
}

// The exchange's rules between transfers: `after` orders, common receivers,
// memory a sender reads while another transfer may still write it.
class Exchange {
 public:
  explicit Exchange(const std::vector<Transfer>& transfers)
      : transfers_(transfers), follows_(transfers.size(), std::vector<bool>(transfers.size(), false)) {
    const std::size_t n = transfers.size();
    for (std::size_t t = 0; t < n; ++t) {
      for (const std::size_t before : transfers[t].after) {
        if (before < n) follows_[t][before] = true;
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) follows_[a][b] = follows_[a][b] || (follows_[a][k] && follows_[k][b]);
      }
    }
  }

  // `a` and `b` lie on one cycle through `after` (a == b: `a` on any cycle).
  [[nodiscard]] bool cyclic(std::size_t a, std::size_t b) const { return follows_[a][b] && follows_[b][a]; }

  [[nodiscard]] bool overlap(std::size_t a, std::size_t b) const {
    const Transfer& x = transfers_[a];
    const Transfer& y = transfers_[b];
    return a != b && std::ranges::any_of(x.receivers, [&](std::uint16_t tile) { return receives(y, tile); }) &&
           destination_range(x).meets(destination_range(y));
  }

  // `reader` sends from memory `writer` writes on its sender, unordered.
  [[nodiscard]] bool hazard(std::size_t reader, std::size_t writer) const {
    const Transfer& r = transfers_[reader];
    const Transfer& w = transfers_[writer];
    return reader != writer && receives(w, r.sender) && source_range(r).meets(destination_range(w)) &&
           !follows_[reader][writer] && !follows_[writer][reader];
  }

  [[nodiscard]] bool any_conflict() const {
    const std::size_t n = transfers_.size();
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = 0; b < n; ++b) {
        if (cyclic(a, b) || overlap(a, b) || hazard(a, b)) return true;
      }
    }
    return false;
  }

 private:
  const std::vector<Transfer>& transfers_;
  std::vector<std::vector<bool>> follows_;  // [a][b]: a comes after b, through `after`
};

// ---------------------------------------------------------------------------
// The checks.

constexpr std::array<std::string_view, 6> FIELDS = {"words", "sender", "receivers", "source", "destination", "after"};

void check_refusal(const std::vector<Transfer>& transfers, const Exchange& exchange, const ComposeError& error) {
  FUZZ_TRACE("refused: %s", error.message.c_str());
  FUZZ_CHECK(error.transfer < transfers.size());
  FUZZ_CHECK(error.name == transfers[error.transfer].name);
  FUZZ_CHECK(error.message.starts_with("transfer " + std::to_string(error.transfer) + " ("));
  FUZZ_CHECK(std::ranges::find(FIELDS, error.field) != FIELDS.end());
  FUZZ_CHECK(!error.other || *error.other < transfers.size());
  // The fault named is one the description has.
  const auto faults = transfer_faults(transfers, error.transfer);
  const std::size_t t = error.transfer;
  const std::size_t other = error.other.value_or(t);
  const bool named_fault = std::ranges::find(faults, error.field) != faults.end();
  const bool cycle = error.field == "after" && exchange.cyclic(t, other);
  const bool overlap = error.field == "destination" && exchange.overlap(t, other);
  const bool hazard = error.field == "source" && exchange.hazard(t, other);
  FUZZ_CHECK(named_fault || cycle || overlap || hazard);
}

void check_pieces(const Transfer& transfer, const ComposedTransfer& composed) {
  FUZZ_CHECK(composed.name == transfer.name);
  FUZZ_CHECK(composed.pieces.size() == (transfer.words + MAX_TRANSFER_WORDS - 1) / MAX_TRANSFER_WORDS);
  std::uint32_t done = 0;
  for (const ComposedPiece& piece : composed.pieces) {
    FUZZ_CHECK(piece.words >= 1 && piece.words <= MAX_TRANSFER_WORDS);
    FUZZ_CHECK(piece.source == transfer.source + 4 * done);
    FUZZ_CHECK(piece.destination == transfer.destination + 4 * done);
    FUZZ_CHECK(piece.receive_cycles.size() == transfer.receivers.size());
    done += piece.words;
  }
  FUZZ_CHECK(done == transfer.words);
}

void check_composed(const std::vector<Transfer>& transfers, const ComposedExchange& composed) {
  FUZZ_TRACE("composed: horizon %u, lower bound %u%s", composed.horizon, composed.lower_bound,
             composed.optimal ? ", optimal" : "");
  FUZZ_CHECK(composed.lower_bound <= composed.horizon);
  FUZZ_CHECK(!composed.optimal || composed.lower_bound == composed.horizon);
  FUZZ_CHECK(composed.programs.size() == quarn().tile_count());
  FUZZ_CHECK(composed.transfers.size() == transfers.size());
  for (std::size_t t = 0; t < transfers.size(); ++t) check_pieces(transfers[t], composed.transfers[t]);
  const auto checked = verify_exchange(quarn(), composed.programs, ProgramForm::Whole, transfers);
  FUZZ_CHECK(checked.has_value());
  const ExchangeReport& report = *checked;
  for (const Finding& finding : report.findings) {
    std::fprintf(stderr, "%s on tile %u at cycle %u: %s\n", std::string(finding_name(finding.kind)).c_str(),
                 finding.tile, finding.cycle, finding.message.c_str());
  }
  FUZZ_CHECK(report.clean());
  FUZZ_CHECK(report.horizon == composed.horizon);
}

void trace_description(const std::vector<Transfer>& transfers) {
  if (!fuzz::tracing()) return;
  for (const Transfer& t : transfers) {
    std::string line = t.name;
    line.append(": ").append(std::to_string(t.sender)).append(" ->");
    for (const std::uint16_t r : t.receivers) line.append(" ").append(std::to_string(r));
    char addresses[96];
    std::snprintf(addresses, sizeof addresses, ", %u words, 0x%X to 0x%X", t.words, t.source, t.destination);
    line += addresses;
    if (!t.after.empty()) line += ", after";
    for (const std::size_t a : t.after) line.append(" ").append(std::to_string(a));
    FUZZ_TRACE("%s", line.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  static constexpr std::array<std::uint64_t, 3> EFFORTS = {0, 50, 400};
  const ComposeOptions options{.effort = EFFORTS[in.ConsumeIntegralInRange<std::size_t>(0, EFFORTS.size() - 1)],
                               .jobs = 1};
  const std::vector<Transfer> transfers = Drawer(in).draw();
  trace_description(transfers);

  const Exchange exchange(transfers);
  bool faulty = exchange.any_conflict();
  for (std::size_t t = 0; t < transfers.size(); ++t) faulty = faulty || !transfer_faults(transfers, t).empty();

  const auto composed = compose_exchange(quarn(), transfers, options);
  // Composed again from the flat table: the same exchange, byte for byte.
  const auto again = compose_exchange(quarn(), table_of(transfers), options);
  FUZZ_CHECK(composed.has_value() == again.has_value());
  if (!composed) {
    FUZZ_CHECK(faulty);
    check_refusal(transfers, exchange, composed.error());
    FUZZ_CHECK(again.error().message == composed.error().message);
    // The verifier judges the description with the composer's own check.
    const auto judged = check_description(quarn(), transfers);
    FUZZ_CHECK(!judged && judged.error().message == composed.error().message);
    const auto verified = verify_exchange(quarn(), std::span<const TileProgram>(), ProgramForm::Whole, transfers);
    FUZZ_CHECK(!verified && verified.error().message == composed.error().message);
    return 0;
  }
  FUZZ_CHECK(!faulty);
  check_composed(transfers, *composed);
  FUZZ_CHECK(write_composed_json(*again) == write_composed_json(*composed));
  return 0;
}
