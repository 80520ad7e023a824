#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <stdexcept>
#include <string>

#include "vault/secret.hpp"

namespace quivane::cli {

// Standard input ended before an answer that the command needs.
class InputEnded : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The user's side of a command: prompts go to the error stream, answers come from the input.
// On a terminal, secrets are typed without echo; otherwise every answer, secrets included, is
// one line of the input, in the order in which the command asks.
class Terminal {
  public:
    Terminal(std::istream& in, std::ostream& prompts, bool interactive, int input_fd = -1);

    bool interactive() const { return interactive_; }
    Secret secret(const std::string& prompt);
    std::string line(const std::string& prompt);

  private:
    std::string read_line(const std::string& what);

    std::istream& in_;
    std::ostream& prompts_;
    bool interactive_;
    int input_fd_;
};

// A bar on the error stream for long work, drawn only when that stream is a terminal, and only
// once the work has lasted `delay`: short work shows nothing.
class Progress {
  public:
    Progress(std::ostream& out, bool enabled, std::string label, std::size_t total,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::size_t done);
    // For work that tells its size as it goes, as the vault's progress callbacks do.
    void update(std::size_t done, std::size_t total);
    void finish();

  private:
    void draw(std::size_t done);

    std::ostream& out_;
    bool enabled_;
    std::string label_;
    std::size_t total_;
    bool drawn_ = false;
    std::size_t drawn_width_ = 0;  // the longest line drawn, bytes
    std::chrono::steady_clock::time_point start_;
    std::chrono::milliseconds delay_;
    std::chrono::steady_clock::time_point last_{};
};

bool is_terminal(int fd);

}  // namespace quivane::cli
