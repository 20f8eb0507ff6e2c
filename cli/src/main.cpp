#include "app.hpp"

#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // A closed pipe is an output that cannot be written: a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return velquor::cli::run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << "\n";
    return 1;
  }
}
