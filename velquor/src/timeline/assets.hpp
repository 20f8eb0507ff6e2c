#pragma once

// The page's script and style, embedded at build time from
// page.js and page.css beside this header.

#include <string_view>

namespace velquor::detail {

/// The page's script: it reads the data block, draws and interacts.
std::string_view timeline_script() noexcept;

/// The page's style sheet.
std::string_view timeline_style() noexcept;

}  // namespace velquor::detail
