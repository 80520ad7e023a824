#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QDialog>
#include <QString>

#include "ui/desktop_seam.hpp"
#include "vault/entry.hpp"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quivane {

// The dialog that adds or edits one entry. It opens itself, modal but without blocking the
// caller, and hands the finished entry to `on_save`; it closes once that callback has returned.
// When the callback throws, the dialog stays open with everything typed and the error is
// reported like any event handler's, so that the user can try again.
class EntryDialog : public QDialog {
  public:
    using OnSave = std::function<void(const Entry& entry)>;

    // `entry` absent: an empty dialog that creates an entry (the result carries no id).
    // `warning` shows the refusal of an empty service, owned by the dialog; absent, a real
    // message box does.
    EntryDialog(QWidget* parent, const QString& title, const std::optional<Entry>& entry,
                OnSave on_save, DesktopSeam::MessageBox warning);

  private:
    // "Enregistrer" and Ctrl+Enter. Errors of `on_save` pass out, leaving the dialog open.
    void save();
    void build_fields(const std::optional<Entry>& entry);
    QPushButton* build_buttons();
    void bind_keys();

    OnSave on_save_;
    DesktopSeam::MessageBox warning_;
    std::optional<std::int64_t> original_id_;

    QLineEdit* service_field_ = nullptr;
    QLineEdit* login_field_ = nullptr;
    QLineEdit* password_field_ = nullptr;
    QLineEdit* url_field_ = nullptr;
    QLineEdit* expiration_field_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    // The note as stored, and as the field shows it: the field writes every kind of line break
    // as "\n", so an unchanged field gives back the stored note, not its own reading of it.
    QString original_note_;
    QString shown_note_;
};

}  // namespace quivane
