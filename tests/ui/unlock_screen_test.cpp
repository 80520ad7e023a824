/*
 * Checks the screen shown before a vault is open, by operating a real window through simulated
 * keys and clicks and reading its widgets back by object name. The layout follows from what lies
 * at the vault path when start() runs, so each test prepares that path first. Messages land in the
 * fixture's SeamRecorder instead of on the display. Tests that need several runs call TearDown()
 * themselves before the next start(); the fixture's own later call then finds nothing left to
 * destroy, which is harmless.
 */
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "ui_test.hpp"

namespace quivane::testing {
namespace {

namespace fs = std::filesystem;

using UnlockScreenTest = UiTest;

// The search goes through the whole widget tree and takes hidden labels too, so a match proves
// that a label exists, not that it can be seen.
std::vector<QString> label_texts(QWidget& window) {
    std::vector<QString> texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        texts.push_back(label->text());
    }
    return texts;
}

// Compares the whole text of a label; a part of a longer text does not match.
bool has_label(QWidget& window, const QString& text) {
    const auto texts = label_texts(window);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(UnlockScreenTest, CreationLayoutWhenNoVaultFileExists) {
    start();
    EXPECT_EQ(window_->windowTitle(), "Quivane");
    EXPECT_EQ(window_->size(), QSize(520, 320));
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize()) << "the user cannot resize it";
    const QSize screen = window_->screen()->size();
    // On a 1920 × 1080 screen this expects (1920 - 520) / 2 = 700 and (1080 - 320) / 2 = 380. The
    // lower bound of zero keeps the top left corner on a screen smaller than the window.
    EXPECT_EQ(window_->pos(), QPoint(std::max(0, (screen.width() - 520) / 2),
                                     std::max(0, (screen.height() - 320) / 2)));
    for (const char* text :
         {"Quivane", "Création du coffre", "Choisir un mot de passe maître", "Le confirmer"}) {
        EXPECT_TRUE(has_label(*window_, QString::fromUtf8(text))) << text;
    }
    for (const char* name : {"master_password", "master_confirmation"}) {
        auto* field = find<QLineEdit>(name);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(field->text().isEmpty());
    }
    EXPECT_EQ(find<QPushButton>("create_button")->text(), "Créer le coffre");
    EXPECT_EQ(find<QPushButton>("quit_button")->text(), "Quitter");
    EXPECT_FALSE(Peer::is_main_screen(*app_));
    // Focus may arrive only once the event loop has run, so it is awaited rather than read at
    // once.
    EXPECT_TRUE(wait_until([&] { return find<QLineEdit>("master_password")->hasFocus(); }));
}

TEST_F(UnlockScreenTest, OpeningLayoutWhenTheVaultFileExists) {
    // The vault has to exist before start(), or the creation layout would appear.
    make_vault(home_.vault_path(), "secret", {});
    start();
    EXPECT_EQ(window_->size(), QSize(520, 320));
    EXPECT_TRUE(has_label(*window_, "Mot de passe maître"));
    EXPECT_TRUE(
        has_label(*window_, "Un seul mot de passe, puis le logiciel ne demande plus rien."));
    // Asks the window directly, because the fixture's find() records a failure when the widget is
    // absent, and absence is what is wanted here.
    EXPECT_EQ(window_->findChild<QLineEdit*>("master_confirmation"), nullptr);
    EXPECT_EQ(find<QLineEdit>("master_password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(find<QPushButton>("unlock_button")->text(), "Ouvrir");
    EXPECT_TRUE(wait_until([&] { return find<QLineEdit>("master_password")->hasFocus(); }));
}

// The frame keeps its full padding and its centre at half the width and 45 % of the height in
// both layouts, even where the creation layout's frame is taller than the window; its widgets
// all stay whole inside the window.
TEST_F(UnlockScreenTest, TheFrameIsCentredAtNineTwentiethsOfTheHeight) {
    // The round without a vault comes first, while the home is still empty.
    for (const bool vault_exists : {false, true}) {
        SCOPED_TRACE(vault_exists ? "opening layout" : "creation layout");
        if (vault_exists) {
            make_vault(home_.vault_path(), "secret", {});
        }
        start();
        // Showing the window and settling lets the layouts place the widgets before their geometry
        // is read.
        window_->show();
        settle();
        auto* frame = find<QWidget>("unlock_frame");
        ASSERT_NE(frame, nullptr);
        auto* screen = frame->parentWidget();
        EXPECT_EQ(screen->size(), QSize(520, 320));
        EXPECT_EQ(frame->layout()->contentsMargins(), QMargins(36, 36, 36, 36));
        const QRect placed = frame->geometry();
        // The centre is 520 / 2 = 260 across and 320 × 0.45 = 144 down. A tolerance of one pixel
        // absorbs the rounding of odd sizes to whole coordinates.
        EXPECT_NEAR(placed.x() + placed.width() / 2.0, 260, 1);
        EXPECT_NEAR(placed.y() + placed.height() / 2.0, 144, 1);
        for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Child positions are relative to the frame, so they are mapped to the screen widget
            // before the comparison. The frame itself is not tested this way, since it may be
            // taller than the window.
            const QRect inside(child->mapTo(screen, QPoint(0, 0)), child->size());
            EXPECT_TRUE(screen->rect().contains(inside)) << child->objectName().toStdString();
        }
        // The old window and application must go before the next start() replaces the pointers to
        // them.
        TearDown();
        fs::remove(home_.vault_path());
    }
}

TEST_F(UnlockScreenTest, CreationRefusesShortOrDifferentPasswords) {
    start();
    struct Case {
        const char* password;
        const char* confirmation;
        const char* warning;
    };
    const char* too_short = "Choisis un mot de passe d'au moins quatre caractères.";
    const char* different = "Les deux mots de passe sont différents.";
    // "éàü" is six bytes in UTF-8 but three characters, so counting bytes would wrongly accept it.
    // The pairs that differ by a capital or by a trailing space show that the comparison neither
    // folds case nor trims.
    const Case cases[] = {
        {"", "", too_short},         {"abc", "abc", too_short},
        {"abc", "xyz", too_short},                             // the length is checked first
        {"éàü", "éàü", too_short},   {"😀😀", "😀😀", too_short},  // four UTF-16 units, two characters
        {"Abcd", "abcd", different}, {"abcd", "abcd ", different},
        {"abcdefgh", "", different},
    };
    auto* password = find<QLineEdit>("master_password");
    auto* confirmation = find<QLineEdit>("master_confirmation");
    for (const Case& c : cases) {
        // Each round expects exactly one message, so those of the round before are dropped.
        seam_.messages.clear();
        password->setText(QString::fromUtf8(c.password));
        confirmation->setText(QString::fromUtf8(c.confirmation));
        QTest::mouseClick(find<QPushButton>("create_button"), Qt::LeftButton);
        ASSERT_EQ(seam_.messages.size(), 1u) << c.password;
        EXPECT_EQ(seam_.messages[0].kind, "warning");
        EXPECT_EQ(seam_.messages[0].title, "Quivane");
        EXPECT_EQ(seam_.messages[0].parent, nullptr);
        EXPECT_EQ(seam_.messages[0].text, QString::fromUtf8(c.warning)) << c.password;
        // A refusal leaves both fields as typed, so the user can correct them.
        EXPECT_EQ(password->text(), QString::fromUtf8(c.password));
        EXPECT_EQ(confirmation->text(), QString::fromUtf8(c.confirmation));
        EXPECT_FALSE(fs::exists(home_.vault_path()));
        EXPECT_FALSE(Peer::is_main_screen(*app_));
    }
}

TEST_F(UnlockScreenTest, FourSpacesCreateTheVaultThroughEnterInTheConfirmation) {
    start();
    auto* password = find<QLineEdit>("master_password");
    auto* confirmation = find<QLineEdit>("master_confirmation");
    // Four spaces are exactly the minimum length, and would count as empty if the password were
    // trimmed.
    QTest::keyClicks(password, "    ");
    QTest::keyClicks(confirmation, "    ");
    // Enter in the first field does nothing.
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_FALSE(Peer::is_main_screen(*app_));
    EXPECT_FALSE(fs::exists(home_.vault_path()));

    QTest::keyClick(confirmation, Qt::Key_Return);
    settle();
    EXPECT_TRUE(seam_.messages.empty());
    EXPECT_TRUE(Peer::is_main_screen(*app_));
    EXPECT_TRUE(Peer::vault(*app_).is_open());
    EXPECT_TRUE(fs::is_regular_file(home_.vault_path()));
    // The main screen replaces the unlock screen in the same window; the old widget is gone, not
    // merely hidden.
    EXPECT_NE(window_->findChild<QWidget*>("main_screen"), nullptr);
    EXPECT_EQ(window_->findChild<QWidget*>("unlock_screen"), nullptr);

    // Closed and started again, the four spaces open it.
    QTest::mouseClick(find<QPushButton>("quit_button"), Qt::LeftButton);
    // The home outlives this call, so the second start() finds the vault just created and shows
    // the opening layout.
    TearDown();
    start();
    unlock_with(*window_, "    ");
    EXPECT_TRUE(Peer::is_main_screen(*app_));
}

TEST_F(UnlockScreenTest, CreationFailureShowsTheVaultError) {
    // Puts a folder where the vault file should go, which makes the creation fail.
    fs::create_directories(home_.vault_path());
    start();
    EXPECT_NE(window_->findChild<QLineEdit*>("master_confirmation"), nullptr)
        << "a folder is not a vault: creation layout";
    find<QLineEdit>("master_password")->setText("abcd");
    find<QLineEdit>("master_confirmation")->setText("abcd");
    QTest::mouseClick(find<QPushButton>("create_button"), Qt::LeftButton);
    ASSERT_EQ(seam_.messages.size(), 1u);
    EXPECT_EQ(seam_.messages[0].kind, "error");
    EXPECT_TRUE(seam_.messages[0].text.startsWith("Impossible de créer le coffre.\n\n"));
    // What is there is said, not that no vault exists.
    EXPECT_TRUE(
        seam_.messages[0].text.contains(" n'est pas un fichier : ce nom est pris par un "
                                        "dossier, un lien ou un fichier spécial."))
        << seam_.messages[0].text.toStdString();
    // The password stays in the field after this failure.
    EXPECT_EQ(find<QLineEdit>("master_password")->text(), "abcd");
    EXPECT_FALSE(Peer::vault(*app_).is_open());
    EXPECT_FALSE(Peer::is_main_screen(*app_));
}

TEST_F(UnlockScreenTest, WrongPasswordEmptiesTheFieldBeforeTheMessage) {
    make_vault(home_.vault_path(), "correct horse", {});
    start();
    auto* field = find<QLineEdit>("master_password");
    // The starting value tells a handler that never ran from one that found the field empty.
    QString text_when_shown = "not called";
    seam_.install(app_->desktop());
    // Reads the field while the message is being shown. A check after unlock_with could not tell
    // whether it was emptied before or after the box.
    app_->desktop().error = [&](QWidget*, const QString& title, const QString& text) {
        text_when_shown = field->text();
        seam_.messages.push_back({"error", nullptr, title, text});
    };
    unlock_with(*window_, "wrong horse");
    ASSERT_EQ(seam_.messages.size(), 1u);
    EXPECT_EQ(seam_.messages[0].title, "Quivane");
    EXPECT_EQ(seam_.messages[0].text, "Mot de passe incorrect.");
    EXPECT_EQ(text_when_shown, "");
    EXPECT_FALSE(Peer::vault(*app_).is_open());

    // keyClicks adds to what the field holds, so this opens the vault only if the wrong password
    // is really gone. The button is used this time, where unlock_with pressed Enter.
    QTest::keyClicks(field, "correct horse");
    QTest::mouseClick(find<QPushButton>("unlock_button"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(Peer::is_main_screen(*app_));
}

TEST_F(UnlockScreenTest, OtherOpeningFailuresKeepTheField) {
    struct Case {
        const char* name;
        std::string file_bytes;
        QString password;
        QString text;
    };
    // Empty file_bytes stand for a genuine vault protected by "secret"; other bytes are written to
    // the vault path as they are.
    const Case cases[] = {
        {"empty password", "", "",
         "Impossible d'ouvrir le coffre.\n\nLe mot de passe maître ne peut pas être vide."},
        {"not a database", "this is not an SQLite file at all, just some text...", "secret",
         "Impossible d'ouvrir le coffre.\n\nLe coffre est illisible ou endommagé."},
    };
    for (const Case& c : cases) {
        // Clears the file of the previous case; on the first round there is none, and remove()
        // simply returns false.
        fs::remove(home_.vault_path());
        if (c.file_bytes.empty()) {
            make_vault(home_.vault_path(), "secret", {});
        } else {
            std::ofstream(home_.vault_path(), std::ios::binary) << c.file_bytes;
        }
        start();
        find<QLineEdit>("master_password")->setText(c.password);
        QTest::keyClick(find<QLineEdit>("master_password"), Qt::Key_Return);
        ASSERT_EQ(seam_.messages.size(), 1u) << c.name;
        EXPECT_EQ(seam_.messages[0].kind, "error") << c.name;
        EXPECT_EQ(seam_.messages[0].text, c.text) << c.name;
        // Unlike a wrong password, these failures do not empty the field.
        EXPECT_EQ(find<QLineEdit>("master_password")->text(), c.password) << c.name;
        EXPECT_FALSE(Peer::is_main_screen(*app_));
        // The recorder belongs to the fixture and survives TearDown(), so its messages would
        // otherwise add up.
        seam_.messages.clear();
        TearDown();
    }
}

TEST_F(UnlockScreenTest, QuittingWritesNothing) {
    const fs::path data = home_.path() / "pas-encore";
    // Points to a folder that does not exist yet, so that its absence afterwards proves nothing
    // was written. TemporaryHome still restores the earlier value at the end.
    qputenv("QUIVANE_HOME", QByteArray::fromStdString(data.string()));
    start();
    // A QPointer becomes null when its widget is destroyed, which is how the test sees the window
    // go.
    QPointer<QWidget> window = window_;
    QTest::mouseClick(find<QPushButton>("quit_button"), Qt::LeftButton);
    // No event loop runs here to carry out a deleteLater(), so deferred deletions are delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(fs::exists(data));
}

#ifndef _WIN32
// The data folder that vault creation makes, with its missing parents, is the user's alone,
// whatever the umask; the settings written at closing go into it unchanged.
TEST_F(UnlockScreenTest, TheDataFolderItCreatesIsTheUsersAlone) {
    // Two levels are missing, so the permissions of the created parent are tested as well.
    const fs::path data = home_.path() / "parent" / "Quivane";
    qputenv("QUIVANE_HOME", QByteArray::fromStdString(data.string()));
    // Under this mask a plain directory creation gives 0777 & ~022 = 0755, so finding 0700 shows
    // that access was narrowed on purpose. The mask belongs to the whole process, hence the old
    // one is kept to be put back.
    const mode_t old_mask = ::umask(022);
    start();
    find<QLineEdit>("master_password")->setText("abcd");
    find<QLineEdit>("master_confirmation")->setText("abcd");
    QTest::mouseClick(find<QPushButton>("create_button"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(Peer::is_main_screen(*app_));
    QTest::mouseClick(find<QPushButton>("quit_button"), Qt::LeftButton);
    ::umask(old_mask);
    for (const fs::path& folder : {data.parent_path(), data}) {
        // The mask drops bits such as set-group-id, which a new folder can inherit from its parent
        // on some systems.
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << folder;
    }
    // Owner read and write is 0600, where the mask alone would leave 0644 for an ordinary file.
    EXPECT_EQ(fs::status(data / "configuration.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif

}  // namespace
}  // namespace quivane::testing
