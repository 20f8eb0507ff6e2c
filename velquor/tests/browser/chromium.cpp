/*
 * Drives a headless browser through shell commands and turns its output into values a test can
 * compare. Page text is written into a Scratch folder, which also holds the browser profiles, so
 * the object must outlive the calls that use it. One path dumps the DOM through a pipe and parses
 * the attributes of its body; the other writes a screenshot and decodes the PNG with zlib into
 * plain RGB bytes. Failures come back as empty results or false, so the tests have to check them.
 */
#include "chromium.hpp"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace velquor::browser {

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Headless, no sandbox (tests run as root), nothing from the network, a
// profile of its own so that two tests may run at once.
std::string command(const Scratch& scratch, const std::string& mode, const std::string& url) {
  // The counter gives each run in this process a new profile folder, so no state carries over from
  // one page load to the next, even within one Scratch.
  static int runs = 0;
  const std::filesystem::path profile = scratch.path() / ("profile-" + std::to_string(runs++));
  return std::string(VELQUOR_CHROMIUM) +
         " --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1"
         " --disable-background-networking --disable-component-update --disable-sync --disable-default-apps"
         " --no-first-run --no-default-browser-check --mute-audio --virtual-time-budget=5000 --window-size=1400,900"
         " --user-data-dir=" +
         quoted(profile.string()) + " " + mode + " " + quoted(url) + " 2>/dev/null";
}

std::string file_url(const std::filesystem::path& file, const std::string& fragment) {
  // A file URL needs an absolute path, so a relative one is resolved against the current directory
  // first.
  return "file://" + std::filesystem::absolute(file).string() + (fragment.empty() ? "" : "#" + fragment);
}

