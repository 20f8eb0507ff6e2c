#pragma once

// Transparent huge pages for the tool's large exchanges. The all-to-all
// lives in some 750 MiB of records, model and programs, each page touched
// once: with 4 KiB pages that is a quarter of a million page faults and as
// many TLB misses, a third of the tool's CPU time. Where the kernel gives
// huge pages only to memory that asks for them (the "madvise"
// setting), glibc's malloc asks when its tunable glibc.malloc.hugetlb is 1;
// tunables are read as a process starts, so the tool starts itself again,
// once, with the tunable set. Output does not depend on it.

#include <optional>
#include <string>
#include <string_view>

namespace velquor::cli {

/// The GLIBC_TUNABLES value to restart with, given the current one (null
/// when unset) and the kernel's transparent huge page setting (the text of
/// /sys/kernel/mm/transparent_hugepage/enabled); nothing when a restart
/// would change nothing: the kernel does not give huge pages on request,
/// or the tunable is set already (a user's glibc.malloc.hugetlb=0 stands).
[[nodiscard]] std::optional<std::string> tunables_for_huge_pages(const char* current, std::string_view setting);

/// Starts the tool again with huge pages asked for where that helps;
/// returns only when it does not restart (or the restart fails).
void restart_with_huge_pages(char** argv);

}  // namespace velquor::cli
