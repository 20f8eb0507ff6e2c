#include "batch.hpp"

#include "execute.hpp"
#include "numbers.hpp"
#include "output.hpp"
#include "request.hpp"

#include <algorithm>
#include <expected>
#include <set>
#include <sstream>
#include <string>

namespace velquor::cli {

namespace {

using json = nlohmann::ordered_json;

struct Failure {
  int status;
  std::string message;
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

// The deepest nesting of arrays and objects outside strings. The parser is
// only given lines that pass this check.
std::size_t nesting_depth(const std::string& line) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// The text of a scalar request value: an unsigned integer as its decimal
// digits, a string as it is.
std::expected<std::string, std::string> value_text(const json& value) {
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return std::unexpected(value.dump() + " is not an unsigned integer");
  return std::unexpected(concat({"expected an unsigned integer or a string, got ", value.type_name()}));
}

std::expected<Request, Failure> parse_request(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return std::unexpected(Failure{2, "empty request line"});
  if (nesting_depth(line) > MAX_BATCH_DEPTH) {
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
  } catch (const json::exception& error) {
    return std::unexpected(Failure{2, error.what()});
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
    std::vector<std::string>& texts = raw[key];
    if (value.is_array()) {
      for (const json& element : value) {
        auto text = value_text(element);
        if (!text) return std::unexpected(Failure{2, concat({quote_text(key), ": ", text.error()})});
        texts.push_back(std::move(*text));
      }
    } else {
      auto text = value_text(value);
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
    return std::unexpected(Failure{1, text.str()});
  }
  return std::move(*result);
}

}  // namespace

int run_batch(std::istream& in, std::ostream& out, const Topology& topology) {
  int status = 0;
  std::string line;
  bool too_long = false;
  for (std::size_t number = 1; read_line(in, line, too_long); ++number) {
    const std::expected<Result, Failure> response =
        too_long ? std::unexpected(
                       Failure{2, concat({"request line longer than ", std::to_string(MAX_BATCH_LINE), " bytes"})})
                 : answer(line, topology);
    if (response) {
      write_json(out, *response);
    } else {
      status = std::max(status, response.error().status);
      out << dump_line(
          json{{"line", number}, {"status", response.error().status}, {"error", response.error().message}});
    }
    out << '\n' << std::flush;
  }
  return status;
}

}  // namespace velquor::cli
