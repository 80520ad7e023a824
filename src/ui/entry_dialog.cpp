#include "ui/entry_dialog.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>
#include <QTimer>
#include <limits>
#include <utility>
#include <vector>

#include "app/app_constants.hpp"
#include "documents/password.hpp"
#include "ui/handler_errors.hpp"
#include "ui/keyboard_access.hpp"
#include "ui/qt_text.hpp"
#include "ui/styles.hpp"
#include "vault/entry_rules.hpp"

namespace quivane {
namespace {

constexpr int MIN_WIDTH = 580;
constexpr int MIN_HEIGHT = 500;
// Every caption and field keeps 12 px free on its left and right and 7 px above and below;
// neighbouring cells add their spaces up.
constexpr int CELL_SIDE = 12;
constexpr int CELL_ABOVE_BELOW = 7;
constexpr int BUTTON_ROW_PADDING = 12;
constexpr int BUTTON_GAP = 8;
constexpr int NOTE_LINES = 7;
constexpr int FOCUS_DELAY_MS = 50;

QLineEdit* text_field(const char* name, const std::string& text) {
    auto* field = new QLineEdit(qt_text(text));
    field->setObjectName(QString::fromLatin1(name));
    // The default limit of 32767 would cut a longer stored text on a save without changes.
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setCursorPosition(0);
    return field;
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* button(const QString& text, const char* name) {
    auto* widget = new QPushButton(text);
    widget->setObjectName(QString::fromLatin1(name));
    // Enter alone must not press a button of the dialog: only Ctrl+Enter saves.
    widget->setAutoDefault(false);
    widget->setDefault(false);
    return widget;
}

QPlainTextEdit* note_field(const std::string& text) {
    auto* note = new QPlainTextEdit;
    note->setObjectName(QStringLiteral("note_field"));
    note->setFont(styles::font(11));
    note->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    note->setWordWrapMode(QTextOption::WordWrap);
    note->setPlainText(qt_text(text));
    // Tab leaves the note for the buttons instead of typing a tab: the dialog must be usable
    // with the keyboard alone. A pasted tab is still kept as typed.
    note->setTabChangesFocus(true);
    const int frame = 2 * note->frameWidth();
    const auto margin = static_cast<int>(2 * note->document()->documentMargin());
    note->setMinimumHeight(NOTE_LINES * note->fontMetrics().lineSpacing() + frame + margin);
    return note;
}

// Names each control for screen readers; Tab visits them in the order given.
void name_in_reading_order(const std::vector<std::pair<QWidget*, QString>>& controls) {
    std::vector<QWidget*> order;
    for (const auto& [widget, name] : controls) {
        widget->setAccessibleName(name);
        order.push_back(widget);
    }
    chain_tab_order(order);
}

// The note exactly as typed. toPlainText() would turn no-break spaces into plain spaces; the
// raw text only needs its paragraph and line separators written as line breaks.
QString note_text(const QPlainTextEdit& note) {
    QString text = note.document()->toRawText();
    for (QChar& character : text) {
        if (character == QChar::ParagraphSeparator || character == QChar::LineSeparator) {
            character = QLatin1Char('\n');
        }
    }
    return text;
}

}  // namespace

EntryDialog::EntryDialog(QWidget* parent, const QString& title, const std::optional<Entry>& entry,
                         OnSave on_save, DesktopSeam::MessageBox warning)
    : QDialog(parent), on_save_(std::move(on_save)), warning_(std::move(warning)) {
    setObjectName(QStringLiteral("entry_dialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    // Modal for the whole application, yet without a nested event loop: the result comes back
    // through on_save. open() would block the owner window only.
    setWindowModality(Qt::ApplicationModal);
    original_id_ = entry ? entry->id : std::nullopt;
    if (!warning_) {
        warning_ = DesktopSeam::system().warning;
    }

    build_fields(entry);
    bind_keys();
    QTimer::singleShot(FOCUS_DELAY_MS, service_field_,
                       [field = service_field_] { field->setFocus(Qt::OtherFocusReason); });
    show();
}

void EntryDialog::build_fields(const std::optional<Entry>& entry) {
    const Entry shown = entry.value_or(Entry{});
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(CELL_SIDE, CELL_ABOVE_BELOW, CELL_SIDE, BUTTON_ROW_PADDING);
    grid->setHorizontalSpacing(2 * CELL_SIDE);
    grid->setVerticalSpacing(2 * CELL_ABOVE_BELOW);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);

    service_field_ = text_field("service_field", shown.service);
    login_field_ = text_field("login_field", shown.login);
    password_field_ = text_field("password_field", shown.password);
    url_field_ = text_field("url_field", shown.url);
    expiration_field_ = text_field("expiration_field", shown.expiration);

    auto* generate = button(QStringLiteral("Générer"), "generate_button");
    auto* password_line = new QHBoxLayout;
    password_line->setContentsMargins(0, 0, 0, 0);
    password_line->setSpacing(BUTTON_GAP);
    password_line->addWidget(password_field_, 1);
    password_line->addWidget(generate);
    connect(generate, &QPushButton::clicked, this, [this] {
        run_guarded([this] { password_field_->setText(qt_text(generate_password())); });
    });

    note_ = note_field(shown.note);
    original_note_ = qt_text(shown.note);
    shown_note_ = note_text(*note_);

    const auto left = Qt::AlignLeft | Qt::AlignVCenter;
    grid->addWidget(caption(QStringLiteral("Service")), 0, 0, left);
    grid->addWidget(service_field_, 0, 1);
    grid->addWidget(caption(QStringLiteral("Identifiant")), 1, 0, left);
    grid->addWidget(login_field_, 1, 1);
    grid->addWidget(caption(QStringLiteral("Mot de passe")), 2, 0, left);
    grid->addLayout(password_line, 2, 1);
    grid->addWidget(caption(QStringLiteral("Site Web")), 3, 0, left);
    grid->addWidget(url_field_, 3, 1);
    grid->addWidget(caption(QStringLiteral("Expiration")), 4, 0, left);
    grid->addWidget(expiration_field_, 4, 1);
    grid->addWidget(caption(QStringLiteral("Note")), 5, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(note_, 5, 1);

    auto* buttons = new QHBoxLayout;
    // The note's 7 px below and the buttons' 12 px above add up to more than the grid's spacing.
    buttons->setContentsMargins(0, BUTTON_ROW_PADDING - CELL_ABOVE_BELOW, 0, 0);
    buttons->setSpacing(BUTTON_GAP);
    buttons->addStretch(1);
    auto* save_button = button(QStringLiteral("Enregistrer"), "save_button");
    auto* cancel_button = button(QStringLiteral("Annuler"), "cancel_button");
    buttons->addWidget(save_button);
    buttons->addWidget(cancel_button);
    grid->addLayout(buttons, 6, 0, 1, 2);
    connect(save_button, &QPushButton::clicked, this, [this] { run_guarded([this] { save(); }); });

    name_in_reading_order({{service_field_, QStringLiteral("Nom du service")},
                           {login_field_, QStringLiteral("Identifiant")},
                           {password_field_, QStringLiteral("Mot de passe")},
                           {generate, QStringLiteral("Générer un mot de passe")},
                           {url_field_, QStringLiteral("Site Web")},
                           {expiration_field_, QStringLiteral("Expiration")},
                           {note_, QStringLiteral("Note")},
                           {save_button, QStringLiteral("Enregistrer la fiche")},
                           {cancel_button, QStringLiteral("Annuler sans enregistrer")}});
    // Unlike the master password fields, this one is not masked: say so.
    password_field_->setAccessibleDescription(QStringLiteral("Affiché en clair"));
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

void EntryDialog::bind_keys() {
    // Window shortcuts: they act whichever field has the focus, the note included.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { run_guarded([this] { save(); }); });
    }
}

void EntryDialog::save() {
    // The rules trim what must be and keep the rest as typed (vault/entry_rules.hpp).
    Entry entry;
    entry.id = original_id_;
    entry.service = utf8_text(service_field_->text());
    entry.login = utf8_text(login_field_->text());
    entry.password = utf8_text(password_field_->text());
    entry.url = utf8_text(url_field_->text());
    entry.expiration = utf8_text(expiration_field_->text());
    const QString note = note_text(*note_);
    entry.note = utf8_text(note == shown_note_ ? original_note_ : note);
    if (const char* refusal = apply_entry_rules(entry)) {
        warning_(this, qt_text(APP_NAME), QString::fromUtf8(refusal));
        service_field_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (on_save_) {
        on_save_(entry);
    }
    accept();
}

}  // namespace quivane
