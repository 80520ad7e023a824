#pragma once

#include <functional>

#include <QDialog>
#include <QString>

#include "ui/desktop_seam.hpp"

class QLineEdit;

namespace quivane {

// Asks for a new master password, typed twice. A password that passes both tests goes to
// `on_save`; the dialog closes once that has returned, whatever came of it. The dialog deletes
// itself when it closes. The caller shows it.
class MasterPasswordDialog : public QDialog {
  public:
    using OnSave = std::function<void(const QString& password)>;

    // `warning` shows the refusals, owned by the dialog; the main window passes its seam's.
    MasterPasswordDialog(QWidget& parent, OnSave on_save, DesktopSeam::MessageBox warning,
                         int focus_delay_ms = 50);

  private:
    void save();

    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    OnSave on_save_;
    DesktopSeam::MessageBox warning_;
};

}  // namespace quivane
