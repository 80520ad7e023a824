/*
 * Starts a program with two pipes, one bringing its reports and one carrying orders to it, and
 * sees to its end. Only fill reads the report pipe; it appends to buffer_, from which read_line
 * and kill_and_drain cut whole lines. Once either wait or kill_and_drain has collected the child,
 * pid_ is -1, and neither may be called again.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "crash_protocol.hpp"

extern char** environ;

namespace quivane::crash {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    // A child that died must fail the test through its missing reports, not end the test
    // process when an order is written to it.
    ::signal(SIGPIPE, SIG_IGN);
    int pipe_fds[2];
    int input_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    if (::pipe2(input_fds, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may overwrite errno.
        const int error = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw std::system_error(error, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so only REPORT_FD and the input reach the child.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], REPORT_FD);
    posix_spawn_file_actions_adddup2(&actions, input_fds[0], STDIN_FILENO);
    // argv needs writable strings that outlive the spawn. All of them are in place before any
    // pointer is taken, since a growing vector would move them.
    std::vector<std::string> owned{program};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : owned) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // The error comes back as the return value, not through errno. The child inherits the ignored
    // SIGPIPE, so its own writes to a closed pipe fail with an error instead of killing it.
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    // After this the parent drops its copies of the child's ends. If it kept the write end open,
    // the report pipe would never reach its end and kill_and_drain would block.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    ::close(input_fds[0]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        ::close(input_fds[1]);
        throw std::system_error(rc, std::generic_category(), "posix_spawn " + program);
    }
    fd_ = pipe_fds[0];
    input_fd_ = input_fds[1];
}

ChildProcess::~ChildProcess() {
    // Still positive only if nobody has waited for the child; the waitpid keeps it from staying a
    // zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (input_fd_ >= 0) {
        ::close(input_fd_);
    }
}

void ChildProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    // A write may take only part of the text, so the loop resumes at `done`.
    while (done < text.size()) {
        const ssize_t n = ::write(input_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::system_error(errno, std::generic_category(), "writing to the child");
        }
        done += static_cast<std::size_t>(n);
    }
}

bool ChildProcess::fill(int timeout_ms) {
    if (closed_) {
        return false;
    }
    pollfd poll_fd{fd_, POLLIN, 0};
    const int ready = ::poll(&poll_fd, 1, timeout_ms);
    // A timeout or an interrupted poll leaves closed_ unset, so a later call can try again. A
    // negative timeout waits without limit.
    if (ready <= 0) {
        return false;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) {
        closed_ = n == 0 || errno != EINTR;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> ChildProcess::read_line(Clock::time_point deadline) {
    for (;;) {
        // Buffered lines come first, so one that has already arrived is returned even after the
        // deadline or the pipe's end.
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || closed_) {
            return std::nullopt;
        }
        // The cast above drops fractions: with 12.7 ms left it gives 12, and the extra one makes
        // poll wait 13 rather than give up early. The result is ignored because the loop looks at
        // buffer_ and closed_ again.
        fill(static_cast<int>(left.count()) + 1);
    }
}

std::vector<std::string> ChildProcess::kill_and_drain() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The system may reuse the number once the child is collected, and the destructor must not
    // kill a stranger.
    pid_ = -1;
    // The write end is closed now: reading ends at what the child had written.
    while (fill(-1)) {
    }
    std::vector<std::string> lines;
    // For "A 1\nB 2\nB" the breaks at 3 and 7 yield "A 1" and "B 2", and the last "B" is dropped.
    // Lines that read_line had not yet handed out are included.
    std::size_t start = 0;
    for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n', start)) {
        lines.push_back(buffer_.substr(start, end - start));
        start = end + 1;
    }
    // A line cut short by the kill was never reported.
    buffer_.clear();
    return lines;
}

// Reads no reports and leaves the input pipe open, so the child must be able to end without
// either; its remaining reports can still be fetched with read_line afterwards.
int ChildProcess::wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

}  // namespace quivane::crash
