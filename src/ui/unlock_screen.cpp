/*
 * Builds the fixed-size screen that asks for the master password and carries out what the user
 * submits there. show_unlock_screen lays out the title, then picks the opening or the creation
 * form by whether the vault exists. Either form stores its fields in members that unlock or
 * create_vault reads later, when a button or Enter triggers them. On success both go on to
 * show_main_screen; on a failure they show a message and return, leaving the form up for another
 * try.
 */
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "app/app_constants.hpp"
#include "files/private_files.hpp"
#include "ui/event_hook.hpp"
#include "ui/handler_errors.hpp"
#include "ui/keyboard_access.hpp"
#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/styles.hpp"
#include "ui/window_texts.hpp"
#include "vault/entry_rules.hpp"
#include "vault/user_error.hpp"

namespace quivane {
namespace {

constexpr int UNLOCK_WIDTH = 520;
constexpr int UNLOCK_HEIGHT = 320;
constexpr int FRAME_PADDING = 36;
// A fraction of the screen's height: at 320 pixels the frame's centre lies at 144, which is 16
// above the middle.
constexpr double FRAME_CENTER_Y = 0.45;

// Plain text is set because a QLabel otherwise guesses the format and would render text that looks
// like markup. The widget has no parent until a layout takes it.
QLabel* label(const QString& text) {
    auto* widget = new QLabel(text);
    widget->setTextFormat(Qt::PlainText);
    return widget;
}

QPushButton* button(const QString& text, const char* name, const QString& accessible_name) {
    auto* widget = new QPushButton(text);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(accessible_name);
    return widget;
}

// The masking makes screen readers announce a password field; the name says which one.
QLineEdit* password_field(const char* name, int width_in_characters,
                          const QString& accessible_name) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    field->setAccessibleName(accessible_name);
    field->setEchoMode(QLineEdit::Password);
    // Polishing applies the style sheet before the font is measured; otherwise the width could
    // come from another font. With a "0" 8 pixels wide, 32 characters give 32 * 8 + 14 = 270
    // pixels.
    field->ensurePolished();
    // Padding (5 px each side) and the frame come on top of the characters.
    field->setMinimumWidth(width_in_characters * styles::character_width(*field) + 2 * 5 + 4);
    return field;
}

// An empty grid row or column of a fixed size: the free space between two widgets.
void gap_row(QGridLayout& grid, int row, int pixels) {
    grid.setRowMinimumHeight(row, pixels);
}

// The field is also the timer's context object: if it is deleted before the delay ends, the call
// is dropped instead of reaching a dead pointer.
void focus_later(int delay_ms, QLineEdit* field) {
    QTimer::singleShot(delay_ms, field, [field] { field->setFocus(Qt::OtherFocusReason); });
}

}  // namespace

void MainApplication::show_unlock_screen() {
    clear_root();
    is_main_screen_ = false;
    // Limits already set on the window would hold it at an old size, so they are lifted first. The
    // new size is fixed only after the window is centred.
    root_->setMinimumSize(0, 0);
    root_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    center_window(UNLOCK_WIDTH, UNLOCK_HEIGHT);
    root_->setFixedSize(UNLOCK_WIDTH, UNLOCK_HEIGHT);

    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("unlock_screen"));
    auto* frame = new QWidget(screen);
    frame->setObjectName(QStringLiteral("unlock_frame"));
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(FRAME_PADDING, FRAME_PADDING, FRAME_PADDING, FRAME_PADDING);
    grid->setSpacing(0);

    auto* title = label(app_name());
    title->setObjectName(QStringLiteral("title_label"));
    styles::set_role(*title, styles::Role::title);
    grid->addWidget(title, 0, 0, 1, 3, Qt::AlignHCenter);
    gap_row(*grid, 1, 22);

    if (vault_.exists()) {
        build_opening_layout(*grid);
    } else {
        build_creation_layout(*grid);
    }

    // The frame's centre sits at half the window's width and a little above the middle, with
    // the full padding whatever its height: the creation layout's frame is taller than the
    // window, but only its padding passes the edges, and the title and the last button stay
    // whole inside it.
    const auto place_frame = [screen, frame] {
        // No layout manages the frame, so it takes its own preferred size here, before its width
        // and height enter the sums. A frame of 400 by 300 in a screen of 520 by 320 goes to x =
        // 260 - 200 = 60 and y = 144 - 150 = -6.
        frame->adjustSize();
        const int x = static_cast<int>(std::lround(screen->width() * 0.5)) - frame->width() / 2;
        const int y =
            static_cast<int>(std::lround(screen->height() * FRAME_CENTER_Y)) - frame->height() / 2;
        frame->move(x, y);
    };
    // The hook captures place_frame by value, since the local one is gone once this function
    // returns while resizes go on arriving.
    EventHook::install(*screen, [place_frame](QEvent* event) {
        if (event->type() == QEvent::Resize) {
            place_frame();
        }
        return false;
    });
    root_->layout()->addWidget(screen);
    screen_ = screen;
    place_frame();
}

