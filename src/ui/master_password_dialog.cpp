#include "ui/master_password_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "app/app_constants.hpp"
#include "ui/handler_errors.hpp"
#include "ui/keyboard_access.hpp"
#include "ui/qt_text.hpp"
#include "ui/styles.hpp"
#include "vault/entry_rules.hpp"

namespace quivane {
namespace {

constexpr int FRAME_PADDING = 24;
constexpr int FIELD_CHARACTERS = 38;
// The field's text sits inside 5 px of padding on each side and its frame.
constexpr int FIELD_CHROME = 2 * 5 + 4;

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* masked_field(const char* name) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    field->setEchoMode(QLineEdit::Password);
    field->ensurePolished();
    field->setMinimumWidth(FIELD_CHARACTERS * styles::character_width(*field) + FIELD_CHROME);
    return field;
}

QPushButton* dialog_button(const QString& text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    // No default button: Enter submits from the confirmation field only, never from the first
    // field or from a focused button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

MasterPasswordDialog::MasterPasswordDialog(QWidget& parent, OnSave on_save,
                                           DesktopSeam::MessageBox warning, int focus_delay_ms)
    : QDialog(&parent), on_save_(std::move(on_save)), warning_(std::move(warning)) {
    setObjectName(QStringLiteral("master_password_dialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Changer le mot de passe maître"));
    setWindowModality(Qt::ApplicationModal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(FRAME_PADDING, FRAME_PADDING, FRAME_PADDING, FRAME_PADDING);
    column->setSpacing(0);
    // Neither wider nor taller than its content: the user cannot resize it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(caption(QStringLiteral("Nouveau mot de passe maître")), 0, Qt::AlignLeft);
    column->addSpacing(6);
    password_ = masked_field("new_password");
    column->addWidget(password_);
    column->addSpacing(14);
    column->addWidget(caption(QStringLiteral("Le confirmer")), 0, Qt::AlignLeft);
    column->addSpacing(6);
    confirmation_ = masked_field("new_password_confirmation");
    column->addWidget(confirmation_);
    column->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addStretch(1);
    auto* save_button = dialog_button(QStringLiteral("Enregistrer"), "save_button");
    auto* cancel_button = dialog_button(QStringLiteral("Annuler"), "cancel_button");
    buttons->addWidget(save_button);
    buttons->addSpacing(8);
    buttons->addWidget(cancel_button);
    column->addLayout(buttons);

    // The masking makes screen readers announce both fields as password fields.
    password_->setAccessibleName(QStringLiteral("Nouveau mot de passe maître"));
    confirmation_->setAccessibleName(QStringLiteral("Confirmer le nouveau mot de passe maître"));
    save_button->setAccessibleName(QStringLiteral("Enregistrer le nouveau mot de passe maître"));
    cancel_button->setAccessibleName(QStringLiteral("Annuler sans changer le mot de passe"));
    chain_tab_order({password_, confirmation_, save_button, cancel_button});

    const auto run_save = [this] { run_guarded([this] { save(); }); };
    connect(save_button, &QPushButton::clicked, this, run_save);
    connect(confirmation_, &QLineEdit::returnPressed, this, run_save);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    // Escape and the window's close button reject the dialog through QDialog itself.

    QTimer::singleShot(focus_delay_ms, password_,
                       [field = password_] { field->setFocus(Qt::OtherFocusReason); });
}

void MasterPasswordDialog::save() {
    // Taken exactly as typed: spaces are part of a master password.
    const QString password = password_->text();
    if (const char* refusal = new_master_password_refusal(secret_text(password).str(),
                                                          secret_text(confirmation_->text()).str(),
                                                          NewMasterPassword::change)) {
        warning_(this, qt_text(APP_NAME), QString::fromUtf8(refusal));
        return;
    }
    // The dialog goes once the callback has returned, even when it failed: a new attempt starts
    // from a new dialog.
    struct CloseAfter {
        QDialog& dialog;
        ~CloseAfter() { dialog.accept(); }
    } close_after{*this};
    on_save_(password);
}

}  // namespace quivane
