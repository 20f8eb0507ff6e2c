#pragma once

// A pipe holds 64 KiB unless its owner asks for more. The tool writes
// composed documents of hundreds of megabytes, and a batch's answers of
// 150 KB each, into pipes its callers read: with 64 KiB the tool stops,
// wakes its reader and waits for it sixteen times per megabyte. Output does
// not depend on it.

namespace velquor::cli {

/// The size standard output's pipe is widened to: the most an unprivileged
/// process may ask for by default (/proc/sys/fs/pipe-max-size).
inline constexpr int WIDE_PIPE = 1 << 20;

/// Widens the pipe `fd` writes into to `bytes`; a pipe that holds as much
/// already, or a file descriptor that is not a pipe, stays as it is, and so
/// does a pipe the system will not widen.
void widen_pipe(int fd, int bytes = WIDE_PIPE);

}  // namespace velquor::cli
