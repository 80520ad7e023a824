/*
 * Drives a real MasterPasswordDialog with simulated keys and clicks to check its layout, its
 * warnings about length and mismatch, and the ways it closes. Before each test the fixture opens a
 * dialog over a parent of its own and hands it two callbacks, which record saved passwords in
 * saved_ and warnings in warnings_. A test types into both fields, saves or cancels, then compares
 * those records with what it expects. A dialog that closes deletes itself through a posted event,
 * which closed() delivers, so anything that reads the dialog's widgets has to run before closed()
 * on the paths where it returns true.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ui/master_password_dialog.hpp"
#include "ui_fixtures.hpp"

namespace quivane::testing {
namespace {

// Both texts are compared word for word with what the dialog passes to its warning callback, so a
// new wording there must be copied here.
const QString LENGTH_WARNING =
    QStringLiteral("Choisis un mot de passe maître d'au moins huit caractères.");
const QString MISMATCH_WARNING = QStringLiteral("Les deux mots de passe sont différents.");

// Types each character as one key press, surrogate pairs included.
void type_text(QWidget* widget, const QString& text) {
    // Iterating over the QString itself would give UTF-16 units and split an emoji in two; toUcs4
    // gives whole code points, so "😀😀😀😀" is sent as four key clicks, not eight.
    for (const char32_t code_point : text.toUcs4()) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown,
                            QString::fromUcs4(&code_point, 1), Qt::NoModifier);
    }
}

class MasterPasswordDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { open(); }

    void TearDown() override { discard(); }

    // A fresh dialog over a fresh parent window, recording what it saves and warns.
    void open(MasterPasswordDialog::OnSave on_save = {}) {
        // Starting over empties the records too. Without it, the second refused case of a loop
        // would find two warnings where it expects one.
        discard();
        parent_ = std::make_unique<QWidget>();
        parent_->show();
        // An empty function stands for the recording callback. That callback captures this, which
        // a default argument may not do, so it is built here.
        if (!on_save) {
            on_save = [this](const QString& password) {
                saved_.push_back(password);
                // Tells whether the dialog was still on screen when the callback ran, which is how
                // a test sees that saving comes before closing.
                shown_during_save_ = dialog_ && dialog_->isVisible();
            };
        }
        // No delete matches this new: the dialog is a child of parent_ and goes with it in
        // discard(), unless it has closed and deleted itself before.
        dialog_ = new MasterPasswordDialog(
            *parent_, std::move(on_save),
            [this](QWidget* owner, const QString& title, const QString& text) {
                // Recording the warning and returning at once lets the click that caused it
                // finish, so the test can go on without a box to dismiss.
                warnings_.push_back({owner, title, text});
            });
        dialog_->show();
    }

    void discard() {
        parent_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        saved_.clear();
        warnings_.clear();
        shown_during_save_ = false;
    }

    QLineEdit* first() { return field("new_password"); }
    QLineEdit* confirmation() { return field("new_password_confirmation"); }

    QLineEdit* field(const char* name) {
        auto* widget = dialog_->findChild<QLineEdit*>(QString::fromLatin1(name));
        // ASSERT_NE needs a function that returns void, so a wrong name is reported here and the
        // null pointer still goes back to the caller.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QPushButton* button(const char* name) {
        auto* widget = dialog_->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void type(const QString& password, const QString& repeated) {
        type_text(first(), password);
        type_text(confirmation(), repeated);
    }

    // Closed dialogs delete themselves.
    bool closed() {
        // deleteLater only posts an event, and no event loop runs in a test body to deliver it.
        // Without this call a closed dialog would still exist and look open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog_.isNull();
    }

    struct Warning {
        QWidget* owner;
        QString title;
        QString text;
    };

    std::unique_ptr<QWidget> parent_;
    // Owns nothing and turns null when the dialog is deleted, which is what closed() reads.
    QPointer<MasterPasswordDialog> dialog_;
    std::vector<QString> saved_;
    std::vector<Warning> warnings_;
    bool shown_during_save_ = false;
};

TEST_F(MasterPasswordDialogTest, Layout) {
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Changer le mot de passe maître"));
    EXPECT_EQ(dialog_->parentWidget(), parent_.get());
    EXPECT_TRUE(dialog_->isWindow());
    EXPECT_EQ(dialog_->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize()) << "not resizable";

    QStringList captions;
    for (const QLabel* label : dialog_->findChildren<QLabel*>()) {
        captions << label->text();
    }
    // The captions come in the order of the child widgets, so the comparison covers their order
    // and also fails on an additional label.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Nouveau mot de passe maître"),
                                     QStringLiteral("Le confirmer")}));
    for (QLineEdit* masked : {first(), confirmation()}) {
        EXPECT_EQ(masked->echoMode(), QLineEdit::Password);
        EXPECT_GT(masked->width(), 38 * masked->fontMetrics().horizontalAdvance(QLatin1Char('0')));
    }
    EXPECT_LT(first()->y(), confirmation()->y());
    // "Enregistrer" then "Annuler", at the right, below the fields.
    QPushButton* save = button("save_button");
    QPushButton* cancel = button("cancel_button");
    EXPECT_EQ(save->text(), QStringLiteral("Enregistrer"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Annuler"));
    // The buttons are 8 pixels apart and the row ends 24 pixels before the right edge. x() counts
    // from the parent widget, so the sums suppose that both buttons sit directly in the dialog.
    EXPECT_EQ(cancel->x() - (save->x() + save->width()), 8);
    EXPECT_EQ(dialog_->width() - (cancel->x() + cancel->width()), 24);
    EXPECT_GT(save->y(), confirmation()->y());
}

TEST_F(MasterPasswordDialogTest, FocusGoesToTheFirstFieldShortlyAfterTheBuild) {
    // Moving the focus away first makes the wait meaningful: the condition holds only once the
    // dialog itself has put the focus back on the first field.
    confirmation()->setFocus();
    EXPECT_TRUE(wait_until([this] { return dialog_->focusWidget() == first(); }, 2000));
}

TEST_F(MasterPasswordDialogTest, LengthThenMismatchWarnings) {
    struct Case {
        const char* name;
        QString password;
        QString repeated;
        QString warning;  // empty when accepted
    };
    // Length is judged before equality: "abcdefg" with "zzz" breaks both rules and gets the length
    // warning. It is counted in characters, so four emoji are too short although QString::size()
    // gives 8.
    const Case cases[] = {
        {"seven characters", QStringLiteral("abcdefg"), QStringLiteral("abcdefg"), LENGTH_WARNING},
        {"short and different", QStringLiteral("abcdefg"), QStringLiteral("zzz"), LENGTH_WARNING},
        {"empty", QString(), QString(), LENGTH_WARNING},
        {"four emoji are eight UTF-16 units", QStringLiteral("😀😀😀😀"), QStringLiteral("😀😀😀😀"),
         LENGTH_WARNING},
        {"different", QStringLiteral("abcdefgh"), QStringLiteral("abcdefgH"), MISMATCH_WARNING},
        {"trailing space differs", QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh "),
         MISMATCH_WARNING},
        {"eight characters", QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"), QString()},
        {"eight accented characters", QStringLiteral("éèàùçôîë"), QStringLiteral("éèàùçôîë"),
         QString()},
        {"spaces count and stay", QStringLiteral("  ab cd "), QStringLiteral("  ab cd "),
         QString()},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        open();
        type(item.password, item.repeated);
        QTest::mouseClick(button("save_button"), Qt::LeftButton);
        if (item.warning.isEmpty()) {
            EXPECT_TRUE(warnings_.empty());
            // Comparing the whole vector checks that there was exactly one save and that the
            // password arrived untrimmed, as in "  ab cd ".
            EXPECT_EQ(saved_, std::vector<QString>{item.password});
            EXPECT_TRUE(shown_during_save_) << "closes only after the callback";
            EXPECT_TRUE(closed());
        } else {
            ASSERT_EQ(warnings_.size(), 1u);
            EXPECT_EQ(warnings_[0].owner, dialog_.data());
            EXPECT_EQ(warnings_[0].title, QStringLiteral("Quivane"));
            EXPECT_EQ(warnings_[0].text, item.warning);
            EXPECT_TRUE(saved_.empty());
            EXPECT_FALSE(closed());
            EXPECT_TRUE(dialog_->isVisible());
            EXPECT_EQ(first()->text(), item.password);
            EXPECT_EQ(confirmation()->text(), item.repeated);
        }
    }
}

TEST_F(MasterPasswordDialogTest, EnterSavesFromTheConfirmationFieldOnly) {
    type(QStringLiteral("motdepasse"), QStringLiteral("motdepasse"));
    // Enter in a QDialog can press an auto-default button even while a field has the focus, so the
    // buttons are tried as well as the first field. Valid passwords are typed beforehand, so a
    // wrong save would show up in saved_.
    for (QWidget* target :
         std::initializer_list<QWidget*>{first(), button("save_button"), button("cancel_button")}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    EXPECT_TRUE(saved_.empty());
    EXPECT_TRUE(warnings_.empty());
    ASSERT_FALSE(closed());

    QTest::keyClick(confirmation(), Qt::Key_Return);
    EXPECT_EQ(saved_, std::vector<QString>{QStringLiteral("motdepasse")});
    EXPECT_TRUE(closed());
}

TEST_F(MasterPasswordDialogTest, EscapeCancelAndCloseSaveNothing) {
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Escape in the first field", [this] { QTest::keyClick(first(), Qt::Key_Escape); }},
        {"Escape in the confirmation", [this] { QTest::keyClick(confirmation(), Qt::Key_Escape); }},
        {"Annuler", [this] { QTest::mouseClick(button("cancel_button"), Qt::LeftButton); }},
        {"window close button", [this] { dialog_->close(); }},
    };
    for (const auto& [name, close_dialog] : ways) {
        SCOPED_TRACE(name);
        open();
        // Both passwords are acceptable, so a save by mistake would reach saved_ instead of being
        // stopped by a warning.
        type(QStringLiteral("motdepasse"), QStringLiteral("motdepasse"));
        close_dialog();
        EXPECT_TRUE(closed());
        EXPECT_TRUE(saved_.empty());
        EXPECT_TRUE(warnings_.empty());
    }
}

TEST_F(MasterPasswordDialogTest, ClosesEvenWhenTheCallbackFails) {
    open([](const QString&) { throw std::runtime_error("échec"); });
    type(QStringLiteral("motdepasse"), QStringLiteral("motdepasse"));
    // The error goes to the handler's report; the dialog must not stay stuck open.
    QTest::keyClick(confirmation(), Qt::Key_Return);
    EXPECT_TRUE(closed());
}

}  // namespace
}  // namespace quivane::testing
