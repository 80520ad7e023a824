#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "app/app_constants.hpp"
#include "ui/event_hook.hpp"
#include "ui/handler_errors.hpp"
#include "ui/keyboard_access.hpp"
#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/service_list_view.hpp"
#include "ui/styles.hpp"
#include "ui/value_label.hpp"
#include "ui/window_geometry.hpp"

namespace quivane {
namespace {

constexpr int MIN_WIDTH = 900;
constexpr int MIN_HEIGHT = 580;
constexpr int ACTION_BUTTON_CHARACTERS = 14;
constexpr int DETAIL_BUTTON_CHARACTERS = 3;
constexpr int NOTE_MINIMUM_LINES = 3;
// Button text sits inside 9 px of padding on each side and the frame.
constexpr int BUTTON_CHROME = 2 * 9 + 4;

QWidget* padded(QLayout* layout, int left, int top, int right, int bottom) {
    auto* container = new QWidget;
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    container->setLayout(layout);
    return container;
}

QLabel* header_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    styles::set_role(*label, styles::Role::header);
    return label;
}

QPushButton* action_button(const QString& text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->ensurePolished();
    button->setMinimumWidth(ACTION_BUTTON_CHARACTERS * styles::character_width(*button) +
                            BUTTON_CHROME);
    return button;
}

// The widgets in the given order, then the letter buttons from A to Z.
void chain_tab_order_with_letters(QWidget& screen, std::vector<QWidget*> widgets) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        widgets.push_back(
            screen.findChild<QPushButton*>(QStringLiteral("letter_") + QLatin1Char(letter)));
    }
    chain_tab_order(widgets);
}

}  // namespace

void MainApplication::show_main_screen() {
    clear_root();
    is_main_screen_ = true;
    root_->setMinimumSize(0, 0);
    root_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    root_->setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    apply_main_geometry();

    auto* column = new QVBoxLayout;
    auto* screen = padded(column, 0, 0, 0, 0);
    screen->setObjectName(QStringLiteral("main_screen"));
    column->addWidget(build_header(), 0);
    column->addWidget(build_body(), 1);
    column->addWidget(build_letter_bar(), 0);
    column->addWidget(build_status_line(), 0);

    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), screen);
    find->setContext(Qt::WindowShortcut);
    // Not a shortcut focus reason: a line edit selects its whole text for that one, and the
    // next key would replace the search instead of adding to it.
    QObject::connect(find, &QShortcut::activated, search_text_, [field = search_text_] {
        field->setFocus(Qt::OtherFocusReason);
        field->deselect();
    });
    EventHook::install(*search_text_, [this](QEvent* event) {
        if (event->type() == QEvent::KeyRelease) {
            run_guarded([this] { refresh_list(); });
        }
        return false;
    });
    QObject::connect(search_text_, &QLineEdit::returnPressed, search_text_,
                     command(this, &MainApplication::select_first_visible));
    // Queued: the pane must follow the selection only once the handler that changed it has
    // returned, or emptying the list would forget the selected entry mid-refresh.
    QObject::connect(
        service_tree_->selectionModel(), &QItemSelectionModel::selectionChanged, service_tree_,
        [this](const QItemSelection&, const QItemSelection&) {
            run_guarded([this] { selection_changed(); });
        },
        Qt::QueuedConnection);
    connect_commands();

    root_->layout()->addWidget(screen);
    screen_ = screen;
    // Reading order: the action column, the list and its search field, the details, the letters.
    chain_tab_order_with_letters(
        *screen, {add_button_, edit_button_, delete_button_, export_pdf_button_, save_copy_button_,
                  change_password_button_, about_button_, quit_button_, service_tree_, search_text_,
                  copy_login_button_, copy_password_button_, open_url_button_, note_value_});

    reload_entries();
    follow_vault_file();
    QTimer::singleShot(focus_delay_ms_, search_text_,
                       [field = search_text_] { field->setFocus(Qt::OtherFocusReason); });
}

void MainApplication::apply_main_geometry() {
    auto geometry = parse_window_geometry(main_geometry_);
    if (!geometry) {
        geometry = parse_window_geometry(qt_text(DEFAULT_GEOMETRY));
    }
    apply_window_geometry(*root_, *geometry);
}

