#pragma once

// Where in a document a value lies, as a reader's errors name it: parts
// from the outermost in, joined by ", " (`transfers[3], piece 0, key
// "words"`). A reader passes one down as it goes deeper and puts it into
// words only when it has an error to name it in: a document of millions of
// values is read without a string built for each.

#include <cstddef>
#include <string>
#include <string_view>

namespace velquor::documents {

class Where {
 public:
  /// `key "NAME"`.
  static Where key(std::string_view name, const Where* outer = nullptr) { return {outer, Kind::Key, name, 0}; }
  /// `LIST[INDEX]`.
  static Where item(std::string_view list, std::size_t index, const Where* outer = nullptr) {
    return {outer, Kind::Item, list, index};
  }
  /// `NOUN INDEX`, as in `piece 0`.
  static Where numbered(std::string_view noun, std::size_t index, const Where* outer = nullptr) {
    return {outer, Kind::Numbered, noun, index};
  }

  [[nodiscard]] std::string text() const {
    std::string out = outer_ == nullptr ? std::string() : outer_->text() + ", ";
    switch (kind_) {
      case Kind::Key: return out.append("key \"").append(name_).append("\"");
      case Kind::Item: return out.append(name_).append("[").append(std::to_string(index_)).append("]");
      case Kind::Numbered: return out.append(name_).append(" ").append(std::to_string(index_));
    }
    return out;
  }

 private:
  enum class Kind : unsigned char { Key, Item, Numbered };

  Where(const Where* outer, Kind kind, std::string_view name, std::size_t index)
      : outer_(outer), kind_(kind), name_(name), index_(index) {}

  const Where* outer_;
  Kind kind_;
  std::string_view name_;
  std::size_t index_;
};

}  // namespace velquor::documents
