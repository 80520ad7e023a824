#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "../entry_maker.hpp"
#include "ui/desktop_seam.hpp"
#include "vault/vault.hpp"

namespace quivane {
class MainApplication;
}

namespace quivane::testing {

// A fresh data directory for one test, named by QUIVANE_HOME for as long as it lives.
class TemporaryHome {
  public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    std::filesystem::path path() const;
    std::filesystem::path vault_path() const { return path() / VAULT_FILENAME; }
    std::filesystem::path settings_path() const { return path() / "configuration.json"; }

  private:
    QTemporaryDir directory_;
    QByteArray previous_;
    bool had_previous_;
};

// Creates a vault holding the entries, then closes it.
void make_vault(const std::filesystem::path& path, const std::string& password,
                const std::vector<Entry>& entries);

// About thirty entries: accents, long names, folded duplicates, a long note.
std::vector<Entry> sample_entries();

// Records every message box and answers questions and file dialogs as told.
struct SeamRecorder {
    struct Message {
        std::string kind;
        QWidget* parent;
        QString title;
        QString text;
        QStringList buttons;  // of a box that offers a choice
    };
    std::vector<Message> messages;
    std::vector<QString> opened_urls;
    std::vector<QString> clipboard;
    // Parallel to clipboard: whether each copy was marked as a secret.
    std::vector<bool> clipboard_secret;
    bool answer_yes = false;
    QString save_path;
    // The button clicked in each box offering a choice, by index; -1 closes it. Answers are
    // taken in order, the last one for every later box.
    std::vector<int> choices = {-1};
    std::size_t choices_used = 0;
    // Runs once, while the next box, question or save-as dialog is open: what another
    // program does while the user reads it.
    std::function<void()> while_open;
    void run_while_open() {
        if (while_open) {
            auto act = std::move(while_open);
            while_open = nullptr;
            act();
        }
    }
    // The password typed when one is asked for; nothing cancels.
    std::optional<QString> password;
    // Typed at the first questions, one each, before `password` answers the rest; a null
    // QString cancels.
    std::vector<QString> passwords;

    void install(DesktopSeam& seam);
};

// Types the password into the unlock screen's field and presses Enter.
void unlock_with(QWidget& window, const QString& password);

// Lets queued notifications and zero-delay timers run.
void settle();

// Replaces the stored nonce and ciphertext of one entry row, behind the vault's back.
void overwrite_entry_row(const std::filesystem::path& vault_path, std::int64_t id,
                         const Vault::Sealed& sealed);

// Runs the event loop until the condition holds; false after the timeout.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 3000);

// Copies a vault holding sample_entries(), under SAMPLE_PASSWORD, made once per test program.
inline const std::string SAMPLE_PASSWORD = "motdepasse";
void copy_sample_vault(const std::filesystem::path& destination);

}  // namespace quivane::testing
