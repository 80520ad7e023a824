#include <QPushButton>

#include "ui/handler_errors.hpp"
#include "ui/main_application.hpp"

namespace quivane {

// The screen's layout makes the buttons and the command files define what they do; neither
// knows the other. Tying them in one list here lets a button be moved, or a command rewritten,
// without touching the other side, and shows at a glance what each button runs.
void MainApplication::connect_commands() {
    const auto wire = [this](QPushButton* button, void (MainApplication::*handler)()) {
        QObject::connect(button, &QPushButton::clicked, button, command(this, handler));
    };
    wire(add_button_, &MainApplication::add_entry);
    wire(edit_button_, &MainApplication::edit_selected);
    wire(delete_button_, &MainApplication::delete_selected);
    wire(about_button_, &MainApplication::show_about);
    wire(copy_login_button_, &MainApplication::copy_login);
    wire(copy_password_button_, &MainApplication::copy_password);
    wire(open_url_button_, &MainApplication::open_url);
    wire(export_pdf_button_, &MainApplication::export_pdf);
    wire(save_copy_button_, &MainApplication::save_vault_copy);
    wire(change_password_button_, &MainApplication::change_master_password);
    QObject::connect(quit_button_, &QPushButton::clicked, quit_button_,
                     command(this, &MainApplication::close));
}

}  // namespace quivane
