#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui_test.hpp"

namespace quivane::testing {
namespace {

class DesktopCommandsTest : public UiTest {
  protected:
    // A vault of the given entries, unlocked, with the first one selected.
    void start_with(const std::vector<Entry>& entries) {
        make_vault(home_.vault_path(), "secret", entries);
        start();
        unlock_with(*window_, "secret");
    }

    void select_row(int row) {
        const QModelIndex index = list()->model()->index(row, 0);
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(index).center());
        settle();
    }

    void search_for(const QString& text) {
        QTest::keyClicks(find<QLineEdit>("search_text"), text);
        settle();
    }
};

TEST_F(DesktopCommandsTest, CopyPutsTheValueUnchangedAndReports) {
    start_with({entry("Gmail", " marie@gmail.com", "  espaces autour  ")});
    click("copy_login_button");
    EXPECT_EQ(status(), "Identifiant copié.");
    click("copy_password_button");
    EXPECT_EQ(status(), "Mot de passe copié.");
    EXPECT_EQ(seam_.clipboard, (std::vector<QString>{" marie@gmail.com", "  espaces autour  "}));
    EXPECT_EQ(seam_.clipboard_secret, (std::vector<bool>{false, true})) << "only the password";
}

TEST_F(DesktopCommandsTest, EmptyValuesAreNotCopied) {
    // A value of spaces is a value; only the empty text is nothing.
    start_with({entry("Amendes", "", "   "), entry("Banque", "marie", "")});
    click("copy_login_button");
    EXPECT_EQ(status(), "Aucun identifiant à copier.");
    click("copy_password_button");
    EXPECT_EQ(status(), "Mot de passe copié.");
    select_row(1);
    click("copy_password_button");
    EXPECT_EQ(status(), "Aucun mot de passe à copier.");
    EXPECT_EQ(seam_.clipboard, std::vector<QString>{"   "});
}

TEST_F(DesktopCommandsTest, WithNothingSelectedTheButtonsOnlyTellTheUser) {
    start_with({entry("Gmail", "marie", "secret", "gmail.com")});
    search_for("rien de tel");
    const std::pair<const char*, const char*> cases[] = {
        {"copy_login_button", "Aucun identifiant à copier."},
        {"copy_password_button", "Aucun mot de passe à copier."},
        {"open_url_button", "Aucune adresse de site Web."},
    };
    for (const auto& [button, message] : cases) {
        click(button);
        EXPECT_EQ(status(), QString::fromUtf8(message)) << button;
    }
    EXPECT_TRUE(seam_.clipboard.empty());
    EXPECT_TRUE(seam_.opened_urls.empty());
}

// The real clipboard: a second copy replaces the first, and an empty value leaves it alone.
TEST_F(DesktopCommandsTest, SecondCopyReplacesTheFirstOnTheSystemClipboard) {
    start_with({entry("Gmail", "marie", " secret "), entry("Vide", "", "")});
    app_->desktop().set_clipboard_text = DesktopSeam::system().set_clipboard_text;
    QClipboard* clipboard = QGuiApplication::clipboard();
    click("copy_login_button");
    EXPECT_EQ(clipboard->text(), "marie");
    EXPECT_EQ(clipboard->mimeData()->formats(), QStringList({"text/plain"}));
    click("copy_password_button");
    // The text is what pastes; the hint tells clipboard histories to keep no copy of it.
    EXPECT_EQ(clipboard->text(), " secret ");
    const QMimeData* placed = clipboard->mimeData();
    EXPECT_EQ(placed->text(), " secret ");
    EXPECT_EQ(placed->data("text/plain"), QByteArray(" secret "));
    EXPECT_EQ(placed->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(placed->formats().size(), 2) << placed->formats().join(' ').toStdString();
    select_row(1);
    click("copy_login_button");
    EXPECT_EQ(status(), "Aucun identifiant à copier.");
    EXPECT_EQ(clipboard->text(), " secret ");
}

TEST_F(DesktopCommandsTest, WebAddressGetsHttpsOnlyWithoutAScheme) {
    struct Case {
        const char* stored;
        const char* opened;  // null: nothing to open
    };
    const Case cases[] = {
        {"amazon.fr", "https://amazon.fr"},
        {"  www.impots.gouv.fr/accueil \t", "https://www.impots.gouv.fr/accueil"},
        {"http://ancien.example.org", "http://ancien.example.org"},
        {"ftp://fichiers.example.org/", "ftp://fichiers.example.org/"},
        {" https://ameli.fr ", "https://ameli.fr"},
        {"exemple.fr/connexion?retour=https://exemple.fr/",
         "exemple.fr/connexion?retour=https://exemple.fr/"},
        {"mailto:marie@example.fr", "https://mailto:marie@example.fr"},
        {"   ", nullptr},
        {"", nullptr},
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        entries.push_back(entry("Site " + std::to_string(10 + i), "", "", cases[i].stored));
    }
    start_with(entries);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        select_row(static_cast<int>(i));
        seam_.opened_urls.clear();
        click("open_url_button");
        if (cases[i].opened != nullptr) {
            EXPECT_EQ(seam_.opened_urls, std::vector<QString>{cases[i].opened}) << cases[i].stored;
            EXPECT_EQ(status(), "Site ouvert dans le navigateur.") << cases[i].stored;
        } else {
            EXPECT_TRUE(seam_.opened_urls.empty()) << cases[i].stored;
            EXPECT_EQ(status(), "Aucune adresse de site Web.") << cases[i].stored;
        }
    }
}

TEST_F(DesktopCommandsTest, AboutShowsTheVersionLineAndCredits) {
    start_with({});
    click("about_button");
    ASSERT_EQ(seam_.messages.size(), 1u);
    const auto& box = seam_.messages[0];
    EXPECT_EQ(box.kind, "information");
    EXPECT_EQ(box.parent, window_.data());
    EXPECT_EQ(box.title, "À propos");
    const QStringList parts = box.text.split(QStringLiteral("\n\n"));
    ASSERT_EQ(parts.size(), 2) << box.text.toStdString();
    EXPECT_EQ(parts[0], "Quivane — version 0.1.0");
    EXPECT_GT(parts[1].size(), 40);
    EXPECT_FALSE(parts[1].contains(QLatin1Char('\n')));
    EXPECT_EQ(status(), "");
}

// The real About box, closed by a timer: an information icon and one button.
TEST_F(DesktopCommandsTest, RealAboutBox) {
    start_with({});
    app_->desktop().information = DesktopSeam::system().information;
    ShownBox box;
    answer_message_box(box);
    click("about_button");
    ASSERT_TRUE(box.shown) << "no About box";
    EXPECT_EQ(box.title, "À propos");
    EXPECT_TRUE(box.text.startsWith("Quivane — version 0.1.0\n\n")) << box.text.toStdString();
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons.size(), 1);
}

