#include "progress.hpp"

#include <fmt/format.h>

#include <cstdio>

#include <unistd.h>

namespace velquor::cli {

namespace {

// Smaller inputs are done before a progress line would be read.
constexpr std::size_t LARGE_INPUT = std::size_t{4} << 20;

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

ProgressLine::ProgressLine(bool wanted, std::size_t input_bytes)
    : shown_(wanted && input_bytes >= LARGE_INPUT && ::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() { done(); }

void ProgressLine::show(const std::string& text) {
  if (!shown_) return;
  std::fputs(fmt::format("\r\033[K{}", text).c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::reading(std::size_t done, std::size_t total) {
  show(fmt::format("reading: {:.0f} MB of {:.0f} MB", megabytes(done), megabytes(total)));
}

void ProgressLine::composing(const ComposeProgress& progress) {
  switch (progress.phase) {
    case ComposeProgress::Phase::Planning: show("planning"); break;
    case ComposeProgress::Phase::Scheduling:
      show(progress.horizon ? fmt::format("scheduling: strategy {} of {}, horizon {}", progress.step, progress.steps,
                                          *progress.horizon)
                            : fmt::format("scheduling: strategy {} of {}", progress.step, progress.steps));
      break;
    case ComposeProgress::Phase::Laying: show("laying the programs"); break;
  }
}

void ProgressLine::step(const std::string& what) { show(what); }

void ProgressLine::done() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace velquor::cli
