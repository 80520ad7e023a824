/*
 * Creates a vault, changes its master password, copies it, and writes its entries to a PDF. The
 * commands make their checks first, then turn a failure in the vault or export code into a
 * CommandFailure with a headline of their own. The copy and the PDF each hold a NewFolders for the
 * destination and call keep() on it once the file is written. The PDF also needs a Qt application
 * object, which write_pdf sets up for the length of the export.
 */
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "cli/commands.hpp"
#include "cli/private_output.hpp"
#include "documents/pdf_export.hpp"
#include "files/private_files.hpp"
#include "vault/same_file.hpp"

namespace quivane::cli {
namespace {

int run_create(Context& context, const Arguments& arguments) {
    Vault vault(vault_path(arguments));
    // Both checks come before the prompt, so that no password is typed for a path that cannot be
    // used.
    if (const auto problem = vault.path_problem()) {
        throw CommandFailure(*problem);
    }
    if (vault.exists()) {
        throw CommandFailure("Un coffre existe déjà à " + vault.path().string() + ".");
    }
    const Secret password = new_master_password(context, "Mot de passe maître");
    try {
        // As the window does: the folder that will hold the vault and its backups is the
        // user's alone.
        if (vault.path().has_parent_path()) {
            // A bare file name has no parent path, and then there is no folder to make.
            make_private_folders(vault.path().parent_path());
        }
        vault.create(password.str());
    } catch (const std::exception& error) {
        throw CommandFailure("Impossible de créer le coffre.", error);
    }
    context.out << "Coffre créé : " << vault.path().string() << "\n";
    return EXIT_OK;
}

int run_passwd(Context& context, const Arguments& arguments) {
    // The vault must open under its current password before the new one is asked for.
    const auto vault = open_vault(context, arguments);
    const Secret password = new_master_password(context, "Nouveau mot de passe maître");
    try {
        vault->change_password(password.str());
    } catch (const std::exception& error) {
        throw CommandFailure("Impossible de modifier le mot de passe maître.", error);
    }
    context.out << "Mot de passe maître modifié.\n";
    return EXIT_OK;
}

int run_copy(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    try {
        // Built before the copy is written. keep() is reached only if save_copy did not throw; on
        // a failure, folders is destroyed without it.
        NewFolders folders(arguments.positionals.at(0));
        vault->save_copy(arguments.positionals.at(0));
        folders.keep();
    } catch (const std::exception& error) {
        throw CommandFailure("Impossible de sauvegarder le coffre.", error);
    }
    context.out << "Copie chiffrée du coffre enregistrée.\n";
    return EXIT_OK;
}

// The layout engine draws with Qt Gui, which needs an application object; the tool has no
// window, so it runs on the platform that needs no display unless the user chose another.
// Qt's notes about its environment (no XDG_RUNTIME_DIR, fonts) mean nothing to the user of a
// command; its errors still show.
void quiet_qt_notes(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Warnings count as notes here and are dropped along with debug and info messages.
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

void write_pdf(const std::vector<Entry>& entries, const std::filesystem::path& destination) {
    // This must come before QGuiApplication is built, which is when Qt picks its platform. A
    // variable that is set but empty counts as the user's choice, since getenv then gives a
    // non-null pointer.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Installed before the application exists, so that messages from its constructor are filtered
    // too.
    qInstallMessageHandler(quiet_qt_notes);
    // QGuiApplication keeps using argc and argv after its constructor, so they must live at least
    // as long as it does. name is a writable array because argv holds char*, not const char*.
    static int argc = 1;
    static char name[] = "quivane-cli";
    static char* argv[] = {name, nullptr};
    // A local object: it has to exist while the export draws, and is gone when write_pdf returns.
    QGuiApplication application(argc, argv);
    export_entries_pdf(entries, destination);
}

int run_pdf(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    // The entries are read, and an empty vault refused, before the destination is touched.
    const std::vector<Entry> entries = vault->list_entries();
    if (entries.empty()) {
        throw CommandFailure("Aucune fiche à imprimer.");
    }
    const std::filesystem::path destination = arguments.positionals.at(0);
    try {
        NewFolders folders(destination);
        // The PDF is written in place: over the open vault it would destroy every entry.
        if (is_same_file(destination, vault->path())) {
            // Thrown inside the try, so that it reaches the user under the same headline as the
            // other PDF failures.
            throw std::invalid_argument(COPY_OVER_OPEN_VAULT);
        }
        write_pdf(entries, destination);
        folders.keep();
    } catch (const std::exception& error) {
        throw CommandFailure("Impossible de créer le PDF.", error);
    }
    context.out << "PDF confidentiel créé.\n";
    return EXIT_OK;
}

}  // namespace

Command create_command() {
    return {{"create",
             "crée un nouveau coffre",
             "Crée un nouveau coffre, refusé quand un coffre existe déjà. Le mot de passe "
             "maître est\ndemandé deux fois et doit compter au moins huit caractères.",
             {},
             {}},
            run_create};
}

Command passwd_command() {
    return {{"passwd",
             "change le mot de passe maître",
             "Change le mot de passe maître : le mot de passe actuel, puis le nouveau deux "
             "fois\n(au moins huit caractères). Chaque fiche est chiffrée de nouveau ; une "
             "sauvegarde\nde l'état précédent est conservée.",
             {},
             {}},
            run_passwd};
}

Command copy_command() {
    return {{"copy",
             "enregistre une copie chiffrée du coffre",
             "Enregistre une copie chiffrée du coffre entier dans FICHIER, comme le bouton\n"
             "« Sauvegarder » de la fenêtre. La copie s'ouvre avec le mot de passe maître "
             "actuel.",
             {{"FICHIER", "le fichier de la copie"}},
             {}},
            run_copy};
}

// run_pdf reads its destination with at(0) and relies on the operand declared here.
Command pdf_command() {
    return {{"pdf",
             "écrit la liste confidentielle des fiches en PDF",
             "Écrit dans FICHIER la liste confidentielle de toutes les fiches, mots de passe en "
             "clair,\ncomme le bouton « Imprimer PDF » de la fenêtre.",
             {{"FICHIER", "le fichier PDF à écrire"}},
             {}},
            run_pdf};
}

}  // namespace quivane::cli
