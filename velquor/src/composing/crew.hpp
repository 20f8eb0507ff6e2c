#pragma once

// The composer's threads. Work comes in batches of numbered tasks; the crew's
// threads take them in the order of their numbers while the calling thread
// waits, and the calling thread takes each result in that same order, so
// that nothing that comes out depends on which thread finished first. With
// one job there are no threads: every task runs on the calling thread.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velquor::compose {

class Crew {
 public:
  /// Up to `jobs` threads (0: the hardware's), started when first needed.
  explicit Crew(unsigned jobs)
      : jobs_(jobs > 0 ? jobs : std::max(1u, std::thread::hardware_concurrency())) {}

  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  ~Crew() {
    {
      const std::lock_guard lock(mutex_);
      quitting_ = true;
    }
    wake_.notify_all();
  }

  /// How many tasks run at once.
  [[nodiscard]] unsigned jobs() const noexcept { return jobs_; }

  /// Runs `work(k)` for k from 0 below `count` and, on the calling thread in
  /// the order of k, `done(k)` once `work(k)` has finished. When `done`
  /// returns false (or throws) no further task starts; the tasks already
  /// started are waited for and their results left untaken.
  void run(std::size_t count, const std::function<void(std::size_t)>& work,
           const std::function<bool(std::size_t)>& done) {
    if (count > 1) start_threads();
    if (count <= 1 || threads_.empty()) {
      for (std::size_t k = 0; k < count; ++k) {
        work(k);
        if (!done(k)) return;
      }
      return;
    }
    hand_out(count, work);
    const Settle settle(*this);
    for (std::size_t k = 0; k < count; ++k) {
      {
        std::unique_lock lock(mutex_);
        finish_.wait(lock, [&] { return finished_[k] != 0; });
      }
      if (!done(k)) return;
    }
  }

 private:
  // However `run` ends, no task outlives it: none starts after, and those
  // running are waited for.
  class Settle {
   public:
    explicit Settle(Crew& crew) : crew_(crew) {}
    Settle(const Settle&) = delete;
    Settle& operator=(const Settle&) = delete;
    ~Settle() {
      std::unique_lock lock(crew_.mutex_);
      crew_.next_ = crew_.count_;
      crew_.finish_.wait(lock, [&] { return crew_.running_ == 0; });
      crew_.work_ = nullptr;
    }

   private:
    Crew& crew_;
  };

  void hand_out(std::size_t count, const std::function<void(std::size_t)>& work) {
    {
      const std::lock_guard lock(mutex_);
      work_ = &work;
      count_ = count;
      next_ = 0;
      finished_.assign(count, 0);
    }
    wake_.notify_all();
  }

  void start_threads() {
    if (started_) return;
    started_ = true;
    if (jobs_ < 2) return;
    // A thread the system refuses leaves the work to fewer.
    try {
      for (unsigned k = 0; k < jobs_; ++k) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
    }
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quitting_ || (work_ != nullptr && next_ < count_); });
      if (quitting_) return;
      const std::size_t k = next_++;
      ++running_;
      const std::function<void(std::size_t)>& work = *work_;
      lock.unlock();
      work(k);
      lock.lock();
      --running_;
      finished_[k] = 1;
      finish_.notify_all();
    }
  }

  unsigned jobs_;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;    // a batch is ready, or the crew is leaving
  std::condition_variable finish_;  // a task has finished
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::vector<std::uint8_t> finished_;
  bool quitting_ = false;
  // Last, so that the threads are joined before what they use goes.
  std::vector<std::jthread> threads_;
};

}  // namespace velquor::compose
