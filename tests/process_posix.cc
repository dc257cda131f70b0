/*
 * Runs a child program with fork and execv and collects its exit status and what it wrote. Both
 * entry points fork, hand the child to ExecChild, which never returns, then reap it and decode its
 * wait status. RunProcess sends the output to temporary files and reads them once the child has
 * ended, so a large output cannot block it. RunProcessWithOutputHeld uses a prefilled pipe
 * instead, and must drain it before waiting. When setup or fork fails, the result keeps its exit
 * status of -1.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/process.h"

namespace burnstage {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::string ReadAll(std::FILE* file) {
  std::string content;
  // The child wrote through the same open file description, which left the shared offset at the
  // end of its output.
  std::rewind(file);
  char buffer[4096];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    content.append(buffer, count);
  }
  return content;
}

[[noreturn]] void ExecChild(const std::vector<std::string>& arguments,
                            const ProcessOptions& options, int out, int err) {
  for (const auto& [name, value] : options.environment) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // The limit also covers the temporary files that receive the child's output.
  if (options.file_size_limit) {
    const rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                       static_cast<rlim_t>(*options.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.signal != 0) {
    // Whatever the test runner was started with.
    std::signal(options.signal, options.signal_ignored ? SIG_IGN : SIG_DFL);
    // A blocked signal stays blocked across execv, so the action set above would not be enough.
    sigset_t signal_set;
    sigemptyset(&signal_set);
    sigaddset(&signal_set, options.signal);
    sigprocmask(SIG_UNBLOCK, &signal_set, nullptr);
  }
  dup2(out, STDOUT_FILENO);
  // This comes before the close below, so merged errors still reach `out` when standard output is
  // closed.
  dup2(options.merge_error_into_output ? out : err, STDERR_FILENO);
  if (options.output_closed) close(STDOUT_FILENO);
  if (!options.current_folder.empty() && chdir(options.current_folder.c_str()) != 0) _exit(127);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // There is no PATH search, and a relative program path is resolved after the chdir above.
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for `child` to end, sending it the signal of `options` on the way
// when that is asked for; returns waitpid's result.
pid_t WaitForChild(pid_t child, const ProcessOptions& options, int* status) {
  if (options.signal != 0) {
    for (;;) {
      const pid_t ended = waitpid(child, status, WNOHANG);
      // 0 means still running; the child's id or -1 ends the wait.
      if (ended != 0) return ended;
      if (options.signal_when()) {
        // The child has not been reaped yet, so its id cannot belong to another process.
        kill(child, options.signal);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return waitpid(child, status, 0);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
  const FileHandle out(std::tmpfile());
  const FileHandle err(std::tmpfile());
  ProcessResult result;
  if (!out || !err) return result;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) ExecChild(arguments, options, fileno(out.get()), fileno(err.get()));
  int status = 0;
  if (child < 0 || WaitForChild(child, options, &status) != child) return result;
  // A child killed by SIGKILL, signal 9, gives 137; one that could not be executed gives 127.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.output = ReadAll(out.get());
  result.error = ReadAll(err.get());
  return result;
}

ProcessResult RunProcessWithOutputHeld(
    const std::vector<std::string>& arguments, const ProcessOptions& options,
    const std::function<void(int child, bool held)>& while_held) {
  ProcessResult result;
  const FileHandle err(std::tmpfile());
  int out[2];
  if (!err || pipe2(out, O_CLOEXEC) != 0) return result;
  // Full: the child's first write waits.
  fcntl(out[1], F_SETPIPE_SZ, 4096);
  // Without this, the write that finds the pipe full would block here instead of ending the loop.
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  const std::string fill(4096, '#');
  size_t filled = 0;
  for (ssize_t written; (written = write(out[1], fill.data(), fill.size())) > 0;) {
    filled += static_cast<size_t>(written);
  }
  // The child shares this flag through its copy of the descriptor, so it must be cleared for its
  // write to wait.
  fcntl(out[1], F_SETFL, 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) ExecChild(arguments, options, out[1], fileno(err.get()));
  // The read loop below sees the end of the pipe only when no write end is left open.
  close(out[1]);
  if (child < 0) {
    close(out[0]);
    return result;
  }
  const std::string wchan = "/proc/" + std::to_string(child) + "/wchan";
  bool held = false;
  for (int waited = 0; !held && waited < 10000; waited += 2) {
    // The kernel function the child sleeps in shows whether it is blocked writing to a pipe.
    if (const FileHandle file{std::fopen(wchan.c_str(), "r")}) {
      char text[64] = {};
      held = std::fgets(text, sizeof text, file.get()) != nullptr &&
             std::string(text).find("pipe_write") != std::string::npos;
    }
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while_held(child, held);
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  // Removes the filler that came out first: with 4096 filled, 4096 '#' and then "ok" leave "ok".
  result.output.erase(0, std::min(filled, result.output.size()));
  int status = 0;
  if (waitpid(child, &status, 0) != child) return result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.error = ReadAll(err.get());
  return result;
}

}  // namespace burnstage
