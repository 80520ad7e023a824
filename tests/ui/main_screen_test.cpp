/*
 * Checks the main screen from the unlock on: its texts and layout, the window size taken from the
 * settings, the selected entry, the search field's focus and the timed status messages. Tests
 * begin with start_unlocked(), or prepare a vault file themselves and then call start() and
 * unlock_with(). They read widgets by object name through find() and inner state through Peer.
 * Status delays are not waited out: fire() makes a pending timer run out at once, so its
 * properties must be read before that call.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ui_test.hpp"

namespace quivane::testing {
namespace {

namespace fs = std::filesystem;

class MainScreenTest : public UiTest {
  protected:
};

TEST_F(MainScreenTest, LayoutTextsAndButtons) {
    start_unlocked();
    EXPECT_TRUE(Peer::is_main_screen(*app_));
    EXPECT_EQ(window_->minimumSize(), QSize(900, 580));
    EXPECT_GT(window_->maximumWidth(), 5000);
    // Object names with their captions. The two copy buttons carry the same sign, so the name is
    // what tells them apart.
    const std::pair<const char*, const char*> buttons[] = {
        {"add_button", "Ajouter"},
        {"edit_button", "Modifier"},
        {"delete_button", "Supprimer"},
        {"export_pdf_button", "Imprimer PDF"},
        {"save_copy_button", "Sauvegarder"},
        {"change_password_button", "Mot de passe"},
        {"about_button", "À propos"},
        {"quit_button", "Quitter"},
        {"copy_login_button", "⧉"},
        {"copy_password_button", "⧉"},
        {"open_url_button", "🌐"},
    };
    for (const auto& [name, text] : buttons) {
        auto* button = find<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QString::fromUtf8(text)) << name;
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string name = std::string("letter_") + letter;
        EXPECT_EQ(find<QPushButton>(name.c_str())->text(), QString(QLatin1Char(letter)));
    }
    QStringList labels;
    // Labels are gathered from the whole window and looked up one by one, so their order and any
    // further labels do not matter.
    for (const QLabel* label : window_->findChildren<QLabel*>()) {
        labels << label->text();
    }
    for (const char* text : {"Quivane", "Service", "Rechercher", "Identifiant", "Mot de passe",
                             "Expiration", "Site Web", "Note", "Accès direct :"}) {
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    }
    // The expiration line has no button; the action column's buttons share one width.
    EXPECT_EQ(find<QPushButton>("add_button")->width(), find<QPushButton>("quit_button")->width());
    EXPECT_TRUE(find<QPlainTextEdit>("note_value")->isReadOnly());
}

TEST_F(MainScreenTest, WindowGeometryFromTheSettings) {
    // The contents of the settings file, the window size expected from them and, where one is
    // given, the position.
    struct Case {
        const char* settings;
        QSize size;
        std::optional<QPoint> position;
    };
    // No file, a text that cannot be read as a geometry, a number in place of a text and a zero
    // size all give the default 1080x680. The size 400x300 is accepted but raised to the minimum
    // of 900x580, while its position 5,6 is kept.
    const Case cases[] = {
        {"", QSize(1080, 680), std::nullopt},
        {R"({"geometry": "1000x650+30+40"})", QSize(1000, 650), QPoint(30, 40)},
        {R"({"geometry": "950x600"})", QSize(950, 600), std::nullopt},
        {R"({"geometry": "nonsense"})", QSize(1080, 680), std::nullopt},
        {R"({"geometry": 1080})", QSize(1080, 680), std::nullopt},
        {R"({"geometry": "0x0+1+1"})", QSize(1080, 680), std::nullopt},
        {R"({"geometry": "400x300+5+6"})", QSize(900, 580), QPoint(5, 6)},
    };
    for (const Case& c : cases) {
        // Both files go, so that a round does not inherit the settings or the vault of the one
        // before.
        fs::remove(home_.settings_path());
        fs::remove(home_.vault_path());
        // An empty text means that no settings file is written at all, which differs from a file
        // with unusable contents.
        if (*c.settings != '\0') {
            write_settings(c.settings);
        }
        start_unlocked();
        EXPECT_EQ(window_->size(), c.size) << c.settings;
        // Without a position in the settings, the place of the window is left unchecked.
        if (c.position) {
            EXPECT_EQ(window_->pos(), *c.position) << c.settings;
        }
        // Ends this round's application by hand. The framework calls TearDown() again after the
        // test, so it has to bear a second call.
        TearDown();
    }
}

TEST_F(MainScreenTest, ExtraWidthGoesToListAndDetailsTwoToThree) {
    start_unlocked();
    QWidget* list_pane = list()->parentWidget();
    QWidget* details = find<QWidget>("details_pane");
    QWidget* actions = find<QPushButton>("add_button")->parentWidget();
    const int list_before = list_pane->width();
    const int details_before = details->width();
    const int actions_before = actions->width();
    window_->resize(window_->width() + 500, window_->height() + 100);
    settle();
    EXPECT_EQ(actions->width(), actions_before);
    const int list_gain = list_pane->width() - list_before;
    const int details_gain = details->width() - details_before;
    // The 500 extra pixels are shared two to three: 500 * 2 / 5 = 200 for the list and 300 for the
    // details, with 2 pixels allowed for rounding. The action column takes none.
    EXPECT_NEAR(list_gain, 200, 2);
    EXPECT_NEAR(details_gain, 300, 2);
}

TEST_F(MainScreenTest, FirstEntrySelectedAndShownAfterUnlock) {
    start_unlocked();
    const auto& entries = Peer::entries(*app_);
    ASSERT_EQ(entries.size(), sample_entries().size());
    EXPECT_EQ(listed(), sample_services_in_order());
    EXPECT_EQ(listed().front(), "7 Fortune");
    EXPECT_EQ(selected_service(), "7 Fortune");
    // The id is compared too, because the name shown in the list does not by itself prove which
    // entry is selected.
    EXPECT_EQ(Peer::selected_id(*app_), entries.front().id);
    EXPECT_EQ(find<QLabel>("login_value")->text(), "m7");
    EXPECT_EQ(find<QLabel>("password_value")->text(), "lucky-seven");
    EXPECT_EQ(find<QLabel>("expiration_value")->text(), "Ce mot de passe n'expire jamais.");
    EXPECT_EQ(find<QLabel>("status_text")->text(), "");
    // The focus may arrive some turns of the event loop after the unlock, so it is waited for.
    EXPECT_TRUE(wait_until([&] { return find<QLineEdit>("search_text")->hasFocus(); }));
}

TEST_F(MainScreenTest, EmptyVaultShowsEmptyListAndPane) {
    // The vault is made before start(), with an empty list in place of the sample entries.
    make_vault(home_.vault_path(), "secret", {});
    start();
    unlock_with(*window_, "secret");
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(Peer::selected_id(*app_), std::nullopt);
    // The expiration is empty as well: the sentence about passwords that do not expire needs a
    // selected entry.
    for (const char* name :
         {"login_value", "password_value", "expiration_value", "url_value", "status_text"}) {
        EXPECT_EQ(find<QLabel>(name)->text(), "") << name;
    }
    EXPECT_EQ(find<QPlainTextEdit>("note_value")->toPlainText(), "");
    EXPECT_TRUE(wait_until([&] { return find<QLineEdit>("search_text")->hasFocus(); }));
}

TEST_F(MainScreenTest, CtrlFMovesTheFocusToTheSearchField) {
    start_unlocked();
    auto* search = find<QLineEdit>("search_text");
    QTest::keyClicks(search, "an");
    // Kept to show that the shortcut leaves the filtered list as it was.
    const auto before = listed();
    // The focus is moved away first, so that the shortcut is tried from outside the search field.
    list()->setFocus();
    ASSERT_TRUE(wait_until([&] { return list()->hasFocus(); }));
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(search->text(), "an");
    EXPECT_EQ(search->selectedText(), "");
    EXPECT_EQ(listed(), before);
    // What is typed next adds to the search instead of replacing it.
    QTest::keyClicks(search, "z");
    EXPECT_EQ(search->text(), "anz");

    // Ctrl+F in the search field itself leaves its text alone as well.
    search->selectAll();
    QTest::keyClick(search, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(search->text(), "anz");
    EXPECT_EQ(search->selectedText(), "");
}

// A status timer's end, brought forward: it fires at the next turn of the event loop.
void fire(QTimer* timer) {
    // Restarting with 0 also replaces the timer's interval, so a test that checks the interval
    // does so before calling this.
    timer->start(0);
    settle();
}

TEST_F(MainScreenTest, StatusMessagesLeaveAfterTheirDelayUnlessReplaced) {
    start_unlocked();
    // Timers still pending from the start are run out first, so that the counts below cover this
    // test's messages alone.
    for (QTimer* timer : Peer::pending_status_timers(*app_)) {
        fire(timer);
    }
    auto* status = find<QLabel>("status_text");

    // A newer, different message outlives the older one's timer.
    Peer::set_status(*app_, "un");
    Peer::set_status(*app_, "deux");
    auto timers = Peer::pending_status_timers(*app_);
    // Two messages, two timers: the second showing adds its own and leaves the first one running.
    ASSERT_EQ(timers.size(), 2u);
    // The timer of "un" finds "deux" on the screen and leaves it there.
    fire(timers[0]);
    EXPECT_EQ(status->text(), "deux");
    fire(timers[1]);
    EXPECT_EQ(status->text(), "");

    // The same message shown again is removed by the first showing's timer.
    Peer::set_status(*app_, "même");
    Peer::set_status(*app_, "même");
    timers = Peer::pending_status_timers(*app_);
    ASSERT_EQ(timers.size(), 2u);
    // The first timer compares texts and not showings: it finds the text it was set for and
    // removes it.
    fire(timers[0]);
    EXPECT_EQ(status->text(), "");
}

// No message may leave before its delay. From two seconds on, a timer is coarse unless asked
// otherwise, and a coarse one rounds its instant to a multiple of 25 ms, earlier about every
// other time: each message's timer must be a precise one of exactly its delay, and nothing but
// that timer removes the message.
TEST_F(MainScreenTest, StatusMessagesNeverLeaveBeforeTheirDelay) {
    start_unlocked();
    auto* status = find<QLabel>("status_text");
    // 2010 and 2060 both lie 10 ms past a multiple of 25, where rounding would move them, while
    // 2500 is such a multiple.
    for (const int delay : {2010, 2060, 2500}) {
        SCOPED_TRACE(delay);
        Peer::set_status_delay(*app_, delay);
        const QString message = QStringLiteral("message de %1 ms").arg(delay);
        Peer::set_status(*app_, message);
        const auto timers = Peer::pending_status_timers(*app_);
        ASSERT_FALSE(timers.empty());
        // The newest timer comes last; others may still be pending from the start.
        QTimer* timer = timers.back();
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
        EXPECT_EQ(timer->interval(), delay);
        EXPECT_TRUE(timer->isSingleShot());
        settle();
        EXPECT_EQ(status->text(), message) << "gone before its timer fired";
        fire(timer);
        // The second half of the proof: this timer does remove the message.
        EXPECT_TRUE(status->text().isEmpty());
    }
}

TEST_F(MainScreenTest, AStatusMessageMovesNothingOnTheScreen) {
    start_unlocked();
    window_->show();
    settle();
    const char* const names[] = {"service_tree", "letter_A",    "letter_Z",   "search_text",
                                 "add_button",   "quit_button", "status_text"};
    const auto places = [&] {
        std::vector<QRect> rects;
        for (const char* name : names) {
            auto* widget = find<QWidget>(name);
            // Mapped to window coordinates, because a widget's own position is relative to its
            // parent and would not show that the parent had moved.
            rects.emplace_back(widget->mapTo(window_, QPoint(0, 0)), widget->size());
        }
        return rects;
    };
    const auto empty = places();
    Peer::set_status(*app_, QStringLiteral("Fiche ajoutée."));
    settle();
    const auto shown = places();
    for (std::size_t index = 0; index < empty.size(); ++index) {
        // Position and height are compared and the width is not, so a label that widens with its
        // text does not fail the test.
        EXPECT_EQ(shown[index].y(), empty[index].y()) << names[index];
        EXPECT_EQ(shown[index].x(), empty[index].x()) << names[index];
        EXPECT_EQ(shown[index].height(), empty[index].height()) << names[index];
    }
}

TEST_F(MainScreenTest, DamagedEntryAtFirstLoadLeavesAnEmptyMainScreen) {
    Vault vault(home_.vault_path());
    vault.create("secret");
    vault.add_entry(entry("Alpha", "a"));
    const std::int64_t damaged = vault.add_entry(entry("Beta", "b"));
    // Sealed under another key: the vault cannot open it.
    Entry impostor = entry("Beta", "b");
    // The impostor has the contents and the id of the real entry, which leaves the key as the
    // difference.
    impostor.id = damaged;
    const auto sealed = Vault::encrypt_entry_with_key(impostor, Key{});
    // The vault is closed before its file is changed directly and then opened by the application.
    vault.close();
    overwrite_entry_row(home_.vault_path(), damaged, sealed);

    start();
    ::testing::internal::CaptureStderr();
    // Only the unlock is captured, since this is when the entries are first loaded and the damaged
    // one is met.
    unlock_with(*window_, "secret");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("La fiche numéro " + std::to_string(damaged) + " est endommagée."),
              std::string::npos)
        << errors;
    EXPECT_TRUE(Peer::is_main_screen(*app_));
    EXPECT_TRUE(Peer::vault(*app_).is_open());
    // One damaged entry empties the whole list: the intact "Alpha" is not shown either, although
    // the vault stays open.
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(Peer::entries(*app_).empty());
    EXPECT_EQ(find<QLabel>("login_value")->text(), "");
    EXPECT_EQ(find<QLabel>("status_text")->text(), "");
    // No focus timer either: the build stopped at the failed load.
    QTest::qWait(200);
    EXPECT_FALSE(find<QLineEdit>("search_text")->hasFocus());
    // The user is told as well (the box itself is checked with the other visible errors).
    ASSERT_EQ(seam_.messages.size(), 1u);
    EXPECT_EQ(seam_.messages[0].kind, "error");
}

}  // namespace
}  // namespace quivane::testing
