#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/settings.hpp"
#include "ui/desktop_seam.hpp"
#include "vault/secret.hpp"
#include "vault/service_search.hpp"
#include "vault/vault.hpp"

class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quivane {

class ServiceListModel;
class ServiceListView;
class ValueLabel;

// The controller of the main window: the unlock screen, then, once the vault is open, the main
// screen with the service list, for the rest of the run. The window itself belongs to main();
// closing destroys it, which ends the event loop.
//
// The methods are defined by screen: main_application.cpp (construction, closing, window
// set-up), unlock_screen.cpp, main_screen.cpp (layout, status line), service_list.cpp (list,
// search, letter jump, details), outside_changes.cpp (changes another program makes to the
// file), entry_commands.cpp, vault_commands.cpp, desktop_commands.cpp and command_wiring.cpp
// (which buttons run which command).
class MainApplication {
  public:
    explicit MainApplication(QWidget& root);
    ~MainApplication();
    MainApplication(const MainApplication&) = delete;
    MainApplication& operator=(const MainApplication&) = delete;

    // Tests answer message boxes and file dialogs by replacing members of the seam.
    DesktopSeam& desktop() { return desktop_; }
    // Tests fix the local date that the proposed file names carry.
    void set_today(std::function<QDate()> today) { today_ = std::move(today); }

  private:
    friend struct MainApplicationTestPeer;

    // Window, start-up and closing (main_application.cpp).
    void close();
    void configure_root();
    void clear_root();
    void center_window(int width, int height);

    // Unlock screen (unlock_screen.cpp).
    void show_unlock_screen();
    void build_opening_layout(QGridLayout& grid);
    void build_creation_layout(QGridLayout& grid);
    void create_vault();
    void unlock();

    // Main screen (main_screen.cpp).
    void show_main_screen();
    void apply_main_geometry();
    QWidget* build_header();
    QWidget* build_body();
    QWidget* build_action_column();
    QWidget* build_list_pane();
    QWidget* build_details_pane();
    QWidget* build_letter_bar();
    QWidget* build_status_line();
    ValueLabel* detail_field(QWidget& parent, int row, const QString& caption, QPushButton** button,
                             const QString& button_text = QStringLiteral("⧉"));
    void set_status(const QString& message);

    // Connects the buttons of the main screen to their commands (command_wiring.cpp).
    void connect_commands();

    // Service list, search, letter jump and details (service_list.cpp).
    void reload_entries(std::optional<std::int64_t> select_id = std::nullopt);
    void refresh_list();
    void select_first_visible();
    void jump_to_letter(QChar letter);
    void selection_changed();
    void clear_details();
    // The selected entry, every field read.
    std::optional<Entry> selected_entry();
    // The listed entry with this id, every field read, if it is listed.
    std::optional<Entry> listed_entry(std::optional<std::int64_t> id);
    void select_row(int row, bool make_current);
    // Puts the folded names into folded_names_, after listing_ changed.
    void index_folded_names();
    // Positions in listing_ of the entries whose folded name contains `query`.
    std::vector<std::size_t> entries_matching(const std::string& query) const;
    // The row of filtered_entries_ that lists the entry with this id, if any.
    std::optional<int> filtered_row_of(std::optional<std::int64_t> id) const;

    // Changes that another program makes to the vault file (outside_changes.cpp): the main
    // screen looks at the file every second, when the file or its folder changes, when the
    // window comes back to the front and when a dialog or box over it closes, and reloads the
    // list as after a change of its own. Every command that reads or writes entries looks
    // first (catch_up_with_file), dialog open or not.
    void follow_vault_file();
    void look_for_outside_change();
    void look_soon_after_events();
    // The cheap look: the path's file, its data_version and its stamp. Reloads when another
    // program changed the file. False when the window cannot go on with it: the file is under
    // other key material, and the unlock screen shows.
    bool catch_up_with_file();
    // What the file looked like when the window last read it; every reload notes it.
    void note_file_state();
    // The follow-up's sentence on the status line, after the window's own outcome if shown.
    void show_follow_up();
    QString with_follow_up(const QString& message) const;
    // Closes every dialog, the vault and the main screen, and shows the unlock screen with an
    // error box saying why.
    void offer_to_reopen(const QString& sentence);
    static QString other_key_sentence();
    // Says, once per copy and run, that a sync tool left conflict copies beside the vault, and
    // offers to merge them (conflict_copies_box.cpp).
    void tell_of_conflict_copies();
    // The merge of every conflict copy, as quivane-cli merge --conflicts does it, with its
    // account shown in a window.
    void merge_conflict_copies();
    // Opens a conflict copy with `master`, or, when it is under another master password, with
    // the one the user gives for it; gives the password that opened it. Says in `account` why
    // a copy was not opened.
    std::optional<Secret> open_conflict_copy(Vault& other, const Secret& master,
                                             std::ostream& account);
    // Drops every entry read, before the unlock screen shows again.
    void forget_entries();

