#include <QLabel>

#include "app/app_constants.hpp"
#include "ui/handler_errors.hpp"
#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/value_label.hpp"

namespace quivane {
namespace {

const QString ABOUT_CREDITS = QStringLiteral(
    "Un gestionnaire de mots de passe pour une seule personne : un coffre chiffré sur cet "
    "ordinateur, ouvert par un mot de passe maître, sans aucune connexion au réseau. "
    "Réalisé avec Qt, SQLite, OpenSSL, libsodium et ICU ; la liste PDF utilise les polices "
    "Bitstream Vera.");

}  // namespace

void MainApplication::copy_value(const QString& value, const QString& label, bool secret) {
    // Only the empty text is nothing to copy: spaces are part of a login or a password.
    if (value.isEmpty()) {
        set_status(QStringLiteral("Aucun %1 à copier.").arg(label.toLower()));
        return;
    }
    desktop_.set_clipboard_text(value, secret);
    set_status(QStringLiteral("%1 copié.").arg(label));
}

void MainApplication::copy_login() {
    if (selection_survives_catch_up(QStringLiteral("rien n'a été copié."))) {
        copy_value(login_value_->value(), QStringLiteral("Identifiant"));
    }
}

void MainApplication::copy_password() {
    if (selection_survives_catch_up(QStringLiteral("rien n'a été copié."))) {
        copy_value(password_value_->value(), QStringLiteral("Mot de passe"), true);
    }
}

void MainApplication::open_url() {
    if (!selection_survives_catch_up(QStringLiteral("aucun site n'a été ouvert."))) {
        return;
    }
    QString address = url_value_->value().trimmed();
    if (address.isEmpty()) {
        set_status(QStringLiteral("Aucune adresse de site Web."));
        return;
    }
    // Any scheme the user wrote is kept; a bare address is taken for a secure web site.
    if (!address.contains(QLatin1String("://"))) {
        address.prepend(QLatin1String("https://"));
    }
    // The browser's answer is not examined and the status line says the same in every case;
    // a desktop that could not be asked at all is reported like any handler's error.
    run_guarded([this, &address] { desktop_.open_url(address); });
    set_status(QStringLiteral("Site ouvert dans le navigateur."));
}

void MainApplication::show_about() {
    const QString version_line =
        qt_text(APP_NAME) + QStringLiteral(" — version ") + qt_text(APP_VERSION);
    desktop_.information(root_, QStringLiteral("À propos"),
                         version_line + QStringLiteral("\n\n") + ABOUT_CREDITS);
}

}  // namespace quivane
