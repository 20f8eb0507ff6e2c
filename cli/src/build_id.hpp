#pragma once

// Which build of the library this process runs, for the cache's key: a new
// build never trusts an entry an older one wrote.

#include <string>

namespace velquor::cli {

/// The linker's build identifier of the object that holds the composer (the
/// shared library, or the program it is linked into), in hexadecimal; empty
/// when that object carries none.
[[nodiscard]] const std::string& composer_build_id();

}  // namespace velquor::cli
