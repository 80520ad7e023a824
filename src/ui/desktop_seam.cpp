#include "ui/desktop_seam.hpp"

#include <QAbstractButton>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>
#include <vector>

#include "ui/browser.hpp"

namespace quivane {
namespace {

// Texts of the program quote what the user stored; shown as markup, a name like
// "<b>x</b>" would change how the box reads. Every box shows plain text.
void show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The dialog writes its history as it is destroyed; the folder history of a password
// manager's user is the user's alone.
void make_toolkit_settings_private() {
    const QSettings toolkit(QSettings::UserScope, QStringLiteral("QtProject"));
    const std::filesystem::path file(toolkit.fileName().toStdU16String());
    std::error_code ignored;
    if (std::filesystem::is_regular_file(file, ignored)) {
        std::filesystem::permissions(
            file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            ignored);
    }
}

QString ask_save_path(QWidget* parent, const QString& title, const QString& initial_name,
                      const QString& default_suffix, const QString& filter) {
    // An instance rather than the static helper: only an instance adds the default suffix to a
    // name typed without one.
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(default_suffix.startsWith(QLatin1Char('.')) ? default_suffix.mid(1)
                                                                        : default_suffix);
    dialog.selectFile(initial_name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

// A report too long for a message box: read-only text that scrolls, and one button.
void show_report_window(QWidget* parent, const QString& title, const QString& text) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setObjectName(QStringLiteral("report_window"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new QPlainTextEdit(&dialog);
    view->setObjectName(QStringLiteral("report_text"));
    view->setReadOnly(true);
    view->setPlainText(text);
    view->setMinimumSize(560, 360);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* close = buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

}  // namespace

void keep_toolkit_settings_in(const std::filesystem::path& folder) {
    const QString path = QString::fromStdU16String(folder.u16string());
    // On Unix the native format is the INI format; both are named for other builds of Qt.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

DesktopSeam DesktopSeam::system() {
    DesktopSeam seam;
    seam.warning = [](QWidget* parent, const QString& title, const QString& text) {
        show_box(QMessageBox::Warning, parent, title, text);
    };
    seam.error = [](QWidget* parent, const QString& title, const QString& text) {
        show_box(QMessageBox::Critical, parent, title, text);
    };
    seam.information = [](QWidget* parent, const QString& title, const QString& text) {
        show_box(QMessageBox::Information, parent, title, text);
    };
    seam.ask_yes_no = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        // The question quotes a stored service name, which is never markup.
        box.setTextFormat(Qt::PlainText);
        // Named here so the question reads in French whatever translations Qt finds.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Oui"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Non"));
        return box.exec() == QMessageBox::Yes;
    };
    seam.choose = [](QWidget* parent, const QString& title, const QString& text,
                     const QStringList& buttons) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        std::vector<QAbstractButton*> added;
        for (const QString& label : buttons) {
            added.push_back(box.addButton(
                label, added.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        }
        if (!added.empty()) {
            box.setDefaultButton(qobject_cast<QPushButton*>(added.front()));
            box.setEscapeButton(added.back());
        }
        box.exec();
        const auto found = std::find(added.begin(), added.end(), box.clickedButton());
        return found == added.end() ? -1 : static_cast<int>(found - added.begin());
    };
    seam.ask_password = [](QWidget* parent, const QString& title,
                           const QString& text) -> std::optional<QString> {
        bool accepted = false;
        const QString password =
            QInputDialog::getText(parent, title, text, QLineEdit::Password, QString(), &accepted);
        if (!accepted) {
            return std::nullopt;
        }
        return password;
    };
    seam.show_report = [](QWidget* parent, const QString& title, const QString& text) {
        show_report_window(parent, title, text);
    };
    seam.save_file_name = [](QWidget* parent, const QString& title, const QString& initial_name,
                             const QString& default_suffix, const QString& filter) {
        const QString path = ask_save_path(parent, title, initial_name, default_suffix, filter);
        make_toolkit_settings_private();
        return path;
    };
    seam.open_url = [](const QString& url) { open_in_browser(url); };
    seam.set_clipboard_text = [](const QString& text, bool secret) {
        auto* data = new QMimeData;
        data->setText(text);
        if (secret) {
            data->setData(QString::fromLatin1(PASSWORD_HINT_FORMAT),
                          QByteArray(PASSWORD_HINT_SECRET));
        }
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setMimeData(data);
    };
    return seam;
}

}  // namespace quivane