QWidget* MainApplication::build_header() {
    auto* layout = new QHBoxLayout;
    auto* header = padded(layout, 18, 12, 18, 12);
    auto* title = new QLabel(qt_text(APP_NAME));
    title->setObjectName(QStringLiteral("title_label"));
    styles::set_role(*title, styles::Role::title);
    layout->addWidget(title, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return header;
}

QWidget* MainApplication::build_body() {
    auto* layout = new QHBoxLayout;
    auto* body = padded(layout, 14, 0, 14, 8);
    layout->addWidget(build_action_column(), 0);
    layout->addWidget(build_list_pane(), 2);
    layout->addSpacing(12);
    layout->addWidget(build_details_pane(), 3);
    return body;
}

QWidget* MainApplication::build_action_column() {
    auto* layout = new QVBoxLayout;
    auto* column = padded(layout, 0, 4, 14, 4);
    column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    const auto add = [layout](QPushButton* button, int space_below) {
        layout->addWidget(button);
        layout->addSpacing(space_below);
        return button;
    };
    add_button_ = add(action_button(QStringLiteral("Ajouter"), "add_button"), 9);
    edit_button_ = add(action_button(QStringLiteral("Modifier"), "edit_button"), 9);
    delete_button_ = add(action_button(QStringLiteral("Supprimer"), "delete_button"), 9);
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addSpacing(8);
    layout->addWidget(separator);
    layout->addSpacing(8);
    export_pdf_button_ = add(action_button(QStringLiteral("Imprimer PDF"), "export_pdf_button"), 9);
    save_copy_button_ = add(action_button(QStringLiteral("Sauvegarder"), "save_copy_button"), 9);
    change_password_button_ =
        add(action_button(QStringLiteral("Mot de passe"), "change_password_button"), 9);
    layout->addStretch(1);
    about_button_ = add(action_button(QStringLiteral("À propos"), "about_button"), 9);
    quit_button_ = add(action_button(QStringLiteral("Quitter"), "quit_button"), 0);

    // The short captions name the command; screen readers get what it acts on as well.
    add_button_->setAccessibleName(QStringLiteral("Ajouter une fiche"));
    edit_button_->setAccessibleName(QStringLiteral("Modifier la fiche sélectionnée"));
    delete_button_->setAccessibleName(QStringLiteral("Supprimer la fiche sélectionnée"));
    export_pdf_button_->setAccessibleName(
        QStringLiteral("Imprimer la liste confidentielle en PDF"));
    save_copy_button_->setAccessibleName(
        QStringLiteral("Sauvegarder une copie chiffrée du coffre"));
    change_password_button_->setAccessibleName(QStringLiteral("Changer le mot de passe maître"));
    about_button_->setAccessibleName(QStringLiteral("À propos de Quivane"));
    quit_button_->setAccessibleName(QStringLiteral("Quitter Quivane"));
    return column;
}

QWidget* MainApplication::build_list_pane() {
    auto* layout = new QVBoxLayout;
    auto* pane = padded(layout, 0, 0, 0, 0);
    layout->addWidget(header_label(QStringLiteral("Service")));

    service_tree_ = new ServiceListView;
    service_tree_->setObjectName(QStringLiteral("service_tree"));
    service_tree_->setAccessibleName(QStringLiteral("Liste des services"));
    service_model_ = new ServiceListModel(service_tree_);
    service_tree_->setModel(service_model_);
    layout->addWidget(service_tree_, 1);
    layout->addSpacing(10);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* caption = new QLabel(QStringLiteral("Rechercher"));
    row->addWidget(caption);
    row->addSpacing(8);
    search_text_ = new QLineEdit;
    search_text_->setObjectName(QStringLiteral("search_text"));
    search_text_->setAccessibleName(QStringLiteral("Rechercher un service"));
    caption->setBuddy(search_text_);
    row->addWidget(search_text_, 1);
    layout->addLayout(row);
    return pane;
}

QWidget* MainApplication::build_details_pane() {
    auto* layout = new QVBoxLayout;
    auto* pane = padded(layout, 0, 0, 0, 0);
    pane->setObjectName(QStringLiteral("details_pane"));
    login_value_ = detail_field(*pane, 0, QStringLiteral("Identifiant"), &copy_login_button_);
    password_value_ =
        detail_field(*pane, 2, QStringLiteral("Mot de passe"), &copy_password_button_);
    expiration_value_ = detail_field(*pane, 4, QStringLiteral("Expiration"), nullptr);
    url_value_ =
        detail_field(*pane, 6, QStringLiteral("Site Web"), &open_url_button_, QStringLiteral("🌐"));
    login_value_->setObjectName(QStringLiteral("login_value"));
    password_value_->setObjectName(QStringLiteral("password_value"));
    expiration_value_->setObjectName(QStringLiteral("expiration_value"));
    url_value_->setObjectName(QStringLiteral("url_value"));
    copy_login_button_->setObjectName(QStringLiteral("copy_login_button"));
    copy_password_button_->setObjectName(QStringLiteral("copy_password_button"));
    open_url_button_->setObjectName(QStringLiteral("open_url_button"));
    // A value box is named by the value it shows, so that a screen reader reads the value and
    // hears of each change; the description says which value it is.
    login_value_->setAccessibleDescription(QStringLiteral("Identifiant de la fiche sélectionnée"));
    password_value_->setAccessibleDescription(
        QStringLiteral("Mot de passe de la fiche sélectionnée, affiché en clair"));
    expiration_value_->setAccessibleDescription(
        QStringLiteral("Expiration de la fiche sélectionnée"));
    url_value_->setAccessibleDescription(QStringLiteral("Site Web de la fiche sélectionnée"));
    // The symbols alone say little: the same words go to screen readers and to the tooltip.
    const auto name_symbol = [](QPushButton& button, const QString& name) {
        button.setAccessibleName(name);
        button.setToolTip(name);
    };
    name_symbol(*copy_login_button_, QStringLiteral("Copier l'identifiant"));
    name_symbol(*copy_password_button_, QStringLiteral("Copier le mot de passe"));
    name_symbol(*open_url_button_, QStringLiteral("Ouvrir le site Web"));

    layout->addSpacing(10);
    layout->addWidget(header_label(QStringLiteral("Note")));
    note_value_ = new QPlainTextEdit;
    note_value_->setObjectName(QStringLiteral("note_value"));
    note_value_->setAccessibleName(QStringLiteral("Note de la fiche sélectionnée"));
    styles::set_role(*note_value_, styles::Role::note);
    note_value_->setReadOnly(true);
    note_value_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    note_value_->setWordWrapMode(QTextOption::WordWrap);
    note_value_->setTabChangesFocus(true);
    // The note takes the pane's spare height; at the smallest window it still shows a few
    // lines instead of pushing the window past its minimum size.
    const int line = note_value_->fontMetrics().lineSpacing();
    note_value_->setMinimumHeight(NOTE_MINIMUM_LINES * line + 12);
    layout->addWidget(note_value_, 1);
    return pane;
}

ValueLabel* MainApplication::detail_field(QWidget& parent, int row, const QString& caption,
                                          QPushButton** button, const QString& button_text) {
    auto* layout = static_cast<QVBoxLayout*>(parent.layout());
    if (row > 0) {
        layout->addSpacing(10);
    }
    layout->addWidget(header_label(caption));

    auto* line_layout = new QHBoxLayout;
    auto* line = padded(line_layout, 0, 0, 0, 0);
    auto* value = new ValueLabel;
    styles::set_role(*value, styles::Role::value);
    // Stored texts are shown as they are, never as markup, and cannot be selected.
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::NoTextInteraction);
    value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long value is cut at the box's edge instead of widening the window.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    value->ensurePolished();
    value->setMinimumHeight(value->fontMetrics().height() + 2 * 7 + 2);
    line_layout->addWidget(value, 1);
    if (button != nullptr) {
        line_layout->addSpacing(5);
        auto* command_button = new QPushButton(button_text);
        command_button->ensurePolished();
        command_button->setFixedWidth(
            DETAIL_BUTTON_CHARACTERS * styles::character_width(*command_button) + BUTTON_CHROME);
        line_layout->addWidget(command_button);
        *button = command_button;
    }
    layout->addWidget(line);
    return value;
}

