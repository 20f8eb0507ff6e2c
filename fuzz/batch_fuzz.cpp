// Fuzz target: the tool's batch input. An input is either raw bytes (any
// number of lines, valid JSON or not) or a request line built from decoded
// values. Every line but a blank one gets exactly one JSON response line, error objects name
// their line and status, the exit status is the largest line status, and the
// same input gives the same output. A built request succeeds exactly when
// the library call does, and then answers with the library's words.

#include "check.hpp"
#include "values.hpp"

#include "batch.hpp"

#include <velquor/host_programs.hpp>
#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velquor;
using json = nlohmann::json;

// Feeds batch input to cli::run_batch through string streams and judges what comes back. A first
// byte of 0xFF selects one of three request builders, which draw values and write them as a JSON
// line; any other input goes to the tool unchanged. Both paths pass through run and check_answer,
// which test the form of the responses. The builders then make the matching library call with the
// same values and compare status and words. One topology, built on first use, serves the tool and
// the planning calls alike.
const Topology& quarn() {
  static const Topology topology = Topology::quarn();
  return topology;
}

struct Answer {
  int status;
  std::string text;
};

Answer run(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  const int status = cli::run_batch(in, out, quarn());
  return {status, out.str()};
}

// The numbers of the lines that get a response, as the batch reader sees
// them: split at '\n', a last line without one included, blank lines (spaces,
// tabs and carriage returns only) skipped but counted.
std::vector<std::size_t> answered_lines(const std::string& input) {
  std::vector<std::size_t> numbers;
  std::size_t number = 0;
  // The loop header advances `number`, so skipped lines count too: "{}\n\n{}" gives 1 and 3. A
  // final '\n' leaves start equal to the size and adds no empty line.
  for (std::size_t start = 0; start < input.size(); ++number) {
    // Without a further '\n', find returns npos, the largest size_t, and min turns that into the
    // end of the input.
    const std::size_t end = std::min(input.find('\n', start), input.size());
    const std::string_view line(input.data() + start, end - start);
    // The length test comes first because a line over the limit counts as answered even if it
    // holds nothing but blanks.
    if (line.size() > cli::MAX_BATCH_LINE || line.find_first_not_of(" \t\r") != std::string_view::npos) {
      numbers.push_back(number + 1);
    }
    start = end + 1;
  }
  return numbers;
}

// Checks the generic shape of an answer; returns the responses.
std::vector<json> check_answer(const std::string& input, const Answer& answer) {
  // getline would accept a last line that lacks its '\n', so the terminator has to be checked on
  // the whole text.
  FUZZ_CHECK(answer.text.empty() || answer.text.back() == '\n');
  const std::vector<std::size_t> numbers = answered_lines(input);
  std::vector<json> responses;
  std::istringstream lines(answer.text);
  int largest = 0;
  for (std::string line; std::getline(lines, line);) {
    // With exceptions switched off, malformed output becomes a discarded value that the next check
    // reports.
    json response = json::parse(line, nullptr, false);
    FUZZ_CHECK(!response.is_discarded() && response.is_object());
    if (response.contains("error")) {
      FUZZ_CHECK(response["error"].is_string());
      // responses.size() is the index of the response at hand, so errors must come in input order.
      // The size test has to precede the indexing, or a surplus response would read past the end
      // of `numbers`.
      FUZZ_CHECK(responses.size() < numbers.size() && response["line"].is_number_unsigned() &&
                 response["line"].get<std::size_t>() == numbers[responses.size()]);
      FUZZ_CHECK(!response.contains("detail") || response["detail"].is_string());
      const int status = response["status"].get<int>();
      FUZZ_CHECK(status == 1 || status == 2);
      largest = std::max(largest, status);
    }
    responses.push_back(std::move(response));
  }
  // Successful responses are not matched to a line number above; this count is what catches a
  // missing or surplus one.
  FUZZ_CHECK(responses.size() == numbers.size());
  // `largest` starts at 0, so a batch without error responses, an empty one included, must return
  // 0.
  FUZZ_CHECK(answer.status == largest);
  const Answer again = run(input);
  FUZZ_CHECK(again.status == answer.status && again.text == answer.text);
  return responses;
}

