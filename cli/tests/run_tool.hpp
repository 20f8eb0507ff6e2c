#pragma once

// Runs the tool as a child process with given arguments, standard input and
// extra environment, and collects its output and exit status.

#include <string>
#include <vector>

struct ToolRun {
  int status = -1;  ///< exit status; -1 when the tool did not exit normally
  int signal = 0;   ///< the signal that ended the tool, if one did
  std::string out;
  std::string err;
};

/// Standard output as a pipe whose reader has gone before the tool starts.
inline constexpr char CLOSED_PIPE[] = "closed pipe";

/// Runs the tool; with `output_file`, its standard output goes to that file
/// (such as /dev/full) or to a `CLOSED_PIPE` instead of being collected.
ToolRun run_tool(const std::vector<std::string>& arguments, const std::string& input = {},
                 const std::vector<std::string>& environment = {}, const char* output_file = nullptr);