QWidget* MainApplication::build_letter_bar() {
    auto* layout = new QHBoxLayout;
    auto* bar = padded(layout, 165, 0, 14, 7);
    bar->setObjectName(QStringLiteral("letter_bar"));
    layout->addWidget(new QLabel(QStringLiteral("Accès direct :")));
    layout->addSpacing(6);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QChar capital = QLatin1Char(letter);
        auto* button = new QPushButton(QString(capital));
        button->setObjectName(QStringLiteral("letter_") + capital);
        button->setAccessibleName(QStringLiteral("Aller à la lettre ") + capital);
        styles::set_role(*button, styles::Role::alphabet);
        button->ensurePolished();
        // The letters share the bar's width equally, however wide their text would like to be.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setMinimumWidth(styles::character_width(*button) + 2 * 1 + 4);
        layout->addSpacing(1);
        layout->addWidget(button, 1);
        layout->addSpacing(1);
        QObject::connect(button, &QPushButton::clicked, button, [this, capital] {
            run_guarded([this, capital] { jump_to_letter(capital); });
        });
    }
    return bar;
}

QWidget* MainApplication::build_status_line() {
    auto* layout = new QHBoxLayout;
    auto* line = padded(layout, 18, 0, 18, 9);
    status_text_ = new QLabel;
    status_text_->setObjectName(QStringLiteral("status_text"));
    status_text_->setTextFormat(Qt::PlainText);
    styles::set_role(*status_text_, styles::Role::status);
    status_text_->ensurePolished();
    // An empty status line keeps the height of a line with text, so that a message never moves
    // the layout: a label's text takes a little more than the font's height.
    status_text_->setText(QStringLiteral("Ég"));
    status_text_->setMinimumHeight(status_text_->sizeHint().height());
    status_text_->clear();
    layout->addWidget(status_text_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return line;
}

void MainApplication::set_status(const QString& shown) {
    const QString message = with_follow_up(shown);
    status_text_->setText(message);
    // Compares texts, not calls: a newer, different message outlives an older one's timer.
    // A precise timer: from two seconds on a timer is coarse unless asked, and may fire a
    // twentieth of its delay early. A timer of its own per message, named, so that its delay
    // can be read and its end brought forward.
    auto* timer = new QTimer(status_text_);
    timer->setObjectName(QStringLiteral("status_timer"));
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, status_text_, [label = status_text_, timer, message] {
        if (label->text() == message) {
            label->clear();
        }
        timer->deleteLater();
    });
    timer->start(status_delay_ms_);
}

}  // namespace quivane
