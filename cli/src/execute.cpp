/*
 * Turns one parsed request into the data a printer needs, and separately checks a programs
 * document against an optional description. `execute` copies the request into a `Result`, then
 * hands that object to one helper chosen by the command; the helper reads its arguments from the
 * copy and fills in its own part. Rows, host programs and disassembled words all pass through
 * `make_listing`, which pairs them with their event horizon. The first error ends the work and
 * discards the partly filled result. The two document functions at the end use none of this: they
 * turn library errors into an exit status and a message.
 */
#include "execute.hpp"

#include "exit_status.hpp"

#include <utility>

namespace velquor::cli {

std::expected<Listing, ExchangeError> make_listing(std::vector<std::uint32_t> words) {
  // The horizon must be computed before `words` is moved into the listing.
  const auto horizon = plan_event_cycles(words);
  if (!horizon) return std::unexpected(horizon.error());
  return Listing{std::move(words), *horizon};
}

namespace {

// `logical` indexes the topology's table without a range check here, so call this only for tiles
// the topology has; both callers do so after planning with the same tiles has succeeded. `role` is
// kept as a view and must outlive the result, as the string literals passed in do.
std::expected<RowListing, ExchangeError> row_listing(std::string_view role, std::uint16_t logical,
                                                     const Topology& topology, const ExchangeRow& row) {
  auto listing = make_listing({row.begin(), row.end()});
  if (!listing) return std::unexpected(listing.error());
  return RowListing{role, logical, topology.logical_to_physical[logical], std::move(*listing)};
}

std::expected<void, ExchangeError> point_to_point(Result& result, const Topology& topology) {
  const Request& r = result.request;
  const auto plan = topology.point_to_point(r.sender, r.receiver, r.words);
  if (!plan) return std::unexpected(plan.error());
  // Both listings are built before either is checked. The elements of a braced list are const, so
  // the row is copied into the result, not moved.
  for (auto&& row : {row_listing("sender", r.sender, topology, plan->sender),
                     row_listing("receiver", r.receiver, topology, plan->receiver)}) {
    if (!row) return std::unexpected(row.error());
    result.rows.push_back(*row);
  }
  return {};
}

std::expected<void, ExchangeError> multicast(Result& result, const Topology& topology) {
  const Request& r = result.request;
  const auto plan = topology.multicast(r.sender, r.receivers, r.words, r.offset);
  if (!plan) return std::unexpected(plan.error());
  auto sender = row_listing("sender", r.sender, topology, plan->sender);
  if (!sender) return std::unexpected(sender.error());
  result.rows.push_back(std::move(*sender));
  // Receiver rows are matched to tiles by position: row `i` of the plan belongs to
  // `r.receivers[i]`, so the request's order is also the output order.
  for (std::size_t i = 0; i < plan->receivers.size(); ++i) {
    auto row = row_listing("receiver", r.receivers[i], topology, plan->receivers[i]);
    if (!row) return std::unexpected(row.error());
    result.rows.push_back(std::move(*row));
  }
  return {};
}

std::expected<TileToHostProgram, ExchangeError> assemble(const Request& r) {
  switch (r.command) {
    case Command::HostToTile:
      return assemble_host_to_tile_target_program(r.tile, r.tile_address, r.host_offset, r.bytes, r.packet_address);
    case Command::TileToHost:
      return assemble_tile_to_host_target_program(r.tile, r.tile_address, r.host_offset, r.bytes, r.packet_address,
                                                  r.command_address);
    case Command::Xreq: return assemble_host_xreq_program(r.tile, r.packet_address);
    // Of the commands `execute` sends here, only `CommandRead` reaches this branch.
    default: return assemble_host_command_read_program(r.packet_address, r.destination_address, r.host_offset);
  }
}

std::expected<std::vector<std::uint32_t>, ExchangeError> wrap(const Request& r,
                                                              std::vector<std::uint32_t> instructions) {
  switch (r.wrap) {
    case Wrap::Target: return wrap_host_target_operation(r.tile, instructions);
    case Wrap::Xreq: return wrap_host_xreq_operation(r.tile, instructions);
    case Wrap::Combined: return wrap_combined_host_operation(r.tile, instructions, r.xreq_address);
    case Wrap::None: break;
  }
  // Reached for `Wrap::None`: the instructions go back as they came.
  return instructions;
}

std::expected<void, ExchangeError> host_program(Result& result) {
  const Request& r = result.request;
  auto program = assemble(r);
  if (!program) return std::unexpected(program.error());
  if (r.command == Command::Xreq) {
    const auto hierarchy = host_hierarchy(r.tile);
    if (!hierarchy) return std::unexpected(hierarchy.error());
    result.xreq_tile = hierarchy->xreq_physical_tile;
  }
  // Only the instructions are moved out; `program->packet_words` is still needed below.
  auto instructions = wrap(r, std::move(program->instructions));
  if (!instructions) return std::unexpected(instructions.error());
  auto listing = make_listing(std::move(*instructions));
  if (!listing) return std::unexpected(listing.error());
  result.program = std::move(*listing);
  result.packet_words.reserve(program->packet_words.size());
  for (std::size_t i = 0; i < program->packet_words.size(); ++i) {
    // The sum is taken in 64 bits, so a word that follows address 0xFFFFFFFC is shown at
    // 0x100000000 instead of wrapping to 0.
    result.packet_words.push_back({std::uint64_t{r.packet_address} + 4 * std::uint64_t{i}, program->packet_words[i]});
  }
  return {};
}

std::expected<void, ExchangeError> tile_map(Result& result, const Topology& topology) {
  const auto add = [&](std::uint16_t logical) -> std::expected<void, ExchangeError> {
    const auto physical = topology.physical(logical);
    if (!physical) return std::unexpected(physical.error());
    // The row is the physical number without its low six bits, the column group the four bits
    // above the lowest two. Physical tile 1286 gives row 20 (1286 = 20 * 64 + 6) and column group
    // 1 (6 >> 2).
    result.tiles.push_back({logical, *physical, static_cast<std::uint16_t>(*physical >> 6),
                            static_cast<std::uint16_t>((*physical >> 2) & 0xF)});
    return {};
  };
  // An empty list asks for the whole topology, in logical order; the loop after this one then has
  // nothing to do. A given list keeps its order, and a tile named twice is listed twice.
  if (result.request.tiles.empty()) {
    for (std::size_t logical = 0; logical < topology.tile_count(); ++logical) {
      if (auto added = add(static_cast<std::uint16_t>(logical)); !added) return added;
    }
  }
  for (const std::uint16_t logical : result.request.tiles) {
    if (auto added = add(logical); !added) return added;
  }
  return {};
}

std::expected<void, ExchangeError> disassembly(Result& result) {
  // Takes the words out of the result's own copy of the request, so afterwards they are found in
  // `result.program`, not in `result.request`. The caller's request is untouched.
  auto listing = make_listing(std::move(result.request.instruction_words));
  if (!listing) return std::unexpected(listing.error());
  result.program = std::move(*listing);
  return {};
}

}  // namespace

std::expected<Result, ExchangeError> execute(const Request& request, const Topology& topology) {
  Result result;
  result.request = request;
  // Starts as success, so a command value without a case below would return a result holding just
  // the request.
  std::expected<void, ExchangeError> done;
  switch (request.command) {
    case Command::P2p: done = point_to_point(result, topology); break;
    case Command::Multicast: done = multicast(result, topology); break;
    case Command::Topology: done = tile_map(result, topology); break;
    case Command::Disasm: done = disassembly(result); break;
    case Command::HostToTile:
    case Command::TileToHost:
    case Command::Xreq:
    case Command::CommandRead: done = host_program(result); break;
  }
  if (!done) return std::unexpected(done.error());
  return result;
}

std::expected<TransferTable, DocumentFailure> read_description_table(std::string_view json) {
  auto transfers = read_exchange_table(json);
  // `status_of` separates a refused description (1) from an unreadable one (2).
  if (!transfers) return std::unexpected(DocumentFailure{status_of(transfers.error()), transfers.error().message});
  return std::move(*transfers);
}

std::expected<ExchangeReport, DocumentFailure> verify_programs(std::string_view programs,
                                                               std::optional<std::string_view> expect,
                                                               const Topology& topology) {
  // The programs are read first, so when both inputs are bad the failure reported is theirs.
  const auto document = read_programs_json(programs);
  if (!document) return std::unexpected(DocumentFailure{EXIT_USAGE, document.error().message});
  if (!expect) return verify_exchange(topology, document->programs, document->form);
  const auto transfers = read_description_table(*expect);
  // Already a `DocumentFailure` with its own status, passed on unchanged.
  if (!transfers) return std::unexpected(transfers.error());
  auto report = verify_exchange(topology, document->programs, document->form, *transfers);
  // Here both inputs were readable, so an error counts as a refusal, status 1; findings travel
  // inside the report instead.
  if (!report) return std::unexpected(DocumentFailure{EXIT_REJECTED, report.error().message});
  return std::move(*report);
}

}  // namespace velquor::cli
