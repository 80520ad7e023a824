#include "ui/desktop_seam.hpp"

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

namespace quivane {
namespace {

void show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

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
        // Named here so the question reads in French whatever translations Qt finds.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Oui"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Non"));
        return box.exec() == QMessageBox::Yes;
    };
    seam.save_file_name = [](QWidget* parent, const QString& title, const QString& initial_name,
                             const QString& default_suffix, const QString& filter) {
        // An instance rather than the static helper: only an instance adds the default suffix
        // to a name typed without one.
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
    };
    seam.open_url = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    seam.set_clipboard_text = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    return seam;
}

}  // namespace quivane
