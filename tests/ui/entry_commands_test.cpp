#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "ui_test.hpp"
#include "vault_test_peer.hpp"

namespace quivane::testing {
namespace {

namespace fs = std::filesystem;

const char* const DELETED = "Fiche supprimée. Une sauvegarde de l'état précédent a été conservée.";

class EntryCommandsTest : public UiTest {
  protected:
    void SetUp() override { start_unlocked(); }

    QLineEdit* search() { return find<QLineEdit>("search_text"); }
    void search_for(const QString& text) {
        search()->clear();
        QTest::keyClicks(search(), text);
        settle();
    }

    QLineEdit* dialog_field(const char* name) {
        return dialog()->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    void save_dialog() {
        QTest::mouseClick(dialog()->findChild<QPushButton*>("save_button"), Qt::LeftButton);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void add_through_dialog(const Entry& added) {
        click("add_button");
        ASSERT_NE(dialog(), nullptr);
        dialog_field("service_field")->setText(QString::fromStdString(added.service));
        dialog_field("login_field")->setText(QString::fromStdString(added.login));
        dialog_field("password_field")->setText(QString::fromStdString(added.password));
        save_dialog();
    }

    std::optional<Entry> stored(const std::string& service) {
        for (const Entry& item : Peer::vault(*app_).list_entries()) {
            if (item.service == service) {
                return item;
            }
        }
        return std::nullopt;
    }

    std::size_t backup_count() {
        const fs::path folder = home_.path() / "Sauvegardes";
        if (!fs::is_directory(folder)) {
            return 0;
        }
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // A plain file where the backup folder belongs: every change of the vault then fails.
    void block_backups() {
        fs::remove_all(home_.path() / "Sauvegardes");
        std::ofstream(home_.path() / "Sauvegardes") << "pas un dossier";
    }
    void unblock_backups() { fs::remove(home_.path() / "Sauvegardes"); }

    // Seals one stored entry under another key, so that the next reload fails.
    void damage(const std::string& service) {
        Entry impostor = *stored(service);
        overwrite_entry_row(home_.vault_path(), *impostor.id,
                            Vault::encrypt_entry_with_key(impostor, Key{}));
    }
};

TEST_F(EntryCommandsTest, AddStoresSelectsReportsAndLeavesABackup) {
    const std::size_t backups = backup_count();
    add_through_dialog(entry("Mastodon", "marie@piaille.fr", "  pouet  "));
    EXPECT_EQ(dialog(), nullptr);
    const auto added = stored("Mastodon");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->password, "  pouet  ");
    EXPECT_EQ(Peer::selected_id(*app_), added->id);
    EXPECT_EQ(selected_service(), "Mastodon");
    EXPECT_EQ(find<QLabel>("login_value")->text(), "marie@piaille.fr");
    EXPECT_EQ(status(), "Fiche ajoutée.");
    EXPECT_EQ(backup_count(), backups + 1);
    EXPECT_EQ(Peer::entries(*app_).size(), sample_entries().size() + 1);
}

TEST_F(EntryCommandsTest, AddOpensAnEmptyDialogTitledForAdding) {
    click("add_button");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), "Ajouter une fiche");
    EXPECT_EQ(dialog()->parentWidget(), window_.data());
    EXPECT_EQ(dialog_field("service_field")->text(), "");
    EXPECT_EQ(dialog_field("login_field")->text(), "");
    // Escape leaves everything as it was.
    QTest::keyClick(dialog_field("service_field"), Qt::Key_Escape);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(Peer::entries(*app_).size(), sample_entries().size());
    EXPECT_EQ(status(), "");
}

TEST_F(EntryCommandsTest, AddWithASearchTextSelectsTheNewEntryOnlyWhenItMatches) {
    search_for("mo");
    add_through_dialog(entry("Mozilla", "marie"));
    EXPECT_EQ(search()->text(), "mo");
    EXPECT_EQ(selected_service(), "Mozilla");
    EXPECT_EQ(status(), "Fiche ajoutée.");

    search_for("spot");
    add_through_dialog(entry("Deezer", "marie"));
    EXPECT_TRUE(stored("Deezer"));
    EXPECT_EQ(listed(), std::vector<std::string>{"Spotify"});
    EXPECT_EQ(selected_service(), "Spotify");
    EXPECT_EQ(find<QLabel>("login_value")->text(), "marie.dupont");
    EXPECT_EQ(status(), "Fiche ajoutée.");
}

TEST_F(EntryCommandsTest, EditOpensTheSelectedEntryAndStoresItUnderItsId) {
    click_service("Trésor public — amendes");
    const auto before = stored("Trésor public — amendes");
    click("edit_button");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), "Modifier la fiche");
    EXPECT_EQ(dialog_field("service_field")->text(), "Trésor public — amendes");
    EXPECT_EQ(dialog_field("url_field")->text(), "amendes.gouv.fr");
    EXPECT_EQ(dialog_field("expiration_field")->text(), "");

