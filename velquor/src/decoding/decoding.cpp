/*
 * Turns instruction words into one line of text each. disassemble decodes the word first, while
 * the stream operator takes an instruction already decoded; both end in text_of, so their output
 * is the same. text_of prefers the fixed name of a word, then falls back on the mnemonic of its
 * kind with its fields appended.
 */
#include <velquor/decoding.hpp>

#include <array>
#include <charconv>
#include <ostream>

namespace velquor {

std::string_view kind_mnemonic(InstructionKind kind) noexcept {
  switch (kind) {
    case InstructionKind::Data: return "data";
    case InstructionKind::RowEntry: return "row_entry";
    case InstructionKind::SyncAll: return "sync_all";
    case InstructionKind::SyncHost: return "sync_host";
    case InstructionKind::HostExchangeSync: return "host_exchange_sync";
    case InstructionKind::Branch: return "br";
    case InstructionKind::Put: return "put";
    case InstructionKind::Call: return "call";
    case InstructionKind::Setzi: return "setzi";
    case InstructionKind::Send: return "send";
    case InstructionKind::SendOff: return "send_off";
    case InstructionKind::Delay: return "delay";
    case InstructionKind::PicDelay: return "delay_pic";
    case InstructionKind::XpicDelay: return "delay_xpic";
  }
  // Reached only by a value outside the enumeration, which then reads as data.
  return "data";
}

namespace {

void append_decimal(std::string& out, std::uint64_t value) {
  // 20 digits are enough for the largest 64-bit value, so the conversion always fits and its error
  // code is not looked at. Nothing terminates the text, hence the append by end pointer.
  std::array<char, 24> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  out.append(buffer.data(), end);
}

// Upper-case digits after "0x", zero-padded to `hex_digits`.
void append_hex(std::string& out, std::uint64_t value, std::size_t hex_digits = 1) {
  std::array<char, 24> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, 16).ptr;
  const std::string_view digits(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  out += "0x";
  // `hex_digits` is a minimum, not a limit: 0x1F padded to 8 gives 0x0000001F, and longer values
  // keep all their digits.
  if (digits.size() < hex_digits) out.append(hex_digits - digits.size(), '0');
  for (const char digit : digits) out += digit >= 'a' ? static_cast<char>(digit - 'a' + 'A') : digit;
}

void append_field(std::string& out, std::string_view key, std::uint64_t value, bool hex = false) {
  out += ' ';
  out += key;
  out += '=';
  if (hex) {
    append_hex(out, value);
  } else {
    append_decimal(out, value);
  }
}

std::string text_of(const DecodedInstruction& d) {
  // A word with a name of its own prints as that name alone, without fields, whatever its kind.
  if (const std::string_view name = instruction_name(d.word); !name.empty()) return std::string(name);
  std::string out(kind_mnemonic(d.kind));
  switch (d.kind) {
    case InstructionKind::Branch: append_field(out, "reg", d.reg); break;
    case InstructionKind::Put:
      append_field(out, "special", d.special, true);
      append_field(out, "reg", d.reg);
      break;
    case InstructionKind::Call:
      append_field(out, "ret", d.return_register);
      append_field(out, "target", d.target_address, true);
      break;
    case InstructionKind::Setzi:
      append_field(out, "reg", d.reg);
      append_field(out, "imm", d.immediate, true);
      break;
    case InstructionKind::Send:
    case InstructionKind::SendOff:
      // Widened before the addition so that the largest stored count cannot wrap; a stored 7
      // prints as count=8.
      append_field(out, "count", std::uint64_t{d.count_minus_one} + 1);
      append_field(out, "dir", d.direction);
      // The field counts words and the text shows bytes: base word 0x14000 prints as 0x50000.
      append_field(out, "addr", std::uint64_t{d.base_word} * 4, true);
      break;
    case InstructionKind::Delay:
      out += ' ';
      append_decimal(out, d.cycles);
      break;
    case InstructionKind::PicDelay:
    case InstructionKind::XpicDelay:
      out += ' ';
      append_decimal(out, d.a);
      append_field(out, "flag", d.b);
      append_field(out, "operand", d.c, true);
      break;
    default:
      // Assigns rather than appends, so the mnemonic is dropped. Kinds without a case here print
      // as the raw word, 0x1F as ".word 0x0000001F".
      out = ".word ";
      append_hex(out, d.word, 8);
      break;
  }
  return out;
}

}  // namespace

std::string disassemble(std::uint32_t word) { return text_of(decode_instruction(word)); }

std::ostream& operator<<(std::ostream& out, InstructionKind kind) { return out << kind_mnemonic(kind); }

std::ostream& operator<<(std::ostream& out, const DecodedInstruction& instruction) {
  return out << text_of(instruction);
}

}  // namespace velquor
