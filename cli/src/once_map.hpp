#pragma once

// Values computed once per key and shared by every thread that asks for
// them: the first to ask computes, the others wait for its value. Batch uses
// it so that identical compose requests are composed once.
//
// The values kept are bounded by a budget of bytes; past it the oldest are
// dropped and computed again if asked for. Which are kept depends on the
// order threads finish, never what a value is: a value depends on its key
// alone.

#include <cstddef>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace velquor::cli {

template <class Value>
class OnceMap {
 public:
  /// Keeps values while their keys and weights (`weigh(value)`, in bytes)
  /// add up to no more than `budget`; the newest is always kept.
  OnceMap(std::size_t budget, std::size_t (*weigh)(const Value&)) : budget_(budget), weigh_(weigh) {}

  /// The value of `key` when a thread has computed it or is computing it
  /// (then waits for it); none otherwise.
  std::optional<Value> find(const std::string& key) {
    std::shared_future<Value> ready;
    {
      const std::scoped_lock lock(mutex_);
      const auto found = values_.find(key);
      if (found == values_.end()) return std::nullopt;
      ready = found->second;
    }
    return ready.get();
  }

  /// The value of `key`: computed by `compute()` on the calling thread when
  /// no thread has computed it or is computing it, else that thread's.
  template <class Compute>
  Value get(const std::string& key, Compute&& compute) {
    std::shared_future<Value> ready;
    std::promise<Value> promise;
    {
      const std::scoped_lock lock(mutex_);
      const auto found = values_.find(key);
      if (found != values_.end()) {
        ready = found->second;
      } else {
        values_.emplace(key, promise.get_future().share());
      }
    }
    if (ready.valid()) return ready.get();
    Value value = std::forward<Compute>(compute)();
    promise.set_value(value);
    keep(key, weigh_(value));
    return value;
  }

 private:
  void keep(const std::string& key, std::size_t value_weight) {
    const std::scoped_lock lock(mutex_);
    kept_.emplace_back(key, 2 * key.size() + value_weight);
    weight_ += kept_.back().second;
    while (weight_ > budget_ && kept_.size() > 1) {
      values_.erase(kept_.front().first);
      weight_ -= kept_.front().second;
      kept_.pop_front();
    }
  }

  std::size_t budget_;
  std::size_t (*weigh_)(const Value&);
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_future<Value>> values_;
  std::deque<std::pair<std::string, std::size_t>> kept_;  ///< computed keys, oldest first, with their weights
  std::size_t weight_ = 0;
};

}  // namespace velquor::cli
