/*
 * Prints a finished Result either as text for people or as one JSON document. write_text and
 * write_json each switch on the request's command, and pick from the result the rows, program,
 * packet words or tiles that the command shows. Instruction words are decoded here, at print time,
 * and their start cycles are summed from the advances as the lines go out. Disassembly has its own
 * JSON writer that streams in pieces, while the other commands build a JSON value whose keys keep
 * their order of insertion.
 */
#include "output.hpp"

#include <velquor/decoding.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>

namespace velquor::cli {

namespace {

using json = nlohmann::ordered_json;

// Looks the name up in the command table; a command with no entry there gives an empty name.
std::string_view command_name(Command command) {
  for (const CommandSpec& spec : command_specs()) {
    if (spec.command == command) return spec.name;
  }
  return "";
}

// Counts the characters without building the string; 0 counts as one digit.
std::size_t digits(std::uint64_t value) { return fmt::formatted_size("{}", value); }

// One line per word: index, word, start cycle, advance, assembler text.
void write_listing(std::ostream& out, const Listing& listing) {
  // The widest index is the last one, so 101 words need 3 columns for index 100. The empty case is
  // split off because size() - 1 would wrap round to a huge unsigned number.
  const std::size_t index_width =
      std::max<std::size_t>(1, digits(listing.words.empty() ? 0 : listing.words.size() - 1));
  // The minimums 5 and 7 are the lengths of the headings "cycle" and "advance". These widths only
  // pad: a longer number would push its line out, not be cut.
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
    // Added after the line is printed, so each line shows the cycle its word starts at: advances
    // of 1, 5 and 1 print cycles 0, 1 and 6.
    cycle += advance;
  }
}

void write_rows(std::ostream& out, const Result& result) {
  for (const RowListing& row : result.rows) {
    out << fmt::format("\n{} row: logical tile {}, physical tile {} (0x{:03X}), event horizon {}\n", row.role,
                       row.logical_tile, row.physical_tile, row.physical_tile, row.listing.event_horizon);
    // The note fits the point-to-point receiver row alone; multicast receiver rows are listed
    // without it.
    if (result.request.command == Command::P2p && row.role == "receiver") {
      out << "  word 0 is the patch index; words 1 to 8 are the row to finalize\n";
    }
    write_listing(out, row.listing);
  }
}

// Prints a heading for the command, then the wrapping if there is one, then the instructions and
// packet words that the four program commands share. Other commands fall to the empty default, and
// write_text does not send them here.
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
      // The heading is left without its line end until after this clause, which appears only when
      // the result names a request tile.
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
  // Combined is tested first because it alone has a request packet address to print; the other
  // wraps share one line built from their name.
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
    // The physical cell takes 10 columns, 4 for the decimal number, a space and 5 for the
    // hexadecimal one, which is why the heading has extra spaces before "row". A tile number above
    // 0xFFF would shift the columns.
    out << fmt::format("{:>7}  {:>4} 0x{:03X}  {:>3}  {:>12}\n", t.logical, t.physical, t.physical, t.row,
                       t.column_group);
  }
}

json listing_json(const Listing& listing) {
  return json{{"event_horizon", listing.event_horizon}, {"words", listing.words}};
}

// The operands of a decoded word, by the names of its encoder's operands.
struct Operands {
  // Only the first size entries hold operands; the rest stay empty. The names are views of string
  // literals, so they outlive any copy of this struct.
  std::array<std::pair<std::string_view, std::uint32_t>, 3> fields{};
  std::size_t size = 0;
};

// Picks the decoded fields that mean something for the word's kind, in the order they are printed.
// A kind not listed gives size 0, which the JSON writer turns into an empty operands object.
Operands operands_of(const DecodedInstruction& d) {
  switch (d.kind) {
    case InstructionKind::Branch: return {{{{"reg", d.reg}}}, 1};
    case InstructionKind::Put: return {{{{"special", d.special}, {"reg", d.reg}}}, 2};
    case InstructionKind::Call:
      return {{{{"return_register", d.return_register}, {"target_address", d.target_address}}}, 2};
    case InstructionKind::Setzi: return {{{{"reg", d.reg}, {"immediate", d.immediate}}}, 2};
    case InstructionKind::Send:
    case InstructionKind::SendOff:
      return {{{{"count_minus_one", d.count_minus_one}, {"direction", d.direction}, {"base_word", d.base_word}}}, 3};
    case InstructionKind::Delay: return {{{{"cycles", d.cycles}}}, 1};
    case InstructionKind::PicDelay:
    case InstructionKind::XpicDelay: return {{{{"a", d.a}, {"b", d.b}, {"c", d.c}}}, 3};
    default: return {};
  }
}

// Written by hand rather than through a JSON value: a disassembly may hold
// millions of words. Every text here (mnemonics, assembler text, operand
// names) is plain ASCII that needs no escaping.
void write_disassembly_json(std::ostream& out, const Listing& listing) {
  fmt::memory_buffer buffer;
  const auto to = std::back_inserter(buffer);
  // Doubled braces in these format strings print as single ones, so the text starts with
  // {"command":"disasm" and the closing "]}}" further down prints as ]}.
  fmt::format_to(to, R"({{"command":"disasm","event_horizon":{},"instructions":[)", listing.event_horizon);
  std::uint32_t cycle = 0;
  for (std::size_t i = 0; i < listing.words.size(); ++i) {
    const std::uint32_t word = listing.words[i];
    const DecodedInstruction d = decode_instruction(word);
    const std::uint32_t advance = instruction_advance(word);
    // The comma goes before each element except the first, so the array needs no clean-up at its
    // end.
    fmt::format_to(to, R"({}{{"index":{},"word":{},"kind":"{}","text":"{}","operands":{{)", i > 0 ? "," : "", i, word,
                   kind_mnemonic(d.kind), disassemble(word));
    const Operands operands = operands_of(d);
    for (std::size_t k = 0; k < operands.size; ++k) {
      fmt::format_to(to, R"({}"{}":{})", k > 0 ? "," : "", operands.fields[k].first, operands.fields[k].second);
    }
    fmt::format_to(to, R"(}},"advance":{},"cycle":{}}})", advance, cycle);
    cycle += advance;
    // Checked after each instruction, so the buffer holds little more than 64 KiB however long the
    // listing is. Clearing it keeps its memory, and the inserter stays valid because it refers to
    // the buffer itself.
    if (buffer.size() > (std::size_t{1} << 16)) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    }
  }
  fmt::format_to(to, "]}}");
  // Writes what is left since the last flush, including the closing brackets.
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

}  // namespace

// Disassembly puts the event horizon after its listing, whereas the row and program listings give
// it in the heading above.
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

// Numbers go out as plain JSON numbers: a word shown as 0x000000FF in the text is 255 here.
// Disassembly leaves before any JSON value is built, so its case in the switch below has nothing
// to do.
void write_json(std::ostream& out, const Result& result) {
  const Request& r = result.request;
  if (r.command == Command::Disasm) {
    write_disassembly_json(out, result.program);
    return;
  }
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
  // The shared tail of the four program commands. It is called last in their cases so that the
  // wrap, instructions and packet words follow the command's own keys. Without wrapping there is
  // no "wrap" key at all, and "xreq_address" appears only for the combined wrap.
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
      // Readers of the JSON must allow for a missing key: it is left out, not set to null, when
      // the result has no request tile.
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
    case Command::Disasm: break;
  }
  // No line end is added here or by the disassembly writer.
  out << dump_line(document);
}

std::string dump_line(const json& document) { return document.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace velquor::cli
