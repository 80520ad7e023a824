#pragma once

// One change through the main window's own buttons and entry dialog, for the benchmarks that
// time it: the dialog filled first, untimed, then the click that stores it. Header only: the
// session program links nothing the window does not.

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace quivane::bench {

enum class WindowChange { add, edit, remove };

// Opens the entry dialog of an add (a new service name) or an edit (a new password), the
// value told apart by `round`; none for a removal, which only asks its question.
inline QDialog* prepare_window_change(QWidget& window, WindowChange change, int round) {
    if (change == WindowChange::remove) {
        return nullptr;
    }
    const bool add = change == WindowChange::add;
    window
        .findChild<QPushButton*>(add ? QStringLiteral("add_button") : QStringLiteral("edit_button"))
        ->click();
    QCoreApplication::processEvents();
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("entry_dialog"));
    dialog
        ->findChild<QLineEdit*>(add ? QStringLiteral("service_field")
                                    : QStringLiteral("password_field"))
        ->setText(QStringLiteral("Banc %1").arg(round));
    return dialog;
}

// The click that stores the change: the dialog's save button, or the delete button, whose
// question the benchmark's desktop answers yes.
inline void store_window_change(QWidget& window, QDialog* dialog) {
    if (dialog != nullptr) {
        dialog->findChild<QPushButton*>(QStringLiteral("save_button"))->click();
    } else {
        window.findChild<QPushButton*>(QStringLiteral("delete_button"))->click();
    }
}

}  // namespace quivane::bench
