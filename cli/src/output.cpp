#include "output.hpp"

#include <velquor/decoding.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace velquor::cli {

namespace {

using json = nlohmann::ordered_json;

std::string_view command_name(Command command) {
  for (const CommandSpec& spec : command_specs()) {
    if (spec.command == command) return spec.name;
  }
  return "";
}

std::size_t digits(std::uint64_t value) { return fmt::formatted_size("{}", value); }

// One line per word: index, word, start cycle, advance, assembler text.
void write_listing(std::ostream& out, const Listing& listing) {
  const std::size_t index_width =
      std::max<std::size_t>(1, digits(listing.words.empty() ? 0 : listing.words.size() - 1));
  const std::size_t cycle_width = std::max<std::size_t>(5, digits(listing.event_horizon));
  const std::size_t advance_width = std::max<std::size_t>(7, digits(listing.event_horizon));
  out << fmt::format("  {:>{}}  {:<10}  {:>{}}  {:>{}}  {}\n", "#", index_width, "word", "cycle", cycle_width,
                     "advance", advance_width, "instruction");
  std::uint32_t cycle = 0;
  for (std::size_t i = 0; i < listing.words.size(); ++i) {
    const std::uint32_t word = listing.words[i];
    const std::uint32_t advance = instruction_advance(word);
    out << fmt::format("  {:>{}}  0x{:08X}  {:>{}}  {:>{}}  {}\n", i, index_width, word, cycle, cycle_width, advance,
                       advance_width, disassemble(word));
    cycle += advance;
  }
}

void write_rows(std::ostream& out, const Result& result) {
  for (const RowListing& row : result.rows) {
    out << fmt::format("\n{} row: logical tile {}, physical tile {} (0x{:03X}), event horizon {}\n", row.role,
                       row.logical_tile, row.physical_tile, row.physical_tile, row.listing.event_horizon);
    if (result.request.command == Command::P2p && row.role == "receiver") {
      out << "  word 0 is the patch index; words 1 to 8 are the row to finalize\n";
    }
    write_listing(out, row.listing);
  }
}

void write_program(std::ostream& out, const Result& result) {
  const Request& r = result.request;
  switch (r.command) {
    case Command::HostToTile:
      out << fmt::format("host-to-tile: {} bytes from host offset 0x{:X} to address 0x{:X} of physical tile {}\n",
                         r.bytes, r.host_offset, r.tile_address, r.tile);
      break;
    case Command::TileToHost:
      out << fmt::format(
          "tile-to-host: {} bytes from address 0x{:X} of physical tile {} to host offset 0x{:X}, command address "
          "0x{:X}\n",
          r.bytes, r.tile_address, r.tile, r.host_offset, r.command_address);
      break;
    case Command::Xreq:
      out << fmt::format("xreq: host request for physical tile {} (0x{:03X})", r.tile, r.tile);
      if (result.xreq_tile)
        out << fmt::format(", sent by request tile {} (0x{:03X})", *result.xreq_tile, *result.xreq_tile);
      out << "\n";
      break;
    case Command::CommandRead:
      out << fmt::format(
          "command-read: one command word from host offset 0x{:X} to address 0x{:X} of physical tile 0\n",
          r.host_offset, r.destination_address);
      break;
    default: break;
  }
  if (r.wrap == Wrap::Combined) {
    out << fmt::format("wrapped: combined, for physical tile {}, request packet at 0x{:X}\n", r.tile, r.xreq_address);
  } else if (r.wrap != Wrap::None) {
    out << fmt::format("wrapped: {}, for physical tile {}\n", wrap_name(r.wrap), r.tile);
  }
  out << fmt::format("\ninstructions: event horizon {}\n", result.program.event_horizon);
  write_listing(out, result.program);
  out << fmt::format("\npacket words at 0x{:X}:\n  {:<10}  {}\n", r.packet_address, "address", "word");
  for (const PacketWord& p : result.packet_words) out << fmt::format("  0x{:08X}  0x{:08X}\n", p.address, p.word);
}

void write_tiles(std::ostream& out, const Result& result) {
  out << "logical  physical    row  column_group\n";
  for (const TileEntry& t : result.tiles) {
    out << fmt::format("{:>7}  {:>4} 0x{:03X}  {:>3}  {:>12}\n", t.logical, t.physical, t.physical, t.row,
                       t.column_group);
  }
}

json listing_json(const Listing& listing) {
  return json{{"event_horizon", listing.event_horizon}, {"words", listing.words}};
}

json operands_json(const DecodedInstruction& d) {
  json operands = json::object();
  switch (d.kind) {
    case InstructionKind::Branch: operands["reg"] = d.reg; break;
    case InstructionKind::Put:
      operands["special"] = d.special;
      operands["reg"] = d.reg;
      break;
    case InstructionKind::Call:
      operands["return_register"] = d.return_register;
      operands["target_address"] = d.target_address;
      break;
    case InstructionKind::Setzi:
      operands["reg"] = d.reg;
      operands["immediate"] = d.immediate;
      break;
    case InstructionKind::Send:
    case InstructionKind::SendOff:
      operands["count_minus_one"] = d.count_minus_one;
      operands["direction"] = d.direction;
      operands["base_word"] = d.base_word;
      break;
    case InstructionKind::Delay: operands["cycles"] = d.cycles; break;
    case InstructionKind::PicDelay:
    case InstructionKind::XpicDelay:
      operands["a"] = d.a;
      operands["b"] = d.b;
      operands["c"] = d.c;
      break;
    default: break;
  }
  return operands;
}

json disassembly_json(const Listing& listing) {
  json instructions = json::array();
  std::uint32_t cycle = 0;
  for (std::size_t i = 0; i < listing.words.size(); ++i) {
    const DecodedInstruction d = decode_instruction(listing.words[i]);
    const std::uint32_t advance = instruction_advance(d.word);
    instructions.push_back(json{{"index", i},
                                {"word", d.word},
                                {"kind", kind_mnemonic(d.kind)},
                                {"text", disassemble(d.word)},
                                {"operands", operands_json(d)},
                                {"advance", advance},
                                {"cycle", cycle}});
    cycle += advance;
  }
  return instructions;
}

}  // namespace

