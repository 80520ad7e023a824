#include <QDateTime>
#include <QFileInfo>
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

void MainApplication::merge_conflict_copies() {
    std::optional<QString> password = desktop_.ask_password(
        root_, qt_text(APP_NAME),
        QStringLiteral("Mot de passe maître, pour ouvrir les copies en conflit :"));
    if (!password || !catch_up_with_file()) {
        return;
    }
    const std::string master = utf8_text(*password);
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
        try {
            other.open(master);
        } catch (const WrongPasswordError&) {
            account << "« " << name << " » ne s'ouvre pas avec ce mot de passe : elle n'a pas été "
                    << "fusionnée.\n";
            continue;
        } catch (const std::exception& error) {
            account << "« " << name << " » n'a pas pu être ouverte : elle n'a pas été fusionnée.\n"
                    << explain_failure_in_french(error) << "\n";
            continue;
        }
        try {
            MergeOutcome outcome = merge_open_vault(vault_, other, {master}, false);
            other.close();
            // Merged: out of the way, so that no later merge takes it again.
            outcome.set_aside = set_aside_conflict_copy(copy, vault_.backup_directory());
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
