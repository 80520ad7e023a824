#include "ui/main_application.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/app_constants.hpp"
#include "app/data_directory.hpp"
#include "ui/event_hook.hpp"
#include "ui/handler_errors.hpp"
#include "ui/qt_text.hpp"
#include "ui/styles.hpp"
#include "ui/window_geometry.hpp"

namespace quivane {
namespace {

QString initial_main_geometry(const Settings& settings) {
    const auto& data = settings.data();
    const auto member = data.find("geometry");
    // Anything but text cannot be a geometry: the window then opens at its default size.
    if (member == data.end() || !member->is_string()) {
        return qt_text(DEFAULT_GEOMETRY);
    }
    return QString::fromStdString(member->get<std::string>());
}

bool in_normal_state(const QWidget& window) {
    const auto special = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    return window.isVisible() && (window.windowState() & special) == 0;
}

}  // namespace

MainApplication::MainApplication(QWidget& root)
    : root_(&root),
      home_(application_data_directory()),
      vault_(home_ / VAULT_FILENAME, BACKUP_LIMIT),
      settings_(home_ / SETTINGS_FILENAME),
      main_geometry_(initial_main_geometry(settings_)) {
    keep_toolkit_settings_in(home_);
    try {
        vault_.keep_written_states_in(application_state_directory() / WRITTEN_STATES_FOLDER);
    } catch (const std::exception&) {
        // No home folder: the vault is changed as before.
    }
    // A change of ours that kept another program's version beside the vault: the box that
    // offers to merge it comes once the change is done and no dialog is open any more.
    vault_.on_kept_copy([this](const std::filesystem::path&) {
        QTimer::singleShot(0, root_,
                           [this] { run_guarded([this] { look_for_outside_change(); }); });
    });
    configure_root();
    show_unlock_screen();
    root_->show();
    if (settings_.unusable()) {
        // Once the window shows: the window's own defaults are in use, and this run will not
        // write over what bears the name.
        QTimer::singleShot(0, root_, [this] {
            desktop_.information(
                root_, qt_text(APP_NAME),
                QStringLiteral("Le fichier des réglages n'a pas pu être lu ; Quivane démarre avec "
                               "ses réglages par défaut (taille et position de la fenêtre).\n\n") +
                    QString::fromStdU16String(settings_.path().u16string()));
        });
    }
}

MainApplication::~MainApplication() {
    vault_.close();
}

void MainApplication::close() {
    std::exception_ptr failure;
    if (is_main_screen_ && root_ && in_normal_state(*root_)) {
        try {
            settings_.data()["geometry"] = window_geometry_text(*root_).toStdString();
            settings_.save();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The key is wiped and the window goes even when the settings could not be written.
    vault_.close();
    if (root_) {
        root_->hide();
        root_->deleteLater();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void MainApplication::configure_root() {
    root_->setWindowTitle(qt_text(APP_NAME));
    EventHook::install(*root_, [this](QEvent* event) {
        if (event->type() == QEvent::WindowUnblocked) {
            // A dialog or box over the window closed: what changed meanwhile shows at once.
            look_soon_after_events();
            return false;
        }
        if (event->type() != QEvent::Close) {
            return false;
        }
        // The window goes through close(), which saves the geometry and wipes the key first.
        event->ignore();
        run_guarded([this] { close(); });
        return true;
    });
    styles::install_application_styles();
    if (root_->layout() == nullptr) {
        auto* layout = new QVBoxLayout(root_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
}

void MainApplication::clear_root() {
    const auto children = root_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // Deleted later: the button or field whose handler is running belongs to this screen.
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    master_password_ = nullptr;
    master_confirmation_ = nullptr;
}

void MainApplication::center_window(int width, int height) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QScreen* screen = root_->screen();
    const QSize screen_size = screen != nullptr ? screen->size() : QSize(width, height);
    WindowGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.x = WindowGeometry::Offset{std::max(0, (screen_size.width() - width) / 2), false};
    geometry.y = WindowGeometry::Offset{std::max(0, (screen_size.height() - height) / 2), false};
    apply_window_geometry(*root_, geometry);
}

}  // namespace quivane
