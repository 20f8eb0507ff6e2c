// Composes the twenty exchange patterns on the standard board through
// compose_exchange, in memory, each in a process of its own so that its peak
// memory is its own, and prints one table: horizon, lower bound, their
// ratio, the time of compose_exchange (the best of a few runs for the small
// patterns, one run for all-to-all) and the process's peak resident memory.
// The time is the CPU time of the process during compose_exchange, every
// thread's: on a shared machine the wall clock also counts other processes'
// turns (it is printed beside it).
//   velquor-compose-bench [--jobs N] [--effort E] [PATTERN...]
//   (default: one thread, the default effort, every pattern)

#include "composing/constraints.hpp"
#include "composing/inputs.hpp"
#include "exchange/check.hpp"
#include "arguments.hpp"
#include "patterns/patterns.hpp"

#include <velquor/composing.hpp>

#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using velquor::Transfer;
namespace patterns = velquor::patterns;

struct Pattern {
  const char* name;
  std::function<std::vector<Transfer>()> make;
  double ratio_target;  // 0: report only
  double time_target_ms;
};

// The random pattern's seed: fixed, so every run composes the same exchange.
constexpr std::uint32_t RANDOM_SEED = 20261217;

const std::vector<Pattern>& all_patterns() {
  static const std::vector<Pattern> list = {
      {"gather", [] { return patterns::gather(1472); }, 1.01, 1000},
      {"scatter", [] { return patterns::scatter(1472); }, 1.01, 1000},
      {"broadcast", [] { return patterns::broadcast(1472); }, 1.01, 1000},
      {"groups", [] { return patterns::groups(64, 23); }, 1.01, 1000},
      {"random", [] { return patterns::random(1472, 8, RANDOM_SEED); }, 1.01, 1000},
      {"relay-chain", [] { return patterns::relay_chain(64); }, 1.01, 1000},
      {"ring", [] { return patterns::ring(1472); }, 1.05, 1000},
      {"halo", [] { return patterns::halo(32, 46); }, 1.05, 3000},
      {"halo-6x6", [] { return patterns::halo_window(6, 6, 46); }, 1.03, 3000},
      {"all-to-all", [] { return patterns::all_to_all(1472); }, 1.02, 5000},
      {"relay-tree", [] { return patterns::relay_tree(1472); }, 1.30, 1000},
      {"row-multicast", [] { return patterns::row_multicast(32, 46, 64); }, 1.05, 3000},
      {"ring-reduce", [] { return patterns::ring_all_reduce(128, 32); }, 1.05, 3000},
      {"group-a2a", [] { return patterns::group_all_to_all(23, 64, 16); }, 1.05, 5000},
      {"skewed", [] { return patterns::skewed_dispatch(1472, 50'000, 8, RANDOM_SEED); }, 1.05, 3000},
      {"halo-24x60", [] { return patterns::stencil(24, 60, 16, false, false); }, 1.05, 3000},
      {"torus", [] { return patterns::stencil(32, 46, 32, false, true); }, 1.05, 3000},
      {"stencil-9", [] { return patterns::stencil(32, 46, 16, true, false); }, 1.05, 3000},
      {"ring-reduce-scattered",
       [] { return patterns::ring_all_reduce_on(patterns::scattered_tiles(128, 1472, RANDOM_SEED), 32); }, 1.05, 3000},
      {"group-a2a-scattered",
       [] { return patterns::group_all_to_all_on(patterns::scattered_tiles(1472, 1472, RANDOM_SEED), 32, 16); }, 1.05,
       5000},
  };
  return list;
}

double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The bound of the busiest tile, each piece alone and each `after` path,
// before per-tile heads and tails and time windows sharpened it. Taken
// before composing, so that its model is not counted in the peak.
std::uint64_t old_bound(const velquor::Topology& topology, const std::vector<Transfer>& transfers) {
  const auto order = velquor::checks::check_and_order(topology, transfers);
  if (!order) return 0;
  const velquor::compose::Model model = velquor::compose::build_model(topology, transfers);
  return velquor::compose::load_bound(model, *order);
}

int run_one(const Pattern& pattern, unsigned jobs, std::uint64_t effort) {
  const velquor::Topology topology = velquor::Topology::quarn();
  const std::vector<Transfer> transfers = pattern.make();
  const std::uint64_t load_bound = old_bound(topology, transfers);
  const int runs = pattern.time_target_ms > 1000 ? 1 : 5;
  double best_ms = 1e300;
  double best_wall_ms = 1e300;
  velquor::ComposedExchange composed;
  for (int run = 0; run < runs; ++run) {
    composed = {};
    const auto begin = std::chrono::steady_clock::now();
    const double cpu_begin = cpu_ms();
    auto result = velquor::compose_exchange(topology, transfers, velquor::ComposeOptions{.effort = effort, .jobs = jobs});
    const double cpu_end = cpu_ms();
    const auto end = std::chrono::steady_clock::now();
    if (!result) {
      std::printf("%-12s  error: %s\n", pattern.name, result.error().message.c_str());
      return 1;
    }
    composed = std::move(*result);
    best_ms = std::min(best_ms, cpu_end - cpu_begin);
    best_wall_ms = std::min(best_wall_ms, std::chrono::duration<double, std::milli>(end - begin).count());
  }
  const double ratio = static_cast<double>(composed.horizon) / std::max<double>(1, composed.lower_bound);
  const bool ratio_ok = pattern.ratio_target == 0 || ratio <= pattern.ratio_target;
  const bool time_ok = best_ms <= pattern.time_target_ms;
  char target[16] = "report";
  if (pattern.ratio_target > 0) std::snprintf(target, sizeof target, "%.2f", pattern.ratio_target);
  std::printf("%-12s %9zu %9u %9lu %9u %7.3f %7s %10.1f %8.0f %10.1f %9.0f  %s\n", pattern.name, transfers.size(),
              composed.horizon, static_cast<unsigned long>(load_bound), composed.lower_bound, ratio, target, best_ms, pattern.time_target_ms, best_wall_ms,
              peak_mib(),
              ratio_ok && time_ok ? "met" : (ratio_ok ? "time missed" : (time_ok ? "ratio missed" : "both missed")));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted(argv + 1, argv + argc);
  unsigned jobs = 1;
  std::uint64_t effort = velquor::ComposeOptions::DEFAULT_EFFORT;
  const auto usage = [](std::FILE* out, int status) {
    std::fprintf(out, "usage: velquor-compose-bench [--jobs N] [--effort E] [PATTERN...]\npatterns:");
    for (const Pattern& pattern : all_patterns()) std::fprintf(out, " %s", pattern.name);
    std::fprintf(out, "\n");
    return status;
  };
  if (!wanted.empty() && (wanted[0] == "--help" || wanted[0] == "-h")) return usage(stdout, 0);
  while (!wanted.empty() && (wanted[0] == "--jobs" || wanted[0] == "--effort")) {
    const bool for_jobs = wanted[0] == "--jobs";
    const auto number = wanted.size() < 2 ? std::nullopt
                                          : velquor::bench::number_argument(
                                                wanted[1], for_jobs ? std::numeric_limits<unsigned>::max()
                                                                    : std::numeric_limits<std::uint64_t>::max());
    if (!number) return usage(stderr, 2);
    if (for_jobs) {
      jobs = static_cast<unsigned>(*number);
    } else {
      effort = *number;
    }
    wanted.erase(wanted.begin(), wanted.begin() + 2);
  }
  for (const std::string& name : wanted) {
    if (std::ranges::none_of(all_patterns(), [&](const Pattern& pattern) { return pattern.name == name; })) {
      std::fprintf(stderr, "no pattern named %s\n", name.c_str());
      return usage(stderr, 2);
    }
  }
  std::printf("jobs: %u, effort: %llu\n", jobs, static_cast<unsigned long long>(effort));
  std::printf("%-12s %9s %9s %9s %9s %7s %7s %10s %8s %10s %9s  %s\n", "pattern", "transfers", "horizon", "old-bound", "bound",
              "ratio", "target", "cpu(ms)", "target", "wall(ms)", "peak(MiB)", "");
  std::fflush(stdout);
  int status = 0;
  for (const Pattern& pattern : all_patterns()) {
    if (!wanted.empty() && std::ranges::find(wanted, pattern.name) == wanted.end()) continue;
    const pid_t child = fork();
    if (child == 0) _exit(run_one(pattern, jobs, effort));
    int child_status = 0;
    waitpid(child, &child_status, 0);
    if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) status = 1;
  }
  return status;
}
