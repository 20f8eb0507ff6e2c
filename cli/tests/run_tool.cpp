/*
 * Forks a child, points its standard streams at three pipes and replaces it with the tool, while
 * the parent runs a poll loop that writes the input and gathers both outputs. The loop ends once
 * both output pipes have been closed, normally at end of file, and then the child is reaped and
 * its status decoded. The parent first closes its copies of the child's pipe ends, because a write
 * end held open would keep end of file from arriving. A descriptor of -1 marks a closed end for
 * `close_both`, the loop condition and `poll` alike.
 */
#include "run_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace {

void close_both(std::array<int, 2>& pipe_ends) {
  for (int& end : pipe_ends) {
    if (end >= 0) close(end);
    end = -1;
  }
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& arguments, const std::string& input,
                 const std::vector<std::string>& environment, const char* output_file) {
  // A tool that exits without reading its input then makes `write` fail instead of killing the
  // test process. The ignored signal is inherited through `execve`, so a tool writing to a
  // `CLOSED_PIPE` gets an error it can report.
  std::signal(SIGPIPE, SIG_IGN);
  std::array<int, 2> in{-1, -1}, out{-1, -1}, err{-1, -1};
  ToolRun run;
  if (pipe(in.data()) != 0 || pipe(out.data()) != 0 || pipe(err.data()) != 0) return run;

  std::vector<std::string> argv_text{VELQUOR_TOOL};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  // The extra entries come before the inherited ones because glibc's `getenv` returns the first
  // match.
  std::vector<std::string> env_text(environment);
  for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (std::string& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // Compares addresses, not text: the caller has to pass `CLOSED_PIPE` itself.
    if (output_file == CLOSED_PIPE) {
      std::array<int, 2> gone{-1, -1};
      if (pipe(gone.data()) != 0) _exit(126);
      dup2(gone[1], STDOUT_FILENO);
      close_both(gone);
    } else if (output_file != nullptr) {
      const int file = open(output_file, O_WRONLY);
      if (file < 0) _exit(126);
      dup2(file, STDOUT_FILENO);
      close(file);
    }
    dup2(err[1], STDERR_FILENO);
    // The child must drop its copy of `in[1]`, or its own standard input would not reach end of
    // file.
    close_both(in);
    close_both(out);
    close_both(err);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in[0] = out[1] = err[1] = -1;

  // Feed the input and drain both outputs together, so that no pipe fills up.
  std::size_t written = 0;
  if (input.empty()) close_both(in);
  std::array<char, 65536> buffer{};
  while (out[0] >= 0 || err[0] >= 0) {
    // `poll` skips entries whose descriptor is -1, so finished pipes can stay in the array.
    std::array<pollfd, 3> polled{{{in[1], POLLOUT, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
    if (poll(polled.data(), polled.size(), -1) < 0) break;
    if (in[1] >= 0 && (polled[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == input.size()) close_both(in);
    }
    for (std::size_t i = 1; i < 3; ++i) {
      if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      std::array<int, 2>& source = i == 1 ? out : err;
      const ssize_t n = read(source[0], buffer.data(), buffer.size());
      if (n > 0) {
        (i == 1 ? run.out : run.err).append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        close_both(source);
      }
    }
  }
  close_both(in);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}
