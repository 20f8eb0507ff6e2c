#include "batch.hpp"

#include "execute.hpp"
#include "input.hpp"
#include "explain.hpp"
#include "numbers.hpp"
#include "output.hpp"
#include "request.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velquor::cli {

namespace {

using json = nlohmann::ordered_json;

struct Failure {
  int status;
  std::string message;
  std::string detail = {};  ///< the words after a library error
};

// Reads one line without its end. Returns false at the end of input with
// nothing read. A line longer than the limit is consumed whole but only its
// first `limit` characters are kept, and `too_long` is set.
bool read_line(std::istream& in, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  std::streambuf& buffer = *in.rdbuf();
  bool any = false;
  for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < MAX_BATCH_LINE) {
      line.push_back(static_cast<char>(c));
    } else {
      too_long = true;
    }
  }
  return any;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// The parser's reason, without its exception name and position, and the
// column (byte) where it stopped: "invalid literal at column 2".
std::string parse_failure(const json::parse_error& error) {
  std::string reason = error.what();
  const std::size_t dash = reason.find(" - ");
  if (dash != std::string::npos) reason.erase(0, dash + 3);
  const std::size_t last_read = reason.find("; last read");
  if (last_read != std::string::npos) reason.erase(last_read);
  if (dash == std::string::npos) reason = "unexpected input";
  return concat({"not JSON: ", reason, " at column ", std::to_string(error.byte)});
}

// The text of a scalar request value: an unsigned integer as its decimal
// digits (an instruction word in hexadecimal, the base words are read in), a
// boolean as true or false, a string as it is.
std::expected<std::string, std::string> value_text(const json& value, bool word) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return word ? fmt::format("0x{:X}", number) : std::to_string(number);
  }
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return std::unexpected(value.dump() + " is not an unsigned integer");
  return std::unexpected(concat({"expected an unsigned integer or a string, got ", value.type_name()}));
}

// The argument a batch key names: its key, or its alias.
const Argument* argument_for_key(const CommandSpec& spec, std::string_view key) {
  const auto found = std::ranges::find_if(spec.arguments, [key](const Argument& argument) {
    return batch_key(argument) == key || (!argument.alias.empty() && argument.alias == key);
  });
  return found == spec.arguments.end() ? nullptr : &*found;
}

std::expected<Request, Failure> parse_request(const std::string& line) {
  if (json_nesting_depth(line) > MAX_BATCH_DEPTH) {
    return std::unexpected(
        Failure{2, concat({"request nested deeper than ", std::to_string(MAX_BATCH_DEPTH), " levels"})});
  }
  json document;
  std::string duplicate;
  try {
    std::set<std::string, std::less<>> keys;
    document = json::parse(line, [&](int depth, json::parse_event_t event, json& parsed) {
      if (event == json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second &&
          duplicate.empty()) {
        duplicate = parsed.get<std::string>();
      }
      return true;
    });
  } catch (const json::parse_error& error) {
    return std::unexpected(Failure{2, parse_failure(error)});
  } catch (const json::exception& error) {
    return std::unexpected(Failure{2, concat({"not JSON: ", error.what()})});
  }
  if (!duplicate.empty()) return std::unexpected(Failure{2, concat({"key ", quote_text(duplicate), " given twice"})});
  if (!document.is_object()) return std::unexpected(Failure{2, "a request is a JSON object"});
  const auto command = document.find("command");
  if (command == document.end() || !command->is_string()) {
    return std::unexpected(Failure{2, "a request needs \"command\", a string"});
  }
  const CommandSpec* spec = find_command(command->get_ref<const std::string&>());
  if (spec == nullptr) {
    return std::unexpected(
        Failure{2, concat({"unknown command ", quote_text(command->get_ref<const std::string&>())})});
  }
  RawArguments raw;
  for (const auto& [key, value] : document.items()) {
    if (key == "command") continue;
    const Argument* argument = argument_for_key(*spec, key);
    if (argument == nullptr) {
      return std::unexpected(Failure{2, concat({quote_text(key), " is not an argument of ", spec->name})});
    }
    // A key repeated as such is caught by the parser; here a key and its alias.
    if (raw.contains(argument->name)) {
      return std::unexpected(Failure{2, concat({"keys '", batch_key(*argument), "' and '", argument->alias,
                                                "' name one argument: give one of them"})});
    }
    const bool word = std::holds_alternative<std::vector<std::uint32_t> Request::*>(argument->target);
    std::vector<std::string>& texts = raw[std::string(argument->name)];
    if (value.is_array()) {
      for (const json& element : value) {
        auto text = value_text(element, word);
        if (!text) return std::unexpected(Failure{2, concat({quote_text(key), ": ", text.error()})});
        texts.push_back(std::move(*text));
      }
    } else {
      auto text = value_text(value, word);
      if (!text) return std::unexpected(Failure{2, concat({quote_text(key), ": ", text.error()})});
      texts.push_back(std::move(*text));
    }
  }
  auto request = build_request(*spec, raw, Spelling::Batch);
  if (!request) return std::unexpected(Failure{2, request.error()});
  return std::move(*request);
}

