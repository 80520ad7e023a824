/*
 * Rethrows the stored exception to learn its type, then prints it and, recursively, its nested
 * causes.
 */
#include "ui/handler_errors.hpp"

#include <iostream>
#include <stdexcept>
#include <string>

namespace quivane {
namespace {

void print_chain(const std::exception& error, int depth) {
    // Two spaces per level: depth 0 gets 2, depth 2 gets 6.
    std::cerr << std::string(static_cast<std::size_t>(depth + 1) * 2, ' ')
              << (depth == 0 ? "" : "caused by: ") << error.what() << '\n';
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        print_chain(cause, depth + 1);
    } catch (...) {
        std::cerr << "caused by an unknown error\n";
    }
}

}  // namespace

void report_handler_error(std::exception_ptr error) noexcept {
    try {
        std::cerr << "Quivane: error in an event handler:\n";
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        // A throw here would skip the catch (...) below and, in a noexcept function, end the
        // program.
        try {
            print_chain(caught, 0);
        } catch (...) {
        }
    } catch (...) {
        std::cerr << "  unknown error\n";
    }
    std::cerr.flush();
}

}  // namespace quivane
