// Another program changes the vault while the window shows it: the list follows the file
// without a click, a file renamed in under another master password sends the user back to the
// unlock screen, and an edit of an entry changed elsewhere meanwhile is refused.

#include <SQLiteCpp/SQLiteCpp.h>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui_test.hpp"

namespace quivane::testing {
namespace {

namespace fs = std::filesystem;

const QString RELOADED =
    QStringLiteral("Coffre modifié par un autre programme : fiches rechargées.");

class OutsideChangesTest : public UiTest {
  protected:
    void SetUp() override { start_unlocked(); }

    QLineEdit* search() { return find<QLineEdit>("search_text"); }
    bool listed_contains(const std::string& service) {
        const auto services = listed();
        return std::find(services.begin(), services.end(), service) != services.end();
    }
    // The vault as another program sees it.
    std::unique_ptr<Vault> other() {
        auto vault = std::make_unique<Vault>(home_.vault_path());
        vault->open(SAMPLE_PASSWORD);
        return vault;
    }
    // A copy of the vault changed by `change`, renamed over it as a sync tool does.
    void rename_in_a_copy(const std::function<void(Vault&)>& change) {
        const fs::path copy = home_.path() / ".coffre.sync.tmp";
        fs::copy_file(home_.vault_path(), copy);
        {
            Vault vault(copy);
            vault.open(SAMPLE_PASSWORD);
            change(vault);
        }
        fs::rename(copy, home_.vault_path());
    }
};

TEST_F(OutsideChangesTest, AnAddByAnotherProgramAppearsWithoutAClick) {
    QTest::keyClicks(search(), QStringLiteral("a"));
    settle();
    click_service("Gmail");
    other()->add_entry(entry("Ajoutée ailleurs", "moi"));
    ASSERT_TRUE(wait_until([&] { return listed_contains("Ajoutée ailleurs"); }));
    EXPECT_EQ(status(), RELOADED);
    EXPECT_EQ(search()->text(), "a");
    EXPECT_EQ(selected_service(), "Gmail");
    EXPECT_TRUE(seam_.messages.empty());
}

TEST_F(OutsideChangesTest, AChangeOfTheSelectedEntryRefreshesThePane) {
    click_service("Gmail");
    Entry changed = *Peer::selected_entry(*app_);
    changed.login = "changé ailleurs";
    other()->update_entry(changed);
    ASSERT_TRUE(wait_until(
        [&] { return find<QLabel>("login_value")->text() == QStringLiteral("changé ailleurs"); }));
    EXPECT_EQ(selected_service(), "Gmail");
}

// A row written over in place after the list was read: the pane never shows values the list
// did not read, and shows the new ones once the list follows the file.
TEST_F(OutsideChangesTest, AnEntryWrittenOverInPlaceShowsItsNewValuesOnly) {
    click_service("Gmail");
    Entry changed = *Peer::selected_entry(*app_);
    const std::string listed_login = changed.login;
    changed.login = "écrit sur place";
    click_service("Orange");
    {
        const auto [nonce, sealed] = other()->encrypt_entry(changed);
        SQLite::Database file(home_.vault_path().string(), SQLite::OPEN_READWRITE);
        SQLite::Statement update(file, "UPDATE entries SET nonce = ?, ciphertext = ? WHERE id = ?");
        update.bind(1, nonce.data(), static_cast<int>(nonce.size()));
        update.bind(2, sealed.data(), static_cast<int>(sealed.size()));
        update.bind(3, *changed.id);
        ASSERT_EQ(update.exec(), 1);
    }
    click_service("Gmail");
    EXPECT_NE(find<QLabel>("login_value")->text().toStdString(), listed_login);
    ASSERT_TRUE(wait_until(
        [&] { return find<QLabel>("login_value")->text() == QStringLiteral("écrit sur place"); }));
    EXPECT_EQ(selected_service(), "Gmail");
    EXPECT_TRUE(seam_.messages.empty());
}

TEST_F(OutsideChangesTest, ACopyRenamedInUnderTheSamePasswordIsReloaded) {
    rename_in_a_copy([](Vault& vault) { vault.add_entry(entry("Venue d'un autre appareil")); });
    ASSERT_TRUE(wait_until([&] { return listed_contains("Venue d'un autre appareil"); }));
    EXPECT_EQ(status(), RELOADED);
    // The window now writes into the file at the path.
    Entry renamed = entry("Après le renommage");
    ASSERT_NO_THROW(Peer::vault(*app_).add_entry(renamed));
    EXPECT_EQ(other()->list_entries().size(), sample_entries().size() + 2);
}

TEST_F(OutsideChangesTest, ACopyUnderAnotherPasswordSendsBackToTheUnlockScreen) {
    rename_in_a_copy([](Vault& vault) { vault.change_password("un tout autre mot de passe"); });
    ASSERT_TRUE(
        wait_until([&] { return window_->findChild<QWidget*>("unlock_screen") != nullptr; }));
    ASSERT_EQ(seam_.messages.size(), 1u);
    EXPECT_EQ(seam_.messages[0].kind, "error");
    EXPECT_EQ(seam_.messages[0].text,
              "Le coffre a été remplacé par un autre programme par une version fermée sous une "
              "autre clé : son mot de passe maître a changé, ou il a été choisi de nouveau. Tape "
              "son mot de passe maître actuel pour le rouvrir.");
    EXPECT_FALSE(Peer::vault(*app_).is_open());
    EXPECT_TRUE(Peer::entries(*app_).empty());
    // The opening layout: one field, for the current password.
    EXPECT_EQ(window_->findChild<QLineEdit*>("master_confirmation"), nullptr);
    unlock_with(*window_, QStringLiteral("un tout autre mot de passe"));
    ASSERT_TRUE(wait_until([&] { return listed().size() == sample_entries().size(); }));
}

TEST_F(OutsideChangesTest, TheReloadWaitsWhileADialogIsOpen) {
    click("add_button");
    ASSERT_NE(dialog(), nullptr);
    other()->add_entry(entry("Pendant le dialogue"));
    // The looks that the file's watch and the periodic timer make, at once.
    settle();
    Peer::look(*app_);
    settle();
    EXPECT_FALSE(listed_contains("Pendant le dialogue"));
    QTest::mouseClick(dialog()->findChild<QPushButton*>("cancel_button"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(wait_until([&] { return listed_contains("Pendant le dialogue"); }));
}

TEST_F(OutsideChangesTest, AnEditOfAnEntryChangedElsewhereMeanwhileIsRefused) {
    click_service("Gmail");
    click("edit_button");
    ASSERT_NE(dialog(), nullptr);
    auto* password = dialog()->findChild<QLineEdit*>("password_field");
    password->setText("tapé ici");
    Entry elsewhere = *Peer::selected_entry(*app_);
    elsewhere.password = "changé ailleurs";
    other()->update_entry(elsewhere);

    ::testing::internal::CaptureStderr();
    QTest::mouseClick(dialog()->findChild<QPushButton*>("save_button"), Qt::LeftButton);
    settle();
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(password->text(), "tapé ici");
    ASSERT_EQ(seam_.messages.size(), 1u);
    EXPECT_EQ(seam_.messages[0].text,
              QStringLiteral("La fiche n'a pas pu être enregistrée.\n\nUn autre programme a "
                             "modifié cette fiche pendant que tu la modifiais : ta version n'a "
                             "pas été enregistrée. Clique sur «\u00a0Annuler\u00a0» pour voir "
                             "sa version actuelle, puis modifie-la de nouveau."));
    for (const Entry& item : other()->list_entries()) {
        if (item.id == id_of("Gmail")) {
            EXPECT_EQ(item.password, "changé ailleurs");
        }
    }
    // Closed, the window shows the version of the other program.
    QTest::mouseClick(dialog()->findChild<QPushButton*>("cancel_button"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(wait_until([&] {
        return find<QLabel>("password_value")->text() == QStringLiteral("changé ailleurs");
    }));
}

// Started with a conflict copy beside the vault: one box after unlocking names it and offers
// to merge it.
class ConflictCopiesTest : public UiTest {};

TEST_F(ConflictCopiesTest, TheUserIsToldOnceAfterUnlocking) {
    copy_sample_vault(home_.vault_path());
    const std::string copy = "coffre.sync-conflict-20261217-101500-ABCDEF1.quivane";
    fs::copy_file(home_.vault_path(), home_.path() / copy);
    start();
    EXPECT_TRUE(seam_.messages.empty()) << "not before the vault is open";
    unlock_with(*window_, QString::fromStdString(SAMPLE_PASSWORD));
    ASSERT_EQ(seam_.messages.size(), 1u);
    EXPECT_EQ(seam_.messages[0].kind, "choose");
    // Its hyphens do not break: the name reads whole on one line.
    EXPECT_TRUE(seam_.messages[0].text.contains(
        QString::fromStdString(copy).replace(QLatin1Char('-'), QChar(0x2011))));
    EXPECT_EQ(seam_.messages[0].buttons, QStringList({"Fusionner", "Plus tard"}));
    EXPECT_TRUE(Peer::is_main_screen(*app_));
    // The periodic look, at once: it does not tell again.
    Peer::look(*app_);
    settle();
    EXPECT_EQ(seam_.messages.size(), 1u) << "once";
}

}  // namespace
}  // namespace quivane::testing
