#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

class QWidget;

namespace quivane {

// Everything that leaves the program's own widgets: message boxes, the save-as dialog, the
// browser and the clipboard. The defaults call Qt; tests replace members to answer prompts
// without a real modal dialog. A null parent means a box owned by no window.
struct DesktopSeam {
    using MessageBox =
        std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    MessageBox warning;
    MessageBox error;
    MessageBox information;
    // A yes/no question with a warning icon; true for yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask_yes_no;
    // A box with the buttons named, the first the default; gives the index of the button
    // clicked, or -1 when the box was closed without one.
    std::function<int(QWidget* parent, const QString& title, const QString& text,
                      const QStringList& buttons)>
        choose;
    // Asks for a password, typed masked; gives nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                         const QString& text)>
        ask_password;
    // Shows a long text in a window of its own that the user reads, scrolls and closes.
    MessageBox show_report;
    // The save-as dialog; `default_suffix` as ".pdf", `filter` one Qt name filter such as
    // "Document PDF (*.pdf)". Gives the chosen path, or an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& initial_name,
                          const QString& default_suffix, const QString& filter)>
        save_file_name;
    // Asks the desktop's browser to open the address, exactly as given; the answer is not
    // examined. Throws when the desktop cannot be asked at all.
    std::function<void(const QString& url)> open_url;
    // Empties the clipboard and puts the text on it as its content. A secret also carries the
    // hint that tells clipboard histories not to keep it.
    std::function<void(const QString& text, bool secret)> set_clipboard_text;

    // The Qt implementations.
    static DesktopSeam system();
};

// The MIME format and value with which password managers mark a secret on the clipboard.
inline constexpr const char* PASSWORD_HINT_FORMAT = "x-kde-passwordManagerHint";
inline constexpr const char* PASSWORD_HINT_SECRET = "secret";

// Qt's file dialog keeps its history in the user's toolkit settings (QtProject.conf under the
// user's configuration folder). Sends them to `folder`, the program's data folder, so that the
// program writes nothing outside it. Call before the first dialog.
void keep_toolkit_settings_in(const std::filesystem::path& folder);

}  // namespace quivane
