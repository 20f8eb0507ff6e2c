#pragma once

// One view of a description, whether it is held as records (`Transfer`) or
// flat (`TransferTable`): the checks, the composer and the writers read a
// transfer's fields through it and never care which.

#include <velquor/exchange.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velquor::documents {

/// A transfer's fields, borrowed from its records or from a table.
struct TransferRef {
  std::string_view name;
  std::uint16_t sender = 0;
  std::span<const std::uint16_t> receivers;
  std::uint32_t words = 0;
  std::uint32_t source = 0;
  std::uint32_t destination = 0;
  std::span<const std::size_t> after;
  std::span<const std::uint32_t> destinations;
};

/// The byte address of the first word on receiver `receiver`.
[[nodiscard]] inline std::uint32_t receiver_destination(const TransferRef& transfer, std::size_t receiver) noexcept {
  return transfer.destinations.empty() ? transfer.destination : transfer.destinations[receiver];
}

/// The transfers of a description, by index.
class TransferList {
 public:
  // Implicit, so that either form is taken wherever a list is.
  TransferList(std::span<const Transfer> records) noexcept : records_(records), size_(records.size()) {}
  TransferList(const std::vector<Transfer>& records) noexcept : records_(records), size_(records.size()) {}
  TransferList(const TransferTable& table) noexcept : table_(&table), size_(table.size()) {}

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

  [[nodiscard]] TransferRef operator[](std::size_t index) const noexcept {
    return table_ != nullptr ? row(index) : record(records_[index]);
  }

  /// Transfer `index`'s name alone, without the rest of its fields.
  [[nodiscard]] std::string_view name(std::size_t index) const noexcept {
    if (table_ == nullptr) return records_[index].name;
    const auto at = table_->first_name[index];
    return std::string_view(table_->names).substr(at, table_->first_name[index + 1] - at);
  }

  class Iterator {
   public:
    using value_type = TransferRef;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const TransferList* list, std::size_t index) : list_(list), index_(index) {}
    TransferRef operator*() const noexcept { return (*list_)[index_]; }
    Iterator& operator++() noexcept {
      ++index_;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.index_ == b.index_; }

   private:
    const TransferList* list_ = nullptr;
    std::size_t index_ = 0;
  };

  [[nodiscard]] Iterator begin() const noexcept { return {this, 0}; }
  [[nodiscard]] Iterator end() const noexcept { return {this, size_}; }

 private:
  static TransferRef record(const Transfer& t) noexcept {
    return {t.name, t.sender, t.receivers, t.words, t.source, t.destination, t.after, t.destinations};
  }
  template <class T>
  static std::span<const T> pooled(const std::vector<std::uint64_t>& first, const std::vector<T>& pool,
                                   std::size_t index) noexcept {
    if (first.empty()) return {};
    return std::span(pool).subspan(first[index], first[index + 1] - first[index]);
  }
  [[nodiscard]] TransferRef row(std::size_t index) const noexcept {
    const TransferTable& t = *table_;
    return {name(index),
            t.senders[index],
            pooled(t.first_receiver, t.receivers, index),
            t.words[index],
            t.sources[index],
            t.destination[index],
            pooled(t.first_after, t.after, index),
            pooled(t.first_destination, t.destinations, index)};
  }

  std::span<const Transfer> records_{};
  const TransferTable* table_ = nullptr;
  std::size_t size_ = 0;
};

/// Why `table`'s arrays do not fit together (lengths, offsets that fall or
/// run past their pool), or none.
[[nodiscard]] std::optional<std::string> table_fault(const TransferTable& table);

}  // namespace velquor::documents
