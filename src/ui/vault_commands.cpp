#include <QDate>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/app_constants.hpp"
#include "documents/pdf_export.hpp"
#include "ui/main_application.hpp"
#include "ui/master_password_dialog.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_texts.hpp"
#include "vault/same_file.hpp"
#include "vault/user_error.hpp"

namespace quivane {
namespace {

// Through UTF-16, so that a path with accents reaches the file system as the user chose it.
std::filesystem::path file_path(const QString& name) {
    return std::filesystem::path(name.toStdU16String());
}

// The proposed name carries the local date as YYYY-MM-DD.
QString dated_file_name(const QDate& date, const QString& prefix, const QString& suffix) {
    return prefix + date.toString(Qt::ISODate) + suffix;
}

}  // namespace

void MainApplication::export_pdf() {
    if (!catch_up_with_file()) {
        return;
    }
    if (listing_.empty()) {
        set_status(QStringLiteral("Aucune fiche à imprimer."));
        return;
    }
    const QString path = desktop_.save_file_name(
        root_, QStringLiteral("Enregistrer la copie PDF confidentielle"),
        dated_file_name(today_(), QStringLiteral("Quivane_"), QStringLiteral(".pdf")),
        QStringLiteral(".pdf"), QStringLiteral("Document PDF (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    // The sheet holds what the file holds now, not what it held when the dialog opened.
    if (!catch_up_with_file()) {
        return;
    }
    if (listing_.empty()) {
        set_status(
            QStringLiteral("Aucune fiche à imprimer : un autre programme les a toutes "
                           "supprimées."));
        return;
    }
    // Every loaded entry, not only those that the search shows.
    try {
        const std::filesystem::path destination = file_path(path);
        // The PDF is written in place: over the open vault it would destroy every entry.
        if (is_same_file(destination, vault_.path())) {
            throw std::invalid_argument("Un PDF ne peut pas remplacer le coffre ouvert.");
        }
        export_entries_pdf(vault_.listed_entries(listing_), destination);
    } catch (const std::exception& error) {
        desktop_.error(root_, app_name(),
                       failure_text(QStringLiteral("Impossible de créer le PDF."), error));
        return;
    }
    set_status(QStringLiteral("PDF confidentiel créé."));
}

void MainApplication::save_vault_copy() {
    if (!catch_up_with_file()) {
        return;
    }
    const QString path = desktop_.save_file_name(
        root_, QStringLiteral("Sauvegarder une copie chiffrée du coffre"),
        dated_file_name(today_(), QStringLiteral("coffre_"), QStringLiteral(".quivane")),
        QStringLiteral(".quivane"), QStringLiteral("Coffre Quivane (*.quivane)"));
    if (path.isEmpty()) {
        return;
    }
    if (!catch_up_with_file()) {
        return;
    }
    try {
        vault_.save_copy(file_path(path));
    } catch (const std::exception& error) {
        desktop_.error(root_, app_name(),
                       failure_text(QStringLiteral("Impossible de sauvegarder le coffre."), error));
        return;
    }
    set_status(QStringLiteral("Copie chiffrée du coffre enregistrée."));
}

void MainApplication::change_master_password() {
    if (!catch_up_with_file()) {
        return;
    }
    auto* dialog = new MasterPasswordDialog(
        *root_, [this](const QString& password) { save_new_master_password(password); },
        desktop_.warning, focus_delay_ms_);
    dialog->show();
}

void MainApplication::save_new_master_password(const QString& password) {
    if (!catch_up_with_file()) {
        return;
    }
    try {
        vault_.change_password(secret_text(password).str());
    } catch (const std::exception& error) {
        desktop_.error(
            root_, app_name(),
            failure_text(QStringLiteral("Impossible de modifier le mot de passe maître."), error));
        return;
    }
    // Ids and contents are unchanged: the list and the details pane stay as they are. The
    // file is a new one, of this window's making.
    note_file_state();
    set_status(QStringLiteral("Mot de passe maître modifié."));
    // Every row is sealed anew: the listing takes their new versions, for the entries are
    // read from their rows when used.
    showing_failure(QStringLiteral("Les fiches n'ont pas pu être chargées."),
                    [this] { vault_.refresh_listing(listing_); });
}

}  // namespace quivane