    dialog_field("password_field")->setText("Nouveau-2026");
    save_dialog();
    const auto after = stored("Trésor public — amendes");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(after->password, "Nouveau-2026");
    EXPECT_EQ(Peer::entries(*app_).size(), sample_entries().size());
    EXPECT_EQ(find<QLabel>("password_value")->text(), "Nouveau-2026");
    EXPECT_EQ(selected_service(), "Trésor public — amendes");
    EXPECT_EQ(status(), "Fiche modifiée.");
}

TEST_F(EntryCommandsTest, EditWithoutChangesStoresTheSameTexts) {
    const std::string service = "Banque Populaire — compte joint et livret A de la famille Dupont";
    click_service(service);
    const auto before = stored(service);
    click("edit_button");
    save_dialog();
    EXPECT_EQ(stored(service), before);
    EXPECT_EQ(status(), "Fiche modifiée.");
}

TEST_F(EntryCommandsTest, RenamedEntryStaysSelectedAtItsNewPlaceInView) {
    click_service("Amazon");
    click("edit_button");
    dialog_field("service_field")->setText("Zzz Amazon");
    save_dialog();
    // Only "Œuvres…" sorts after it: 'œ' folds to a letter beyond 'z'.
    const auto services = listed();
    ASSERT_EQ(services[services.size() - 2], "Zzz Amazon");
    EXPECT_EQ(services.front(), "7 Fortune");
    EXPECT_EQ(services[1], "Ameli");
    EXPECT_EQ(selected_service(), "Zzz Amazon");
    const QModelIndex index = list()->model()->index(static_cast<int>(services.size()) - 2, 0);
    EXPECT_TRUE(list()->viewport()->rect().intersects(list()->visualRect(index)));
    EXPECT_EQ(find<QLabel>("login_value")->text(), "marie.dupont@example.fr");
}

TEST_F(EntryCommandsTest, EditedEntryThatNoLongerMatchesTheSearchGivesWayToTheFirst) {
    search_for("ecole");
    click_service("ÉCOLE primaire Jules-Ferry");
    click("edit_button");
    dialog_field("service_field")->setText("Lycée Jules-Ferry");
    save_dialog();
    EXPECT_TRUE(stored("Lycée Jules-Ferry"));
    EXPECT_EQ(search()->text(), "ecole");
    EXPECT_EQ(listed(), std::vector<std::string>{"école maternelle"});
    EXPECT_EQ(selected_service(), "école maternelle");
    EXPECT_EQ(find<QLabel>("login_value")->text(), "parent.dupont");
    EXPECT_EQ(find<QLabel>("url_value")->text(), "ecole.example.fr");
    EXPECT_EQ(status(), "Fiche modifiée.");
}

