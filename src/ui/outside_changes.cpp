#include <QApplication>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>

#include "app/app_constants.hpp"
#include "files/identity.hpp"
#include "ui/handler_errors.hpp"
#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"

namespace quivane {
namespace {

// How often the main screen looks at the vault file when nothing told it of a change: a sync
// tool's rename is not always seen by the file-system watch (a network folder, a watch lost
// with the renamed file).
constexpr int LOOK_EVERY_MS = 1000;

const QString RELOADED =
    QStringLiteral("Coffre modifié par un autre programme : fiches rechargées.");

}  // namespace

// The window holds the key, not the master password: a file sealed under other key material
// (another password, or the same one chosen again, which draws a new salt) is opened only by
// the user typing its password.
QString MainApplication::other_key_sentence() {
    return QStringLiteral(
        "Le coffre a été remplacé par un autre programme par une version fermée sous une autre "
        "clé : son mot de passe maître a changé, ou il a été choisi de nouveau. Tape son mot de "
        "passe maître actuel pour le rouvrir.");
}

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
        look_soon_after_events();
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

void MainApplication::look_soon_after_events() {
    if (!screen_) {
        return;
    }
    QTimer::singleShot(0, screen_, [this] { run_guarded([this] { look_for_outside_change(); }); });
}

void MainApplication::look_for_outside_change() {
    if (!is_main_screen_ || !vault_.is_open()) {
        return;
    }
    // A dialog or a message box is open: the look waits until it closes (the window looks
    // again at once then), and every command looks for itself before it acts.
    if (QApplication::activeModalWidget() != nullptr) {
        return;
    }
    if (catch_up_with_file()) {
        tell_of_conflict_copies();
    }
}

bool MainApplication::catch_up_with_file() {
    if (!is_main_screen_ || !vault_.is_open()) {
        return false;
    }
    bool changed = false;
    try {
        changed = vault_.follow_outside_change();
        // A write that did not go through the database engine (a sync tool writing the file in
        // place, a restore by a file manager) moves neither the path nor data_version.
        if (!changed && file_stamp(vault_.path()) != seen_stamp_) {
            vault_.forget_read_pages();
            changed = true;
        }
    } catch (const VaultChangedError&) {
        offer_to_reopen(other_key_sentence());
        return false;
    } catch (const std::exception&) {
        // Busy or out of reach for a moment: what was read stays shown, and the next look
        // tries again.
        return true;
    }
    if (changed) {
        // A file touched without a change of its rows (its rights, a link made to it) changes
        // its stamp too: only a change of the rows is news.
        const std::uint64_t rows_before = listing_.generation();
        reload_entries();
        // The pane follows the selection through a queued notification: filled now, so that
        // the command about to act reads the values the file holds.
        selection_changed();
        if (listing_.generation() != rows_before) {
            show_follow_up();
        }
    }
    return true;
}

void MainApplication::note_file_state() {
    seen_stamp_ = file_stamp(vault_.path());
}

void MainApplication::show_follow_up() {
    // The window's own outcome, still shown, stays first: the user asked for it.
    const QString shown = status_text_ != nullptr ? status_text_->text() : QString();
    if (shown.isEmpty()) {
        set_status(RELOADED);
    } else if (shown.contains(RELOADED)) {
        set_status(shown);  // said already: shown for its full time again
    } else {
        set_status(shown + QStringLiteral(" ") + RELOADED);
    }
}

QString MainApplication::with_follow_up(const QString& message) const {
    // A command that followed a change before it acted says both, its own outcome first.
    if (status_text_ != nullptr && status_text_->text() == RELOADED && message != RELOADED) {
        return message + QStringLiteral(" ") + RELOADED;
    }
    return message;
}

void MainApplication::offer_to_reopen(const QString& sentence) {
    // Every dialog of the window belongs to the screen that goes: closed first, without saving.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != root_ && window->isVisible() && window->parentWidget() == root_) {
            window->close();
        }
    }
    forget_entries();
    vault_.close();
    show_unlock_screen();
    desktop_.error(root_, qt_text(APP_NAME), sentence);
}

void MainApplication::forget_entries() {
    listing_.clear();
    filtered_entries_.clear();
    selected_id_.reset();
    details_id_.reset();
    details_empty_ = true;
    list_stale_ = true;
    seen_stamp_.reset();
}

}  // namespace quivane
