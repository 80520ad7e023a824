/*
 * Sends key and mouse events to the entry dialog and checks what it shows, what it hands to its
 * save callback and when it goes away. Tests call open(), whose callbacks append to saved_ and
 * warnings_, then work on widgets found by object name and read those two vectors. A failed save
 * is staged by a flag that makes the callback throw once. Tests that open several dialogs get rid
 * of one, through closed() or delete, before they open the next, and clear what was recorded,
 * because the size checks expect exactly one record.
 */
#include "ui/entry_dialog.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <stdexcept>
#include <string>
#include <vector>

#include "documents/password.hpp"
#include "ui_fixtures.hpp"

namespace quivane::testing {
namespace {

// One dialog over a parent window; saved entries and warnings recorded.
class EntryDialogTest : public ::testing::Test {
  protected:
    // The arguments of one call to the dialog's warning callback. The parent is a borrowed
    // pointer, compared with the dialog while that one still exists.
    struct Warning {
        QWidget* parent;
        QString title;
        QString text;
    };

    // Dialogs are children of this window, so it is on screen before the first open().
    void SetUp() override { parent_.show(); }

    // A test may end with its dialog still open. The callbacks capture this fixture, and parent_
    // is destroyed after saved_ and warnings_, so a dialog left to its parent would outlive the
    // vectors they write to. If the dialog is already gone, dialog_ is null and the delete does
    // nothing.
    void TearDown() override {
        delete dialog_.data();
        // Deferred deletions normally wait for the event loop. With a null receiver, this call
        // carries out those of every object at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Without an entry the dialog starts blank; without a callback, on_save stays as
    // default-constructed. The ASSERT at the end returns from this helper only: a failed wait is
    // recorded, but the calling test goes on.
    void open(const std::optional<Entry>& entry = std::nullopt, bool with_callback = true) {
        EntryDialog::OnSave on_save;
        if (with_callback) {
            on_save = [this](const Entry& result) {
                // The flag is cleared before the throw, so one save fails and the next attempt
                // goes through. A failed save does not reach saved_.
                if (fail_next_save_) {
                    fail_next_save_ = false;
                    throw std::runtime_error("disque plein");
                }
                saved_.push_back(result);
            };
        }
        // The dialog belongs to its Qt parent; dialog_ merely observes it and turns null when the
        // dialog is destroyed, whether by itself or by a test.
        dialog_ = new EntryDialog(
            &parent_, QStringLiteral("Ajouter une fiche"), entry, std::move(on_save),
            [this](QWidget* parent, const QString& title, const QString& text) {
                warnings_.push_back({parent, title, text});
            });
        // Window activation can take some turns of the event loop, so the focus is waited for
        // before the test starts sending keys.
        ASSERT_TRUE(wait_until([this] { return field("service_field")->hasFocus(); }));
    }

    // Throws when the dialog or the field is missing. Google Test reports the exception as a
    // failure of the running test, and the calls chained on the result never meet a null pointer.
    QLineEdit* field(const char* name) {
        auto* widget =
            dialog_ ? dialog_->findChild<QLineEdit*>(QString::fromLatin1(name)) : nullptr;
        if (widget == nullptr) {
            throw std::runtime_error(std::string("no field ") + name);
        }
        return widget;
    }
    // This lookup and button() need a live dialog: dialog_ is dereferenced without a check.
    QPlainTextEdit* note() { return dialog_->findChild<QPlainTextEdit*>("note_field"); }
    QPushButton* button(const char* name) {
        return dialog_->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Closed: hidden, then deleted once deferred deletions run.
    bool closed() {
        // A dialog still on screen answers false at once. A hidden one must also be destroyed by
        // the flush below, so a dialog that was hidden but not scheduled for deletion leaves
        // dialog_ set and gives false too.
        if (dialog_ && dialog_->isVisible()) {
            return false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog_.isNull();
    }

    // The key event goes straight to the target, whichever widget has the focus.
    void save_with_ctrl_enter(QWidget* target) {
        QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);
    }

    QWidget parent_;
    // Observes without owning, which lets closed() tell a deleted dialog from a hidden one.
    QPointer<QDialog> dialog_;
    std::vector<Entry> saved_;
    std::vector<Warning> warnings_;
    bool fail_next_save_ = false;
};

TEST_F(EntryDialogTest, EmptyDialogIsModalResizableAndFocusesTheService) {
    open();
    EXPECT_EQ(dialog_->windowTitle(), "Ajouter une fiche");
    EXPECT_EQ(dialog_->parentWidget(), &parent_);
    EXPECT_EQ(dialog_->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), dialog_.data());
    EXPECT_EQ(dialog_->minimumSize(), QSize(580, 500));
    // A Qt widget without a maximum of its own reports 16777215, so a value above 5000 shows that
    // the size is not fixed.
    EXPECT_GT(dialog_->maximumWidth(), 5000);
    EXPECT_GT(dialog_->maximumHeight(), 5000);
    for (const char* name :
         {"service_field", "login_field", "password_field", "url_field", "expiration_field"}) {
        EXPECT_EQ(field(name)->text(), "") << name;
    }
    // Normal echo mode: the password is readable while it is edited.
    EXPECT_EQ(field("password_field")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(note()->toPlainText(), "");
    EXPECT_EQ(note()->wordWrapMode(), QTextOption::WordWrap);
    // The whole list is compared, so an extra label or another order fails as well as a wrong
    // text.
    QStringList captions;
    for (const QLabel* label : dialog_->findChildren<QLabel*>()) {
        captions << label->text();
    }
    EXPECT_EQ(captions, QStringList({"Service", "Identifiant", "Mot de passe", "Site Web",
                                     "Expiration", "Note"}));
    EXPECT_EQ(button("generate_button")->text(), "Générer");
    EXPECT_EQ(button("save_button")->text(), "Enregistrer");
    EXPECT_EQ(button("cancel_button")->text(), "Annuler");
    // The buttons sit at the bottom right, "Annuler" at the right edge.
    EXPECT_LT(button("save_button")->geometry().right(), button("cancel_button")->x());
    // QRect::right() is the last pixel inside, hence the extra 1: in a dialog 580 wide, a button
    // whose last pixel is 567 leaves 580 - 567 - 1 = 12 free pixels.
    EXPECT_EQ(dialog_->width() - button("cancel_button")->geometry().right() - 1, 12);
}

TEST_F(EntryDialogTest, EditedEntryFillsEveryFieldAndKeepsItsId) {
    // The spaces around the login and the password and the blank lines ending the note would
    // reveal any trimming, on loading or on saving.
    Entry stored = entry("Banque", "  marie  ", " mot de passe ", "banque.fr", "",
                         "ligne 1\n\nligne\u00a03\n\n");
    stored.id = 42;
    open(stored);
    EXPECT_EQ(field("service_field")->text(), "Banque");
    EXPECT_EQ(field("login_field")->text(), "  marie  ");
    EXPECT_EQ(field("password_field")->text(), " mot de passe ");
    EXPECT_EQ(field("url_field")->text(), "banque.fr");
    // An empty expiration stays empty here: the sentence belongs to the details pane.
    EXPECT_EQ(field("expiration_field")->text(), "");
    // toPlainText() turns the no-break space into a plain one, so this text differs from the
    // stored note. A save built from it alone would fail the comparison with the stored entry
    // below.
    EXPECT_EQ(note()->toPlainText(), "ligne 1\n\nligne 3\n\n");

    // Saved without a change: the same texts again, the note's no-break space and trailing
    // line breaks included.
    QTest::mouseClick(button("save_button"), Qt::LeftButton);
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_EQ(saved_[0], stored);
    EXPECT_TRUE(closed());
}

// A note written elsewhere may break its lines in any of the Unicode ways; the field shows
// each as a line break, and an unchanged save must give back the note as it was stored.
TEST_F(EntryDialogTest, UnchangedNoteKeepsEveryKindOfLineBreak) {
    // In order: CR LF, CR, U+2028, U+2029, then LF directly followed by CR LF, which makes two
    // breaks. The field therefore shows five lines of text and an empty end.
    const std::string stored_note = "un\r\ndeux\rtrois\u2028quatre\u2029cinq\n\r\n";
    // Both rounds start from the same stored note: the first saves it untouched and expects it
    // back exactly, the second types at its end first.
    for (const bool edited : {false, true}) {
        saved_.clear();
        Entry stored = entry("Banque", "marie", "secret", "", "", stored_note);
        stored.id = 5;
        open(stored);
        if (edited) {
            // Typed text goes in at the cursor, so it is moved behind the last line break first.
            note()->moveCursor(QTextCursor::End);
            QTest::keyClicks(note(), "six");
        }
        QTest::keyClick(field("service_field"), Qt::Key_Return, Qt::ControlModifier);
        ASSERT_EQ(saved_.size(), 1u);
        if (!edited) {
            EXPECT_EQ(saved_[0], stored);
        } else {
            // A changed note is what the field holds, with its line breaks as the field has them.
            EXPECT_EQ(saved_[0].note, "un\ndeux\ntrois\nquatre\ncinq\n\nsix");
        }
        // Asserted rather than expected, because the next round's open() makes dialog_ point to
        // another dialog.
        ASSERT_TRUE(closed());
    }
}

TEST_F(EntryDialogTest, TextsLongerThanALineEditsDefaultLimitSurviveASave) {
    // QLineEdit holds 32767 characters unless told otherwise and cuts longer text. The three texts
    // have 40000, 33000 and 35019 characters, so each one would lose its end under that limit.
    Entry stored = entry("Long", std::string(40000, 'l'), std::string(33000, 'p'),
                         "https://exemple.fr/" + std::string(35000, 'u'));
    stored.id = 7;
    open(stored);
    QTest::keyClick(field("service_field"), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_EQ(saved_[0], stored);
}

TEST_F(EntryDialogTest, SavingTrimsServiceUrlAndExpirationOnly) {
    // The texts put into the fields, and the entry that must reach the callback.
    struct Case {
        QString service, login, password, url, expiration, note;
        Entry expected;
    };
    // Space, tab, no-break space, em space, ideographic space and narrow no-break space: trimming
    // that knows ASCII alone would leave most of them.
    const QString spaces = QStringLiteral(" \t\u00a0\u2003\u3000\u202f");
    // The second case shows the difference between the fields: a login and a password of nothing
    // but white space are kept, while such an expiration becomes empty. In the last one, the line
    // and paragraph separators around the service are trimmed too.
    const Case cases[] = {
        {"  Banque  ", "  marie  ", "\tsecret ", " banque.fr ", " 12/2026 ", " note \n",
         entry("Banque", "  marie  ", "\tsecret ", "banque.fr", "12/2026", " note \n")},
        {spaces + "École" + spaces, spaces, spaces, spaces + "ecole.fr" + spaces, spaces,
         "\n\nfin\n\n\n",
         entry("École", spaces.toStdString(), spaces.toStdString(), "ecole.fr", "",
               "\n\nfin\n\n\n")},
        {"Deux  mots", "", "", "", "", "",  // inner white space is kept
         entry("Deux  mots")},
        {"\u2028Ligne\u2029", "a\u00a0", "\u00a0b", "", "\u00a0", "un\u00a0deux",
         entry("Ligne", "a\u00a0", "\u00a0b", "", "", "un\u00a0deux")},
    };
    for (const Case& c : cases) {
        open();
        field("service_field")->setText(c.service);
        field("login_field")->setText(c.login);
        field("password_field")->setText(c.password);
        field("url_field")->setText(c.url);
        field("expiration_field")->setText(c.expiration);
        note()->setFocus();
        // Inserts at the cursor as an edit of the document, like a paste, where setPlainText()
        // would replace the contents and clear the undo history.
        note()->insertPlainText(c.note);
        QTest::mouseClick(button("save_button"), Qt::LeftButton);
        ASSERT_EQ(saved_.size(), 1u) << c.service.toStdString();
        EXPECT_EQ(saved_[0], c.expected) << c.service.toStdString();
        // The dialog was opened without an entry, so there is no id to hand on.
        EXPECT_FALSE(saved_[0].id.has_value());
        EXPECT_TRUE(closed());
        saved_.clear();
    }
}

TEST_F(EntryDialogTest, NoteTypedWithEnterKeepsItsLineBreaks) {
    open();
    QTest::keyClicks(field("service_field"), "Note");
    QTest::keyClicks(note(), "un");
    QTest::keyClick(note(), Qt::Key_Return);
    QTest::keyClick(note(), Qt::Key_Return);
    QTest::keyClicks(note(), "deux");
    QTest::keyClick(note(), Qt::Key_Return);
    // The Enter just before this belongs to the note, which must end in that one line break and
    // not get a second from the save shortcut.
    save_with_ctrl_enter(note());
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_EQ(saved_[0].note, "un\n\ndeux\n");
}

TEST_F(EntryDialogTest, EmptyServiceIsRefusedAndTheFocusGoesBackToIt) {
    // A null text, plain spaces and mixed white space: each one is empty once trimmed.
    for (const QString& service :
         {QString(), QStringLiteral("   "), QStringLiteral("\t\u00a0\n")}) {
        open();
        field("service_field")->setText(service);
        // Filled in so that the checks below can tell whether the refusal keeps what was typed
        // elsewhere.
        QTest::keyClicks(field("login_field"), "marie");
        QTest::keyClicks(note(), "garder");
        QTest::mouseClick(button("save_button"), Qt::LeftButton);
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_EQ(warnings_[0].parent, dialog_.data());
        EXPECT_EQ(warnings_[0].title, "Quivane");
        EXPECT_EQ(warnings_[0].text, "Le nom du service est obligatoire.");
        EXPECT_TRUE(saved_.empty());
        EXPECT_TRUE(dialog_->isVisible());
        EXPECT_TRUE(field("service_field")->hasFocus());
        EXPECT_EQ(field("login_field")->text(), "marie");
        EXPECT_EQ(note()->toPlainText(), "garder");
        warnings_.clear();
        // The refused dialog is still open, so it is deleted here to make room for the next round;
        // dialog_ turns null by itself.
        delete dialog_.data();
    }
}

TEST_F(EntryDialogTest, CtrlEnterSavesAndEscapeCancelsFromEveryField) {
    // Each of the six fields gets a dialog for either Enter key and one for Escape, so 18 dialogs
    // are opened in all.
    const char* names[] = {"service_field", "login_field",      "password_field",
                           "url_field",     "expiration_field", "note_field"};
    for (const char* name : names) {
        for (const auto enter : {Qt::Key_Return, Qt::Key_Enter}) {
            open();
            QTest::keyClicks(field("service_field"), "Service");
            // Looked up as a plain QWidget because the note is no QLineEdit, so field() would
            // throw for it.
            QWidget* target = dialog_->findChild<QWidget*>(QString::fromLatin1(name));
            target->setFocus();
            // Key_Enter is the keypad's key, which arrives with the keypad modifier on a real
            // keyboard. A handler asking for exactly Ctrl would miss it, so the event is sent with
            // both.
            const auto modifiers = enter == Qt::Key_Enter
                                       ? Qt::ControlModifier | Qt::KeypadModifier
                                       : Qt::KeyboardModifiers(Qt::ControlModifier);
            QTest::keyClick(target, enter, modifiers);
            ASSERT_EQ(saved_.size(), 1u) << name;
            EXPECT_EQ(saved_[0].service, "Service");
            EXPECT_EQ(saved_[0].note, "") << "Ctrl+Enter must not reach the note";
            EXPECT_TRUE(closed()) << name;
            saved_.clear();
        }

        open();
        // Something is typed first, so that Escape has a valid entry to throw away.
        QTest::keyClicks(field("service_field"), "Service");
        QWidget* target = dialog_->findChild<QWidget*>(QString::fromLatin1(name));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(closed()) << name;
        EXPECT_TRUE(saved_.empty()) << name;
    }
}

TEST_F(EntryDialogTest, EnterAloneNeitherSavesNorCloses) {
    open();
    QTest::keyClicks(field("service_field"), "Service");
    QTest::keyClicks(field("password_field"), "secret");
    // No button of the dialog is pressed, "Générer" included.
    for (const char* name : {"service_field", "password_field", "expiration_field"}) {
        QTest::keyClick(field(name), Qt::Key_Return);
    }
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one. The password still reading "secret" at the end shows that no new one was generated.
    QTest::keyClick(button("generate_button"), Qt::Key_Return);
    EXPECT_TRUE(saved_.empty());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(field("password_field")->text(), "secret");
}

TEST_F(EntryDialogTest, CancelClosesWithoutSaving) {
    open();
    QTest::keyClicks(field("service_field"), "Service");
    QTest::mouseClick(button("cancel_button"), Qt::LeftButton);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(saved_.empty());
}

TEST_F(EntryDialogTest, WithoutCallbackSavingOnlyCloses) {
    // With no callback there is no record to look at, so the dialog's closing is what can be
    // checked.
    open(std::nullopt, false);
    QTest::keyClicks(field("service_field"), "Service");
    QTest::mouseClick(button("save_button"), Qt::LeftButton);
    EXPECT_TRUE(closed());
}

TEST_F(EntryDialogTest, GenerateReplacesThePasswordWithEighteenCharacters) {
    open();
    // These 19 characters must be replaced as a whole; adding to them would give a length other
    // than 18.
    QTest::keyClicks(field("password_field"), "ancien mot de passe");
    std::vector<QString> generated;
    // Three passwords give two neighbouring pairs to compare.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(button("generate_button"), Qt::LeftButton);
        const QString password = field("password_field")->text();
        ASSERT_EQ(password.size(), 18) << password.toStdString();
        for (const QChar character : password) {
            // A character outside Latin-1 becomes 0, which none of the three literal sets below
            // contains.
            const char c = character.toLatin1();
            const bool known =
                std::string_view("abcdefghijkmnopqrstuvwxyz").find(c) != std::string_view::npos ||
                std::string_view("ABCDEFGHJKLMNPQRSTUVWXYZ").find(c) != std::string_view::npos ||
                std::string_view("23456789").find(c) != std::string_view::npos ||
                PASSWORD_SPECIALS.find(c) != std::string_view::npos;
            EXPECT_TRUE(known) << password.toStdString();
        }
        generated.push_back(password);
    }
    EXPECT_NE(generated[0], generated[1]);
    EXPECT_NE(generated[1], generated[2]);
    EXPECT_EQ(field("password_field")->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(warnings_.empty()) << "no question before replacing";
}

TEST_F(EntryDialogTest, FailedCallbackLeavesTheDialogOpenWithEverythingTyped) {
    open();
    QTest::keyClicks(field("service_field"), "Service");
    QTest::keyClicks(field("password_field"), "secret");
    QTest::keyClicks(note(), "note");
    // Makes the next save throw. The standard error stream is captured around that one click,
    // because the exception's text must turn up there.
    fail_next_save_ = true;
    ::testing::internal::CaptureStderr();
    QTest::mouseClick(button("save_button"), Qt::LeftButton);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("disque plein"), std::string::npos) << errors;
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(field("service_field")->text(), "Service");
    EXPECT_EQ(field("password_field")->text(), "secret");
    EXPECT_EQ(note()->toPlainText(), "note");

    // Once the cause is gone, the same dialog saves.
    save_with_ctrl_enter(field("url_field"));
    // One record after two attempts: the first threw before anything was added.
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_EQ(saved_[0], entry("Service", "", "secret", "", "", "note"));
    EXPECT_TRUE(closed());
}

}  // namespace
}  // namespace quivane::testing