TEST_F(EntryCommandsTest, DeleteAnsweredYesRemovesTheEntryAndSelectsTheFirst) {
    click_service("Orange");
    const std::size_t backups = backup_count();
    seam_.answer_yes = true;
    click("delete_button");
    ASSERT_EQ(seam_.messages.size(), 1u);
    EXPECT_EQ(seam_.messages[0].kind, "question");
    EXPECT_EQ(seam_.messages[0].parent, window_.data());
    EXPECT_EQ(seam_.messages[0].title, "Quivane");
    EXPECT_EQ(seam_.messages[0].text, "Supprimer définitivement la fiche « Orange » ?");
    EXPECT_FALSE(stored("Orange"));
    EXPECT_EQ(backup_count(), backups + 1);
    EXPECT_EQ(selected_service(), "7 Fortune");
    EXPECT_EQ(find<QLabel>("login_value")->text(), "m7");
    EXPECT_EQ(status(), DELETED);
}

TEST_F(EntryCommandsTest, DeleteAnsweredNoChangesNothing) {
    click_service("Orange");
    const auto before = listed();
    seam_.answer_yes = false;
    click("delete_button");
    ASSERT_EQ(seam_.messages.size(), 1u);
    EXPECT_TRUE(stored("Orange"));
    EXPECT_EQ(listed(), before);
    EXPECT_EQ(selected_service(), "Orange");
    EXPECT_EQ(status(), "");
}

TEST_F(EntryCommandsTest, DeletingTheOnlyListedEntryEmptiesListAndPane) {
    search_for("spotify");
    seam_.answer_yes = true;
    click("delete_button");
    EXPECT_FALSE(stored("Spotify"));
    EXPECT_EQ(search()->text(), "spotify");
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(Peer::selected_id(*app_), std::nullopt);
    for (const char* name : {"login_value", "password_value", "expiration_value", "url_value"}) {
        EXPECT_EQ(find<QLabel>(name)->text(), "") << name;
    }
    EXPECT_EQ(find<QPlainTextEdit>("note_value")->toPlainText(), "");
    EXPECT_EQ(status(), DELETED);
}

TEST_F(EntryCommandsTest, EditAndDeleteWithNothingSelectedOnlyTellTheUser) {
    search_for("aucun service ici");
    for (const char* button : {"edit_button", "delete_button"}) {
        click(button);
        EXPECT_EQ(dialog(), nullptr) << button;
        EXPECT_TRUE(seam_.messages.empty()) << button;
        EXPECT_EQ(status(), "Sélectionne d'abord un service.") << button;
    }
    EXPECT_EQ(Peer::entries(*app_).size(), sample_entries().size());
}

TEST_F(EntryCommandsTest, FailedStoreKeepsTheDialogOpenAndTheScreenAsItWas) {
    click_service("Gmail");
    const auto before = listed();
    block_backups();
    click("edit_button");
    dialog_field("password_field")->setText("nouveau");
    ::testing::internal::CaptureStderr();
    save_dialog();
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog_field("password_field")->text(), "nouveau");
    EXPECT_EQ(stored("Gmail")->password, "  espaces autour  ");
    EXPECT_EQ(listed(), before);
    EXPECT_EQ(selected_service(), "Gmail");
    EXPECT_EQ(find<QLabel>("password_value")->text(), "  espaces autour  ");
    EXPECT_EQ(status(), "");

    // The user frees the way and saves again from the same dialog.
    unblock_backups();
    save_dialog();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(stored("Gmail")->password, "nouveau");
    EXPECT_EQ(status(), "Fiche modifiée.");
}

TEST_F(EntryCommandsTest, FailedReloadAfterAStoreKeepsTheDialogOpen) {
    damage("Zalando");
    const auto before = listed();
    ::testing::internal::CaptureStderr();
    add_through_dialog(entry("Qonto", "marie"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("endommagée"), std::string::npos) << errors;
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog_field("service_field")->text(), "Qonto");
    EXPECT_EQ(listed(), before);
    EXPECT_EQ(status(), "");
    QTest::keyClick(dialog_field("service_field"), Qt::Key_Escape);
    settle();
}

