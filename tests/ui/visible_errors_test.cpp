#include <SQLiteCpp/SQLiteCpp.h>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "../without_mode_overrides.hpp"
#include "ui_test.hpp"
#include "vault_test_peer.hpp"

namespace quivane::testing {
namespace {

namespace fs = std::filesystem;

const QString NOT_SAVED = QStringLiteral("La fiche n'a pas pu être enregistrée.");
const QString NOT_DELETED = QStringLiteral("La fiche n'a pas pu être supprimée.");
const QString NOT_LOADED = QStringLiteral("Les fiches n'ont pas pu être chargées.");
const QString REPAIR_ADVICE = QStringLiteral(
    "Pour remettre en état les fiches endommagées : «\u00a0quivane-cli\u00a0repair\u00a0» dans "
    "un terminal, puis rouvre Quivane.");

// A failed change or load stays in the state that the program gives it (dialog open, list
// unchanged), is reported on the error stream, and is shown in an error box owned by the
// window in front.
class VisibleErrorsTest : public UiTest {
  protected:
    // Saves the open entry dialog, capturing what reaches the error stream.
    std::string save_dialog() {
        ::testing::internal::CaptureStderr();
        QTest::mouseClick(dialog()->findChild<QPushButton*>("save_button"), Qt::LeftButton);
        settle();
        return ::testing::internal::GetCapturedStderr();
    }

    // Seals one stored entry under another key, so that the next load fails.
    void damage(std::int64_t id) {
        Entry impostor = entry("X");
        impostor.id = id;
        overwrite_entry_row(home_.vault_path(), id, Vault::encrypt_entry_with_key(impostor, Key{}));
    }

    // Flips one bit of a stored entry's ciphertext and keeps its nonce: a disk fault or a bad
    // copy, which no writer's new nonce announces.
    void damage_in_place(std::int64_t id) {
        Vault::Sealed stored;
        {
            SQLite::Database database(home_.vault_path().string(), SQLite::OPEN_READONLY);
            SQLite::Statement read(database, "SELECT nonce, ciphertext FROM entries WHERE id = ?");
            read.bind(1, static_cast<int64_t>(id));
            ASSERT_TRUE(read.executeStep());
            const auto bytes = [&read](int column) {
                const auto* at =
                    static_cast<const unsigned char*>(read.getColumn(column).getBlob());
                return Bytes(at, at + read.getColumn(column).getBytes());
            };
            stored = {bytes(0), bytes(1)};
        }
        stored.second.at(stored.second.size() / 2) ^= 0x01;
        overwrite_entry_row(home_.vault_path(), id, stored);
    }

    // The one error box shown: owner, title and the sentence, a blank line and the error
    // explained: a French sentence, then the error's own text (what the error stream got) when
    // the sentence is not that text already; then `advice`, on a line of its own, when given.
    // Gives the explanation.
    QString expect_one_error_box(QWidget* owner, const QString& sentence, const std::string& errors,
                                 const QString& error_text = QString(),
                                 const QString& advice = QString()) {
        [&] {
            ASSERT_EQ(seam_.messages.size(), 1u);
            const auto& box = seam_.messages.front();
            EXPECT_EQ(box.kind, "error");
            EXPECT_EQ(box.parent, owner);
            EXPECT_EQ(box.title, "Quivane");
            const QString head = sentence + QStringLiteral("\n\n");
            ASSERT_TRUE(box.text.startsWith(head)) << box.text.toStdString();
            explanation_ = box.text.mid(head.size());
            if (!advice.isEmpty()) {
                const QString tail = QStringLiteral("\n") + advice;
                ASSERT_TRUE(explanation_.endsWith(tail)) << box.text.toStdString();
                explanation_.chop(tail.size());
            } else {
                EXPECT_FALSE(explanation_.contains(QStringLiteral("quivane-cli repair")))
                    << box.text.toStdString();
            }
        }();
        EXPECT_FALSE(explanation_.isEmpty());
        if (!error_text.isEmpty()) {
            EXPECT_EQ(explanation_, error_text);
        }
        const QString own_text = explanation_.section(QLatin1Char('\n'), -1);
        EXPECT_NE(errors.find(own_text.toStdString()), std::string::npos) << errors;
        seam_.messages.clear();
        return explanation_;
    }