// A stand-in for the desktop's launcher, first on PATH: it records the arguments that reach
// it, as the browser would get them.
class FakeLauncher {
  public:
    explicit FakeLauncher(bool installed) : old_path_(qgetenv("PATH")) {
        const QString dir = folder_.path();
        if (installed) {
            QFile script(dir + QStringLiteral("/xdg-open"));
            script.open(QIODevice::WriteOnly);
            script.write(QStringLiteral("#!/bin/sh\n"
                                        "printf '%s|%s' \"$#\" \"$1\" > '%1/address.tmp'\n"
                                        "/bin/mv '%1/address.tmp' '%1/address'\n")
                             .arg(dir)
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", dir.toUtf8());
    }
    ~FakeLauncher() { qputenv("PATH", old_path_); }
    FakeLauncher(const FakeLauncher&) = delete;
    FakeLauncher& operator=(const FakeLauncher&) = delete;

    // "{argument count}|{first argument}", or an empty text when nothing was launched.
    QString take() {
        const QString path = folder_.path() + QStringLiteral("/address");
        if (!wait_until([&] { return QFile::exists(path); })) {
            return QString();
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QString received = QString::fromUtf8(file.readAll());
        file.remove();
        return received;
    }

  private:
    QTemporaryDir folder_;
    QByteArray old_path_;
};

TEST_F(DesktopCommandsTest, TheBrowserGetsTheStoredAddressUnchanged) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://exemple.fr/%zz", "https://exemple.fr/%zz"},
        {"https://ex emple.fr/", "https://ex emple.fr/"},
        {"https://exemple.fr:99999/", "https://exemple.fr:99999/"},
        {"https://marie:p@ss@exemple.fr/", "https://marie:p@ss@exemple.fr/"},
        {"://x", "://x"},
        {" exemple.fr/a b?q=été#haut ", "https://exemple.fr/a b?q=été#haut"},
        {"https://exemple.fr/%C3%A9?a=%2F", "https://exemple.fr/%C3%A9?a=%2F"},
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        entries.push_back(entry("Site " + std::to_string(10 + i), "", "", cases[i].first));
    }
    start_with(entries);
    app_->desktop().open_url = DesktopSeam::system().open_url;
    FakeLauncher launcher(true);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        select_row(static_cast<int>(i));
        click("open_url_button");
        // Read before the launcher is waited for: a slow launch would outlast the message.
        EXPECT_EQ(status(), "Site ouvert dans le navigateur.");
        EXPECT_EQ(launcher.take(), QStringLiteral("1|") + QString::fromUtf8(cases[i].second))
            << cases[i].first;
    }
}

TEST_F(DesktopCommandsTest, ADesktopThatCannotBeAskedIsReportedOnTheErrorStream) {
    start_with({entry("Gmail", "marie", "secret", "gmail.com")});
    app_->desktop().open_url = DesktopSeam::system().open_url;
    FakeLauncher nothing_installed(false);
    ::testing::internal::CaptureStderr();
    click("open_url_button");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Le navigateur n'a pas pu être lancé"), std::string::npos) << errors;
    // The status line says the same as ever: the browser's answer is not examined.
    EXPECT_EQ(status(), "Site ouvert dans le navigateur.");
    EXPECT_TRUE(seam_.messages.empty());
}

// Every real box of the seam shows its text as plain text, whatever it quotes.
TEST_F(DesktopCommandsTest, RealMessageBoxesShowPlainText) {
    const QString text = QStringLiteral("Site <b>Gras</b> &lt;x&gt;\n\nfin");
    const DesktopSeam system = DesktopSeam::system();
    const std::pair<const char*, DesktopSeam::MessageBox> boxes[] = {
        {"warning", system.warning},
        {"error", system.error},
        {"information", system.information},
        {"question", [&](QWidget* parent, const QString& title, const QString& body) {
             system.ask_yes_no(parent, title, body);
         }}};
    for (const auto& [kind, show] : boxes) {
        ShownBox box;
        answer_message_box(box);
        show(nullptr, QStringLiteral("Quivane"), text);
        EXPECT_TRUE(box.shown) << kind;
        EXPECT_EQ(box.label, text) << kind;
        EXPECT_EQ(box.format, Qt::PlainText) << kind;
    }
}

}  // namespace
}  // namespace quivane::testing
