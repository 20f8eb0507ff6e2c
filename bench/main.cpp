// Runs the benchmarks, then prints a Markdown summary: items per second,
// allocations per operation, and each subject's time per item as a multiple of
// its floor or reference, measured in this same run (medians when the run
// has repetitions).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the registered benchmarks and prints two Markdown tables after the usual console output.
// The benchmark library hands finished runs to ReportRuns, which keeps one Figure per benchmark
// name; print_summary then lists them in registration order and compares the pairs named in
// RATIOS. The same reporter object must therefore see the runs first and print afterwards.
struct Figure {
  std::int64_t family = 0;  // registration order
  std::int64_t instance = 0;
  double items_per_second = 0;
  double allocations_per_operation = 0;
};

// Subject and reference must equal the full run name, arguments included, as in
// "multicast/receivers:16".
struct Ratio {
  const char* subject;
  const char* reference;
  double limit;  // 0: reported without a target
  const char* meaning;
};

// The reference runs the same number of items per iteration as its subject.
constexpr Ratio RATIOS[] = {
    {"multicast/receivers:1471", "floor/multicast_rows/receivers:1471", 2.5,
     "multicast to 1471 receivers / writing its rows"},
    {"multicast/receivers:16", "floor/multicast_rows/receivers:16", 0, "multicast to 16 receivers / writing its rows"},
    {"multicast/receivers:1", "floor/multicast_rows/receivers:1", 0, "multicast to 1 receiver / writing its rows"},
    {"point_to_point/all_pairs", "floor/point_to_point_rows/all_pairs", 3.5,
     "all-pairs point-to-point sweep / writing its rows"},
    {"plan_host_to_tile/bytes:16384", "floor/host_to_tile_chunks/bytes:16384", 4.0,
     "host-to-tile plan of 16 KiB / writing its 16 chunks"},
    {"program_builder/rows:64", "program_builder/rows:2", 1.5, "builder: time per row at 64 rows / at 2 rows"},
    {"point_to_point/one_sender/debug_enabled", "point_to_point/one_sender/debug_disabled", 0,
     "point-to-point with debug events formatted / at the default level"},
};

class SummaryReporter final : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class prints the normal console table; without this call only the summary would
    // appear.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the library reports the single runs and also aggregates such as mean and
      // median; only the median is kept. Without repetitions there is no aggregate, so the one
      // iteration run is taken.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      // A failed run leaves no entry, so the ratios that need it are left out too.
      if (run.error_occurred || !(median || single)) continue;
      // run_name carries no "_median" ending, unlike the displayed name, so the lookups in RATIOS
      // work with and without repetitions.
      const std::string name = run.run_name.str();
      Figure& figure = figures_[name];
      figure.family = run.family_index;
      figure.instance = run.per_family_instance_index;
      if (const auto it = run.counters.find("items_per_second"); it != run.counters.end()) {
        figure.items_per_second = it->second.value;
      }
      if (const auto it = run.counters.find("allocs/op"); it != run.counters.end()) {
        figure.allocations_per_operation = it->second.value;
      }
    }
  }

  void print_summary() const {
    if (figures_.empty()) return;  // nothing ran, e.g. --benchmark_list_tests
    // In registration order, whatever order the runs were interleaved in.
    std::vector<std::pair<const std::string*, const Figure*>> rows;
    // The map is ordered by name, hence the separate list to sort. Pointers are enough, since the
    // map does not change while printing.
    for (const auto& [name, figure] : figures_) rows.emplace_back(&name, &figure);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      // Comparing family first keeps the argument variants of one benchmark together, in the order
      // they were added.
      return std::pair(a.second->family, a.second->instance) < std::pair(b.second->family, b.second->instance);
    });
    std::printf("\n| Benchmark | items/s | ns/item | allocs/op |\n|---|---:|---:|---:|\n");
    for (const auto& [name_pointer, figure_pointer] : rows) {
      const std::string& name = *name_pointer;
      const Figure& figure = *figure_pointer;
      std::printf("| `%s` | %.4g | %.3g | %.3g |\n", name.c_str(), figure.items_per_second,
                  nanoseconds_per_item(figure), figure.allocations_per_operation);
    }
    std::printf("\n| Ratio | measured | target | met |\n|---|---:|---:|---|\n");
    for (const Ratio& ratio : RATIOS) {
      const auto subject = figures_.find(ratio.subject);
      const auto reference = figures_.find(ratio.reference);
      // A filtered run may lack either side; the pair is then skipped rather than shown with a
      // made-up value.
      if (subject == figures_.end() || reference == figures_.end()) continue;
      // A subject at 2e8 items/s takes 5 ns and a reference at 5e8 takes 2 ns, so the ratio is
      // 2.5; a limit of 2.5 still counts as met.
      const double measured = nanoseconds_per_item(subject->second) / nanoseconds_per_item(reference->second);
      if (ratio.limit > 0) {
        // The comparison uses the unrounded value, so 2.504 prints as 2.50 and yet misses a limit
        // of 2.5.
        std::printf("| %s | %.2f | %.1f | %s |\n", ratio.meaning, measured, ratio.limit,
                    measured <= ratio.limit ? "yes" : "NO");
      } else {
        std::printf("| %s | %.2f | | |\n", ratio.meaning, measured);
      }
    }
  }

 private:
  static double nanoseconds_per_item(const Figure& figure) {
    // A benchmark that reported no rate shows 0 instead of dividing by zero.
    return figure.items_per_second > 0 ? 1e9 / figure.items_per_second : 0;
  }

  std::map<std::string, Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so whatever remains is a mistyped or foreign
  // argument and stops the program before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colour codes are used only on a terminal; output sent to a file or pipe keeps the table layout
  // without them.
  SummaryReporter reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Defaults
                                                      : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
