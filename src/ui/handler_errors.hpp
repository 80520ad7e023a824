#pragma once

#include <exception>

namespace quivane {

// Writes an error that escaped an event handler to the standard error stream, with its nested
// causes. The program then goes on: Qt cannot let exceptions cross its event loop.
void report_handler_error(std::exception_ptr error) noexcept;

// Runs a function now, reporting its errors as an event handler's.
template <typename Function>
void run_guarded(Function&& function) noexcept {
    try {
        function();
    } catch (...) {
        report_handler_error(std::current_exception());
    }
}

// A slot for a Qt connection that runs a method without arguments of `object`.
template <typename Object>
auto command(Object* object, void (Object::*method)()) {
    return [object, method] { run_guarded([object, method] { (object->*method)(); }); };
}

}  // namespace quivane
