#pragma once

// Progress of long work on one line of standard error: reading (MB of MB),
// planning, scheduling (strategy k of n, the horizon so far), laying,
// writing. Shown only for large inputs, only when standard error is a
// terminal, and never with --quiet; cleared when the work is done.

#include <velquor/composing.hpp>

#include <cstddef>
#include <string>

namespace velquor::cli {

class ProgressLine {
 public:
  /// Shown when `wanted` (no --quiet), the input holds at least a few
  /// megabytes and standard error is a terminal.
  ProgressLine(bool wanted, std::size_t input_bytes);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  void reading(std::size_t done, std::size_t total);
  void composing(const ComposeProgress& progress);
  void step(const std::string& what);
  /// Clears the line.
  void done();

  [[nodiscard]] bool shown() const { return shown_; }

 private:
  void show(const std::string& text);

  bool shown_ = false;
  bool drawn_ = false;
};

}  // namespace velquor::cli