    QString explanation_;
};

// The sentence of an explanation, before the cause.
QString first_line(const QString& text) {
    return text.section(QLatin1Char('\n'), 0, 0);
}

TEST_F(VisibleErrorsTest, FailedFirstLoadShowsItsErrorOverTheMainWindow) {
    make_vault(home_.vault_path(), "secret", {entry("Alpha", "a"), entry("Beta", "b")});
    damage(2);
    start();
    ::testing::internal::CaptureStderr();
    unlock_with(*window_, "secret");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    expect_one_error_box(window_, NOT_LOADED, errors,
                         QStringLiteral("La fiche numéro 2 est endommagée."), REPAIR_ADVICE);
    EXPECT_TRUE(Peer::is_main_screen(*app_));
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(status(), "");
}

// A plain file where the backup folder belongs: the store fails before anything is written.
TEST_F(VisibleErrorsTest, FailedEditShowsItsErrorOverTheDialogThatStaysOpen) {
    start_unlocked();
    click_service("Gmail");
    fs::remove_all(home_.path() / "Sauvegardes");
    std::ofstream(home_.path() / "Sauvegardes") << "pas un dossier";
    click("edit_button");
    QDialog* open = dialog();
    ASSERT_NE(open, nullptr);
    open->findChild<QLineEdit*>("password_field")->setText("nouveau");
    const std::string errors = save_dialog();
    expect_one_error_box(open, NOT_SAVED, errors);
    EXPECT_EQ(dialog(), open);
    EXPECT_EQ(open->findChild<QLineEdit*>("password_field")->text(), "nouveau");
    EXPECT_EQ(find<QLabel>("password_value")->text(), "  espaces autour  ");
    EXPECT_EQ(status(), "");
    open->close();
}

// The command's sentence, then a French sentence that says what happened and what to do, then
// the library's text: never the library's English alone.
TEST_F(VisibleErrorsTest, FailedAddsExplainTheirCauseInFrench) {
    const fs::path moved = home_.path() / "ailleurs.quivane";
    struct Case {
        const char* name;
        std::function<void()> break_vault;
        QStringList sentences;  // the one expected, or each one that tells the truth
        QString cause;          // a part of the cause
    };
    const Case cases[] = {
        {"backup folder taken by a file",
         [&] {
             fs::remove_all(home_.path() / "Sauvegardes");
             std::ofstream(home_.path() / "Sauvegardes") << "pas un dossier";
         },
         {"Une partie du chemin n'est pas un dossier : vérifie l'emplacement."},
         QString::fromStdString((home_.path() / "Sauvegardes").string())},
        // Until the write notices that the file at the path is not the one it opened, the
        // backup of the file at the path finds nothing there.
        {"vault moved away",
         [&] { fs::rename(home_.path() / "coffre.quivane", moved); },
         {"Le coffre a été remplacé, déplacé ou supprimé par un autre programme. Réessaie ; s'il a "
          "été déplacé ou supprimé, remets-le d'abord à sa place.",
          "Le fichier n'a pas pu être ouvert : vérifie qu'il existe et que tu as le droit "
          "d'écrire dans son dossier."},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_unlocked();
        c.break_vault();
        click("add_button");
        QDialog* open = dialog();
        ASSERT_NE(open, nullptr);
        open->findChild<QLineEdit*>("service_field")->setText("Qonto");
        const std::string errors = save_dialog();
        const QString explanation = expect_one_error_box(open, NOT_SAVED, errors);
        EXPECT_TRUE(c.sentences.contains(first_line(explanation))) << explanation.toStdString();
        EXPECT_TRUE(explanation.contains(c.cause)) << explanation.toStdString();
        EXPECT_EQ(dialog(), open);
        open->close();
        TearDown();
        for (const auto& item : fs::directory_iterator(home_.path())) {
            fs::remove_all(item.path());
        }
    }
}

TEST_F(VisibleErrorsTest, AddWhileAnotherProgramHoldsTheVaultShowsItsError) {
    make_vault(home_.vault_path(), "secret", {});
    start();
    unlock_with(*window_, "secret");
    click("add_button");
    QDialog* open = dialog();
    ASSERT_NE(open, nullptr);
    open->findChild<QLineEdit*>("service_field")->setText("Qonto");
    {
        SQLite::Database other(home_.vault_path().string(), SQLite::OPEN_READWRITE);
        VaultTestPeer::set_busy_timeout(Peer::vault(*app_), 200);
        other.exec("BEGIN EXCLUSIVE");
        const std::string errors = save_dialog();
        EXPECT_EQ(first_line(expect_one_error_box(open, NOT_SAVED, errors)),
                  "Le coffre est utilisé par un autre programme.");
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(dialog(), open);
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(Peer::vault(*app_).list_entries().empty());
    open->close();
}

#ifndef _WIN32
TEST_F(VisibleErrorsTest, AddInAReadOnlyFolderShowsItsError) {
    const quivane::WithoutModeOverrides as_a_user;
    ASSERT_TRUE(as_a_user.lowered());
    start_unlocked();
    const auto mode = fs::status(home_.path()).permissions();
    for (const fs::path& folder : {home_.path() / "Sauvegardes", home_.path()}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    click("add_button");
    QDialog* open = dialog();
    ASSERT_NE(open, nullptr);
    open->findChild<QLineEdit*>("service_field")->setText("Qonto");
    const std::string errors = save_dialog();
    for (const fs::path& folder : {home_.path(), home_.path() / "Sauvegardes"}) {
        fs::permissions(folder, mode);
    }
    expect_one_error_box(open, NOT_SAVED, errors);
    EXPECT_EQ(dialog(), open);
    open->close();
}
#endif

// The reload after an add reads every row whose stored bytes changed: a damaged row fails it
// as a reading of every row would, whether its nonce changed or not, instead of staying listed
// with its old values.
// The parameter: whether the damage keeps the row's nonce.
class ReloadDamageTest : public VisibleErrorsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReloadDamageTest, StoredEntryWhoseReloadFailsShowsTheLoadError) {
    start_unlocked();
    const std::int64_t damaged = id_of("Zalando");
    if (GetParam()) {
        damage_in_place(damaged);
    } else {
        damage(damaged);
    }
    const auto before = listed();
    click("add_button");
    QDialog* open = dialog();
    ASSERT_NE(open, nullptr);
    open->findChild<QLineEdit*>("service_field")->setText("Qonto");
    const std::string errors = save_dialog();
    expect_one_error_box(
        open, NOT_LOADED, errors,
        QStringLiteral("La fiche numéro %1 est endommagée.").arg(static_cast<qlonglong>(damaged)),
        REPAIR_ADVICE);
    EXPECT_EQ(dialog(), open);
    EXPECT_EQ(listed(), before);
    EXPECT_EQ(status(), "");
    open->close();
}

INSTANTIATE_TEST_SUITE_P(Damages, ReloadDamageTest, ::testing::Bool(), [](const auto& test_info) {
    return std::string(test_info.param ? "NonceKept" : "NewNonce");
});

TEST_F(VisibleErrorsTest, FailedDeletionShowsItsErrorOverTheMainWindow) {
    start_unlocked();
    click_service("Orange");
    const auto before = listed();
    seam_.answer_yes = true;
    SQLite::Database other(home_.vault_path().string(), SQLite::OPEN_READWRITE);
    VaultTestPeer::set_busy_timeout(Peer::vault(*app_), 200);
    other.exec("BEGIN EXCLUSIVE");
    ::testing::internal::CaptureStderr();
    click("delete_button");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    other.exec("ROLLBACK");
    // The yes/no question came first.
    ASSERT_FALSE(seam_.messages.empty());
    EXPECT_EQ(seam_.messages.front().kind, "question");
    seam_.messages.erase(seam_.messages.begin());
    EXPECT_EQ(first_line(expect_one_error_box(window_, NOT_DELETED, errors)),
              "Le coffre est utilisé par un autre programme.");
    EXPECT_EQ(listed(), before);
    EXPECT_EQ(selected_service(), "Orange");
    EXPECT_EQ(status(), "");
}

TEST_F(VisibleErrorsTest, DeletionWhoseReloadFailsShowsTheLoadError) {
    start_unlocked();
    const std::int64_t damaged = id_of("Zalando");
    click_service("Orange");
    // Right after the deletion went in: the command looks at the file before it acts.
    VaultTestPeer::set_step_hook(Peer::vault(*app_), [&](std::string_view step) {
        if (step == "committed") {
            damage(damaged);
        }
    });
    seam_.answer_yes = true;
    ::testing::internal::CaptureStderr();
    click("delete_button");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    VaultTestPeer::set_step_hook(Peer::vault(*app_), {});
    // The question, then the deletion's own box; the follow-up's look at the changed file,
    // which may come before the test goes on, fails the same way and says so again.
    ASSERT_GE(seam_.messages.size(), 2u);
    EXPECT_EQ(seam_.messages[0].kind, "question");
    seam_.messages.resize(2);
    seam_.messages.erase(seam_.messages.begin());
    expect_one_error_box(
        window_, NOT_LOADED, errors,
        QStringLiteral("La fiche numéro %1 est endommagée.").arg(static_cast<qlonglong>(damaged)),
        REPAIR_ADVICE);
    EXPECT_EQ(Peer::selected_id(*app_), std::nullopt);
}

}  // namespace
}  // namespace quivane::testing