std::expected<Result, Failure> answer(const std::string& line, const Topology& topology) {
  auto request = parse_request(line);
  if (!request) return std::unexpected(request.error());
  auto result = execute(*request, topology);
  if (!result) {
    std::ostringstream text;
    text << result.error();
    return std::unexpected(Failure{1, text.str(), explain_error(*request, result.error(), topology, Spelling::Batch)});
  }
  return std::move(*result);
}

// One line's response, without its end; raises `status` to the response's.
std::string respond(std::size_t number, const std::string& line, bool too_long, const Topology& topology,
                    int& status) {
  const std::expected<Result, Failure> response =
      too_long ? std::unexpected(
                     Failure{2, concat({"request line longer than ", std::to_string(MAX_BATCH_LINE), " bytes"})})
               : answer(line, topology);
  std::ostringstream text;
  if (response) {
    write_json(text, *response);
  } else {
    const Failure& failure = response.error();
    status = std::max(status, failure.status);
    json error{{"line", number}, {"status", failure.status}, {"error", failure.message}};
    if (!failure.detail.empty()) error["detail"] = failure.detail;
    text << dump_line(error);
  }
  return std::move(text).str();
}

struct Pending {
  std::size_t number = 0;
  std::string line;
  bool too_long = false;
  std::string response;
  int status = 0;
};

// Answers a block of lines on `jobs` threads; each thread takes the next
// line not yet taken, and the responses keep the lines' order.
void answer_block(std::vector<Pending>& block, unsigned jobs, const Topology& topology) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < block.size(); i = next++) {
      Pending& p = block[i];
      p.response = respond(p.number, p.line, p.too_long, topology, p.status);
    }
  };
  std::vector<std::jthread> crew;
  for (unsigned j = 1; j < jobs; ++j) crew.emplace_back(work);
  work();
}

}  // namespace

int run_batch(std::istream& in, std::ostream& out, const Topology& topology, unsigned jobs) {
  int status = 0;
  std::string line;
  bool too_long = false;
  std::size_t number = 1;
  if (jobs <= 1) {
    for (; read_line(in, line, too_long); ++number) {
      if (!too_long && blank(line)) continue;
      out << respond(number, line, too_long, topology, status) << '\n' << std::flush;
    }
    return status;
  }
  // Lines are read a block at a time, so a block's answers wait for the
  // block to fill: for a file of requests, not for a conversation.
  const std::size_t block_size = std::size_t{64} * jobs;
  for (bool more = true; more;) {
    std::vector<Pending> block;
    while (block.size() < block_size && (more = read_line(in, line, too_long))) {
      if (too_long || !blank(line)) block.push_back({number, line, too_long, {}, 0});
      ++number;
    }
    answer_block(block, jobs, topology);
    for (const Pending& p : block) {
      status = std::max(status, p.status);
      out << p.response << '\n';
    }
    out.flush();
  }
  return status;
}

}  // namespace velquor::cli
