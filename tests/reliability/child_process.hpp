#pragma once

// A child process started from the test, with a pipe from its descriptor REPORT_FD to us, that
// the test reads line by line and kills when it likes, and a pipe from us to its standard
// input, for children that take orders.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quivane::crash {

class ChildProcess {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts `program` with `args`; its standard output and error are ours.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line, or nothing once `deadline` has passed or the pipe has closed.
    std::optional<std::string> read_line(Clock::time_point deadline);

    // Writes `line` and a line break to the child's standard input.
    void send(const std::string& line);

    // SIGKILL, then every line the child had written before it died.
    std::vector<std::string> kill_and_drain();

    // Waits for the child to end by itself; its exit status as waitpid gives it.
    int wait();

  private:
    bool fill(int timeout_ms);

    pid_t pid_ = -1;
    int fd_ = -1;
    int input_fd_ = -1;
    bool closed_ = false;
    std::string buffer_;
};

}  // namespace quivane::crash
