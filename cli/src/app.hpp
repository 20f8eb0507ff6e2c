#pragma once

// The tool's entry: reads the command line, runs the command, and maps the
// outcome to an exit status: 0 done, 1 rejected by the library, 2 usage.

namespace velquor::cli {

int run(int argc, char** argv);

}  // namespace velquor::cli
