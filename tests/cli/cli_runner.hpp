#pragma once

// Runs quivane-cli's commands as a user or a script would: through the program's entry
// function in this process, with the standard streams as strings, or as a separate process where
// the process itself is what a test looks at.

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quivane::cli_test {

inline constexpr const char* MASTER = "correct cheval agrafe";

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// `input` is what the command reads from its standard input, a pipe that ends after it. Runs
// in this process, except for the commands that start a Qt application of their own (pdf,
// clip): this process has one already, so they run as run_cli_process runs them.
Result run_cli(const std::vector<std::string>& args, const std::string& input,
               const std::filesystem::path& home);

// Runs the program itself in a child process; `input` is written to its standard input, which
// is a pipe, then closed.
Result run_cli_process(const std::vector<std::string>& args, const std::string& input,
                       const std::filesystem::path& home);

// Runs the child on a pseudo-terminal; `answers` are typed after each prompt that ends in
// " : ". Gives everything that the terminal showed (both streams) and the exit status. The
// terminal is `columns` wide; 0 leaves its width unknown.
Result run_cli_on_terminal(const std::vector<std::string>& args,
                           const std::vector<std::string>& answers,
                           const std::filesystem::path& home, unsigned short columns = 0);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
std::size_t backup_count(const std::filesystem::path& home);

// Every test gets its own data directory holding a copy of one vault made once with MASTER.
class CliTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;

    // The master password followed by `more` lines, as a script pipes them.
    static std::string with_master(const std::string& more = "");
    Result cli(const std::vector<std::string>& args, const std::string& more_input = "") const;
    // Adds an entry through the tool; gives its id.
    std::string add(const std::string& service, const std::string& login,
                    const std::string& password, const std::vector<std::string>& more = {});

    std::filesystem::path home() const { return home_; }
    std::filesystem::path vault() const { return home_ / "coffre.quivane"; }

  private:
    QTemporaryDir folder_;
    std::filesystem::path home_;
};

}  // namespace quivane::cli_test
