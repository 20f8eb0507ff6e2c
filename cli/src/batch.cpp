#include "batch.hpp"

#include "cache.hpp"
#include "execute.hpp"
#include "exit_status.hpp"
#include "input.hpp"
#include "explain.hpp"
#include "numbers.hpp"
#include "output.hpp"
#include "once_map.hpp"
#include "request.hpp"

#include <fmt/format.h>

#include <velquor/composing.hpp>

#include <iostream>
#include <velquor/verifying.hpp>

#include <algorithm>
#include <atomic>
#include <expected>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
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

using Answer = std::expected<std::string, Failure>;
/// An answer that many lines share.
using Shared = std::shared_ptr<const Answer>;

Shared shared(Answer answer) { return std::make_shared<const Answer>(std::move(answer)); }

std::size_t answer_bytes(const Shared& answer) {
  return *answer ? (*answer)->size() : answer->error().message.size();
}

// What every line of one batch shares: the board, the compositions made so
// far and the cache on disk.
struct Context {
  const Topology& topology;
  const ComposeCache* cache;
  OnceMap<Shared> compositions{BATCH_COMPOSITIONS_KEPT, &answer_bytes};
  /// The answers of compose lines by their text: a line seen before, byte
  /// for byte, is answered without being read again.
  OnceMap<Shared> compose_lines{BATCH_COMPOSITIONS_KEPT, &answer_bytes};
  std::once_flag warned{};  ///< a cache that cannot be written is said once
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

// The line as a JSON object that names its command. A key repeated in any
// of its objects is refused here: the parser would keep one value, and a
// document's reader would never see the other.
std::expected<json, Failure> parse_line(const std::string& line) {
  if (json_nesting_depth(line) > MAX_BATCH_DEPTH) {
    return std::unexpected(
        Failure{2, concat({"request nested deeper than ", std::to_string(MAX_BATCH_DEPTH), " levels"})});
  }
  json document;
  std::string duplicate;
  try {
    std::vector<std::set<std::string, std::less<>>> open;  // the keys of each object being read
    document = json::parse(line, [&](int, json::parse_event_t event, json& parsed) {
      if (event == json::parse_event_t::object_start) open.emplace_back();
      if (event == json::parse_event_t::object_end) open.pop_back();
      if (event == json::parse_event_t::key && !open.back().insert(parsed.get<std::string>()).second &&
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
  return document;
}

std::expected<Request, Failure> parse_request(const json& document, const CommandSpec& spec) {
  RawArguments raw;
  for (const auto& [key, value] : document.items()) {
    if (key == "command") continue;
    const Argument* argument = argument_for_key(spec, key);
    if (argument == nullptr) {
      return std::unexpected(Failure{2, concat({quote_text(key), " is not an argument of ", spec.name})});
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
  auto request = build_request(spec, raw, Spelling::Batch);
  if (!request) return std::unexpected(Failure{2, request.error()});
  return std::move(*request);
}

std::expected<std::string, Failure> answer_plan(const json& document, const CommandSpec& spec,
                                                const Topology& topology) {
  auto request = parse_request(document, spec);
  if (!request) return std::unexpected(request.error());
  auto result = execute(*request, topology);
  if (!result) {
    std::ostringstream text;
    text << result.error();
    return std::unexpected(Failure{1, text.str(), explain_error(*request, result.error(), topology, Spelling::Batch)});
  }
  std::ostringstream text;
  write_json(text, *result);
  return std::move(text).str();
}

// Requests that carry documents, `compose` and `verify`: each document is
// written out again and read by the library's reader, so that a fault in it
// has the message `velquor compose` and `velquor verify` give.

std::expected<void, Failure> check_keys(const json& document, std::string_view command,
                                        std::initializer_list<std::string_view> keys) {
  for (const auto& [key, value] : document.items()) {
    if (key != "command" && std::ranges::find(keys, key) == keys.end()) {
      return std::unexpected(Failure{2, concat({quote_text(key), " is not an argument of ", command})});
    }
  }
  return {};
}

// The number under `key`, no larger than `max`; `fallback` when it is absent.
std::expected<std::uint64_t, Failure> number_at(const json& document, const std::string& key, std::uint64_t fallback,
                                                std::uint64_t max) {
  const auto found = document.find(key);
  if (found == document.end()) return fallback;
  const auto failure = [&](const std::string& reason) { return Failure{2, concat({quote_text(key), ": ", reason})}; };
  const auto text = value_text(*found, false);
  if (!text) return std::unexpected(failure(text.error()));
  const auto number = parse_u64(*text);
  if (!number) return std::unexpected(failure(number.error()));
  if (*number > max) {
    return std::unexpected(failure(concat({quote_text(*text), " is out of range (0 to ", std::to_string(max), ")"})));
  }
  return *number;
}

template <class Document>
std::string written(const Document& document, bool (*write)(const Document&, std::ostream&)) {
  std::ostringstream text;
  (void)write(document, text);
  return std::move(text).str();
}

// The composed document, through the cache when there is one.
Answer composition(Context& context, const ComposeKey& key, const TransferTable& transfers,
                   const velquor::ComposeOptions& options) {
  if (context.cache == nullptr) {
    const auto composed = compose_exchange(context.topology, transfers, options);
    if (!composed) return std::unexpected(Failure{EXIT_REJECTED, composed.error().message});
    return written<ComposedExchange>(*composed, &write_composed_json);
  }
  auto cached = compose_cached(*context.cache, key, context.topology, transfers, options, false);
  if (!cached) return std::unexpected(Failure{EXIT_REJECTED, cached.error().message});
  if (!cached->warning.empty()) {
    std::call_once(context.warned, [&] { std::cerr << "warning: " << cached->warning << "\n"; });
  }
  return std::move(cached->document);
}

// Requests of one key are composed once: the threads never change the
// document, so neither `jobs` nor which request came first is in the key.
Shared answer_compose(const json& document, Context& context) {
  if (auto checked = check_keys(document, "compose", {"description", "effort", "jobs"}); !checked) {
    return shared(std::unexpected(checked.error()));
  }
  const auto description = document.find("description");
  if (description == document.end()) return shared(std::unexpected(Failure{2, "description is required"}));
  const auto effort = number_at(document, "effort", velquor::ComposeOptions::DEFAULT_EFFORT,
                                std::numeric_limits<std::uint64_t>::max());
  if (!effort) return shared(std::unexpected(effort.error()));
  const auto jobs = number_at(document, "jobs", BATCH_COMPOSE_JOBS, MAX_BATCH_COMPOSE_JOBS);
  if (!jobs) return shared(std::unexpected(jobs.error()));
  const auto transfers = read_description_table(dump_line(*description));
  if (!transfers) return shared(std::unexpected(Failure{transfers.error().status, transfers.error().message}));
  const ComposeKey key = compose_key(context.topology, *transfers, *effort);
  const velquor::ComposeOptions options{.effort = *effort, .jobs = static_cast<unsigned>(*jobs)};
  return context.compositions.get(key_text(key), [&] {
    return shared(composition(context, key, *transfers, options));
  });
}

std::expected<std::string, Failure> answer_verify(const json& document, const Topology& topology) {
  if (auto checked = check_keys(document, "verify", {"programs", "rows", "expect"}); !checked) {
    return std::unexpected(checked.error());
  }
  const bool rows = document.contains("rows");
  if (rows == document.contains("programs")) {
    return std::unexpected(Failure{2, rows ? "give programs or rows, not both" : "programs or rows is required"});
  }
  const char* list = rows ? "rows" : "programs";
  const auto expect = document.find("expect");
  const std::optional<std::string> description =
      expect == document.end() ? std::nullopt : std::optional(dump_line(*expect));
  const auto report = verify_programs(dump_line(json{{list, document.at(list)}}), description, topology);
  if (!report) return std::unexpected(Failure{report.error().status, report.error().message});
  return written<ExchangeReport>(*report, &write_report_json);
}

// A compose line is answered from its text when that text was answered
// before: every answer is a function of its line alone.
Shared answer_line(const std::string& line, Context& context) {
  if (auto known = context.compose_lines.find(line)) return *known;
  const auto document = parse_line(line);
  if (!document) return shared(std::unexpected(document.error()));
  const std::string& command = document->at("command").get_ref<const std::string&>();
  if (command == "compose") {
    const Shared answer = answer_compose(*document, context);
    return context.compose_lines.get(line, [&] { return answer; });
  }
  if (command == "verify") return shared(answer_verify(*document, context.topology));
  const CommandSpec* spec = find_command(command);
  if (spec == nullptr) return shared(std::unexpected(Failure{2, concat({"unknown command ", quote_text(command)})}));
  return shared(answer_plan(*document, *spec, context.topology));
}

// The answer to one line.
Shared answer_of(const std::string& line, bool too_long, Context& context) {
  if (!too_long) return answer_line(line, context);
  return shared(
      std::unexpected(Failure{2, concat({"request line longer than ", std::to_string(MAX_BATCH_LINE), " bytes"})}));
}

// The responses, gathered and written a megabyte at a time: a pipe takes a
// few large writes for a fraction of the CPU a write per response costs.
// They are written too whenever reading on would wait, so that a client that
// sends a request and waits gets its answer.
class Responses {
 public:
  Responses(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  /// Adds line `number`'s response and its end; raises `status` to the
  /// response's.
  void add(std::size_t number, const Shared& response, int& status) {
    if (*response) {
      text_.append(**response).push_back('\n');
    } else {
      const Failure& failure = response->error();
      status = std::max(status, failure.status);
      json error{{"line", number}, {"status", failure.status}, {"error", failure.message}};
      if (!failure.detail.empty()) error["detail"] = failure.detail;
      text_.append(dump_line(error)).push_back('\n');
    }
    if (text_.size() >= WRITTEN_AT) send();
  }

  /// Writes what is gathered when reading on would wait.
  void send_before_waiting() {
    if (in_.rdbuf()->in_avail() <= 0) send();
  }

  void send() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    out_.flush();
    text_.clear();
  }

 private:
  static constexpr std::size_t WRITTEN_AT = std::size_t{1} << 20;

  std::istream& in_;
  std::ostream& out_;
  std::string text_;
};

struct Pending {
  std::size_t number = 0;
  std::string line;
  bool too_long = false;
  Shared response{};
};

// Answers a block of lines on `jobs` threads; each thread takes the next
// line not yet taken.
void answer_block(std::vector<Pending>& block, unsigned jobs, Context& context) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < block.size(); i = next++) {
      Pending& p = block[i];
      p.response = answer_of(p.line, p.too_long, context);
    }
  };
  std::vector<std::jthread> crew;
  for (unsigned j = 1; j < jobs; ++j) crew.emplace_back(work);
  work();
}

}  // namespace

int run_batch(std::istream& in, std::ostream& out, const Topology& topology, unsigned jobs,
              const ComposeCache* cache) {
  Context context{.topology = topology, .cache = cache};
  Responses responses(in, out);
  int status = 0;
  std::string line;
  bool too_long = false;
  std::size_t number = 1;
  if (jobs <= 1) {
    for (; read_line(in, line, too_long); ++number) {
      if (!too_long && blank(line)) continue;
      responses.add(number, answer_of(line, too_long, context), status);
      responses.send_before_waiting();
    }
    responses.send();
    return status;
  }
  // Lines are read a block at a time, so a block's answers wait for the
  // block to fill: for a file of requests, not for a conversation.
  const std::size_t block_size = std::size_t{64} * jobs;
  for (bool more = true; more;) {
    std::vector<Pending> block;
    while (block.size() < block_size && (more = read_line(in, line, too_long))) {
      if (too_long || !blank(line)) block.push_back({number, line, too_long});
      ++number;
    }
    answer_block(block, jobs, context);
    for (const Pending& p : block) responses.add(p.number, p.response, status);
    responses.send_before_waiting();
  }
  responses.send();
  return status;
}

}  // namespace velquor::cli
