// Every command of the window acts on what the file holds when it acts: another program's
// change made while a box, a question or a save-as dialog was open is followed before the PDF
// is written, a value copied, an entry opened for editing or deleted; an edit or a deletion of
// a version the user never saw is refused, saying whether the entry changed or went; a newer
// copy of the same vault renamed in does not stop a save; conflict copies are merged from the
// window.

#include <sys/stat.h>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include "ui_test.hpp"
#include "vault/conflict_copies.hpp"
#include "vault_test_peer.hpp"

namespace quivane::testing {
namespace {

namespace fs = std::filesystem;

const QString RELOADED =
    QStringLiteral("Coffre modifié par un autre programme : fiches rechargées.");

class ActingOnCurrentTest : public UiTest {
  protected:
    void SetUp() override { start_unlocked(); }

    std::unique_ptr<Vault> other() {
        auto vault = std::make_unique<Vault>(home_.vault_path());
        vault->open(SAMPLE_PASSWORD);
        return vault;
    }
    // Another program gives Gmail a new password and a new name.
    void change_gmail_elsewhere() {
        Entry changed = *stored("Gmail");
        changed.service = "Gmail (renommé)";
        changed.password = "changé ailleurs";
        other()->update_entry(changed);
    }
    std::optional<Entry> stored(const std::string& service) {
        for (const Entry& item : other()->list_entries()) {
            if (item.service == service) {
                return item;
            }
        }
        return std::nullopt;
    }
    const SeamRecorder::Message& last_message() { return seam_.messages.back(); }
};

QString pdf_text(const fs::path& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), QString::fromStdU16String(pdf.u16string()),
                   QStringLiteral("-")});
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The change happens while something of the window's is open over it, and no event is
// handled between its closing and the click: the command itself has to look.
TEST_F(ActingOnCurrentTest, TheCommandsActOnTheValuesOfTheFileNow) {
    click_service("Gmail");
    const fs::path pdf = home_.path() / "liste.pdf";

    // The save-as dialog of "Imprimer PDF".
    seam_.save_path = QString::fromStdString(pdf.string());
    seam_.while_open = [&] { change_gmail_elsewhere(); };
    click("export_pdf_button");
    ASSERT_TRUE(fs::exists(pdf));
    const QString printed = pdf_text(pdf);
    EXPECT_TRUE(printed.contains("changé ailleurs")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("espaces autour")) << printed.toStdString();
    EXPECT_EQ(status(), QStringLiteral("PDF confidentiel créé. ") + RELOADED);

    // The About box, then the copy button.
    seam_.while_open = [&] {
        Entry changed = *stored("Gmail (renommé)");
        changed.password = "changé pendant À propos";
        other()->update_entry(changed);
    };
    QTest::mouseClick(find<QPushButton>("about_button"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("copy_password_button"), Qt::LeftButton);
    ASSERT_FALSE(seam_.clipboard.empty());
    EXPECT_EQ(seam_.clipboard.back(), "changé pendant À propos");
    EXPECT_EQ(find<QLabel>("password_value")->text(), "changé pendant À propos");

    // A real dialog, closed, then "Modifier" at once.
    click("add_button");
    ASSERT_NE(dialog(), nullptr);
    {
        Entry changed = *stored("Gmail (renommé)");
        changed.login = "identifiant changé";
        other()->update_entry(changed);
    }
    QTest::mouseClick(dialog()->findChild<QPushButton*>("cancel_button"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("edit_button"), Qt::LeftButton);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->findChild<QLineEdit*>("login_field")->text(), "identifiant changé");
    EXPECT_EQ(dialog()->findChild<QLineEdit*>("service_field")->text(), "Gmail (renommé)");
    dialog()->close();
    settle();
}

// The question named one version: another program changes or removes the entry before the
// answer, and nothing is deleted; the user reads which.
TEST_F(ActingOnCurrentTest, ADeletionOfAVersionNeverSeenIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> elsewhere;
        QString said;
        const char* still_stored;  // the service left in the file, or none
    };
    const Case cases[] = {
        {"changed", [this] { change_gmail_elsewhere(); },
         QStringLiteral("Rien n'a été supprimé : un autre programme a modifié la fiche "
                        "«\u00a0Gmail\u00a0» depuis la question. Sa version actuelle est "
                        "affichée ; supprime-la de nouveau si tu le veux toujours."),
         "Gmail (renommé)"},
        {"removed", [this] { other()->delete_entry(*stored("Gmail")->id); },
         QStringLiteral("Rien n'a été supprimé : la fiche «\u00a0Gmail\u00a0» a déjà été "
                        "supprimée par un autre programme."),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click_service("Gmail");
        const std::size_t before = other()->list_entries().size();
        seam_.answer_yes = true;
        seam_.while_open = c.elsewhere;
        click("delete_button");
        ASSERT_GE(seam_.messages.size(), 2u);
        EXPECT_EQ(seam_.messages[seam_.messages.size() - 2].kind, "question");
        EXPECT_EQ(last_message().kind, "warning");
        EXPECT_EQ(last_message().text, c.said);
        EXPECT_EQ(other()->list_entries().size(), before - (c.still_stored ? 0 : 1));
        if (c.still_stored != nullptr) {
            EXPECT_TRUE(stored(c.still_stored));
            EXPECT_EQ(selected_service(), c.still_stored);
            EXPECT_EQ(find<QLabel>("password_value")->text(), "changé ailleurs");
        }
        // Put back for the next case.
        TearDown();
        fs::remove(home_.vault_path());
        fs::remove_all(home_.path() / "Sauvegardes");
        seam_ = SeamRecorder{};
        start_unlocked();
    }
}

// Edited here, removed elsewhere: the sentence says so, and what was typed can become a new
// entry instead of being lost.
TEST_F(ActingOnCurrentTest, AnEditOfAnEntryRemovedElsewhereCanBeAddedAnew) {
    click_service("Gmail");
    click("edit_button");
    ASSERT_NE(dialog(), nullptr);
    dialog()->findChild<QLineEdit*>("password_field")->setText("tapé ici");
    other()->delete_entry(*stored("Gmail")->id);

    seam_.choices = {1, 0};
    ::testing::internal::CaptureStderr();
    QTest::mouseClick(dialog()->findChild<QPushButton*>("save_button"), Qt::LeftButton);
    settle();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(last_message().kind, "choose");
    EXPECT_TRUE(last_message().text.contains(
        "Un autre programme a supprimé cette fiche pendant que tu la modifiais"))
        << last_message().text.toStdString();
    EXPECT_EQ(last_message().buttons,
              QStringList({"L'ajouter comme nouvelle fiche", "Continuer à modifier"}));
    ASSERT_NE(dialog(), nullptr) << "still open after « Continuer à modifier »";
    EXPECT_FALSE(stored("Gmail"));

    QTest::mouseClick(dialog()->findChild<QPushButton*>("save_button"), Qt::LeftButton);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(stored("Gmail"));
    EXPECT_EQ(stored("Gmail")->password, "tapé ici");
    EXPECT_TRUE(status().startsWith(QStringLiteral("Fiche ajoutée."))) << status().toStdString();
}

// A sync tool renames a newer copy of the same vault over it while an entry is being edited;
// the entry is unchanged in the copy, so the save goes into the new file.
TEST_F(ActingOnCurrentTest, ASaveGoesThroughAfterTheSameVaultWasRenamedIn) {
    click_service("Gmail");
    click("edit_button");
    ASSERT_NE(dialog(), nullptr);
    dialog()->findChild<QLineEdit*>("password_field")->setText("tapé ici");
    const fs::path copy = home_.path() / ".coffre.sync.tmp";
    fs::copy_file(home_.vault_path(), copy);
    {
        Vault vault(copy);
        vault.open(SAMPLE_PASSWORD);
        vault.add_entry(entry("Venue d'un autre appareil"));
    }
    fs::rename(copy, home_.vault_path());

    QTest::mouseClick(dialog()->findChild<QPushButton*>("save_button"), Qt::LeftButton);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(seam_.messages.empty()) << seam_.messages.front().text.toStdString();
    EXPECT_EQ(status(), QStringLiteral("Fiche modifiée. ") + RELOADED);
    EXPECT_EQ(stored("Gmail")->password, "tapé ici");
    EXPECT_TRUE(stored("Venue d'un autre appareil"));
}

// The window's own outcome stays first on the status line, whichever comes first.
TEST_F(ActingOnCurrentTest, TheStatusLineKeepsTheWindowsOwnMessage) {
    click_service("Gmail");
    other()->add_entry(entry("Ajoutée ailleurs"));
    QTest::mouseClick(find<QPushButton>("copy_login_button"), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Identifiant copié. ") + RELOADED);
    other()->add_entry(entry("Ajoutée ensuite"));
    Peer::look(*app_);
    EXPECT_EQ(status(), QStringLiteral("Identifiant copié. ") + RELOADED);

    // Nothing pending: the look finds nothing and leaves the message alone.
    QTest::mouseClick(find<QPushButton>("copy_password_button"), Qt::LeftButton);
    Peer::look(*app_);
    EXPECT_EQ(status(), QStringLiteral("Mot de passe copié."));
}

// A sync tool that writes the file in place, keeping the engine's change counter: neither the
// path nor data_version moves, the file's stamp does.
TEST_F(ActingOnCurrentTest, AWriteMadeOutsideTheDatabaseEngineIsSeen) {
    click_service("Gmail");
    const fs::path copy = home_.path() / "copie.bin";
    fs::copy_file(home_.vault_path(), copy);
    Entry changed = *stored("Gmail");
    changed.password = "écrit en place";
    overwrite_entry_row(copy, *changed.id, other()->encrypt_entry(changed));
    std::string bytes;
    {
        std::ifstream in(copy, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::ifstream original(home_.vault_path(), std::ios::binary);
        std::string header(100, '\0');
        original.read(header.data(), 100);
        // The change counter and the number it is valid for, as the window read them.
        bytes.replace(24, 4, header.substr(24, 4));
        bytes.replace(92, 4, header.substr(92, 4));
    }
    const auto inode_of = [](const fs::path& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_ino;
    };
    const auto inode = inode_of(home_.vault_path());
    {
        std::fstream out(home_.vault_path(), std::ios::in | std::ios::out | std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(inode_of(home_.vault_path()), inode);
    ASSERT_FALSE(Peer::vault(*app_).follow_outside_change()) << "the engine sees no change";
    QTest::mouseClick(find<QPushButton>("copy_password_button"), Qt::LeftButton);
    ASSERT_FALSE(seam_.clipboard.empty());
    EXPECT_EQ(seam_.clipboard.back(), "écrit en place");
}

// A conflict copy appears beside the open vault: one box names it and offers the merge; the
// merge takes the other device's entries in and shows its account.
class ConflictMergeTest : public ActingOnCurrentTest {
  protected:
    const std::string copy_name = "coffre.sync-conflict-20261217-101500-ABCDEF1.quivane";
    fs::path copy_path() { return home_.path() / copy_name; }
    // The copy another device made: the sample with one entry added and one changed.
    void leave_conflict_copy() {
        const fs::path made = home_.path() / "autre-appareil.quivane";
        fs::copy_file(home_.vault_path(), made);
        {
            Vault vault(made);
            vault.open(SAMPLE_PASSWORD);
            vault.add_entry(entry("Saisie sur le téléphone", "moi"));
            for (Entry item : vault.list_entries()) {
                if (item.service == "Netflix") {
                    item.password = "changé sur le téléphone";
                    vault.update_entry(item);
                }
            }
        }
        fs::rename(made, copy_path());
    }
};

TEST_F(ConflictMergeTest, ACopyThatAppearsWhileOpenIsMergedFromTheWindow) {
    leave_conflict_copy();
    seam_.choices = {0};
    seam_.password = QString::fromStdString(SAMPLE_PASSWORD);
    Peer::look(*app_);
    ASSERT_GE(seam_.messages.size(), 3u);
    const auto& box = seam_.messages[0];
    EXPECT_EQ(box.kind, "choose");
    EXPECT_EQ(box.buttons, QStringList({"Fusionner", "Plus tard"}));
    QString unbroken = QString::fromStdString(copy_name);
    unbroken.replace('-', QChar(0x2011));
    EXPECT_TRUE(box.text.contains(QStringLiteral("«\u00a0") + unbroken + QStringLiteral("\u00a0»")))
        << box.text.toStdString();
    EXPECT_FALSE(box.text.contains("Leurs fiches ne sont pas dans le coffre ouvert"));
    EXPECT_FALSE(box.text.contains("terminal"));
    EXPECT_EQ(seam_.messages[1].kind, "password");
    const auto& report = seam_.messages[2];
    EXPECT_EQ(report.kind, "report");
    EXPECT_TRUE(report.text.contains("Ajoutées (1) :\n  Saisie sur le téléphone (moi)"))
        << report.text.toStdString();
    EXPECT_TRUE(
        report.text.contains("Mises à jour (1) :\n  Netflix (famille.dupont@example.fr) : "
                             "mot de passe"))
        << report.text.toStdString();
    EXPECT_TRUE(report.text.contains("Copie mise de côté"));
    EXPECT_EQ(status(), QStringLiteral("Copie en conflit fusionnée."));
    EXPECT_TRUE(stored("Saisie sur le téléphone"));
    EXPECT_EQ(stored("Netflix")->password, "changé sur le téléphone");
    EXPECT_FALSE(fs::exists(copy_path()));
    const auto services = listed();
    EXPECT_NE(std::find(services.begin(), services.end(), "Saisie sur le téléphone"),
              services.end());
    Peer::look(*app_);
    EXPECT_EQ(seam_.messages.size(), 3u) << "said once";
}

TEST_F(ConflictMergeTest, LaterLeavesEverythingAndAsksOnce) {
    leave_conflict_copy();
    seam_.choices = {1};
    Peer::look(*app_);
    Peer::look(*app_);
    ASSERT_EQ(seam_.messages.size(), 1u);
    EXPECT_EQ(seam_.messages[0].kind, "choose");
    EXPECT_TRUE(fs::exists(copy_path()));
    EXPECT_FALSE(stored("Saisie sur le téléphone"));
}

TEST_F(ConflictMergeTest, AWrongPasswordMergesNothingAndSaysSo) {
    leave_conflict_copy();
    seam_.choices = {0};
    seam_.password = QStringLiteral("pas le bon");
    Peer::look(*app_);
    ASSERT_EQ(seam_.messages.size(), 3u);
    EXPECT_TRUE(seam_.messages[2].text.contains("ne s'ouvre pas avec ce mot de passe"))
        << seam_.messages[2].text.toStdString();
    EXPECT_EQ(status(), QStringLiteral("Aucune copie n'a été fusionnée."));
    EXPECT_TRUE(fs::exists(copy_path()));
}

// The other device changed the master password: the copy does not open with the vault's, the
// window asks for the copy's, and the merge leaves the vault under that newer one and says so.
// Not given, nothing is merged and the copy stays: the newer password is never lost unsaid.
TEST_F(ConflictMergeTest, ACopyUnderANewerMasterPasswordAsksForIt) {
    const std::string newer = "nouveau sur le téléphone";
    struct Case {
        const char* name;
        QString typed;  // for the copy, when asked; null cancels
        bool merged;
    };
    const Case cases[] = {
        {"given", QString::fromStdString(newer), true},
        {"cancelled", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path made = home_.path() / "autre-appareil.quivane";
        fs::copy_file(home_.vault_path(), made);
        {
            Vault vault(made);
            vault.open(SAMPLE_PASSWORD);
            vault.add_entry(entry("Saisie sur le téléphone", "moi"));
            vault.change_password(newer);
        }
        fs::rename(made, copy_path());
        seam_.choices = {0};
        seam_.passwords = {QString::fromStdString(SAMPLE_PASSWORD), c.typed};
        Peer::look(*app_);
        ASSERT_EQ(seam_.messages.size(), 4u);
        EXPECT_EQ(seam_.messages[2].kind, "password");
        EXPECT_TRUE(seam_.messages[2].text.contains("mot de passe maître a sans doute été changé"))
            << seam_.messages[2].text.toStdString();
        const QString report = seam_.messages[3].text;
        EXPECT_EQ(fs::exists(copy_path()), !c.merged);
        Vault now(home_.vault_path());
        if (c.merged) {
            EXPECT_TRUE(report.contains("Le coffre passe sous celui de l'autre fichier"))
                << report.toStdString();
            EXPECT_EQ(status(), QStringLiteral("Copie en conflit fusionnée."));
            EXPECT_THROW(now.open(SAMPLE_PASSWORD), WrongPasswordError);
            now.open(newer);
            const auto services = listed();
            EXPECT_NE(std::find(services.begin(), services.end(), "Saisie sur le téléphone"),
                      services.end());
            // The window goes on under the key it took: no reopening asked.
            const std::size_t told = seam_.messages.size();
            Peer::look(*app_);
            EXPECT_EQ(seam_.messages.size(), told);
        } else {
            EXPECT_TRUE(report.contains("est sous un autre mot de passe maître"))
                << report.toStdString();
            EXPECT_EQ(status(), QStringLiteral("Aucune copie n'a été fusionnée."));
            now.open(SAMPLE_PASSWORD);
            EXPECT_FALSE(stored("Saisie sur le téléphone"));
        }
        now.close();
        TearDown();
        fs::remove(home_.vault_path());
        fs::remove(copy_path());
        fs::remove_all(home_.path() / "Sauvegardes");
        seam_ = SeamRecorder{};
        start_unlocked();
    }
}

// A change of the window's that meets another program's file renamed over the vault keeps that
// file as a conflict copy: the box that offers to merge it comes right after the change.
TEST_F(ConflictMergeTest, ACopyKeptByTheWindowsOwnChangeIsOfferedForMerging) {
    const fs::path made = home_.path() / "autre-appareil.quivane";
    fs::copy_file(home_.vault_path(), made);
    {
        Vault vault(made);
        vault.open(SAMPLE_PASSWORD);
        vault.add_entry(entry("Saisie sur le téléphone", "moi"));
    }
    VaultTestPeer::set_step_hook(Peer::vault(*app_), [&](std::string_view step) {
        if (step == "swap" && fs::exists(made)) {
            fs::rename(made, home_.vault_path());
        }
    });
    click_service("Gmail");
    seam_.answer_yes = true;
    seam_.choices = {0};
    seam_.password = QString::fromStdString(SAMPLE_PASSWORD);
    click("delete_button");
    VaultTestPeer::set_step_hook(Peer::vault(*app_), {});
    QCoreApplication::processEvents();
    std::vector<std::string> kinds;
    for (const auto& message : seam_.messages) {
        kinds.push_back(message.kind);
    }
    ASSERT_EQ(kinds, (std::vector<std::string>{"question", "choose", "password", "report"}));
    EXPECT_TRUE(
        seam_.messages[1].text.contains(QStringLiteral("coffre\u00a0(copie\u00a0en\u00a0conflit")))
        << seam_.messages[1].text.toStdString();
    EXPECT_TRUE(seam_.messages[3].text.contains("Ajoutées (1) :\n  Saisie sur le téléphone (moi)"))
        << seam_.messages[3].text.toStdString();
    EXPECT_TRUE(seam_.messages[3].text.contains("Copie mise de côté"));
    EXPECT_TRUE(stored("Saisie sur le téléphone"));
    EXPECT_FALSE(stored("Gmail")) << "the window's own deletion stays";
    EXPECT_TRUE(conflict_copies(home_.vault_path()).empty());
}

}  // namespace
}  // namespace quivane::testing
