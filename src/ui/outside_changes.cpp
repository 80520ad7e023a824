#include <QApplication>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QTimer>

#include "app/app_constants.hpp"
#include "ui/handler_errors.hpp"
#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"
#include "vault/conflict_copies.hpp"

namespace quivane {
namespace {

// How often the main screen looks at the vault file when nothing told it of a change: a sync
// tool's rename is not always seen by the file-system watch (a network folder, a watch lost
// with the renamed file).
constexpr int LOOK_EVERY_MS = 1000;

}  // namespace

void MainApplication::follow_vault_file() {
    // Parented to the screen: they end with the main screen.
    auto* timer = new QTimer(screen_);
    timer->setInterval(LOOK_EVERY_MS);
    QObject::connect(timer, &QTimer::timeout, screen_,
                     [this] { run_guarded([this] { look_for_outside_change(); }); });
    timer->start();

    auto* watcher = new QFileSystemWatcher(screen_);
    const QString file = QString::fromStdU16String(vault_.path().u16string());
    const QString folder = QString::fromStdU16String(vault_.path().parent_path().u16string());
    watcher->addPaths({file, folder.isEmpty() ? QStringLiteral(".") : folder});
    const auto look_soon = [this, watcher, file] {
        // A renamed-in file is a new file to watch; the old one is gone with its watch.
        if (!watcher->files().contains(file)) {
            watcher->addPath(file);
        }
        QTimer::singleShot(0, screen_,
                           [this] { run_guarded([this] { look_for_outside_change(); }); });
    };
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, screen_, look_soon);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, screen_, look_soon);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, screen_,
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             run_guarded([this] { look_for_outside_change(); });
                         }
                     });
}

void MainApplication::look_for_outside_change() {
    if (!is_main_screen_ || !vault_.is_open()) {
        return;
    }
    // A dialog or a message box is open: the reload waits until it is closed, and the next
    // look after that finds the change still new.
    if (QApplication::activeModalWidget() != nullptr) {
        return;
    }
    bool changed = false;
    try {
        changed = vault_.follow_outside_change();
    } catch (const VaultChangedError& error) {
        // The key held here opens nothing in the file any more: the user types the current
        // master password.
        forget_entries();
        vault_.close();
        show_unlock_screen();
        desktop_.error(root_, qt_text(APP_NAME), QString::fromUtf8(error.what()));
        return;
    } catch (const std::exception&) {
        // Busy or out of reach for a moment: the next look tries again.
        return;
    }
    if (changed) {
        reload_entries();
        set_status(QStringLiteral("Coffre modifié par un autre programme : fiches rechargées."));
    }
}

void MainApplication::tell_of_conflict_copies() {
    std::vector<std::filesystem::path> copies;
    try {
        copies = conflict_copies(vault_.path());
    } catch (const std::exception&) {
        return;  // a folder that cannot be listed hides no copy the user could merge from here
    }
    if (copies.empty()) {
        return;
    }
    QString names;
    for (const auto& copy : copies) {
        names += QStringLiteral("\n• ") + QString::fromStdU16String(copy.filename().u16string());
    }
    desktop_.information(
        root_, qt_text(APP_NAME),
        QStringLiteral("Un outil de synchronisation a laissé à côté du coffre des copies en "
                       "conflit, modifiées sur un autre appareil :") +
            names +
            QStringLiteral("\n\nLeurs fiches ne sont pas dans le coffre ouvert. Pour les y "
                           "reprendre, lance dans un terminal :\nquivane-cli merge --conflicts"));
}

void MainApplication::forget_entries() {
    listing_ = EntryListing{};
    filtered_entries_.clear();
    selected_id_.reset();
    details_id_.reset();
    details_empty_ = true;
    list_stale_ = true;
}

}  // namespace quivane
