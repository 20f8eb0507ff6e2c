/*
 * Keeps a status line current from two sides: callers replace its text, and a background thread
 * redraws it so that the seconds advance between reports. The mutex guards the text and the drawn
 * flag while that thread runs. `done` joins the thread before wiping the line, and later reports
 * do nothing.
 */
#include "progress.hpp"

#include <fmt/format.h>

#include <cstdio>

#include <unistd.h>

namespace velquor::cli {

namespace {

// Work done sooner needs no line; the line is redrawn this often after.
constexpr std::chrono::milliseconds FIRST_DRAW{1000};
constexpr std::chrono::milliseconds REDRAW{250};

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

ProgressLine::ProgressLine(bool wanted) : shown_(wanted && ::isatty(STDERR_FILENO) == 1) {
  if (shown_) ticker_ = std::jthread([this](const std::stop_token& stop) { tick(stop); });
}

ProgressLine::~ProgressLine() { done(); }

void ProgressLine::tick(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  // The constant false predicate means that only the deadline or a stop request ends the wait. The
  // lock is released meanwhile, so `set` can store text.
  if (wake_.wait_until(lock, stop, started_ + FIRST_DRAW, [] { return false; })) return;
  while (!stop.stop_requested()) {
    draw();
    wake_.wait_for(lock, stop, REDRAW, [] { return false; });
  }
}

void ProgressLine::draw() {
  if (text_.empty()) return;
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // The carriage return and the erase sequence clear the old line first, so a shorter text leaves
  // no remains.
  std::fputs(fmt::format("\r\033[K{} ({:.0f} s)", text_, seconds).c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::set(std::string text) {
  if (!shown_) return;
  const std::scoped_lock lock(mutex_);
  text_ = std::move(text);
  // Until the ticker's first draw the text is only stored, so short work prints nothing;
  // afterwards a change shows at once.
  if (drawn_) draw();
}

void ProgressLine::reading(std::size_t done, std::size_t total) {
  if (!shown_) return;
  set(fmt::format("reading: {:.0f} MB of {:.0f} MB", megabytes(done), megabytes(total)));
}

void ProgressLine::composing(const ComposeProgress& progress) {
  switch (progress.phase) {
    case ComposeProgress::Phase::Planning: set("planning"); break;
    case ComposeProgress::Phase::Scheduling:
      set(progress.horizon ? fmt::format("scheduling: strategy {} of {}, horizon {}", progress.step, progress.steps,
                                         *progress.horizon)
                           : fmt::format("scheduling: strategy {} of {}", progress.step, progress.steps));
      break;
    // A zero budget shows as 100% instead of dividing by zero; 30 spent of 120 shows 25%.
    case ComposeProgress::Phase::Searching:
      set(fmt::format("searching: {}% of the effort spent, horizon {}, bound {}",
                      progress.budget == 0 ? 100 : progress.spent * 100 / progress.budget,
                      progress.horizon.value_or(0), progress.bound));
      break;
    case ComposeProgress::Phase::Laying: set("laying the programs"); break;
  }
}

void ProgressLine::step(const std::string& what) { set(what); }

void ProgressLine::done() {
  if (!shown_) return;
  // The stop request also wakes a waiting ticker. The mutex must not be held here, because the
  // ticker needs it to leave its wait.
  ticker_.request_stop();
  if (ticker_.joinable()) ticker_.join();
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }
  shown_ = false;
}

}  // namespace velquor::cli
