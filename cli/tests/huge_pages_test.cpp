// When the tool starts itself again to ask for huge pages: only where the
// kernel gives them on request, never twice, and never over a user's own
// setting of the tunable.

#include "huge_pages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using velquor::cli::tunables_for_huge_pages;

constexpr const char* ON_REQUEST = "always [madvise] never\n";

TEST(HugePages, RestartsOnlyWhereItChangesSomething) {
  struct Case {
    const char* current;
    const char* setting;
    std::optional<std::string> restart;
  };
  const Case cases[] = {
      {nullptr, ON_REQUEST, "glibc.malloc.hugetlb=1"},
      {"", ON_REQUEST, "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", ON_REQUEST, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      // Set already: by the restart itself, or by the user, who may turn it off.
      {"glibc.malloc.hugetlb=1", ON_REQUEST, std::nullopt},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", ON_REQUEST, std::nullopt},
      // The kernel gives every large mapping huge pages, or none.
      {nullptr, "[always] madvise never\n", std::nullopt},
      {nullptr, "always madvise [never]\n", std::nullopt},
      // No such file: an old kernel or a container without /sys.
      {nullptr, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tunables_for_huge_pages(c.current, c.setting), c.restart)
        << (c.current == nullptr ? "(unset)" : c.current) << " / " << c.setting;
  }
}

}  // namespace