TEST_F(EntryCommandsTest, FailedDeletionChangesNothing) {
    click_service("Orange");
    const auto selected = Peer::selected_id(*app_);
    block_backups();
    seam_.answer_yes = true;
    ::testing::internal::CaptureStderr();
    click("delete_button");
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    unblock_backups();
    EXPECT_TRUE(stored("Orange"));
    EXPECT_EQ(Peer::selected_id(*app_), selected);
    EXPECT_EQ(selected_service(), "Orange");
    EXPECT_EQ(status(), "");
}

TEST_F(EntryCommandsTest, DeletionWhoseReloadFailsLeavesNothingSelected) {
    click_service("Orange");
    const std::int64_t orange = *stored("Orange")->id;
    // Another entry is damaged right after the deletion went in, before the window reloads:
    // the command looks at the file before it acts, so an earlier damage would stop it sooner.
    VaultTestPeer::set_step_hook(Peer::vault(*app_), [&](std::string_view step) {
        if (step == "committed") {
            damage("Zalando");
        }
    });
    seam_.answer_yes = true;
    ::testing::internal::CaptureStderr();
    click("delete_button");
    ::testing::internal::GetCapturedStderr();
    VaultTestPeer::set_step_hook(Peer::vault(*app_), {});
    EXPECT_THROW(Peer::vault(*app_).delete_entry(orange), EntryNotFoundError);
    EXPECT_EQ(listed().size(), sample_entries().size()) << "the list still shows it";
    EXPECT_EQ(Peer::selected_id(*app_), std::nullopt);
    EXPECT_EQ(status(), "");
    ::testing::internal::CaptureStderr();
    click("edit_button");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dialog(), nullptr);
    // The edit looks at the file first, whose damaged entry it cannot read, and says so.
    ASSERT_FALSE(seam_.messages.empty());
    EXPECT_TRUE(seam_.messages.back().text.startsWith("Les fiches n'ont pas pu être chargées."));
}

// The real question box, answered by a timer: warning icon, yes and no, owned by the window.
TEST_F(EntryCommandsTest, RealDeletionQuestionAnsweredNo) {
    app_->desktop().ask_yes_no = DesktopSeam::system().ask_yes_no;
    click_service("Orange");
    ShownBox box;
    answer_message_box(box, QMessageBox::No);
    click("delete_button");
    ASSERT_TRUE(box.shown) << "no question box";
    EXPECT_EQ(box.title, "Quivane");
    EXPECT_EQ(box.text, "Supprimer définitivement la fiche « Orange » ?");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.standard_buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button_text(QMessageBox::Yes), "Oui");
    EXPECT_EQ(box.button_text(QMessageBox::No), "Non");
    EXPECT_EQ(box.owner, window_.data());
    EXPECT_TRUE(stored("Orange"));
    EXPECT_EQ(status(), "");
}

// A stored name is quoted as it is: the real box shows it as plain text, never as markup.
TEST_F(EntryCommandsTest, RealDeletionQuestionQuotesMarkupAsPlainText) {
    const std::string service = "Site <b>Gras</b> &lt;x&gt;";
    const std::int64_t id = Peer::vault(*app_).add_entry(entry(service, "marie"));
    Peer::reload_entries(*app_, id);
    settle();
    ASSERT_EQ(selected_service(), service);
    app_->desktop().ask_yes_no = DesktopSeam::system().ask_yes_no;
    ShownBox box;
    answer_message_box(box, QMessageBox::No);
    click("delete_button");
    ASSERT_TRUE(box.shown) << "no question box";
    EXPECT_EQ(box.label.toStdString(), "Supprimer définitivement la fiche « " + service + " » ?");
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_TRUE(stored(service));
}

}  // namespace
}  // namespace quivane::testing
