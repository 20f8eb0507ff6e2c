#pragma once

// Progress of long work on one line of standard error: reading (MB of MB),
// planning, scheduling (strategy k of n, the horizon so far), searching
// (the share of the effort spent, the best horizon and the bound), laying,
// writing, with the seconds elapsed. Drawn once the work has taken a second,
// and redrawn while it goes on, only when standard error is a terminal, and
// never with --quiet; cleared when the work is done.

#include <velquor/composing.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace velquor::cli {

class ProgressLine {
 public:
  /// Shown when `wanted` (no --quiet) and standard error is a terminal.
  explicit ProgressLine(bool wanted);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  void reading(std::size_t done, std::size_t total);
  void composing(const ComposeProgress& progress);
  void step(const std::string& what);
  /// Stops drawing and clears the line; before anything else is written to
  /// standard error.
  void done();

  [[nodiscard]] bool shown() const { return shown_; }

 private:
  void set(std::string text);
  void tick(const std::stop_token& stop);
  void draw();  // with mutex_ held

  bool shown_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::string text_;
  bool drawn_ = false;
  std::jthread ticker_;
};

}  // namespace velquor::cli
