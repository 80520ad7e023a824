#pragma once

#include <QString>
#include <exception>

#include "app/app_constants.hpp"
#include "ui/qt_text.hpp"
#include "vault/user_error.hpp"

namespace quivane {

// The title of the window's message boxes.
inline QString app_name() {
    return qt_text(APP_NAME);
}

// What a message box of the window says about a failure: the command's sentence, a blank line,
// then the failure explained in French alone (the system's English text left out).
inline QString failure_text(const QString& sentence, const std::exception& error) {
    return sentence + QStringLiteral("\n\n") + qt_text(explain_failure_in_french(error));
}

}  // namespace quivane
