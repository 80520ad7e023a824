#include <QPushButton>

#include "ui/handler_errors.hpp"
#include "ui/main_application.hpp"

namespace quivane {

// The one place that ties the main screen's buttons to their commands. The buttons of the
// entry commands (Ajouter, Modifier, Supprimer), of the vault commands (Imprimer PDF,
// Sauvegarder, Mot de passe), "À propos" and the '⧉'/'🌐' buttons are laid out already and
// get their connection here when their commands exist:
//   add_button_ -> add_entry            edit_button_ -> edit_selected
//   delete_button_ -> delete_selected   export_pdf_button_ -> export_pdf
//   save_copy_button_ -> save_vault_copy
//   change_password_button_ -> change_master_password
//   about_button_ -> show_about         copy_login_button_ -> copy_login
//   copy_password_button_ -> copy_password   open_url_button_ -> open_url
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