// Rows 0 and 1 already hold the title and its gap, so the form starts at row 2. The button and
// Enter in the field both run unlock.
void MainApplication::build_opening_layout(QGridLayout& grid) {
    // Columns: 0 the field, 1 ten pixels of free space, 2 the button.
    grid.setColumnMinimumWidth(1, 10);
    gap_row(grid, 2, 8);
    grid.addWidget(label(QStringLiteral("Mot de passe maître")), 3, 0, Qt::AlignLeft);
    gap_row(grid, 4, 8);

    master_password_ = password_field("master_password", 32, QStringLiteral("Mot de passe maître"));
    grid.addWidget(master_password_, 5, 0);
    auto* open_button =
        button(QStringLiteral("Ouvrir"), "unlock_button", QStringLiteral("Ouvrir le coffre"));
    grid.addWidget(open_button, 5, 2, Qt::AlignHCenter);
    gap_row(grid, 6, 14);

    grid.addWidget(
        label(QStringLiteral("Un seul mot de passe, puis le logiciel ne demande plus rien.")), 7, 0,
        1, 3, Qt::AlignLeft);
    gap_row(grid, 8, 16);
    auto* quit =
        button(QStringLiteral("Quitter"), "quit_button", QStringLiteral("Quitter Quivane"));
    grid.addWidget(quit, 9, 0, 1, 3, Qt::AlignRight);
    chain_tab_order({master_password_, open_button, quit});

    QObject::connect(open_button, &QPushButton::clicked, open_button,
                     command(this, &MainApplication::unlock));
    QObject::connect(master_password_, &QLineEdit::returnPressed, master_password_,
                     command(this, &MainApplication::unlock));
    QObject::connect(quit, &QPushButton::clicked, quit, command(this, &MainApplication::close));
    focus_later(focus_delay_ms_, master_password_);
}

// Also starts at row 2, below the title. This form sets master_confirmation_, which create_vault
// reads, so create_vault is connected here and not in the opening form.
void MainApplication::build_creation_layout(QGridLayout& grid) {
    grid.addWidget(label(QStringLiteral("Création du coffre")), 2, 0, 1, 3, Qt::AlignLeft);
    gap_row(grid, 3, 8);
    grid.addWidget(label(QStringLiteral("Choisir un mot de passe maître")), 4, 0, 1, 3,
                   Qt::AlignLeft);
    gap_row(grid, 5, 5);
    master_password_ =
        password_field("master_password", 36, QStringLiteral("Nouveau mot de passe maître"));
    grid.addWidget(master_password_, 6, 0, 1, 3);
    gap_row(grid, 7, 10);
    grid.addWidget(label(QStringLiteral("Le confirmer")), 8, 0, 1, 3, Qt::AlignLeft);
    gap_row(grid, 9, 5);
    master_confirmation_ = password_field("master_confirmation", 36,
                                          QStringLiteral("Confirmer le mot de passe maître"));
    grid.addWidget(master_confirmation_, 10, 0, 1, 3);
    gap_row(grid, 11, 14);
    auto* create = button(QStringLiteral("Créer le coffre"), "create_button",
                          QStringLiteral("Créer le coffre"));
    grid.addWidget(create, 12, 0, 1, 3, Qt::AlignRight);
    gap_row(grid, 13, 10);
    auto* quit =
        button(QStringLiteral("Quitter"), "quit_button", QStringLiteral("Quitter Quivane"));
    grid.addWidget(quit, 14, 0, 1, 3, Qt::AlignRight);
    chain_tab_order({master_password_, master_confirmation_, create, quit});

    // Enter in the first field does nothing: only the confirmation field submits.
    QObject::connect(create, &QPushButton::clicked, create,
                     command(this, &MainApplication::create_vault));
    QObject::connect(master_confirmation_, &QLineEdit::returnPressed, master_confirmation_,
                     command(this, &MainApplication::create_vault));
    QObject::connect(quit, &QPushButton::clicked, quit, command(this, &MainApplication::close));
    focus_later(focus_delay_ms_, master_password_);
}

void MainApplication::create_vault() {
    const Secret password = secret_text(master_password_->text());
    // A null refusal means that both entries are accepted; otherwise nothing is created and the
    // fields keep their text.
    if (const char* refusal = new_master_password_refusal(
            password.str(), secret_text(master_confirmation_->text()).str(),
            NewMasterPassword::first)) {
        desktop_.warning(nullptr, app_name(), QString::fromUtf8(refusal));
        return;
    }
    try {
        // The folder that will hold the vault, its backups and the settings is the user's alone.
        make_private_folders(home_);
        vault_.create(password.str());
    } catch (const std::exception& error) {
        desktop_.error(nullptr, app_name(),
                       failure_text(QStringLiteral("Impossible de créer le coffre."), error));
        return;
    }
    show_main_screen();
}

void MainApplication::unlock() {
    try {
        vault_.open(secret_text(master_password_->text()).str());
    } catch (const WrongPasswordError&) {
        // Only a wrong password empties the field, ready for a new attempt; after another failure
        // the typed text stays, so that the user can submit it again.
        master_password_->clear();
        desktop_.error(nullptr, app_name(), QStringLiteral("Mot de passe incorrect."));
        return;
    } catch (const std::exception& error) {
        desktop_.error(nullptr, app_name(),
                       failure_text(QStringLiteral("Impossible d'ouvrir le coffre."), error));
        return;
    }
    show_main_screen();
    // Comes after the main screen is asked for, and only for an opened vault: create_vault skips
    // it.
    tell_of_conflict_copies();
}

}  // namespace quivane
