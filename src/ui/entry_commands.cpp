#include <QApplication>
#include <QLabel>
#include <exception>

#include "app/app_constants.hpp"
#include "ui/entry_dialog.hpp"
#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"
#include "vault/user_error.hpp"

namespace quivane {
namespace {

const QString NOTHING_SELECTED = QStringLiteral("Sélectionne d'abord un service.");
const QString NOT_SAVED = qt_text(ENTRY_NOT_SAVED);
const QString NOT_DELETED = qt_text(ENTRY_NOT_DELETED);
// The window cannot read a damaged entry; the command-line tool puts it back from a backup.
const QString REPAIR_ADVICE = QStringLiteral(
    "Pour remettre en état les fiches endommagées : « quivane-cli repair » dans un terminal, "
    "puis rouvre Quivane.");

}  // namespace

void MainApplication::showing_failure(const QString& sentence, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        QString text = sentence + QStringLiteral("\n\n") + qt_text(explain_failure(error));
        if (is_damaged_entry_failure(error)) {
            text += QStringLiteral("\n") + REPAIR_ADVICE;
        }
        desktop_.error(front_window(), qt_text(APP_NAME), text);
        throw;
    } catch (...) {
        desktop_.error(front_window(), qt_text(APP_NAME), sentence);
        throw;
    }
}

QWidget* MainApplication::front_window() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && root_ && modal->parentWidget() == root_) {
        return modal;
    }
    return root_;
}

// The dialogs below belong to the main window and delete themselves when they close. Their
// callbacks show a vault error and let it pass: the dialog then stays open with everything
// typed.

void MainApplication::add_entry() {
    new EntryDialog(
        root_, QStringLiteral("Ajouter une fiche"), std::nullopt,
        [this](const Entry& entry) { save_new_entry(entry); }, desktop_.warning);
}

void MainApplication::save_new_entry(const Entry& entry) {
    std::int64_t id = 0;
    showing_failure(NOT_SAVED, [&] { id = vault_.add_entry(entry); });
    reload_entries(id);
    set_status(QStringLiteral("Fiche ajoutée."));
}

void MainApplication::edit_selected() {
    const std::optional<Entry> entry = selected_entry();
    if (!entry) {
        set_status(NOTHING_SELECTED);
        return;
    }
    const auto position = static_cast<std::size_t>(find_entry(entry->id) - entries_.data());
    const EntryListing::Nonce read_as = listing_.nonces.at(position);
    new EntryDialog(
        root_, QStringLiteral("Modifier la fiche"), entry,
        [this, read_as](const Entry& edited) { save_edited_entry(edited, read_as); },
        desktop_.warning);
}

void MainApplication::save_edited_entry(const Entry& entry, const EntryListing::Nonce& read_as) {
    showing_failure(NOT_SAVED, [&] { vault_.update_entry_read_as(entry, read_as); });
    reload_entries(entry.id);
    set_status(QStringLiteral("Fiche modifiée."));
}

void MainApplication::delete_selected() {
    const std::optional<Entry> entry = selected_entry();
    if (!entry) {
        set_status(NOTHING_SELECTED);
        return;
    }
    const QString question =
        QStringLiteral("Supprimer définitivement la fiche « %1 » ?").arg(qt_text(entry->service));
    if (!desktop_.ask_yes_no(root_, qt_text(APP_NAME), question)) {
        return;
    }
    showing_failure(NOT_DELETED, [&] { vault_.delete_entry(entry->id.value()); });
    // Cleared before the reload: should the reload fail, no entry counts as selected while
    // the list still shows the deleted one.
    selected_id_.reset();
    reload_entries();
    set_status(
        QStringLiteral("Fiche supprimée. Une sauvegarde de l'état précédent a été conservée."));
}

}  // namespace quivane
