/*
 * Runs the command-line tool for the tests in three ways and gathers its exit status and output in
 * a Result: in this process over string streams, as a child over pipes, or as a child on a
 * pseudo-terminal. Each way points QUIVANE_HOME at the folder it is given, so that folder decides
 * which vault the command sees. The fixture builds on this: suite setup creates one vault through
 * run_cli, setup before each test copies it into a fresh folder, and the helpers feed the master
 * password as the first line of input. Suite setup has to come first, because the copy reads from
 * its folder.
 */
#include "cli_runner.hpp"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "cli/commands.hpp"

namespace quivane::cli_test {
namespace {

// Shared by every suite that uses the fixture: gtest runs the suite setup once for each suite
// name, and a non-null pointer tells the later ones that the vault is already there.
QTemporaryDir* template_folder = nullptr;

QStringList qt_args(const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& arg : args) {
        list << QString::fromStdString(arg);
    }
    return list;
}

// Reads what the terminal shows until `wanted` appears or the child closes it.
bool read_until(int fd, std::string& seen, const std::string& wanted, std::size_t from) {
    char buffer[4096];
    // The search runs over the gathered text, not over the last chunk, so a prompt split between
    // two reads is still found.
    while (seen.find(wanted, from) == std::string::npos) {
        pollfd poll_fd{fd, POLLIN, 0};
        // The 20 seconds start again with each chunk: this limits silence, not the whole wait.
        if (::poll(&poll_fd, 1, 20000) <= 0) {
            return false;
        }
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return false;  // EIO once the child has closed its side
        }
        seen.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

// Commands that make a QGuiApplication, which a process may hold only one of.
bool starts_its_own_application(const std::vector<std::string>& args) {
    // The emptiness test must come first, as front() on an empty vector is undefined. Only the
    // first argument counts, so "pdf --help" also goes to a child process.
    return !args.empty() && (args.front() == "pdf" || args.front() == "clip");
}

// Gives the data directory variable a value for one call and puts the old one back after.
class DataDirectoryVariable {
  public:
    explicit DataDirectoryVariable(const std::filesystem::path& home) {
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv gave.
        if (const char* value = std::getenv(NAME)) {
            old_ = value;
        }
        ::setenv(NAME, home.c_str(), 1);
    }
    // Runs when the caller's scope ends, also by an exception, so one call's folder does not leak
    // into the next.
    ~DataDirectoryVariable() {
        if (old_) {
            ::setenv(NAME, old_->c_str(), 1);
        } else {
            ::unsetenv(NAME);
        }
    }
    // A copy would restore the variable a second time, at the wrong moment.
    DataDirectoryVariable(const DataDirectoryVariable&) = delete;
    DataDirectoryVariable& operator=(const DataDirectoryVariable&) = delete;

  private:
    static constexpr const char* NAME = "QUIVANE_HOME";
    // Empty optional means the variable was not set, which differs from being set to an empty
    // string.
    std::optional<std::string> old_;
};

}  // namespace

Result run_cli(const std::vector<std::string>& args, const std::string& input,
               const std::filesystem::path& home) {
    if (starts_its_own_application(args)) {
        return run_cli_process(args, input, home);
    }
    // Must exist before the command runs and outlive it. It changes the environment of the whole
    // process, so calls must not overlap in several threads.
    const DataDirectoryVariable variable(home);
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    // As the program sets it up when its input and error stream are pipes.
    quivane::cli::Terminal terminal(in, err, /*interactive=*/false);
    quivane::cli::Context context{out, err, terminal};
    Result result;
    result.status = quivane::cli::run_cli(args, context);
    result.out = out.str();
    result.err = err.str();
    return result;
}

Result run_cli_process(const std::vector<std::string>& args, const std::string& input,
                       const std::filesystem::path& home) {
    QProcess process;
    // Starts from the inherited environment, so the child keeps PATH and the like and only its
    // data folder changes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUIVANE_HOME"), QString::fromStdString(home.string()));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUIVANE_CLI_PATH), qt_args(args));
    EXPECT_TRUE(process.waitForStarted());
    process.write(input.data(), static_cast<qint64>(input.size()));
    // Gives the child its end of input; a command that reads on would otherwise wait until the
    // time limit.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    Result result;
    // exitCode() means nothing after a crash, so -1 stands for it.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

Result run_cli_on_terminal(const std::vector<std::string>& args,
                           const std::vector<std::string>& answers,
                           const std::filesystem::path& home, unsigned short columns) {
    std::vector<std::string> argv_text = {QUIVANE_CLI_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once argv_text is complete: growing the vector afterwards could move
    // the strings and leave them dangling.
    for (std::string& arg : argv_text) {
        argv.push_back(arg.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int terminal = -1;
    winsize size{};
    size.ws_col = columns;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    // Only the child enters here. execv returns only when it fails, and 127 is then the status a
    // shell uses for a command it cannot run.
    if (pid == 0) {
        ::setenv("QUIVANE_HOME", home.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Result result;
    std::size_t from = 0;
    for (const std::string& answer : answers) {
        // A child that ends or stays silent before its next prompt stops the typing; its output
        // and status still reach the test.
        if (!read_until(terminal, result.out, " : ", from)) {
            break;
        }
        // The next search starts after this prompt, so the same " : " is not answered twice.
        from = result.out.size();
        const std::string line = answer + "\n";
        EXPECT_EQ(::write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Waits for a text that is not expected to come, which drains the terminal until the child
    // closes it. Closing earlier would cut off the last output and hang up on the child.
    read_until(terminal, result.out, "\x01never\x01", from);
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // A missing or empty file gives an empty string.
    content << file.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
}

std::size_t backup_count(const std::filesystem::path& home) {
    std::error_code error;
    std::size_t count = 0;
    // With the error code, a missing folder gives an empty range and a count of 0 instead of an
    // exception.
    for (const auto& item : std::filesystem::directory_iterator(home / "Sauvegardes", error)) {
        // Only the last suffix counts: "a.quivane.tmp" is left out.
        count += item.path().extension() == ".quivane" ? 1 : 0;
    }
    return count;
}

void CliTest::SetUpTestSuite() {
    if (template_folder != nullptr) {
        return;
    }
    template_folder = new QTemporaryDir();
    const std::filesystem::path home = template_folder->path().toStdString();
    // Creation gets the master password on two lines, the second one ended by the end of input.
    const Result created = run_cli({"create"}, with_master(MASTER), home);
    ASSERT_EQ(created.status, 0) << created.err;
}

void CliTest::SetUp() {
    ASSERT_TRUE(folder_.isValid());
    // The data folder sits one level below the temporary one, so it has to be created before the
    // copy.
    home_ = std::filesystem::path(folder_.path().toStdString()) / "donnees";
    std::filesystem::create_directories(home_);
    std::filesystem::copy_file(
        std::filesystem::path(template_folder->path().toStdString()) / "coffre.quivane", vault());
}

std::string CliTest::with_master(const std::string& more) {
    // with_master("pw\n") gives "correct cheval agrafe\npw\n": the command takes the first line to
    // open the vault and the next for its own question.
    return std::string(MASTER) + "\n" + more;
}

Result CliTest::cli(const std::vector<std::string>& args, const std::string& more_input) const {
    return run_cli(args, with_master(more_input), home_);
}

std::string CliTest::add(const std::string& service, const std::string& login,
                         const std::string& password, const std::vector<std::string>& more) {
    std::vector<std::string> args = {"add", "--service", service, "--login", login};
    args.insert(args.end(), more.begin(), more.end());
    const Result result = cli(args, password + "\n");
    EXPECT_EQ(result.status, 0) << result.err;
    const auto open = result.out.find("numéro ");
    const auto close = result.out.find(')', open);
    // "numéro " is 8 bytes long in UTF-8, as é takes two. For "numéro 12)" found at 0, the
    // parenthesis is at 10 and the id is the 10 - 0 - 8 = 2 bytes from 8 on.
    return open == std::string::npos ? "" : result.out.substr(open + 8, close - open - 8);
}

}  // namespace quivane::cli_test
