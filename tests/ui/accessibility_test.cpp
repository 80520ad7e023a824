/*
 * Checks what Qt's accessibility layer reports about the window and its dialogs, and that Tab and
 * Shift+Tab move the focus in a fixed order. A test first brings the application to one state,
 * locked, without a vault, unlocked or with a dialog open, then hands that window to the shared
 * helpers. Those look widgets up by object name, compare the texts a screen reader gets with
 * expected French ones, sweep for unnamed controls, and walk the focus with real key events. The
 * focus is application-wide state, so the walk needs the window active and its initial focus
 * settled before the first key press.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "ui_test.hpp"

namespace quivane::testing {
namespace {

// What a screen reader is told about one widget.
QString accessible_text(QWidget* widget, QAccessible::Text kind) {
    // The interface belongs to Qt's own cache, so it is not deleted here. Without one, the
    // placeholder text matches no expected name, and the comparison fails with a readable message
    // instead of a crash.
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    return interface != nullptr ? interface->text(kind) : QStringLiteral("<no interface>");
}

// Reads the state flag that makes a screen reader treat the field as masked. A widget without an
// interface also gives false, so a false result alone does not show that the widget is exposed at
// all.
bool announced_as_password(QWidget* widget) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    return interface != nullptr && interface->state().passwordEdit;
}

// Builds the 26 object names from letter_A to letter_Z, in the order in which Tab is expected to
// reach them.
std::vector<std::string> letter_button_names() {
    std::vector<std::string> names;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        names.push_back(std::string("letter_") + letter);
    }
    return names;
}

// Lookups and focus walks shared by the tests. Helpers that return a value report problems with
// ADD_FAILURE, because the ASSERT macros can only be used in functions returning void.
class AccessibilityTest : public UiTest {
  protected:
    // One expected row: the object name finds the widget, and the accessible name is the text the
    // screen reader must get for it.
    struct Named {
        const char* object_name;
        QString accessible_name;
    };

    // Searches the whole tree below `window`, not just its direct children. A missing widget is
    // recorded as a failure and comes back as null. Passing the window matters because both
    // dialogs have a save_button and a cancel_button.
    QWidget* child(QWidget& window, const std::string& name) {
        auto* widget = window.findChild<QWidget*>(QString::fromStdString(name));
        if (widget == nullptr) {
            ADD_FAILURE() << "no widget named " << name;
        }
        return widget;
    }

    void expect_names(QWidget& window, const std::vector<Named>& table) {
        for (const Named& row : table) {
            QWidget* widget = child(window, row.object_name);
            // The missing widget is already reported by child, so the row is skipped and the rest
            // of the table is still checked.
            if (widget != nullptr) {
                EXPECT_EQ(accessible_text(widget, QAccessible::Name), row.accessible_name)
                    << row.object_name;
            }
        }
    }

    // Every control that a user can act on says what it does, even one added later.
    void expect_every_control_named(QWidget& window) {
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            // The casts also accept subclasses, so QAbstractItemView covers lists, trees and
            // tables alike. A control from another family, such as a QCheckBox, is not swept
            // unless its class is added here.
            const bool control = qobject_cast<QPushButton*>(widget) != nullptr ||
                                 qobject_cast<QLineEdit*>(widget) != nullptr ||
                                 qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
                                 qobject_cast<QAbstractItemView*>(widget) != nullptr;
            // Relative visibility skips controls that are hidden inside the window, without
            // depending on whether the window itself is on screen.
            if (control && widget->isVisibleTo(&window)) {
                // Reads the property rather than the interface's text: for a button without an
                // accessible name, Qt falls back on its caption, which would let a bare symbol
                // pass as a name.
                EXPECT_FALSE(widget->accessibleName().isEmpty())
                    << widget->metaObject()->className() << " "
                    << widget->objectName().toStdString();
            }
        }
    }

    // Waits for the screen's own focus timer, then starts at `first` and presses Tab until the
    // focus has gone round once more than the expected cycle: the names of the widgets visited.
    std::vector<std::string> tab_cycle(QWidget& window, const char* initial_focus,
                                       const std::string& first, std::size_t length) {
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // If the walk started earlier, the late focus change would pull the focus away in the
        // middle of it.
        EXPECT_TRUE(wait_until([&] {
            QWidget* focused = QApplication::focusWidget();
            return focused != nullptr && focused->objectName() == QLatin1String(initial_focus);
        })) << "the screen did not focus "
            << initial_focus;
        // The walk may start elsewhere than the initial focus: the main screen focuses
        // search_text, but its cycle is read from add_button.
        child(window, first)->setFocus(Qt::TabFocusReason);
        std::vector<std::string> visited;
        // Records one name more than it presses keys. With three widgets, three presses give four
        // names, the fourth being the first widget again if the cycle closes.
        for (std::size_t step = 0; step <= length; ++step) {
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr) {
                ADD_FAILURE() << "nothing has the focus after " << step << " presses";
                break;
            }
            visited.push_back(focused->objectName().toStdString());
            if (step < length) {
                // The key goes to whichever widget holds the focus, so one that keeps Tab for
                // itself shows up twice in a row in the result.
                QTest::keyClick(focused, Qt::Key_Tab);
            }
        }
        return visited;
    }

    // `order` lists each stop once and must not be empty, since its first and last names are both
    // used.
    void expect_tab_cycle(QWidget& window, const char* initial_focus,
                          const std::vector<std::string>& order) {
        std::vector<std::string> expected = order;
        // The cycle has to close: for a, b, c the expected walk is a, b, c, a. That also leaves
        // the focus on the first widget for the backward step.
        expected.push_back(order.front());
        EXPECT_EQ(tab_cycle(window, initial_focus, order.front(), order.size()), expected);
        // Shift+Tab walks back from the first widget to the last.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), order.back());
    }

    // Looks for the dialog as soon as the click returns, so the button must open it without
    // blocking until it closes, and it must be a descendant of the main window. Callers assert on
    // the result before dereferencing it.
    QDialog* open_dialog(const char* button_name, const char* dialog_name) {
        QTest::mouseClick(find<QPushButton>(button_name), Qt::LeftButton);
        auto* dialog = window_->findChild<QDialog*>(QString::fromLatin1(dialog_name));
        if (dialog == nullptr) {
            ADD_FAILURE() << "no dialog named " << dialog_name;
        }
        return dialog;
    }
};

TEST_F(AccessibilityTest, OpeningScreenNamesItsControlsAndTabsInReadingOrder) {
    // The vault has to be in place before start: the creation test starts without this copy and
    // meets the creation controls instead.
    copy_sample_vault(home_.vault_path());
    start();
    expect_names(*window_, {{"master_password", QStringLiteral("Mot de passe maître")},
                            {"unlock_button", QStringLiteral("Ouvrir le coffre")},
                            {"quit_button", QStringLiteral("Quitter Quivane")}});
    expect_every_control_named(*window_);
    EXPECT_TRUE(announced_as_password(find<QLineEdit>("master_password")));
    expect_tab_cycle(*window_, "master_password",
                     {"master_password", "unlock_button", "quit_button"});
}

TEST_F(AccessibilityTest, CreationScreenNamesItsControlsAndTabsInReadingOrder) {
    start();
    expect_names(*window_,
                 {{"master_password", QStringLiteral("Nouveau mot de passe maître")},
                  {"master_confirmation", QStringLiteral("Confirmer le mot de passe maître")},
                  {"create_button", QStringLiteral("Créer le coffre")},
                  {"quit_button", QStringLiteral("Quitter Quivane")}});
    expect_every_control_named(*window_);
    EXPECT_TRUE(announced_as_password(find<QLineEdit>("master_password")));
    // Both entries of the new password must be masked, not just the first.
    EXPECT_TRUE(announced_as_password(find<QLineEdit>("master_confirmation")));
    expect_tab_cycle(*window_, "master_password",
                     {"master_password", "master_confirmation", "create_button", "quit_button"});
}

TEST_F(AccessibilityTest, MainScreenNamesEveryControl) {
    start_unlocked();
    // Three letters stand for the alphabet here; the sweep after the table still requires some
    // name on the other visible letter buttons.
    std::vector<Named> table = {
        {"add_button", QStringLiteral("Ajouter une fiche")},
        {"edit_button", QStringLiteral("Modifier la fiche sélectionnée")},
        {"delete_button", QStringLiteral("Supprimer la fiche sélectionnée")},
        {"export_pdf_button", QStringLiteral("Imprimer la liste confidentielle en PDF")},
        {"save_copy_button", QStringLiteral("Sauvegarder une copie chiffrée du coffre")},
        {"change_password_button", QStringLiteral("Changer le mot de passe maître")},
        {"about_button", QStringLiteral("À propos de Quivane")},
        {"quit_button", QStringLiteral("Quitter Quivane")},
        {"service_tree", QStringLiteral("Liste des services")},
        {"search_text", QStringLiteral("Rechercher un service")},
        {"copy_login_button", QStringLiteral("Copier l'identifiant")},
        {"copy_password_button", QStringLiteral("Copier le mot de passe")},
        {"open_url_button", QStringLiteral("Ouvrir le site Web")},
        {"note_value", QStringLiteral("Note de la fiche sélectionnée")},
        {"letter_A", QStringLiteral("Aller à la lettre A")},
        {"letter_M", QStringLiteral("Aller à la lettre M")},
        {"letter_Z", QStringLiteral("Aller à la lettre Z")},
    };
    expect_names(*window_, table);
    expect_every_control_named(*window_);
    // The symbol buttons explain themselves to the mouse too.
    EXPECT_EQ(find<QPushButton>("copy_login_button")->toolTip(),
              QStringLiteral("Copier l'identifiant"));
    EXPECT_EQ(find<QPushButton>("open_url_button")->toolTip(),
              QStringLiteral("Ouvrir le site Web"));
}

TEST_F(AccessibilityTest, ValueBoxesReadTheirValueAndSayWhichItIs) {
    start_unlocked();
    QTest::mouseClick(find<QPushButton>("letter_A"), Qt::LeftButton);
    settle();
    // The expected values below belong to this entry, so another selection ends the test here
    // rather than failing on every row.
    ASSERT_EQ(selected_service(), "Amazon");
    struct Value {
        const char* object_name;
        QString shown;
        QString description;
    };
    const std::vector<Value> values = {
        {"login_value", QStringLiteral("marie.dupont@example.fr"),
         QStringLiteral("Identifiant de la fiche sélectionnée")},
        {"password_value", QStringLiteral("Tr0ub4dor&3xYz!pQ"),
         QStringLiteral("Mot de passe de la fiche sélectionnée, affiché en clair")},
        {"expiration_value", QStringLiteral("Ce mot de passe n'expire jamais."),
         QStringLiteral("Expiration de la fiche sélectionnée")},
        {"url_value", QStringLiteral("amazon.fr"),
         QStringLiteral("Site Web de la fiche sélectionnée")},
    };
    for (const Value& value : values) {
        QWidget* label = find<QLabel>(value.object_name);
        ASSERT_NE(label, nullptr);
        // A fixed name would hide the value from the screen reader.
        EXPECT_EQ(accessible_text(label, QAccessible::Name), value.shown) << value.object_name;
        // Since the name carries the value itself, the description is what tells the user which
        // box is being read.
        EXPECT_EQ(accessible_text(label, QAccessible::Description), value.description)
            << value.object_name;
    }

    // The name follows the selection.
    QTest::mouseClick(find<QPushButton>("letter_Z"), Qt::LeftButton);
    settle();
    EXPECT_EQ(accessible_text(find<QLabel>("password_value"), QAccessible::Name),
              QStringLiteral("Chauss-ures-38"));
}

TEST_F(AccessibilityTest, MainScreenTabsThroughColumnsListDetailsAndLetters) {
    start_unlocked();
    std::vector<std::string> order = {
        "add_button",        "edit_button",       "delete_button",
        "export_pdf_button", "save_copy_button",  "change_password_button",
        "about_button",      "quit_button",       "service_tree",
        "search_text",       "copy_login_button", "copy_password_button",
        "open_url_button",   "note_value"};
    // The 14 widgets above and the 26 letters make a cycle of 40 stops, so the walk presses Tab 40
    // times and records 41 names.
    for (const std::string& letter : letter_button_names()) {
        order.push_back(letter);
    }
    expect_tab_cycle(*window_, "search_text", order);
}

TEST_F(AccessibilityTest, EntryDialogNamesItsFieldsAndTabsFromServiceToCancel) {
    start_unlocked();
    QDialog* dialog = open_dialog("add_button", "entry_dialog");
    ASSERT_NE(dialog, nullptr);
    expect_names(*dialog, {{"service_field", QStringLiteral("Nom du service")},
                           {"login_field", QStringLiteral("Identifiant")},
                           {"password_field", QStringLiteral("Mot de passe")},
                           {"generate_button", QStringLiteral("Générer un mot de passe")},
                           {"url_field", QStringLiteral("Site Web")},
                           {"expiration_field", QStringLiteral("Expiration")},
                           {"note_field", QStringLiteral("Note")},
                           {"save_button", QStringLiteral("Enregistrer la fiche")},
                           {"cancel_button", QStringLiteral("Annuler sans enregistrer")}});
    // Sweeps the dialog alone, so an unnamed control added to it later fails here even if the
    // table above is not extended.
    expect_every_control_named(*dialog);
    // This password shows in clear, so it is not announced as a masked field: the description
    // says so instead.
    QWidget* password = child(*dialog, "password_field");
    EXPECT_FALSE(announced_as_password(password));
    EXPECT_EQ(accessible_text(password, QAccessible::Description),
              QStringLiteral("Affiché en clair"));

    // Tab leaves the note instead of typing into it.
    expect_tab_cycle(
        *dialog, "service_field",
        {"service_field", "login_field", "password_field", "generate_button", "url_field",
         "expiration_field", "note_field", "save_button", "cancel_button"});
    EXPECT_TRUE(find<QPlainTextEdit>("note_field")->toPlainText().isEmpty());
}

TEST_F(AccessibilityTest, MasterPasswordDialogNamesItsFieldsAndTabsInReadingOrder) {
    start_unlocked();
    QDialog* dialog = open_dialog("change_password_button", "master_password_dialog");
    ASSERT_NE(dialog, nullptr);
    expect_names(
        *dialog,
        {{"new_password", QStringLiteral("Nouveau mot de passe maître")},
         {"new_password_confirmation", QStringLiteral("Confirmer le nouveau mot de passe maître")},
         {"save_button", QStringLiteral("Enregistrer le nouveau mot de passe maître")},
         {"cancel_button", QStringLiteral("Annuler sans changer le mot de passe")}});
    expect_every_control_named(*dialog);
    // Unlike the password field of the entry dialog, these two must be announced as masked.
    EXPECT_TRUE(announced_as_password(child(*dialog, "new_password")));
    EXPECT_TRUE(announced_as_password(child(*dialog, "new_password_confirmation")));
    expect_tab_cycle(*dialog, "new_password",
                     {"new_password", "new_password_confirmation", "save_button", "cancel_button"});
}

}  // namespace
}  // namespace quivane::testing
