// The composer against the optimum on small exchanges: the four exchanges
// whose optimum is known (tests/data/optima) and random ones from a fixed
// seed, whose optimum is known when the exact search proves it. Per
// exchange: the bound alone (effort 0, no search) and its share of the
// optimum, the greedy horizon, the horizon at the default effort, whether
// it is proven, and the CPU time of compose_exchange at the default effort.
// The last line is the geometric mean of bound / optimum over the
// exchanges whose optimum is known.
//   velquor-optima-bench [RANDOM_COUNT]   (default 12 of 20 and 4 of 42 transfers)

#include "arguments.hpp"
#include "patterns/patterns.hpp"

#include <velquor/composing.hpp>

#include <nlohmann/json.hpp>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velquor::ComposeOptions;
using velquor::Transfer;

struct Case {
  std::string name;
  std::vector<Transfer> transfers;
  std::optional<std::uint32_t> optimum;  // known apart from the search
};

double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Case> known_cases() {
  const std::string folder = VELQUOR_OPTIMA_DIR "/";
  std::vector<Case> cases;
  const auto optima = nlohmann::json::parse(read_text(folder + "optima.json"));
  for (const auto& [file, known] : optima.items()) {
    auto transfers = velquor::read_exchange(read_text(folder + file));
    if (!transfers) continue;
    cases.push_back({file.substr(0, file.size() - 5), std::move(*transfers), known.at("optimum").get<std::uint32_t>()});
  }
  return cases;
}

std::vector<Case> random_cases(std::uint32_t count) {
  std::vector<Case> cases;
  for (std::uint32_t seed = 1; seed <= count; ++seed) {
    cases.push_back({"random-20-" + std::to_string(seed), velquor::patterns::small_random(seed, 20, 12), {}});
  }
  for (std::uint32_t seed = 1; seed <= count / 3; ++seed) {
    cases.push_back({"random-42-" + std::to_string(seed), velquor::patterns::small_random(1000 + seed, 42, 12), {}});
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  const auto count = argc > 1 ? velquor::bench::number_argument(argv[1], 3000) : std::optional<std::uint64_t>(12);
  if (!count || argc > 2) {
    const bool asked = argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
    std::fprintf(asked ? stdout : stderr, "usage: velquor-optima-bench [RANDOM_COUNT]   (0 to 3000; default 12)\n");
    return asked ? 0 : 2;
  }
  const velquor::Topology topology = velquor::Topology::quarn();
  std::vector<Case> cases = known_cases();
  for (Case& c : random_cases(static_cast<std::uint32_t>(*count))) cases.push_back(std::move(c));
  std::printf("%-18s %9s %8s %8s %6s %8s %8s %7s %9s\n", "exchange", "transfers", "optimum", "bound0", "share",
              "greedy", "horizon", "proven", "cpu(ms)");
  double log_share = 0;
  std::size_t shares = 0;
  int status = 0;
  for (const Case& c : cases) {
    const auto greedy = velquor::compose_exchange(topology, c.transfers, ComposeOptions{.effort = 0});
    const double begin = cpu_ms();
    // One job: the CPU time counted is the calling thread's.
    const auto searched = velquor::compose_exchange(topology, c.transfers, ComposeOptions{.jobs = 1});
    const double spent = cpu_ms() - begin;
    if (!greedy || !searched) {
      std::printf("%-18s  error: %s\n", c.name.c_str(), (greedy ? searched : greedy).error().message.c_str());
      status = 1;
      continue;
    }
    std::optional<std::uint32_t> optimum = c.optimum;
    if (!optimum && searched->optimal) optimum = searched->horizon;
    char optimum_text[16] = "-";
    char share_text[16] = "-";
    if (optimum) {
      const double share = static_cast<double>(greedy->lower_bound) / *optimum;
      std::snprintf(optimum_text, sizeof optimum_text, "%u", *optimum);
      std::snprintf(share_text, sizeof share_text, "%.3f", share);
      log_share += std::log(share);
      ++shares;
      if (searched->horizon > *optimum || greedy->lower_bound > *optimum) status = 1;
    }
    std::printf("%-18s %9zu %8s %8u %6s %8u %8u %7s %9.1f\n", c.name.c_str(), c.transfers.size(), optimum_text,
                greedy->lower_bound, share_text, greedy->horizon, searched->horizon, searched->optimal ? "yes" : "no",
                spent);
    std::fflush(stdout);
  }
  if (shares > 0) {
    std::printf("bound0 / optimum, geometric mean over %zu exchanges: %.3f (target 0.95)\n", shares,
                std::exp(log_share / static_cast<double>(shares)));
  }
  return status;
}
