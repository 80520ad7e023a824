/*
 * Starts the command-line tool: it sets up the process, builds the terminal and the context on the
 * standard streams, then hands the arguments to run_cli, whose result becomes the exit status.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/heap_pages.hpp"
#include "app/process_security.hpp"
#include "cli/commands.hpp"

int main(int argc, char** argv) {
    // The process holds the vault key and decrypted entries: keep them out of core files.
    quivane::disable_core_dumps();
    quivane::back_heap_with_huge_pages();
    const std::vector<std::string> args(argv + 1, argv + argc);
    quivane::cli::Terminal terminal(std::cin, std::cerr, quivane::cli::is_terminal(STDIN_FILENO),
                                    STDIN_FILENO);
    quivane::cli::Context context{std::cout, std::cerr, terminal,
                                  quivane::cli::is_terminal(STDERR_FILENO)};
    struct winsize size {};
    // Output sent to a pipe or a file has no width, so out_columns then keeps its default.
    if (quivane::cli::is_terminal(STDOUT_FILENO) &&
        ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        context.out_columns = size.ws_col;
    }
    const int status = quivane::cli::run_cli(args, context);
    std::cout.flush();
    return status;
}
