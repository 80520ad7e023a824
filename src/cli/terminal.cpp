#include "cli/terminal.hpp"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <istream>
#include <ostream>

namespace quivane::cli {
namespace {

// The terminal settings to put back if the user interrupts a prompt while echo is off.
struct termios saved_settings;
volatile std::sig_atomic_t echo_is_off = 0;
int echo_fd = -1;

extern "C" void restore_echo_and_stop(int signal_number) {
    if (echo_is_off) {
        tcsetattr(echo_fd, TCSANOW, &saved_settings);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_settings) != 0) {
            return;
        }
        struct termios quiet = saved_settings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        echo_fd = fd_;
        std::signal(SIGINT, restore_echo_and_stop);
        std::signal(SIGTERM, restore_echo_and_stop);
        std::signal(SIGHUP, restore_echo_and_stop);
        active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
        echo_is_off = active_ ? 1 : 0;
    }
    ~EchoOff() {
        if (active_) {
            tcsetattr(fd_, TCSANOW, &saved_settings);
            echo_is_off = 0;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    bool active_ = false;
};

constexpr std::size_t BAR_WIDTH = 30;

}  // namespace

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

Terminal::Terminal(std::istream& in, std::ostream& prompts, bool interactive, int input_fd)
    : in_(in), prompts_(prompts), interactive_(interactive), input_fd_(input_fd) {}

std::string Terminal::read_line(const std::string& what) {
    std::string text;
    if (!std::getline(in_, text)) {
        throw InputEnded("L'entrée standard s'est terminée avant " + what + ".");
    }
    // A file written on Windows ends its lines with CR LF.
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    return text;
}

Secret Terminal::secret(const std::string& prompt) {
    if (!interactive_) {
        return Secret(read_line("le mot de passe demandé (" + prompt + ")"));
    }
    // Echo goes off before the prompt shows, so that nothing typed after it is ever echoed;
    // answers typed ahead are kept, not flushed.
    EchoOff quiet(input_fd_);
    prompts_ << prompt << " : " << std::flush;
    return Secret(read_line("le mot de passe demandé"));
}

std::string Terminal::line(const std::string& prompt) {
    if (interactive_) {
        prompts_ << prompt << " : " << std::flush;
    }
    return read_line("la réponse demandée (" + prompt + ")");
}

Progress::Progress(std::ostream& out, bool enabled, std::string label, std::size_t total,
                   std::chrono::milliseconds delay)
    : out_(out),
      enabled_(enabled),
      label_(std::move(label)),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      delay_(delay) {}

Progress::~Progress() {
    finish();
}

void Progress::update(std::size_t done, std::size_t total) {
    total_ = total;
    update(done);
}

void Progress::update(std::size_t done) {
    // Nothing to measure against yet, or no work at all.
    if (!enabled_ || total_ == 0) {
        return;
    }
    // A redraw costs a write to the terminal: ten a second are enough to see it move.
    const auto now = std::chrono::steady_clock::now();
    if (!drawn_ && now - start_ < delay_) {
        return;
    }
    if (drawn_ && done < total_ && now - last_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_ = now;
    draw(done);
}

void Progress::draw(std::size_t done) {
    const std::size_t filled = BAR_WIDTH * done / total_;
    const std::string line = label_ + " [" + std::string(filled, '#') +
                             std::string(BAR_WIDTH - filled, ' ') + "] " +
                             std::to_string(100 * done / total_) + " % (" + std::to_string(done) +
                             "/" + std::to_string(total_) + ")";
    out_ << "\r" << line << std::flush;
    drawn_width_ = std::max(drawn_width_, line.size());
    drawn_ = true;
}

void Progress::finish() {
    // Done, the bar has nothing more to tell: it is erased, and the command's own lines take
    // its place.
    if (enabled_ && drawn_) {
        out_ << "\r" << std::string(drawn_width_, ' ') << "\r" << std::flush;
    }
    enabled_ = false;
}

}  // namespace quivane::cli
