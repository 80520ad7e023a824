#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <sstream>

#include "app/app_constants.hpp"
#include "app/merge_account.hpp"
#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"
#include "vault/conflict_copies.hpp"
#include "vault/conflict_merge.hpp"
#include "vault/user_error.hpp"

namespace quivane {
namespace {

const QString MERGE = QStringLiteral("Fusionner");
const QString LATER = QStringLiteral("Plus tard");

// A file name that a box may wrap only around it, never inside: its hyphens and spaces do not
// break (U+2011, U+00A0), within no-break spaces inside the guillemets.
QString unbroken_name(const std::filesystem::path& file) {
    QString name = QString::fromStdU16String(file.filename().u16string());
    name.replace(QLatin1Char('-'), QChar(0x2011));
    name.replace(QLatin1Char(' '), QChar(0x00A0));
    return QStringLiteral("«\u00a0") + name + QStringLiteral("\u00a0»");
}

// One line per copy: its name and when the other device last changed it.
QString copy_line(const std::filesystem::path& copy) {
    const QFileInfo info(QString::fromStdU16String(copy.u16string()));
    const QDateTime modified = info.lastModified();
    // The bullet holds to the name: alone, it would end a line of its own.
    QString line = QStringLiteral("\n•\u00a0") + unbroken_name(copy);
    if (modified.isValid()) {
        line += QStringLiteral(", modifiée le %1 à %2")
                    .arg(modified.toString(QStringLiteral("dd/MM/yyyy")),
                         modified.toString(QStringLiteral("HH:mm")));
    }
    return line;
}

// Whether `password` is the master password of the vault at `path`: a copy that does not open
// with the vault's own one was sealed under a password set on another device.
bool opens_vault(const std::filesystem::path& path, const Secret& password) {
    Vault probe(path);
    try {
        probe.open(password.str());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

QString copies_text(const std::vector<std::filesystem::path>& copies) {
    const bool one = copies.size() == 1;
    QString text = one ? QStringLiteral(
                             "Un outil de synchronisation a laissé à côté du coffre une copie en "
                             "conflit : le même coffre, modifié sur un autre appareil en même "
                             "temps que sur celui-ci.\n")
                       : QStringLiteral(
                             "Un outil de synchronisation a laissé à côté du coffre %1 copies en "
                             "conflit : le même coffre, modifié sur d'autres appareils en même "
                             "temps que sur celui-ci.\n")
                             .arg(copies.size());
    for (const auto& copy : copies) {
        text += copy_line(copy);
    }
    text += one ? QStringLiteral(
                      "\n\nDes fiches ajoutées ou modifiées dans cette copie peuvent "
                      "manquer au coffre ouvert. «\u00a0Fusionner\u00a0» les y "
                      "reprend fiche par fiche, après une sauvegarde du coffre, puis "
                      "met la copie de côté dans «\u00a0Sauvegardes\u00a0».")
                : QStringLiteral(
                      "\n\nDes fiches ajoutées ou modifiées dans ces copies peuvent "
                      "manquer au coffre ouvert. «\u00a0Fusionner\u00a0» les y "
                      "reprend fiche par fiche, après une sauvegarde du coffre, puis "
                      "met les copies de côté dans «\u00a0Sauvegardes\u00a0».");
    text += QStringLiteral(
        " «\u00a0Plus tard\u00a0» laisse tout en l'état ; la question "
        "reviendra à la prochaine ouverture du coffre.");
    return text;
}

}  // namespace

void MainApplication::tell_of_conflict_copies() {
    if (telling_copies_ || !is_main_screen_ || !vault_.is_open()) {
        return;
    }
    std::vector<std::filesystem::path> copies;
    try {
        copies = conflict_copies(vault_.path());
    } catch (const std::exception&) {
        return;  // a folder that cannot be listed hides no copy the user could merge from here
    }
    std::vector<std::filesystem::path> fresh;
    for (const auto& copy : copies) {
        if (told_copies_.insert(copy.filename().string()).second) {
            fresh.push_back(copy);
        }
    }
    if (fresh.empty()) {
        return;
    }
    // The box runs an event loop of its own, in which the timer looks again.
    telling_copies_ = true;
    const int answer =
        desktop_.choose(root_, qt_text(APP_NAME), copies_text(fresh), {MERGE, LATER});
    telling_copies_ = false;
    if (answer == 0) {
        merge_conflict_copies();
    }
}

std::optional<Secret> MainApplication::open_conflict_copy(Vault& other, const Secret& master,
                                                          std::ostream& account) {
    const std::string name = other.path().filename().string();
    try {
        other.open(master.str());
        return Secret(master.str());
    } catch (const WrongPasswordError&) {
    } catch (const std::exception& error) {
        account << "« " << name << " » n'a pas pu être ouverte : elle n'a pas été fusionnée.\n"
                << explain_failure_in_french(error) << "\n";
        return std::nullopt;
    }
    if (!opens_vault(vault_.path(), master)) {
        account << "« " << name << " » ne s'ouvre pas avec ce mot de passe : elle n'a pas été "
                << "fusionnée.\n";
        return std::nullopt;
    }
    // The other device may have changed the master password: the merge then takes the newer
    // one, which only its owner can give.
    std::optional<QString> typed = desktop_.ask_password(
        root_, qt_text(APP_NAME),
        QStringLiteral("La copie en conflit ") + unbroken_name(other.path()) +
            QStringLiteral(" ne s'ouvre pas avec le mot de passe maître du coffre : le mot de "
                           "passe maître a sans doute été changé sur l'autre appareil. Tape "
                           "celui de cette copie pour la fusionner :"));
    if (!typed) {
        account << "« " << name << " » est sous un autre mot de passe maître, qui n'a pas été "
                << "donné : elle n'a pas été fusionnée et reste à côté du coffre.\n";
        return std::nullopt;
    }
    Secret password = secret_text(*typed);
    typed->fill(QChar(0));
    try {
        other.open(password.str());
    } catch (const WrongPasswordError&) {
        account << "« " << name << " » ne s'ouvre pas non plus avec le mot de passe donné : "
                << "elle n'a pas été fusionnée et reste à côté du coffre.\n";
        return std::nullopt;
    } catch (const std::exception& error) {
        account << "« " << name << " » n'a pas pu être ouverte : elle n'a pas été fusionnée.\n"
                << explain_failure_in_french(error) << "\n";
        return std::nullopt;
    }
    return password;
}

void MainApplication::merge_conflict_copies() {
    std::optional<QString> password = desktop_.ask_password(
        root_, qt_text(APP_NAME),
        QStringLiteral("Mot de passe maître, pour ouvrir les copies en conflit :"));
    if (!password || !catch_up_with_file()) {
        return;
    }
    Secret master = secret_text(*password);
    password->fill(QChar(0));
    std::ostringstream account;
    MergeCounts total;
    std::size_t merged = 0;
    const auto copies = conflict_copies(vault_.path());
    for (const auto& copy : copies) {
        const std::string name = copy.filename().string();
        if (account.tellp() > 0) {
            account << "\n";
        }
        Vault other(copy);
        std::optional<Secret> other_password = open_conflict_copy(other, master, account);
        if (!other_password) {
            continue;
        }
        try {
            std::vector<std::string_view> passwords = {master.str()};
            if (!(*other_password == master)) {
                passwords.push_back(other_password->str());
            }
            MergeOutcome outcome = merge_open_vault(vault_, other, passwords, false);
            other.close();
            if (outcome.report.key.choice == KeyChoice::other) {
                // The vault is under the copy's master password from now on: the next copies
                // open with it.
                master = std::move(*other_password);
            }
            // Merged: out of the way, so that no later merge takes it again.
            outcome.set_aside = set_aside_merged_copy(vault_, copy);
            print_merge(account, outcome, false, false);
            MergeCounts counts;
            counts.add(outcome.report);
            print_counts(account, "", counts, false);
            total.add(outcome.report);
            ++merged;
        } catch (const std::exception& error) {
            account << "Rien n'a été fusionné depuis « " << name << " ».\n"
                    << explain_failure_in_french(error) << "\n";
        }
    }
    if (copies.empty()) {
        account << "Aucune copie en conflit à côté du coffre : un autre programme les a déjà "
                   "fusionnées ou déplacées.\n";
    } else if (merged > 1) {
        print_counts(account, "\nEn tout, " + std::to_string(merged) + " copies. ", total, false);
    }
    reload_entries();
    desktop_.show_report(root_, QStringLiteral("Fusion des copies en conflit"),
                         qt_text(account.str()));
    set_status(merged == 0   ? QStringLiteral("Aucune copie n'a été fusionnée.")
               : merged == 1 ? QStringLiteral("Copie en conflit fusionnée.")
                             : QStringLiteral("%1 copies en conflit fusionnées.").arg(merged));
}

}  // namespace quivane
