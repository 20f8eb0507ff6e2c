#include "huge_pages.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace velquor::cli {

namespace {

constexpr std::string_view TUNABLE = "glibc.malloc.hugetlb";

// One short line, such as "always [madvise] never"; empty where there is
// no such file.
std::string thp_setting() {
  std::string setting;
  if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
    std::array<char, 128> line{};
    if (std::fgets(line.data(), static_cast<int>(line.size()), file) != nullptr) setting = line.data();
    std::fclose(file);
  }
  return setting;
}

}  // namespace

std::optional<std::string> tunables_for_huge_pages(const char* current, std::string_view setting) {
  if (!setting.contains("[madvise]")) return std::nullopt;
  const std::string_view now = current == nullptr ? std::string_view{} : std::string_view(current);
  if (now.contains(TUNABLE)) return std::nullopt;
  std::string value(now);
  if (!value.empty()) value += ':';
  value.append(TUNABLE).append("=1");
  return value;
}

void restart_with_huge_pages(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  const char* current = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> value = tunables_for_huge_pages(current, thp_setting());
  if (!value) return;
  const std::string before = current == nullptr ? std::string{} : std::string(current);
  if (::setenv("GLIBC_TUNABLES", value->c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // No restart (no /proc, say): run as started, with the environment as it was.
  if (current == nullptr) {
    ::unsetenv("GLIBC_TUNABLES");
  } else {
    ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
  }
}

}  // namespace velquor::cli