    // Failures that the user must see (entry_commands.cpp). `work` runs; should it fail, an
    // error box owned by the window in front shows `sentence`, a blank line and the error
    // explained in French (explain_failure), with a last line naming the repair command when
    // an entry is damaged, and the error then goes on to the handler's guard,
    // which reports it on the error stream and leaves every state as the failure left it.
    void showing_failure(const QString& sentence, const std::function<void()>& work);
    // The entry or master password dialog while one is open, else the main window.
    QWidget* front_window() const;

    // Entry commands: "Ajouter", "Modifier", "Supprimer" (entry_commands.cpp).
    void add_entry();
    void save_new_entry(const Entry& entry);
    void edit_selected();
    // `read_as`: the version of the row the dialog was filled from; a row changed elsewhere
    // since is not overwritten.
    void save_edited_entry(const Entry& entry, const Vault::RowVersion& read_as);
    void delete_selected();
    // Follows outside changes before a command acts on the selected entry; false, with
    // `nothing_done` said on the status line, when the entry selected went meanwhile.
    bool selection_survives_catch_up(const QString& nothing_done);
    void refuse_deletion(const Entry& asked_about, bool removed);

    // Clipboard, web link and About: the '⧉' and '🌐' buttons, "À propos".
    // `secret`: the value is a password, marked so that clipboard histories skip it.
    void copy_value(const QString& value, const QString& label, bool secret = false);
    void copy_login();
    void copy_password();
    void open_url();
    void show_about();

    // Vault commands: "Imprimer PDF", "Sauvegarder", "Mot de passe" (vault_commands.cpp).
    void export_pdf();
    void save_vault_copy();
    void change_master_password();
    void save_new_master_password(const QString& password);

    // Set by the constructor, in this order.
    QPointer<QWidget> root_;
    std::filesystem::path home_;
    Vault vault_;
    Settings settings_;
    // Every entry of the vault with its folded service name; each reload brings it up to
    // date, reading only the rows that changed.
    Listing listing_;
    // Positions in listing_ of the entries the list shows, in list order.
    std::vector<std::size_t> filtered_entries_;
    std::optional<std::int64_t> selected_id_;
    QString main_geometry_;
    bool is_main_screen_ = false;

    DesktopSeam desktop_ = DesktopSeam::system();
    int status_delay_ms_ = 2500;
    int focus_delay_ms_ = 50;
    std::function<QDate()> today_ = [] { return QDate::currentDate(); };

    // The folded names that a search runs through: listing_'s own block, patched with it.
    FoldedNames folded_names_;
    // The search that filtered_entries_ was made for; none when listing_ changed since.
    std::optional<std::string> filtered_query_;
    // Whether listing_ changed since the service list last showed it.
    bool list_stale_ = true;
    // The details pane is empty, or shows the values of this entry as last loaded; no value
    // when a reload has loaded newer ones since. A refill of the same values is skipped.
    bool details_empty_ = true;
    std::optional<std::int64_t> details_id_;

    // The stamp of the vault file at the last reload.
    std::optional<FileStamp> seen_stamp_;
    // The conflict copies the user was told of in this run, by name.
    std::set<std::string> told_copies_;
    bool telling_copies_ = false;
    // The settings file could not be read as settings: said once, on the unlock screen.
    bool settings_unusable_ = false;

    // The current screen: the window's only child widget.
    QPointer<QWidget> screen_;

    // Unlock screen.
    QLineEdit* master_password_ = nullptr;
    QLineEdit* master_confirmation_ = nullptr;

    // Main screen.
    ServiceListView* service_tree_ = nullptr;
    ServiceListModel* service_model_ = nullptr;
    QLineEdit* search_text_ = nullptr;
    ValueLabel* login_value_ = nullptr;
    ValueLabel* password_value_ = nullptr;
    ValueLabel* expiration_value_ = nullptr;
    ValueLabel* url_value_ = nullptr;
    QPlainTextEdit* note_value_ = nullptr;
    QLabel* status_text_ = nullptr;

    // Buttons of the main screen, connected in connect_commands.
    QPushButton* add_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* export_pdf_button_ = nullptr;
    QPushButton* save_copy_button_ = nullptr;
    QPushButton* change_password_button_ = nullptr;
    QPushButton* about_button_ = nullptr;
    QPushButton* quit_button_ = nullptr;
    QPushButton* copy_login_button_ = nullptr;
    QPushButton* copy_password_button_ = nullptr;
    QPushButton* open_url_button_ = nullptr;
};

}  // namespace quivane
