#include <QApplication>
#include <QLabel>
#include <exception>

#include "app/app_constants.hpp"
#include "ui/entry_dialog.hpp"
#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_texts.hpp"
#include "vault/user_error.hpp"

namespace quivane {
namespace {

const QString NOTHING_SELECTED = QStringLiteral("Sélectionne d'abord un service.");
const QString NOT_SAVED = qt_text(ENTRY_NOT_SAVED);
const QString NOT_DELETED = qt_text(ENTRY_NOT_DELETED);
// The window cannot read a damaged entry; the command-line tool puts it back from a backup.
// No-break spaces inside the guillemets: the line never breaks between one and the command.
const QString REPAIR_ADVICE = QStringLiteral(
    "Pour remettre en état les fiches endommagées : «\u00a0quivane-cli\u00a0repair\u00a0» dans "
    "un terminal, puis rouvre Quivane.");
const QString EDIT_CHANGED = QStringLiteral(
    "Un autre programme a modifié cette fiche pendant que tu la modifiais : ta version n'a pas "
    "été enregistrée. Clique sur «\u00a0Annuler\u00a0» pour voir sa version actuelle, puis "
    "modifie-la de nouveau.");
const QString EDIT_REMOVED = QStringLiteral(
    "Un autre programme a supprimé cette fiche pendant que tu la modifiais : ta version n'a pas "
    "été enregistrée.");
const QString ADD_AS_NEW = QStringLiteral("L'ajouter comme nouvelle fiche");
const QString KEEP_EDITING = QStringLiteral("Continuer à modifier");

QString quoted(const std::string& service) {
    return QStringLiteral("«\u00a0%1\u00a0»").arg(qt_text(service));
}

}  // namespace

void MainApplication::showing_failure(const QString& sentence, const std::function<void()>& work) {
    try {
        work();
    } catch (const VaultChangedError&) {
        // The file is sealed under other key material now: nothing more can be written here.
        offer_to_reopen(sentence + QStringLiteral("\n\n") + other_key_sentence());
        throw;
    } catch (const std::exception& error) {
        QString text = failure_text(sentence, error);
        if (is_damaged_entry_failure(error)) {
            text += QStringLiteral("\n") + REPAIR_ADVICE;
        }
        desktop_.error(front_window(), app_name(), text);
        throw;
    } catch (...) {
        desktop_.error(front_window(), app_name(), sentence);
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

bool MainApplication::selection_survives_catch_up(const QString& nothing_done) {
    const std::optional<std::int64_t> id = selected_id_;
    const std::optional<std::size_t> before = id ? listing_.position_of(*id) : std::nullopt;
    const std::string service = before ? std::string(listing_.service(*before)) : std::string();
    if (!catch_up_with_file()) {
        return false;
    }
    if (id && selected_id_ != id) {
        set_status(QStringLiteral("La fiche %1 a été supprimée par un autre programme : %2")
                       .arg(quoted(service), nothing_done));
        return false;
    }
    return true;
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
    if (!catch_up_with_file()) {
        return;
    }
    std::int64_t id = 0;
    showing_failure(NOT_SAVED, [&] { id = vault_.add_entry(entry); });
    reload_entries(id);
    set_status(QStringLiteral("Fiche ajoutée."));
}

void MainApplication::edit_selected() {
    if (!selection_survives_catch_up(QStringLiteral("rien à modifier."))) {
        return;
    }
    std::optional<Entry> entry;
    showing_failure(QStringLiteral("La fiche n'a pas pu être lue."),
                    [&] { entry = selected_entry(); });
    if (!entry) {
        set_status(NOTHING_SELECTED);
        return;
    }
    // The dialog shows this version; a save over any other is refused.
    const Vault::RowVersion read_as = listing_.version_of(*entry->id).value();
    new EntryDialog(
        root_, QStringLiteral("Modifier la fiche"), entry,
        [this, read_as](const Entry& edited) { save_edited_entry(edited, read_as); },
        desktop_.warning);
}

void MainApplication::save_edited_entry(const Entry& entry, const Vault::RowVersion& read_as) {
    if (!catch_up_with_file()) {
        return;
    }
    std::optional<EntryChangedError> refused;
    showing_failure(NOT_SAVED, [&] {
        try {
            vault_.update_entry_read_as(entry, read_as);
        } catch (const EntryChangedError& error) {
            refused = error;
        }
    });
    if (refused && !refused->removed()) {
        desktop_.error(front_window(), qt_text(APP_NAME),
                       NOT_SAVED + QStringLiteral("\n\n") + EDIT_CHANGED);
        throw *refused;
    }
    if (refused) {
        // Nothing is left to edit: what was typed can still become an entry of its own.
        const int answer = desktop_.choose(front_window(), qt_text(APP_NAME),
                                           NOT_SAVED + QStringLiteral("\n\n") + EDIT_REMOVED,
                                           {ADD_AS_NEW, KEEP_EDITING});
        if (answer != 0) {
            throw *refused;
        }
        Entry fresh = entry;
        fresh.id.reset();
        save_new_entry(fresh);
        return;
    }
    reload_entries(entry.id);
    set_status(QStringLiteral("Fiche modifiée."));
}

void MainApplication::delete_selected() {
    if (!selection_survives_catch_up(QStringLiteral("rien n'a été supprimé."))) {
        return;
    }
    const std::optional<std::size_t> position =
        selected_id_ ? listing_.position_of(*selected_id_) : std::nullopt;
    if (!position) {
        set_status(NOTHING_SELECTED);
        return;
    }
    // The name and id the list shows are all the question needs: the file is not read, so
    // that a file locked by another program refuses the deletion, not the question.
    const std::optional<Entry> entry =
        Entry{.service = std::string(listing_.service(*position)), .id = listing_.id(*position)};
    const std::int64_t id = entry->id.value();
    // The question names this version: only this version is deleted.
    const Vault::RowVersion asked_about = listing_.version_of(id).value();
    const QString question =
        QStringLiteral("Supprimer définitivement la fiche « %1 » ?").arg(qt_text(entry->service));
    if (!desktop_.ask_yes_no(root_, qt_text(APP_NAME), question)) {
        return;
    }
    if (!catch_up_with_file()) {
        return;
    }
    std::optional<EntryChangedError> refused;
    showing_failure(NOT_DELETED, [&] {
        try {
            vault_.delete_entry_read_as(id, asked_about);
        } catch (const EntryChangedError& error) {
            refused = error;
        }
    });
    if (refused) {
        refuse_deletion(*entry, refused->removed());
        return;
    }
    // Cleared before the reload: should the reload fail, no entry counts as selected while
    // the list still shows the deleted one.
    selected_id_.reset();
    reload_entries();
    set_status(
        QStringLiteral("Fiche supprimée. Une sauvegarde de l'état précédent a été conservée."));
}

void MainApplication::refuse_deletion(const Entry& asked_about, bool removed) {
    reload_entries(removed ? std::nullopt : asked_about.id);
    const QString text =
        removed ? QStringLiteral(
                      "Rien n'a été supprimé : la fiche %1 a déjà été supprimée par un "
                      "autre programme.")
                      .arg(quoted(asked_about.service))
                : QStringLiteral(
                      "Rien n'a été supprimé : un autre programme a modifié la fiche %1 "
                      "depuis la question. Sa version actuelle est affichée ; "
                      "supprime-la de nouveau si tu le veux toujours.")
                      .arg(quoted(asked_about.service));
    desktop_.warning(root_, qt_text(APP_NAME), text);
}

}  // namespace quivane
