#include "app.hpp"
#include "huge_pages.hpp"
#include "pipe.hpp"

#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  velquor::cli::restart_with_huge_pages(argv);
  std::ios::sync_with_stdio(false);
  // When the reader of a pipe goes away (`velquor compose | head`), the tool
  // ends quietly by the signal, as command-line tools do; the disposition is
  // set, not inherited, since a parent may have ignored it.
  std::signal(SIGPIPE, SIG_DFL);
  velquor::cli::widen_pipe(1);
  try {
    return velquor::cli::run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << "\n";
    return 1;
  }
}