void write_text(std::ostream& out, const Result& result) {
  const Request& r = result.request;
  switch (r.command) {
    case Command::P2p:
      out << fmt::format("p2p: {} words from logical tile {} to logical tile {}\n", r.words, r.sender, r.receiver);
      write_rows(out, result);
      break;
    case Command::Multicast:
      out << fmt::format("multicast: {} words from logical tile {} to {} receivers, offset {}\n", r.words, r.sender,
                         r.receivers.size(), r.offset);
      write_rows(out, result);
      break;
    case Command::HostToTile:
    case Command::TileToHost:
    case Command::Xreq:
    case Command::CommandRead: write_program(out, result); break;
    case Command::Topology: write_tiles(out, result); break;
    case Command::Disasm:
      write_listing(out, result.program);
      out << fmt::format("event horizon {}\n", result.program.event_horizon);
      break;
  }
}

json to_json(const Result& result) {
  const Request& r = result.request;
  json document{{"command", command_name(r.command)}};
  json rows = json::array();
  for (const RowListing& row : result.rows) {
    rows.push_back(json{{"role", row.role},
                        {"logical_tile", row.logical_tile},
                        {"physical_tile", row.physical_tile},
                        {"event_horizon", row.listing.event_horizon},
                        {"words", row.listing.words}});
  }
  json packet_words = json::array();
  for (const PacketWord& p : result.packet_words)
    packet_words.push_back(json{{"address", p.address}, {"word", p.word}});
  const auto program = [&] {
    if (r.wrap != Wrap::None) document["wrap"] = wrap_name(r.wrap);
    if (r.wrap == Wrap::Combined) document["xreq_address"] = r.xreq_address;
    document["instructions"] = listing_json(result.program);
    document["packet_words"] = packet_words;
  };
  switch (r.command) {
    case Command::P2p:
      document["sender"] = r.sender;
      document["receiver"] = r.receiver;
      document["words"] = r.words;
      document["rows"] = rows;
      break;
    case Command::Multicast:
      document["sender"] = r.sender;
      document["receivers"] = r.receivers;
      document["words"] = r.words;
      document["offset"] = r.offset;
      document["rows"] = rows;
      break;
    case Command::HostToTile:
    case Command::TileToHost:
      document["tile"] = r.tile;
      document["tile_address"] = r.tile_address;
      document["host_offset"] = r.host_offset;
      document["bytes"] = r.bytes;
      document["packet_address"] = r.packet_address;
      if (r.command == Command::TileToHost) document["command_address"] = r.command_address;
      program();
      break;
    case Command::Xreq:
      document["tile"] = r.tile;
      if (result.xreq_tile) document["xreq_tile"] = *result.xreq_tile;
      document["packet_address"] = r.packet_address;
      program();
      break;
    case Command::CommandRead:
      document["packet_address"] = r.packet_address;
      document["destination_address"] = r.destination_address;
      document["host_offset"] = r.host_offset;
      program();
      break;
    case Command::Topology: {
      json tiles = json::array();
      for (const TileEntry& t : result.tiles) {
        tiles.push_back(
            json{{"logical", t.logical}, {"physical", t.physical}, {"row", t.row}, {"column_group", t.column_group}});
      }
      document["tiles"] = tiles;
      break;
    }
    case Command::Disasm:
      document["event_horizon"] = result.program.event_horizon;
      document["instructions"] = disassembly_json(result.program);
      break;
  }
  return document;
}

std::string dump_line(const json& document) { return document.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace velquor::cli
