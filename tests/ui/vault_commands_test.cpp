/*
 * Drives the window's PDF export, vault copy and password change through their buttons, then
 * checks the status text, the recorded message boxes and the files on disk. Save-as dialogs are
 * replaced by a function in the app's desktop() seam that logs each request in save_as_ and
 * returns a prepared path, so a test sets the answer before it clicks. One test puts the system's
 * dialog back and answers it from a timer. Where the stored password matters, a separate Vault
 * opens the file, so the proof comes from the disk and not from what the app holds in memory.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <set>

#include "ui_test.hpp"
#include "vault_test_peer.hpp"

namespace quivane::testing {
namespace {

namespace fs = std::filesystem;

// Must differ from SAMPLE_PASSWORD: the tests expect one of the two to be refused wherever the
// other opens the file.
const QString NEW_PASSWORD = QStringLiteral("nouveau mot de passe");

// What one save-as dialog was asked to show.
struct SaveAsRequest {
    QWidget* parent;
    QString title;
    QString initial_name;
    QString default_suffix;
    QString filter;
};

// Every file below a folder, as paths relative to it.
std::set<fs::path> files_below(const fs::path& folder) {
    // Being a set, two snapshots compare equal whatever order the folder is walked in. Folders are
    // listed too, but contents are not compared: a file rewritten in place leaves the snapshot
    // unchanged.
    std::set<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        files.insert(fs::relative(item.path(), folder));
    }
    return files;
}

// Needs the pdftotext program on the path; the final "-" sends the text to standard output. The
// checks inside are not fatal, so after a failure the caller still gets a string, possibly an
// empty one.
QString pdf_text(const fs::path& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                   QString::fromStdU16String(pdf.u16string()), QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    return QString::fromUtf8(process.readAllStandardOutput());
}

class VaultCommandsTest : public UiTest {
  protected:
    // Answers every save-as dialog with `answer`, recording what it was asked.
    void answer_save_as(const QString& answer) {
        // The answer is captured by value because the function outlives this call. It stays in
        // place until the next answer_save_as, which replaces the answer but does not clear
        // save_as_.
        app_->desktop().save_file_name =
            [this, answer](QWidget* parent, const QString& title, const QString& initial_name,
                           const QString& default_suffix, const QString& filter) {
                save_as_.push_back({parent, title, initial_name, default_suffix, filter});
                return answer;
            };
    }

    void answer_save_as(const fs::path& answer) {
        // Going through UTF-16 keeps accented folder names intact whatever the narrow encoding of
        // the platform.
        answer_save_as(QString::fromStdU16String(answer.u16string()));
    }

    // Null when the window has no such dialog, which the tests read as "closed and deleted".
    QDialog* password_dialog() {
        return window_->findChild<QDialog*>(QStringLiteral("master_password_dialog"));
    }

    // Opens the dialog from its button and submits the password with Enter in the confirmation.
    void change_password_to(const QString& password) {
        click("change_password_button");
        QDialog* dialog = password_dialog();
        // A fatal check leaves only this helper: the calling test goes on, and its own checks then
        // report the unchanged state.
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QLineEdit*>(QStringLiteral("new_password"))->setText(password);
        auto* confirmation =
            dialog->findChild<QLineEdit*>(QStringLiteral("new_password_confirmation"));
        confirmation->setText(password);
        QTest::keyClick(confirmation, Qt::Key_Return);
        // Qt holds deferred deletions back until control returns to an event loop. Delivering them
        // here makes password_dialog() return null for a dialog that was closed with deleteLater,
        // instead of finding one that is about to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }

    // Closes the app's vault and says which of the passwords open the file.
    void expect_vault_opens_with(const std::string& good, const std::string& bad) {
        // The app's own vault is closed for good here, so this must be the last step of a test.
        Peer::vault(*app_).close();
        Vault vault(home_.vault_path());
        // The wrong password is tried first, on the same object, so the test also shows that a
        // refused open does not prevent the right one.
        EXPECT_THROW(vault.open(bad), WrongPasswordError);
        ASSERT_NO_THROW(vault.open(good));
        EXPECT_EQ(vault.list_entries().size(), sample_entries().size());
    }

    std::vector<SaveAsRequest> save_as_;
};

TEST_F(VaultCommandsTest, SaveAsDialogsProposeDatedNamesAndCancellingWritesNothing) {
    start_unlocked();
    // A fixed day with a one-digit month and day: 5 March 2025 must appear as 2025-03-05, zeros
    // included.
    app_->set_today([] { return QDate(2025, 3, 5); });
    // A null string is what Qt's own file dialog returns when the user cancels.
    answer_save_as(QString());
    // Taken after the start, so files that the start itself creates are not counted as a
    // difference.
    const auto before = files_below(home_.path());

    click("export_pdf_button");
    click("save_copy_button");

    // Fatal because the loop below indexes expected by the number of requests: a third one would
    // read past its two rows.
    ASSERT_EQ(save_as_.size(), 2u);
    struct Expected {
        const char* title;
        const char* initial_name;
        const char* suffix;
        const char* filter;
    };
    // In the order of the two clicks above.
    const Expected expected[] = {
        {"Enregistrer la copie PDF confidentielle", "Quivane_2025-03-05.pdf", ".pdf",
         "Document PDF (*.pdf)"},
        {"Sauvegarder une copie chiffrée du coffre", "coffre_2025-03-05.quivane", ".quivane",
         "Coffre Quivane (*.quivane)"},
    };
    for (std::size_t i = 0; i < save_as_.size(); ++i) {
        EXPECT_EQ(save_as_[i].parent, window_.data()) << i;
        EXPECT_EQ(save_as_[i].title.toStdString(), expected[i].title) << i;
        EXPECT_EQ(save_as_[i].initial_name.toStdString(), expected[i].initial_name) << i;
        EXPECT_EQ(save_as_[i].default_suffix.toStdString(), expected[i].suffix) << i;
        EXPECT_EQ(save_as_[i].filter.toStdString(), expected[i].filter) << i;
    }
    // A cancelled dialog ends the command in silence.
    EXPECT_TRUE(seam_.messages.empty());
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(files_below(home_.path()), before);
}

TEST_F(VaultCommandsTest, PdfOfAnEmptyVaultAsksForNoFileButItsCopyIsMade) {
    // The vault is made by hand with no entries, in place of the sample ones that start_unlocked
    // provides.
    make_vault(home_.vault_path(), SAMPLE_PASSWORD, {});
    start();
    unlock_with(*window_, QString::fromStdString(SAMPLE_PASSWORD));
    answer_save_as(home_.path() / "vide.quivane");

    click("export_pdf_button");
    // The export stops before it asks for a destination, so the prepared answer is still unused
    // and the copy below makes the first and only request.
    EXPECT_TRUE(save_as_.empty());
    EXPECT_EQ(status(), QStringLiteral("Aucune fiche à imprimer."));

    click("save_copy_button");
    ASSERT_EQ(save_as_.size(), 1u);
    EXPECT_EQ(status(), QStringLiteral("Copie chiffrée du coffre enregistrée."));
    Vault copy(home_.path() / "vide.quivane");
    copy.open(SAMPLE_PASSWORD);
    EXPECT_TRUE(copy.list_entries().empty());
    EXPECT_TRUE(seam_.messages.empty());
}

TEST_F(VaultCommandsTest, PdfListsEveryEntryWhateverTheSearch) {
    start_unlocked();
    QTest::keyClicks(find<QLineEdit>("search_text"), "zalan");
    settle();
    // Confirms that the filter is in force; otherwise a full PDF would prove nothing about the
    // search.
    ASSERT_EQ(listed(), std::vector<std::string>{"Zalando"});
    // The test does not create this folder itself; the export is given the path as it is.
    const fs::path pdf = home_.path() / "Impressions" / "listing.pdf";
    answer_save_as(pdf);

    click("export_pdf_button");

    EXPECT_EQ(status(), QStringLiteral("PDF confidentiel créé."));
    EXPECT_TRUE(seam_.messages.empty());
    ASSERT_TRUE(fs::is_regular_file(pdf));
    const QString text = pdf_text(pdf);
    // One login caption per entry table.
    EXPECT_EQ(text.count(QStringLiteral("Identifiant")),
              static_cast<qsizetype>(sample_entries().size()));
    // Passwords are printed in clear. The first one contains an ampersand, which must come through
    // as typed.
    for (const char* password : {"Tr0ub4dor&3xYz!pQ", "Chauss-ures-38", "lucky-seven"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(password))) << password;
    }
    // The search and the list are as they were.
    EXPECT_EQ(listed(), std::vector<std::string>{"Zalando"});
}

TEST_F(VaultCommandsTest, FailuresOfTheWorkShowTheirErrorBox) {
    start_unlocked();
    // A regular file where a folder of the destination should be.
    const fs::path blocker = home_.path() / "pas-un-dossier";
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the first case runs.
    std::ofstream(blocker) << "x";
    struct Case {
        const char* button;
        const char* destination;
        const char* sentence;
    };
    const Case cases[] = {
        {"export_pdf_button", "listing.pdf", "Impossible de créer le PDF."},
        {"save_copy_button", "copie.quivane", "Impossible de sauvegarder le coffre."},
    };
    for (const Case& item : cases) {
        // Each case counts its own boxes, so those of the previous one must go first.
        seam_.messages.clear();
        // The path runs through a regular file, so neither a folder nor a file can be created
        // there.
        answer_save_as(blocker / item.destination);
        click(item.button);
        ASSERT_EQ(seam_.messages.size(), 1u) << item.button;
        const auto& box = seam_.messages.front();
        EXPECT_EQ(box.kind, "error");
        EXPECT_EQ(box.parent, window_.data());
        EXPECT_EQ(box.title, QStringLiteral("Quivane"));
        const QString head = QString::fromUtf8(item.sentence) + QStringLiteral("\n\n");
        EXPECT_TRUE(box.text.startsWith(head)) << box.text.toStdString();
        // Strictly longer: the sentence and blank line alone would leave the user without a cause.
        EXPECT_GT(box.text.size(), head.size()) << "the error's own text follows";
        EXPECT_EQ(status(), QString());
        EXPECT_FALSE(fs::exists(blocker / item.destination));
    }
}

TEST_F(VaultCommandsTest, PdfNeverReplacesTheOpenVault) {
    start_unlocked();
    // The same file on disk under a different text: a plain comparison of paths would miss it.
    const fs::path other_spelling = home_.path() / "Sauvegardes" / ".." / VAULT_FILENAME;
    for (const fs::path& destination : {home_.vault_path(), other_spelling}) {
        seam_.messages.clear();
        answer_save_as(destination);
        click("export_pdf_button");
        ASSERT_EQ(seam_.messages.size(), 1u) << destination;
        EXPECT_EQ(seam_.messages[0].kind, "error");
        EXPECT_EQ(seam_.messages[0].text.toStdString(),
                  "Impossible de créer le PDF.\n\nUn PDF ne peut pas remplacer le coffre "
                  "ouvert.");
        EXPECT_EQ(status(), QString());
    }
    // Opening the file with its password shows that the refused exports left it whole.
    expect_vault_opens_with(SAMPLE_PASSWORD, "mauvais");
}

TEST_F(VaultCommandsTest, CopyOpensWithTheCurrentMasterPassword) {
    start_unlocked();
    change_password_to(NEW_PASSWORD);
    // Fatal, since with the old password still in force the copy would say nothing about the
    // change.
    ASSERT_EQ(status(), QStringLiteral("Mot de passe maître modifié."));
    // Nested folders, one with accented letters, so the copy's path handling is exercised as well.
    const fs::path copy_path = home_.path() / "Copies" / "été" / "coffre.quivane";
    answer_save_as(copy_path);

    click("save_copy_button");

    EXPECT_EQ(status(), QStringLiteral("Copie chiffrée du coffre enregistrée."));
    Vault copy(copy_path);
    EXPECT_THROW(copy.open(SAMPLE_PASSWORD), WrongPasswordError);
    copy.open(NEW_PASSWORD.toStdString());
    EXPECT_EQ(copy.list_entries().size(), sample_entries().size());
}

TEST_F(VaultCommandsTest, MasterPasswordChangeFromTheDialog) {
    start_unlocked();
    const auto services = sample_services_in_order();
    // The selection must survive the change, so it is noted before it.
    const auto selected = selected_service();

    change_password_to(NEW_PASSWORD);

    EXPECT_EQ(password_dialog(), nullptr);
    EXPECT_TRUE(seam_.messages.empty());
    EXPECT_EQ(status(), QStringLiteral("Mot de passe maître modifié."));
    EXPECT_EQ(listed(), services);
    EXPECT_EQ(selected_service(), selected);
    // Each entry still shows its own values, whether it was shown before the change or not.
    for (const Entry& sample : sample_entries()) {
        click_service(sample.service);
        EXPECT_EQ(find<QLabel>("login_value")->text().toStdString(), sample.login)
            << sample.service;
    }
    EXPECT_TRUE(seam_.messages.empty());
    expect_vault_opens_with(NEW_PASSWORD.toStdString(), SAMPLE_PASSWORD);
}

TEST_F(VaultCommandsTest, FailedChangeShowsTheErrorThenClosesTheDialog) {
    start_unlocked();
    bool dialog_shown_under_error = false;
    // Keeps the fixture's recorder, so the replacement below can look at the dialog first and
    // still log the box in seam_.messages.
    const auto record_error = app_->desktop().error;
    app_->desktop().error = [&](QWidget* parent, const QString& title, const QString& text) {
        // This has to be observed while the box is being shown: the dialog is gone by the time
        // change_password_to returns.
        dialog_shown_under_error = password_dialog() != nullptr && password_dialog()->isVisible();
        record_error(parent, title, text);
    };
    {
        // Another connection holds the write lock for the whole change.
        SQLite::Database other(home_.vault_path().string(), SQLite::OPEN_READWRITE);
        // The lock is released by this same thread, after the change returns. The wait must
        // therefore run out by itself, here after 200 milliseconds.
        VaultTestPeer::set_busy_timeout(Peer::vault(*app_), 200);
        // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
        // statement; other connections can still read.
        other.exec("BEGIN IMMEDIATE");
        change_password_to(NEW_PASSWORD);
        other.exec("ROLLBACK");
    }
    ASSERT_EQ(seam_.messages.size(), 1u);
    const auto& box = seam_.messages.front();
    EXPECT_EQ(box.kind, "error");
    EXPECT_EQ(box.parent, window_.data());
    EXPECT_EQ(box.title, QStringLiteral("Quivane"));
    EXPECT_TRUE(
        box.text.startsWith(QStringLiteral("Impossible de modifier le mot de passe maître.\n\n")))
        << box.text.toStdString();
    EXPECT_TRUE(dialog_shown_under_error);
    EXPECT_EQ(password_dialog(), nullptr);
    EXPECT_EQ(status(), QString());
    // The arguments are the reverse of the successful case: the old password must still open the
    // file and the new one must not.
    expect_vault_opens_with(SAMPLE_PASSWORD, NEW_PASSWORD.toStdString());
}

// The real save-as dialog, answered by a timer. Qt's dialog keeps a history of folders; the
// test program points the user's configuration folder (XDG_CONFIG_HOME) at a folder of its own,
// which must stay empty: the program writes nothing outside its data folder.
TEST_F(VaultCommandsTest, RealSaveAsDialogWritesNothingOutsideTheDataFolder) {
    const fs::path config(qEnvironmentVariable("XDG_CONFIG_HOME").toStdU16String());
    ASSERT_FALSE(config.empty()) << "the test program sets XDG_CONFIG_HOME";
    const auto config_before = files_below(config);
    start_unlocked();
    // Undoes the fixture's replacement for this command only; message boxes are still recorded.
    app_->desktop().save_file_name = DesktopSeam::system().save_file_name;
    const fs::path destination = home_.path() / "liste.pdf";
    // Set before the click because the dialog blocks inside it: the timer fires in the dialog's
    // own event loop. The click returns after that, so capturing locals by reference holds.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no save-as dialog";
            return;
        }
        dialog->selectFile(QString::fromStdU16String(destination.u16string()));
        // As the user's click on the accepting button would.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    click("export_pdf_button");
    EXPECT_EQ(status(), QStringLiteral("PDF confidentiel créé."));
    EXPECT_TRUE(fs::is_regular_file(destination));
    EXPECT_EQ(files_below(config), config_before);
    // What the dialog remembers stays beside the vault, readable by its owner only.
    const fs::path history = home_.path() / "QtProject.conf";
    ASSERT_TRUE(fs::exists(history));
    // Exactly mode 0600: masking with all drops the special bits, and any right for group or
    // others fails the test.
    EXPECT_EQ(fs::status(history).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace quivane::testing
