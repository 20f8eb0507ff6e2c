#pragma once

// Runs Debian's chromium headless on a file and reads back what it shows:
// the DOM after the page's scripts ran, or a screenshot.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velquor::browser {

/// A scratch folder, removed with the object.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  /// Writes `text` to `name` in the folder; returns its path.
  std::filesystem::path write(const std::string& name, const std::string& text) const;
  /// The folder.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// The serialized DOM of `file` (with `fragment` after `#`) once its scripts ran.
std::string dump_dom(const Scratch& scratch, const std::filesystem::path& file, const std::string& fragment = "");

/// Takes a screenshot of `file` into `png`. Every page opens in a window of
/// 1400 x 900 pixels, so the DOM and the screenshot of one page agree.
bool screenshot(const Scratch& scratch, const std::filesystem::path& file, const std::filesystem::path& png);

/// The attributes of the first `<body>` element of a serialized DOM, unescaped.
std::map<std::string, std::string> body_attributes(const std::string& dom);

/// An RGB image.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  ///< three bytes per pixel, rows top to bottom
};

/// Decodes an 8-bit RGB or RGBA PNG without interlace; none on any other.
std::optional<Image> read_png(const std::filesystem::path& png);

}  // namespace velquor::browser