std::uint32_t horizon(std::span<const std::uint32_t> words) {
  const auto cycles = plan_event_cycles(words);
  FUZZ_CHECK_OK(cycles);
  return *cycles;
}

// Compares the words with their count and order, then the reported horizon with one computed
// afresh from the expected row.
void check_row(const json& row, const ExchangeRow& expected) {
  FUZZ_CHECK(row["words"].get<std::vector<std::uint32_t>>() ==
             std::vector<std::uint32_t>(expected.begin(), expected.end()));
  FUZZ_CHECK(row["event_horizon"].get<std::uint32_t>() == horizon(expected));
}

void p2p_request(FuzzedDataProvider& input) {
  const auto sender = input.ConsumeIntegralInRange<std::uint16_t>(0, 1475);
  const auto receiver = input.ConsumeIntegralInRange<std::uint16_t>(0, 1475);
  // The bounded half reaches just past 4148 words, the longest piece the composer cuts, so counts
  // on both sides of that limit are drawn.
  const std::uint32_t words =
      input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 4150) : fuzz::edgy_u32(input);
  const std::string line =
      json{{"command", "p2p"}, {"sender", sender}, {"receiver", receiver}, {"words", words}}.dump();
  const Answer answer = run(line);
  const std::vector<json> responses = check_answer(line, answer);
  const auto plan = quarn().point_to_point(sender, receiver, words);
  // A refusal by the library must show as status 1; status 2 passes check_answer but fails here.
  FUZZ_CHECK(answer.status == (plan ? 0 : 1));
  if (plan) {
    const json& rows = responses.at(0).at("rows");
    FUZZ_CHECK(rows.size() == 2 && rows[0]["role"] == "sender" && rows[1]["role"] == "receiver");
    check_row(rows[0], plan->sender);
    check_row(rows[1], plan->receiver);
  }
}

void multicast_request(FuzzedDataProvider& input) {
  const auto sender = input.ConsumeIntegralInRange<std::uint16_t>(0, 1475);
  std::vector<std::uint16_t> receivers(input.ConsumeIntegralInRange<std::size_t>(0, 12));
  // Receivers may repeat or equal the sender. Nothing is filtered out, as the library's own
  // verdict sets the expected status.
  for (auto& receiver : receivers) receiver = input.ConsumeIntegralInRange<std::uint16_t>(0, 1475);
  const std::uint32_t words = input.ConsumeIntegralInRange<std::uint32_t>(0, 4150);
  const std::uint32_t offset = input.ConsumeIntegralInRange<std::uint32_t>(0, 4200);
  json request{{"command", "multicast"}, {"sender", sender}, {"to", receivers}, {"words", words}};
  // A zero offset is sometimes left out of the request, yet the library is still called with 0,
  // which pins the tool's default to 0.
  if (offset != 0 || input.ConsumeBool()) request["offset"] = offset;
  const std::string line = request.dump();
  const Answer answer = run(line);
  const std::vector<json> responses = check_answer(line, answer);
  if (receivers.empty()) return;  // a usage error for the tool before the library sees it
  const auto plan = quarn().multicast(sender, receivers, words, offset);
  FUZZ_CHECK(answer.status == (plan ? 0 : 1));
  if (plan) {
    const json& rows = responses.at(0).at("rows");
    FUZZ_CHECK(rows.size() == receivers.size() + 1);
    check_row(rows[0], plan->sender);
    // Row 0 is the sender's, so receiver i is at row i + 1, in the order the request listed them.
    for (std::size_t i = 0; i < receivers.size(); ++i) check_row(rows[i + 1], plan->receivers[i]);
  }
}

// Half the draws are word-aligned addresses from 0x50000 to 0x54400 (0x50000 + 4 * 0x1100); the
// rest come from edgy_u32.
std::uint32_t address(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? 0x50000 + 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, 0x1100)
                             : fuzz::edgy_u32(input);
}