std::string unescape(const std::string& text) {
  // The text is read once, left to right, and replaced characters are not read again: "&amp;lt;"
  // gives "&" and then the plain letters "lt;", so the result is "&lt;" and not "<".
  static const std::array<std::pair<std::string_view, char>, 5> entities{
      {{"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#39;", '\''}, {"&amp;", '&'}}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : entities) {
      if (text.compare(i, entity.size(), entity) == 0) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The cast stops a byte of 0x80 or more from being sign-extended where char is signed, which
  // would set the higher bits of the value.
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Picks the neighbour nearest to a + b - c, and the order of the tests settles ties as PNG
// demands: a, then b, then c. With a = 6, b = 12, c = 10 the estimate is 8, the distances are 2, 4
// and 2, and a wins over c.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the PNG row filters in place; `stride` bytes per row after the filter byte.
bool unfilter(std::vector<std::uint8_t>& raw, std::size_t rows, std::size_t stride, std::size_t pixel) {
  // The first row has no row above it, so the filters see zeros there.
  std::vector<std::uint8_t> previous(stride, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    std::uint8_t* line = raw.data() + row * (stride + 1);
    const int filter = line[0];
    std::uint8_t* data = line + 1;
    for (std::size_t i = 0; i < stride; ++i) {
      // This reads a byte already decoded in the same row, one pixel to the left, so the bytes
      // must be handled left to right. The first pixel of a row has no left neighbour and uses 0.
      const int a = i >= pixel ? data[i - pixel] : 0;
      const int b = previous[i];
      const int c = i >= pixel ? previous[i - pixel] : 0;
      const int add = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : paeth(a, b, c);
      if (filter > 4) return false;
      // PNG filters add modulo 256, which the cast supplies: 200 + 100 is stored as 44. The
      // average above is taken in int, so its sum does not wrap.
      data[i] = static_cast<std::uint8_t>(data[i] + add);
    }
    previous.assign(data, data + stride);
  }
  return true;
}

}  // namespace

Scratch::Scratch() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() / ("velquor-timeline-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

Scratch::~Scratch() {
  std::error_code ignored;
  // The overload with an error code does not throw on a file system error, which would end the
  // program from inside a destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path Scratch::write(const std::string& name, const std::string& text) const {
  const std::filesystem::path file = path_ / name;
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // path goes to the browser. Binary mode keeps line ends as given.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

std::string dump_dom(const Scratch& scratch, const std::filesystem::path& file, const std::string& fragment) {
  FILE* pipe = popen(command(scratch, "--dump-dom", file_url(file, fragment)).c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  std::array<char, 65536> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

bool screenshot(const Scratch& scratch, const std::filesystem::path& file, const std::filesystem::path& png) {
  const std::string mode = "--screenshot=" + quoted(std::filesystem::absolute(png).string());
  // The exit status alone is not enough: the file must also exist.
  return std::system(command(scratch, mode, file_url(file, "")).c_str()) == 0 && std::filesystem::exists(png);
}

std::map<std::string, std::string> body_attributes(const std::string& dom) {
  std::map<std::string, std::string> attributes;
  const std::size_t start = dom.find("<body");
  if (start == std::string::npos) return attributes;
  std::size_t at = start + 5;
  while (at < dom.size() && dom[at] != '>') {
    while (at < dom.size() && dom[at] == ' ') ++at;
    const std::size_t equals = dom.find('=', at);
    const std::size_t close = dom.find('>', at);
    // The loop expects name="value" pairs, as a serialized DOM writes them, and stops at the first
    // attribute of another form, keeping those already read. Only a ">" before the equals sign
    // ends the tag, so one inside a value does no harm.
    if (equals == std::string::npos || equals > close || dom[equals + 1] != '"') break;
    const std::size_t end = dom.find('"', equals + 2);
    attributes[dom.substr(at, equals - at)] = unescape(dom.substr(equals + 2, end - equals - 2));
    at = end + 1;
  }
  return attributes;
}

std::optional<Image> read_png(const std::filesystem::path& png) {
  std::ifstream in(png, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  const std::string bytes = contents.str();
  // 33 bytes are the 8-byte signature plus a whole IHDR chunk: 4 for the length, 4 for the type,
  // 13 of data and 4 for the checksum.
  if (bytes.size() < 33 || bytes.compare(1, 3, "PNG") != 0) return std::nullopt;
  Image image;
  std::size_t channels = 0;
  std::string compressed;
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length = big_endian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    // A chunk takes 12 bytes beyond its data, for length, type and checksum. The checksum is
    // stepped over without being compared.
    if (at + 12 + length > bytes.size()) return std::nullopt;
    if (type == "IHDR") {
      image.width = static_cast<int>(big_endian(bytes, at + 8));
      image.height = static_cast<int>(big_endian(bytes, at + 12));
      const int depth = bytes[at + 16];
      const int colour = bytes[at + 17];
      const int interlace = bytes[at + 20];
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) return std::nullopt;
      // Still 0 after the loop means that no IHDR was seen, which is tested below.
      channels = colour == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The IDAT chunks are parts of one zlib stream, so they are joined before anything is
      // inflated.
      compressed += bytes.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (channels == 0) return std::nullopt;
  const auto rows = static_cast<std::size_t>(image.height);
  const std::size_t stride = static_cast<std::size_t>(image.width) * channels;
  std::vector<std::uint8_t> raw(rows * (stride + 1));
  uLongf size = raw.size();
  // The size goes in as the room in the buffer and comes back as the bytes written; fewer than
  // expected means that rows are absent.
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
      size != raw.size() || !unfilter(raw, rows, stride, channels)) {
    return std::nullopt;
  }
  image.rgb.reserve(rows * static_cast<std::size_t>(image.width) * 3);
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(image.width); ++x) {
      const std::uint8_t* pixel = raw.data() + row * (stride + 1) + 1 + x * channels;
      // Only the first three bytes are copied, so the alpha of an RGBA image is dropped without
      // blending.
      image.rgb.insert(image.rgb.end(), pixel, pixel + 3);
    }
  }
  return image;
}

}  // namespace velquor::browser
