/*
 * Checks that the service list, the search text, the letter buttons and the details pane stay in
 * step, first in the whole window over an unlocked sample vault, then on ServiceListModel alone.
 * The window tests act through simulated keys and clicks or change the vault and reload, call
 * settle() to let queued work run, then compare the widgets with the application's state read
 * through Peer. expect_consistent() makes that comparison for the list, the selection and the
 * login shown. The model test builds a Listing from made-up entries through ListingTestPeer and
 * counts the model's signals to tell a reset from rows moved.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ui/service_list_view.hpp"
#include "ui_test.hpp"

namespace quivane::testing {
namespace {

class ServiceListTest : public UiTest {
  protected:
    void SetUp() override { start_unlocked(); }

    QLineEdit* search() { return find<QLineEdit>("search_text"); }

    // Types like a user: every key release refreshes the list.
    void type(const QString& text) {
        // The keys add to the text already in the field: "zzz" typed after "g" searches for
        // "gzzz". Call clear_search() first for a fresh search.
        QTest::keyClicks(search(), text);
        settle();
    }

    // Empties the field with a key rather than with clear(), because it is the key release that
    // refreshes the list.
    void clear_search() {
        search()->selectAll();
        QTest::keyClick(search(), Qt::Key_Backspace);
        settle();
    }

    void press_letter(char letter) {
        // The buttons are found by object name, "letter_Q" for 'Q', so the letter has to be given
        // in upper case.
        const std::string name = std::string("letter_") + letter;
        QTest::mouseClick(find<QPushButton>(name.c_str()), Qt::LeftButton);
        settle();
    }

    std::string shown_login() { return find<QLabel>("login_value")->text().toStdString(); }

    // The invariants that every handler keeps: list and filtered entries match one to one,
    // and the pane shows the selected entry.
    void expect_consistent() {
        const auto filtered = Peer::filtered_entries(*app_);
        std::vector<std::string> services;
        for (const Entry& item : filtered) {
            services.push_back(item.service);
        }
        // Compares names and their order, so an entry that is missing, doubled or out of place in
        // the widget fails here.
        EXPECT_EQ(listed(), services);
        const auto selected = Peer::selected_entry(*app_);
        // Something is selected exactly when something is listed. A search without a match must
        // therefore empty the pane, and a list that fills again must select an entry.
        EXPECT_EQ(selected.has_value(), !filtered.empty());
        if (selected) {
            EXPECT_EQ(selected_service(), selected->service);
            EXPECT_EQ(shown_login(), selected->login);
        } else {
            EXPECT_EQ(selected_service(), "");
            EXPECT_EQ(shown_login(), "");
        }
    }
};

TEST_F(ServiceListTest, SearchIsAFoldedUntrimmedMatchOnTheServiceNameOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // Folding drops case and accents and turns ß into ss, so "strasse" finds "Straße", but œ does
    // not become oe and "oeuvres" finds nothing. Spaces count as typed: "e m" matches across the
    // word break in "école maternelle" and in "Free Mobile".
    const Case cases[] = {
        {"ecole", {"école maternelle", "ÉCOLE primaire Jules-Ferry"}},
        {"ÉCOLE", {"école maternelle", "ÉCOLE primaire Jules-Ferry"}},
        {"strasse", {"Straße Verkehr (compte allemand)"}},
        {" maternelle", {"école maternelle"}},
        {"e m", {"école maternelle", "Free Mobile"}},
        {"fortune", {"7 Fortune"}},
        {"oeuvres", {}},
        {"marie", {}},      // logins are not searched
        {"amazon.fr", {}},  // nor web addresses
        {"principal", {}},  // nor notes
    };
    for (const Case& c : cases) {
        clear_search();
        type(QString::fromUtf8(c.text));
        EXPECT_EQ(listed(), c.expected) << c.text;
        expect_consistent();
    }
}

TEST_F(ServiceListTest, ASpaceAloneListsOnlyNamesWithASpace) {
    type(" ");
    for (const std::string& service : listed()) {
        EXPECT_NE(service.find(' '), std::string::npos) << service;
    }
    // The loop above would pass on an empty list, hence this check. The next one rules out
    // trimming: a trimmed space would be an empty search and list every entry.
    EXPECT_FALSE(listed().empty());
    EXPECT_LT(listed().size(), sample_entries().size());
}

TEST_F(ServiceListTest, SearchKeepsTheSelectionWhileItMatches) {
    click_service("Gmail");
    EXPECT_EQ(shown_login(), "marie.dupont@gmail.com");
    type("g");
    EXPECT_EQ(selected_service(), "Gmail");
    // Gmail is not the first row here, so its selection was really kept and is not the fallback to
    // the first listed entry.
    EXPECT_NE(listed().front(), "Gmail");
    expect_consistent();

    // No match: empty list and pane; clearing then selects the first entry, not Gmail.
    type("zzz");
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(Peer::selected_id(*app_), std::nullopt);
    EXPECT_EQ(find<QLabel>("expiration_value")->text(), "");
    EXPECT_EQ(find<QPlainTextEdit>("note_value")->toPlainText(), "");
    expect_consistent();
    clear_search();
    EXPECT_EQ(selected_service(), "7 Fortune");
    expect_consistent();

    // A selection that stops matching gives way to the first listed entry.
    click_service("Orange");
    type("ama");
    EXPECT_EQ(selected_service(), "Amazon");
    expect_consistent();
}

TEST_F(ServiceListTest, EnterSelectsTheFirstListedEntry) {
    type("an");
    // Selecting the last row first gives Enter a move to make; with the first row already selected
    // the test would prove nothing.
    click_service(listed().back());
    ASSERT_NE(selected_service(), listed().front());
    // A real key release arrives after the selection's queued notification has run.
    QTest::keyPress(search(), Qt::Key_Return);
    settle();
    // The key press alone moves to row 0. The release that follows refreshes the list for the
    // unchanged text "an" and must leave this selection in place.
    EXPECT_EQ(list()->currentIndex().row(), 0);
    QTest::keyRelease(search(), Qt::Key_Return);
    settle();
    EXPECT_EQ(selected_service(), listed().front());
    EXPECT_EQ(search()->text(), "an");
    expect_consistent();

    type("zzz");
    QTest::keyClick(search(), Qt::Key_Return);
    settle();
    EXPECT_EQ(selected_service(), "");
}

TEST_F(ServiceListTest, LetterJumpGoesToTheFirstFoldedMatch) {
    struct Case {
        char letter;
        std::string expected;
    };
    const Case cases[] = {
        {'E', "école maternelle"},                   // before EDF: accents fold away
        {'A', "Amazon"},           {'O', "Orange"},  // 'Œuvres' begins with œ, no letter
        {'S', "SNCF Connect"},     {'Z', "Zalando"},
    };
    for (const Case& c : cases) {
        // A search is left in the field on purpose: the letter has to empty it and bring back the
        // full list, or the jump would be confined to what "xyz" matches.
        type("xyz");
        press_letter(c.letter);
        EXPECT_EQ(search()->text(), "") << c.letter;
        EXPECT_EQ(listed().size(), sample_entries().size());
        EXPECT_EQ(selected_service(), c.expected) << c.letter;
        // A Qt view keeps its current index apart from its selection, and the arrow keys start
        // from the current one, so both have to land on the entry.
        EXPECT_EQ(list()->currentIndex().data().toString().toStdString(), c.expected);
        expect_consistent();
    }
}

TEST_F(ServiceListTest, LetterWithoutServiceKeepsTheSelectionAndSaysSo) {
    click_service("Netflix");
    type("net");
    // The search is emptied even when no service begins with the letter, so the full list comes
    // back around the selection that was kept.
    press_letter('Q');
    EXPECT_EQ(find<QLabel>("status_text")->text(), "Aucun service ne commence par Q.");
    EXPECT_EQ(search()->text(), "");
    EXPECT_EQ(listed().size(), sample_entries().size());
    EXPECT_EQ(selected_service(), "Netflix");
    expect_consistent();

    // With nothing selected before, the first entry.
    type("zzz");
    press_letter('Q');
    EXPECT_EQ(selected_service(), "7 Fortune");
}

TEST_F(ServiceListTest, DetailsPaneShowsTheSelectedEntry) {
    click_service("Banque Populaire — compte joint et livret A de la famille Dupont");
    // The entry is clicked by name but compared by position, so Banque Populaire has to stay third
    // in sample_entries().
    const Entry expected = sample_entries()[2];
    EXPECT_EQ(shown_login(), expected.login);
    EXPECT_EQ(find<QLabel>("password_value")->text().toStdString(), expected.password);
    EXPECT_EQ(find<QLabel>("expiration_value")->text(), "Ce mot de passe n'expire jamais.");
    EXPECT_EQ(find<QLabel>("url_value")->text().toStdString(), expected.url);
    auto* note = find<QPlainTextEdit>("note_value");
    EXPECT_EQ(note->toPlainText().toStdString(), expected.note);
    EXPECT_TRUE(note->isReadOnly());
    EXPECT_EQ(note->wordWrapMode(), QTextOption::WordWrap);
    // Typing into the note changes nothing.
    note->setFocus();
    QTest::keyClicks(note, "xyz");
    EXPECT_EQ(note->toPlainText().toStdString(), expected.note);

    click_service("Ameli");
    EXPECT_EQ(find<QLabel>("expiration_value")->text(), "31/12/2026");
    // An entry without a note has to clear the note of the entry shown before it.
    EXPECT_EQ(note->toPlainText(), "");

    click_service("Gmail");
    // Spaces at either end belong to the password, so the pane must not trim them.
    EXPECT_EQ(find<QLabel>("password_value")->text(), "  espaces autour  ");
}

TEST_F(ServiceListTest, StoredTextIsNeverReadAsMarkup) {
    Vault& vault = Peer::vault(*app_);
    const std::int64_t id = vault.add_entry(entry("<b>Gras</b>", "<i>moi</i>", "a&amp;b"));
    // The entry was added straight to the vault, which the window's list does not hold yet.
    // Passing its id makes the reload select it.
    Peer::reload_entries(*app_, id);
    settle();
    EXPECT_EQ(selected_service(), "<b>Gras</b>");
    auto* login = find<QLabel>("login_value");
    EXPECT_EQ(login->text(), "<i>moi</i>");
    // text() returns the source string even when a label renders it as rich text, so the
    // comparison above is not enough. With QLabel's default AutoText, the tags would be taken for
    // markup.
    EXPECT_EQ(login->textFormat(), Qt::PlainText);
    EXPECT_EQ(login->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(find<QLabel>("password_value")->text(), "a&amp;b");
}

TEST_F(ServiceListTest, ClicksAndKeysCannotEmptyTheSelection) {
    click_service("Doctolib");
    const QModelIndex selected = list()->selectionModel()->selectedIndexes().first();
    // Ctrl with a click, like Ctrl with Space, can deselect the selected row in a Qt list view,
    // which would leave the pane without an entry.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list()->visualRect(selected).center());
    settle();
    EXPECT_EQ(selected_service(), "Doctolib");
    QTest::keyClick(list(), Qt::Key_Space, Qt::ControlModifier);
    settle();
    EXPECT_EQ(selected_service(), "Doctolib");

    type("ameli");
    ASSERT_EQ(listed().size(), 1u);
    // With a single row listed, a point 5 pixels above the bottom of the viewport lies on no item.
    // Such a click can clear the selection in a Qt view; here it must not.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      QPoint(10, list()->viewport()->height() - 5));
    settle();
    EXPECT_EQ(selected_service(), "Ameli");
    expect_consistent();
}

TEST_F(ServiceListTest, ArrowKeysMoveTheSelectionAndThePane) {
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Down);
    settle();
    EXPECT_EQ(selected_service(), "Amazon");
    EXPECT_EQ(shown_login(), "marie.dupont@example.fr");
    expect_consistent();
}

TEST_F(ServiceListTest, ReloadSelectsTheGivenEntryWhenTheSearchMatchesIt) {
    Vault& vault = Peer::vault(*app_);
    type("zal");
    // "Hors recherche" does not contain "zal", so the entry asked for is not listed and the
    // selection stays on Zalando.
    const std::int64_t hidden = vault.add_entry(entry("Hors recherche", "h"));
    Peer::reload_entries(*app_, hidden);
    settle();
    EXPECT_EQ(selected_service(), "Zalando");
    expect_consistent();

    const std::int64_t shown = vault.add_entry(entry("Zalando bis", "z2"));
    Peer::reload_entries(*app_, shown);
    settle();
    EXPECT_EQ(selected_service(), "Zalando bis");
    EXPECT_EQ(shown_login(), "z2");
    expect_consistent();

    // Equal folded names keep the order of their ids.
    clear_search();
    // Both names fold to "zalando bis". This entry was added later and has the greater id, so it
    // must come right after the other.
    const std::int64_t twin = vault.add_entry(entry("zalando BIS", "z3"));
    Peer::reload_entries(*app_, twin);
    settle();
    const auto services = listed();
    const auto first = std::find(services.begin(), services.end(), "Zalando bis");
    ASSERT_NE(first, services.end());
    EXPECT_EQ(*(first + 1), "zalando BIS");
    EXPECT_EQ(selected_service(), "zalando BIS");
}

// A keystroke that lists the same entries leaves the list and its selection alone, and one
// that keeps the selected entry listed does not refill the pane with the same values.
TEST_F(ServiceListTest, AKeystrokeTouchesOnlyWhatChanges) {
    click_service("Spotify");
    settle();
    // Filling the note emits textChanged, so a count of zero means that the pane was left alone.
    // Spotify matches at each step, from "s" through the empty search to "spot", and thus stays
    // selected throughout.
    QSignalSpy note_changes(find<QPlainTextEdit>("note_value"), &QPlainTextEdit::textChanged);
    const auto all = listed();
    type("s");
    clear_search();
    type("spot");
    EXPECT_EQ(selected_service(), "Spotify");
    EXPECT_EQ(note_changes.count(), 0);

    const auto narrowed = listed();
    // These spies are created once the list is narrowed, so the changes made by typing "spot" are
    // not counted.
    QSignalSpy resets(list()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy selections(list()->selectionModel(), &QItemSelectionModel::selectionChanged);
    QTest::keyClick(search(), Qt::Key_Shift);  // a key release that changes no text
    QTest::keyClick(search(), Qt::Key_Left);
    settle();
    EXPECT_EQ(listed(), narrowed);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(selections.count(), 0);
    EXPECT_EQ(note_changes.count(), 0);
    expect_consistent();
    clear_search();
    EXPECT_EQ(listed(), all);
    EXPECT_EQ(selected_service(), "Spotify");
}

// A reload shows the entry's new values even when the same entry stays selected, also when
// another program changed it.
TEST_F(ServiceListTest, ReloadRefillsThePaneWithNewValues) {
    click_service("Spotify");
    const auto id = Peer::selected_id(*app_);
    ASSERT_TRUE(id);
    // A second Vault on the same file plays the other program, so the window's own vault object
    // takes no part in the change.
    Vault other(home_.vault_path());
    other.open(SAMPLE_PASSWORD);
    other.update_entry(Entry{.service = "Spotify", .login = "nouveau", .note = "autre", .id = id});
    other.close();
    // No entry is asked for, so the selection has to stay on Spotify by itself while its values
    // are read again.
    Peer::reload_entries(*app_, std::nullopt);
    settle();
    EXPECT_EQ(selected_service(), "Spotify");
    EXPECT_EQ(shown_login(), "nouveau");
    EXPECT_EQ(find<QPlainTextEdit>("note_value")->toPlainText().toStdString(), "autre");
    expect_consistent();
}

TEST_F(ServiceListTest, ReloadFailureChangesNothing) {
    click_service("Spotify");
    const auto before = Peer::entries(*app_).size();
    Vault& vault = Peer::vault(*app_);
    Entry impostor = entry("X");
    const std::int64_t id = vault.add_entry(impostor);
    // The row is now sealed under a key that is not the vault's, so the reload cannot decrypt it
    // and throws.
    overwrite_entry_row(home_.vault_path(), id, Vault::encrypt_entry_with_key(impostor, Key{}));
    EXPECT_THROW(Peer::reload_entries(*app_, id), VaultCorruptedError);
    // The row was added to the file after this count was taken, yet the count must not grow: a
    // failed reload keeps the earlier entries whole instead of a partly read list.
    EXPECT_EQ(Peer::entries(*app_).size(), before);
    EXPECT_EQ(selected_service(), "Spotify");
    EXPECT_EQ(Peer::selected_entry(*app_)->service, "Spotify");
    expect_consistent();
}

}  // namespace
}  // namespace quivane::testing

namespace quivane {

// A listing of given entries, in the order given, without a vault to read them from.
struct ListingTestPeer {
    static Listing of(const std::vector<Entry>& entries) {
        Listing listing;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Each column gets one item per entry, so position i stands for the same entry in all
            // of them. The id is read without a check, so every entry passed in must have one.
            listing.rows_.listed_ids.push_back(*entries[i].id);
            listing.rows_.services.push_back(entries[i].service);
            // The name goes in unfolded, which changes nothing for names already in lower case
            // without accents, such as "s0" to "s59".
            listing.rows_.folded_services.push_back(entries[i].service);
            listing.rows_.by_id.push_back(static_cast<std::uint32_t>(i));
            listing.rows_.ids.push_back(*entries[i].id);
            listing.rows_.nonces.emplace_back();
            listing.rows_.row_hashes.push_back(0);
        }
        return listing;
    }
};

}  // namespace quivane

namespace quivane::testing {
namespace {

// A few runs of rows removed or inserted move rows in the model instead of resetting it, so
// the view keeps its layout and its selection; either way the model lists the rows asked for.
TEST(ServiceListModelTest, FewRunsOfRowsMoveAndOtherChangesReset) {
    using Update = ServiceListModel::Update;
    std::vector<Entry> entries;
    for (int i = 0; i < 60; ++i) {
        // The entry at position i has the id i + 1, so a row's key tells which entry it shows.
        entries.push_back(Entry{.service = "s" + std::to_string(i), .id = i + 1});
    }
    const Listing listing = ListingTestPeer::of(entries);
    // The positions from `first` to `last`, but for those in [gap_first, gap_last].
    const auto positions = [](std::size_t first, std::size_t last, std::size_t gap_first = 1000,
                              std::size_t gap_last = 0, std::size_t step = 1) {
        std::vector<std::size_t> rows;
        for (std::size_t i = first; i <= last; i += step) {
            // The default gap, from 1000 to 0, leaves nothing out since the positions here stay
            // below 60. positions(0, 59, 10, 19) skips ten of them and returns 50.
            if (i < gap_first || i > gap_last) {
                rows.push_back(i);
            }
        }
        return rows;
    };
    const auto all = positions(0, 59);
    std::vector<std::size_t> three_gaps;
    for (std::size_t i : all) {
        // Drops 0 to 4, 20 to 24 and 40 to 44: three runs of five, which leave 45 positions.
        if (i % 20 >= 5) {
            three_gaps.push_back(i);
        }
    }
    struct Case {
        const char* name;
        std::vector<std::size_t> from, to;
        bool entries_changed;
        Update expected;
    };
    // The number of runs decides, not the number of rows: all 60 rows removed are one run and
    // move, while every other row removed makes 30 runs and resets. Removing and adding in one
    // step resets even with two runs, as from 0 to 29 to 10 to 39. Changed entries reset although
    // the positions are the same, because the rows may now show other values.
    const Case cases[] = {
        {"same rows", all, all, false, Update::none},
        {"one run removed", all, positions(0, 59, 10, 19), false, Update::rows_moved},
        {"one run inserted", positions(0, 59, 10, 19), all, false, Update::rows_moved},
        {"first and last rows removed", all, positions(1, 58), false, Update::rows_moved},
        {"three runs removed", all, three_gaps, false, Update::rows_moved},
        {"three runs inserted", three_gaps, all, false, Update::rows_moved},
        {"every row removed", all, {}, false, Update::rows_moved},
        {"every other row removed", all, positions(0, 59, 1000, 0, 2), false, Update::reset},
        {"rows replaced by others", positions(0, 9), positions(20, 29), false, Update::reset},
        {"some removed, some added", positions(0, 29), positions(10, 39), false, Update::reset},
        {"the entries changed", all, all, true, Update::reset},
    };
    for (const Case& c : cases) {
        ServiceListModel model;
        // The first filling happens before the spies exist, so its signals do not enter the counts
        // below.
        model.set_rows(listing, c.from, true);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        EXPECT_EQ(model.set_rows(listing, c.to, c.entries_changed), c.expected) << c.name;
        EXPECT_EQ(reset.count(), c.expected == Update::reset ? 1 : 0) << c.name;
        // Rows must be seen to go or come for rows_moved, and neither may happen for none or
        // reset, so the value returned cannot differ from what the view was told.
        EXPECT_EQ(removed.count() + inserted.count() > 0, c.expected == Update::rows_moved)
            << c.name;
        ASSERT_EQ(model.rowCount(), static_cast<int>(c.to.size())) << c.name;
        for (std::size_t row = 0; row < c.to.size(); ++row) {
            // Whatever way the update took, each row must end on the right entry. With 10 to 19
            // removed, row 10 shows position 20, whose key is "21".
            EXPECT_EQ(model.index(static_cast<int>(row)).data(ServiceListModel::KEY_ROLE),
                      QString::number(*entries[c.to[row]].id))
                << c.name << ", row " << row;
        }
    }
}

}  // namespace
}  // namespace quivane::testing
