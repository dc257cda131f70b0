#ifndef BURNSTAGE_TESTS_PROCESS_H_
#define BURNSTAGE_TESTS_PROCESS_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace burnstage {

struct ProcessOptions {
  // Variables to set, or with no value to remove, in the child's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // Sends standard error to the same place as standard output, as 2>&1 does.
  bool merge_error_into_output = false;
  // The child's current folder; the caller's when empty.
  std::string current_folder;
  // Starts the child with its standard output closed (on Windows: without
  // a standard output handle).
  bool output_closed = false;
  // The largest file the child may write, in bytes; none when unset. POSIX
  // only.
  std::optional<long long> file_size_limit;
  // A signal to send the child once `signal_when` returns true, which is
  // asked about every millisecond while the child runs; none when 0. The
  // child starts with its default action, or ignoring it (as under nohup)
  // when `signal_ignored` is set. POSIX only.
  int signal = 0;
  std::function<bool()> signal_when;
  bool signal_ignored = false;
};

struct ProcessResult {
  int exit_status = -1;  // 128 + the signal number when killed by a signal
  std::string output;
  std::string error;
};

// Runs `arguments[0]` with `arguments`, waits for it, and returns its exit
// status and everything it wrote, with the CR LF line ends of Windows text
// output given as LF.
ProcessResult RunProcess(const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

// As RunProcess, with standard output on a pipe that is full from the
// start, so that the child waits at its first write to it: once the child
// is seen waiting there (or 10 s have passed), calls `while_held` with the
// child's process id and whether it was seen waiting, then reads the pipe
// to its end. POSIX only.
ProcessResult RunProcessWithOutputHeld(const std::vector<std::string>& arguments,
                                       const ProcessOptions& options,
                                       const std::function<void(int child, bool held)>& while_held);

}  // namespace burnstage

#endif  // BURNSTAGE_TESTS_PROCESS_H_