// A host program request without a wrapper: the tool's instructions and packet words are the library's.
void host_request(FuzzedDataProvider& input) {
  const auto kind = input.ConsumeIntegralInRange<unsigned>(0, 3);
  const auto tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 0x1001);
  // All values are drawn before the switch, even those a kind does not use, so that the kind has
  // no influence on how the input bytes decode.
  const std::uint32_t tile_address = address(input);
  const std::uint32_t host_offset =
      input.ConsumeBool() ? 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, 0x500) : fuzz::edgy_u32(input);
  const std::uint32_t bytes = input.ConsumeIntegralInRange<std::uint32_t>(0, 0x1100);
  const std::uint32_t packet_address = address(input);
  const std::uint32_t other_address = address(input);
  json request;
  // Starts as an error that every case overwrites; a new case that forgot to assign it would
  // expect the tool to fail.
  std::expected<TileToHostProgram, ExchangeError> program = std::unexpected(ExchangeError::HostPacket());
  switch (kind) {
    case 0:
      request = {{"command", "host-to-tile"},  {"tile", tile},   {"tile_address", tile_address},
                 {"host_offset", host_offset}, {"bytes", bytes}, {"packet_address", packet_address}};
      program = assemble_host_to_tile_target_program(tile, tile_address, host_offset, bytes, packet_address);
      break;
    case 1:
      request = {{"command", "tile-to-host"},       {"tile", tile},   {"tile_address", tile_address},
                 {"host_offset", host_offset},      {"bytes", bytes}, {"packet_address", packet_address},
                 {"command_address", other_address}};
      program =
          assemble_tile_to_host_target_program(tile, tile_address, host_offset, bytes, packet_address, other_address);
      break;
    case 2:
      request = {{"command", "xreq"}, {"tile", tile}, {"packet_address", packet_address}};
      program = assemble_host_xreq_program(tile, packet_address);
      break;
    default:
      // This request has no tile, and other_address, the command address of tile-to-host, serves
      // here as the destination.
      request = {{"command", "command-read"},
                 {"packet_address", packet_address},
                 {"destination_address", other_address},
                 {"host_offset", host_offset}};
      program = assemble_host_command_read_program(packet_address, other_address, host_offset);
      break;
  }
  const std::string line = request.dump();
  const Answer answer = run(line);
  const std::vector<json> responses = check_answer(line, answer);
  FUZZ_CHECK(answer.status == (program ? 0 : 1));
  if (!program) return;
  const json& instructions = responses.at(0).at("instructions");
  FUZZ_CHECK(instructions.at("words").get<std::vector<std::uint32_t>>() == program->instructions);
  FUZZ_CHECK(instructions.at("event_horizon").get<std::uint32_t>() == horizon(program->instructions));
  const json& packet_words = responses.at(0).at("packet_words");
  FUZZ_CHECK(packet_words.size() == program->packet_words.size());
  for (std::size_t i = 0; i < packet_words.size(); ++i) {
    FUZZ_CHECK(packet_words[i].at("word").get<std::uint32_t>() == program->packet_words[i]);
    // The sum is made in 64 bits so that it cannot wrap: after a packet address of 0xFFFFFFFC,
    // word 1 is expected at 0x100000000, not at 0.
    FUZZ_CHECK(packet_words[i].at("address").get<std::uint64_t>() == std::uint64_t{packet_address} + 4 * i);
  }
}

}  // namespace

// Picks the mode from the first byte. 0xFF never occurs in valid UTF-8, so reserving it as the
// marker takes no valid JSON batch away from raw mode.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Raw mode takes the input whole, as the lines of a batch.
  if (size == 0 || data[0] != 0xFF) {
    // The explicit size keeps zero bytes inside the input, where a plain C string would stop at
    // the first.
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_answer(input, run(input));
    return 0;
  }
  // The marker is skipped before decoding. An exhausted provider returns the low end of each
  // range, so a lone 0xFF still makes a p2p request, from tile 0 to tile 0.
  FuzzedDataProvider input(data + 1, size - 1);
  switch (input.ConsumeIntegralInRange<unsigned>(0, 2)) {
    case 0: p2p_request(input); break;
    case 1: multicast_request(input); break;
    default: host_request(input); break;
  }
  return 0;
}
