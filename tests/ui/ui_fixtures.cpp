/*
 * Gives the UI tests scratch data folders, ready-made vaults, scripted replacements for the
 * desktop's dialogs, and helpers that drive the Qt event loop. A test holds a TemporaryHome, puts
 * a vault file in it if it needs one, starts the application, installs a SeamRecorder in its seam
 * and then unlocks it by simulated typing. The environment has to be redirected before the
 * application starts, and the recorder has to outlive the use of the seam it was installed in.
 */
#include "ui_fixtures.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

namespace quivane::testing {

// The old value is read in the initialiser list, before the body replaces it. Whether the variable
// existed is kept apart, since qgetenv gives an empty array both for an unset variable and for one
// set to nothing. If the folder cannot be made, the throw comes before the environment is touched,
// and the destructor does not run.
TemporaryHome::TemporaryHome()
    : previous_(qgetenv("QUIVANE_HOME")), had_previous_(qEnvironmentVariableIsSet("QUIVANE_HOME")) {
    if (!directory_.isValid()) {
        throw std::runtime_error("no temporary folder");
    }
    qputenv("QUIVANE_HOME", directory_.path().toUtf8());
}

TemporaryHome::~TemporaryHome() {
    // An empty value is not the same as no variable, so one that was unset before is removed
    // again.
    if (had_previous_) {
        qputenv("QUIVANE_HOME", previous_);
    } else {
        qunsetenv("QUIVANE_HOME");
    }
}

std::filesystem::path TemporaryHome::path() const {
    return std::filesystem::path(directory_.path().toStdString());
}

void make_vault(const std::filesystem::path& path, const std::string& password,
                const std::vector<Entry>& entries) {
    Vault vault(path);
    vault.create(password);
    // Each entry is a separate call here, whereas copy_sample_vault hands over its whole list at
    // once.
    for (const Entry& item : entries) {
        vault.add_entry(item);
    }
    vault.close();
}

std::vector<Entry> sample_entries() {
    // Two entries probe edges: the Gmail password begins and ends with two spaces, so any trimming
    // would show, and the one for Trésor public has an empty identifier and password.
    std::vector<Entry> entries = {
        entry("Amazon", "marie.dupont@example.fr", "Tr0ub4dor&3xYz!pQ", "amazon.fr", "",
              "Compte principal."),
        entry("Ameli", "1 84 12 75 108 042 17", "s3cu-Soc!al-2024", "https://ameli.fr",
              "31/12/2026"),
        entry("Banque Populaire — compte joint et livret A de la famille Dupont", "88451239",
              "Q9v!mZ2#kLp0wR7t", "https://www.banquepopulaire.fr", "",
              "Conseillère : Mme Lefèvre, agence de la place du Marché.\n"
              "Code d'accès téléphonique : 4412.\n\n"
              "Questions secrètes :\n"
              "- Nom de jeune fille de la mère : Martin\n"
              "- Premier animal : Caramel\n"
              "- Ville de naissance du père : Clermont-Ferrand\n\n"
              "Penser à renouveler la carte avant la fin du mois de septembre, la nouvelle "
              "arrive par courrier à l'agence et non à domicile."),
        entry("Boulangerie Éclair", "eclair", "pain-au-chocolat"),
        entry("Caisse d'Épargne", "marie.dupont", "Kf8#pW2!xR", "caisse-epargne.fr"),
        entry("Canal+", "mdupont", "cinema-2025", "canalplus.com", "03/2026"),
        entry("Doctolib", "marie.dupont@example.fr", "rdv-Medecin-17", "doctolib.fr"),
        entry("EDF", "marie.dupont@example.fr", "Electr1c!te", "edf.fr"),
        entry("école maternelle", "parent.dupont", "Cartable42", "ecole.example.fr"),
        entry("ÉCOLE primaire Jules-Ferry", "parent.dupont", "Cahier-de-texte-9"),
        entry("Free Mobile", "12345678", "Fr33-mob!le"),
        entry("Gmail", "marie.dupont@gmail.com", "  espaces autour  ", "mail.google.com"),
        entry("Impots.gouv", "1 23 45 678 901 234", "Declar@tion2025", "impots.gouv.fr", "",
              "Numéro fiscal sur l'avis d'imposition."),
        entry("La Poste", "mdupont", "Colissimo-88"),
        entry("Leboncoin", "marie.d", "Vend5-tout!"),
        entry("Mutuelle Générale", "MG-4478120", "Sant3-Plus", "mutuelle-generale.fr",
              "30/06/2026"),
        entry("Netflix", "famille.dupont@example.fr", "series-du-soir", "netflix.com"),
        entry("Orange", "0601020304", "Liv3box#Orange", "orange.fr"),
        entry("Œuvres sociales du comité d'entreprise", "mdupont", "CE-vacances-2025"),
        entry("Pôle emploi", "1234567A", "Empl0i-recherche"),
        entry("SNCF Connect", "marie.dupont@example.fr", "TGV-ouigo-2025", "sncf-connect.com"),
        entry("Spotify", "marie.dupont", "Mus1que!Pop"),
        entry("Straße Verkehr (compte allemand)", "mdupont", "Autobahn-99"),
        entry("Trésor public — amendes", "", "", "amendes.gouv.fr"),
        entry("Vinted", "marie_d", "Vetements-2e-main"),
        entry("Wikipédia", "MarieDupont", "Encyclo-p3dia"),
        entry("Xbox Live", "MarieGamer", "Halo-Infinite-7"),
        entry("YouTube", "marie.dupont@gmail.com", "Vid3os!"),
        entry("Zalando", "marie.dupont@example.fr", "Chauss-ures-38"),
        entry("7 Fortune", "m7", "lucky-seven"),
    };
    return entries;
}

// The handlers capture this recorder by address, so it must neither move nor die while the seam
// can still call them. UiTest keeps to this by destroying the application in TearDown, before its
// members go.
void SeamRecorder::install(DesktopSeam& seam) {
    const auto recorder = [this](const char* kind) {
        return [this, kind](QWidget* parent, const QString& title, const QString& text) {
            messages.push_back({kind, parent, title, text});
            run_while_open();
        };
    };
    seam.warning = recorder("warning");
    seam.error = recorder("error");
    seam.information = recorder("information");
    seam.ask_yes_no = [this](QWidget* parent, const QString& title, const QString& text) {
        messages.push_back({"question", parent, title, text});
        // Runs after the message is recorded and before the answer is read, so the callback can
        // already see this question and can still change answer_yes.
        run_while_open();
        return answer_yes;
    };
    seam.show_report = recorder("report");
    seam.choose = [this](QWidget* parent, const QString& title, const QString& text,
                         const QStringList& buttons) {
        messages.push_back({"choose", parent, title, text, buttons});
        run_while_open();
        // The index is held at the last element: with choices {2, 0}, successive boxes get 2, 0, 0
        // and so on. The list needs at least one element, otherwise at() throws.
        const int answer = choices.at(std::min(choices_used, choices.size() - 1));
        ++choices_used;
        return answer;
    };
    seam.ask_password = [this](QWidget* parent, const QString& title, const QString& text) {
        // This handler does not call run_while_open, so a pending while_open stays in place for
        // the next box of another kind.
        messages.push_back({"password", parent, title, text});
        if (!passwords.empty()) {
            const QString typed = passwords.front();
            passwords.erase(passwords.begin());
            // Null and empty differ: QString() cancels the question, while "" submits an empty
            // password.
            return typed.isNull() ? std::nullopt : std::optional<QString>(typed);
        }
        return password;
    };
    seam.save_file_name = [this](QWidget* parent, const QString& title, const QString&,
                                 const QString&, const QString&) {
        // The suggested name and the other arguments are not recorded, so the message text is
        // empty here.
        messages.push_back({"save_as", parent, title, QString()});
        run_while_open();
        return save_path;
    };
    seam.open_url = [this](const QString& url) { opened_urls.push_back(url); };
    seam.set_clipboard_text = [this](const QString& text, bool secret) {
        clipboard.push_back(text);
        clipboard_secret.push_back(secret);
    };
}

void unlock_with(QWidget& window, const QString& password) {
    auto* field = window.findChild<QLineEdit*>(QStringLiteral("master_password"));
    if (field == nullptr) {
        throw std::runtime_error("no master password field");
    }
    // Replaces whatever the field held. The key event goes straight to the field, so the window
    // needs no keyboard focus for it.
    field->setText(password);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running the event loop, even with a timeout of zero.
    while (!condition()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        // Events are processed during the wait, which is what lets the awaited state come about.
        QTest::qWait(10);
    }
    return true;
}

void copy_sample_vault(const std::filesystem::path& destination) {
    // Declared before the sample because the initialiser below uses its path. Being static, the
    // folder lasts until the program ends and is then removed.
    static const QTemporaryDir folder;
    static const std::filesystem::path sample = [] {
        const std::filesystem::path path =
            std::filesystem::path(folder.path().toStdString()) / VAULT_FILENAME;
        // One change for every entry: the copies never take the sample's backups along.
        Vault vault(path);
        // The Vault object is destroyed when the lambda returns, so no copy is taken while it
        // still exists.
        vault.create(SAMPLE_PASSWORD);
        vault.add_entries(sample_entries());
        return path;
    }();
    std::filesystem::create_directories(destination.parent_path());
    // Without an overwrite option, copy_file throws when the destination already exists, so each
    // home can receive the sample only once.
    std::filesystem::copy_file(sample, destination);
}

void overwrite_entry_row(const std::filesystem::path& vault_path, std::int64_t id,
                         const Vault::Sealed& sealed) {
    // Opened without the create flag: a wrong path throws instead of leaving a new empty database
    // behind.
    SQLite::Database database(vault_path.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement update(database, "UPDATE entries SET nonce = ?, ciphertext = ? WHERE id = ?");
    update.bind(1, sealed.first.data(), static_cast<int>(sealed.first.size()));
    update.bind(2, sealed.second.data(), static_cast<int>(sealed.second.size()));
    update.bind(3, static_cast<int64_t>(id));
    // exec() returns the number of rows changed. An unknown id changes none, which SQLite itself
    // does not treat as an error.
    if (update.exec() != 1) {
        throw std::runtime_error("no such entry row");
    }
}

void settle() {
    // The second pass gives a turn to work that handlers queued during the first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}  // namespace quivane::testing
