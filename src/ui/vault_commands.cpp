#include <QDate>
#include <exception>
#include <filesystem>

#include "app/app_constants.hpp"
#include "documents/pdf_export.hpp"
#include "ui/main_application.hpp"
#include "ui/master_password_dialog.hpp"
#include "ui/qt_text.hpp"

namespace quivane {
namespace {

QString app_name() {
    return qt_text(APP_NAME);
}

QString failure_text(const QString& sentence, const std::exception& error) {
    return sentence + QStringLiteral("\n\n") + QString::fromUtf8(error.what());
}

// Through UTF-16, so that a path with accents reaches the file system as the user chose it.
std::filesystem::path file_path(const QString& name) {
    return std::filesystem::path(name.toStdU16String());
}

}  // namespace

QString MainApplication::dated_file_name(const QString& prefix, const QString& suffix) const {
    return prefix + today_().toString(Qt::ISODate) + suffix;
}

void MainApplication::export_pdf() {
    if (entries_.empty()) {
        set_status(QStringLiteral("Aucune fiche à imprimer."));
        return;
    }
    const QString path = desktop_.save_file_name(
        root_, QStringLiteral("Enregistrer la copie PDF confidentielle"),
        dated_file_name(QStringLiteral("Quivane_"), QStringLiteral(".pdf")), QStringLiteral(".pdf"),
        QStringLiteral("Document PDF (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    // Every loaded entry, not only those that the search shows.
    try {
        export_entries_pdf(entries_, file_path(path));
    } catch (const std::exception& error) {
        desktop_.error(root_, app_name(),
                       failure_text(QStringLiteral("Impossible de créer le PDF."), error));
        return;
    }
    set_status(QStringLiteral("PDF confidentiel créé."));
}

void MainApplication::save_vault_copy() {
    const QString path = desktop_.save_file_name(
        root_, QStringLiteral("Sauvegarder une copie chiffrée du coffre"),
        dated_file_name(QStringLiteral("coffre_"), QStringLiteral(".quivane")),
        QStringLiteral(".quivane"), QStringLiteral("Coffre Quivane (*.quivane)"));
    if (path.isEmpty()) {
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
    auto* dialog = new MasterPasswordDialog(
        *root_, [this](const QString& password) { save_new_master_password(password); },
        desktop_.warning, focus_delay_ms_);
    dialog->show();
}

void MainApplication::save_new_master_password(const QString& password) {
    try {
        vault_.change_password(utf8_text(password));
    } catch (const std::exception& error) {
        desktop_.error(
            root_, app_name(),
            failure_text(QStringLiteral("Impossible de modifier le mot de passe maître."), error));
        return;
    }
    // Ids and contents are unchanged: the list and the details pane stay as they are.
    set_status(QStringLiteral("Mot de passe maître modifié."));
}

}  // namespace quivane
