#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <ostream>

#include "cli/commands.hpp"
#include "cli/entry_lookup.hpp"
#include "cli/totp.hpp"

namespace quivane::cli {
namespace {

constexpr int DEFAULT_CLEAR_SECONDS = 10;
// A day: beyond it a timeout is a typing mistake.
constexpr int LONGEST_CLEAR_SECONDS = 86400;

// The MIME format and value with which password managers mark a secret on the clipboard, as the
// window marks its copies: clipboard histories leave it out.
constexpr const char* PASSWORD_HINT_FORMAT = "x-kde-passwordManagerHint";
constexpr const char* PASSWORD_HINT_SECRET = "secret";

const char* const NO_DISPLAY =
    "Aucun affichage : le presse-papiers n'existe que dans une session graphique (DISPLAY ou "
    "WAYLAND_DISPLAY).";

void quiet_qt_notes(QtMsgType, const QMessageLogContext&, const QString&) {}

int parse_timeout(const std::string& text) {
    int seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
        seconds > LONGEST_CLEAR_SECONDS) {
        throw UsageError("Délai invalide : " + text + " (un nombre de secondes, de 0 à " +
                         std::to_string(LONGEST_CLEAR_SECONDS) + ").");
    }
    return seconds;
}

// The desktop's platform, chosen as Qt would, with a fallback that Qt reports instead of
// stopping the program when the display cannot be reached.
void choose_platform() {
    if (std::getenv("QT_QPA_PLATFORM") != nullptr) {
        return;
    }
    const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
    const bool x11 = std::getenv("DISPLAY") != nullptr;
    if (!wayland && !x11) {
        throw CommandFailure(NO_DISPLAY);
    }
    ::setenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb;offscreen" : "xcb;offscreen", 1);
}

// Puts `value` on the clipboard and keeps it there for `seconds` (0: until another copy takes
// its place), then empties the clipboard if it still holds that value. Another program's copy
// made meanwhile is never cleared. The clipboard lives as long as its owner on most desktops:
// the command waits.
void hold_on_clipboard(Context& context, const QString& value, const std::string& what,
                       int seconds) {
    choose_platform();
    qInstallMessageHandler(quiet_qt_notes);
    static int argc = 1;
    static char name[] = "quivane-cli";
    static char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        throw CommandFailure(NO_DISPLAY);
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    data->setText(value);
    data->setData(QString::fromLatin1(PASSWORD_HINT_FORMAT), QByteArray(PASSWORD_HINT_SECRET));
    clipboard->setMimeData(data);
    QGuiApplication::processEvents();
    if (seconds > 0) {
        context.err << what << " copié dans le presse-papiers ; il sera effacé dans " << seconds
                    << " s." << std::endl;
    } else {
        context.err << what << " copié dans le presse-papiers ; il y reste jusqu'à la prochaine "
                    << "copie (Ctrl+C pour quitter)." << std::endl;
    }
    // Looked at once a second rather than on the clipboard's change signal, which the X11
    // platform also sends for changes of our own.
    bool replaced = false;
    int waited = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &application, [&] {
        ++waited;
        if (clipboard->text() != value) {
            replaced = true;
            QGuiApplication::quit();
        } else if (seconds > 0 && waited >= seconds) {
            clipboard->clear();
            QGuiApplication::processEvents();
            QGuiApplication::quit();
        }
    });
    tick.start(std::chrono::seconds(1));
    QGuiApplication::exec();
    if (replaced) {
        context.err << "Une autre copie a pris sa place : le presse-papiers est laissé tel quel."
                    << std::endl;
    } else {
        context.err << "Presse-papiers effacé." << std::endl;
    }
}

int run_clip(Context& context, const Arguments& arguments) {
    const int seconds =
        parse_timeout(arguments.value("timeout").value_or(std::to_string(DEFAULT_CLEAR_SECONDS)));
    const bool login = arguments.has("login");
    Entry entry;
    {
        const auto vault = open_vault(context, arguments);
        entry = find_one_entry(*vault, arguments.positionals.at(0));
    }
    const std::string& value = login ? entry.login : entry.password;
    const std::string what = login ? "Identifiant" : "Mot de passe";
    if (value.empty()) {
        throw CommandFailure(login ? "Aucun identifiant à copier."
                                   : "Aucun mot de passe à copier.");
    }
    hold_on_clipboard(context, QString::fromStdString(value), what, seconds);
    return EXIT_OK;
}

int run_totp(Context& context, const Arguments& arguments) {
    const auto vault = open_vault(context, arguments);
    const Entry entry = find_one_entry(*vault, arguments.positionals.at(0));
    const auto totp = failing_as("Le TOTP de la fiche ne peut pas être lu.",
                                 [&] { return totp_in_note(entry.note); });
    if (!totp) {
        throw CommandFailure("La fiche « " + entry.service +
                             " » n'a pas de TOTP : ni adresse otpauth://totp/ ni ligne "
                             "« TOTP : … » dans sa note.");
    }
    const std::int64_t now = std::time(nullptr);
    context.out << totp_code(*totp, now) << "\n";
    context.err << "Valable encore " << totp_seconds_left(*totp, now) << " s.\n";
    return EXIT_OK;
}

}  // namespace

Command clip_command() {
    return {{"clip",
             "copie un mot de passe dans le presse-papiers",
             "Copie le mot de passe (ou, avec --login, l'identifiant) de la fiche dans le\n"
             "presse-papiers, marqué comme secret pour les historiques du presse-papiers, et "
             "l'efface\naprès le délai s'il contient toujours cette valeur. La commande attend "
             "jusque-là :\nsur la plupart des bureaux, le presse-papiers ne vit que tant que son "
             "programme\ntourne. Il faut une session graphique.",
             {{"SERVICE-OU-ID", "le nom du service ou le numéro de la fiche"}},
             {{"login", 0, OptionSpec::Value::none, "", "copie l'identifiant"},
              {"timeout", 't', OptionSpec::Value::required, "SECONDES",
               "efface le presse-papiers après ce délai (10 par défaut ; 0 le laisse)"}}},
            run_clip};
}

Command totp_command() {
    return {{"totp",
             "affiche le code TOTP d'une fiche",
             "Affiche le code à usage unique du moment (RFC 6238 : SHA-1, SHA-256 ou SHA-512,\n"
             "nombre de chiffres et période de l'adresse) d'après l'adresse otpauth://totp/ ou\n"
             "la ligne « TOTP : … » de la note de la fiche, et sur la sortie d'erreur les\n"
             "secondes de validité qui restent.",
             {{"SERVICE-OU-ID", "le nom du service ou le numéro de la fiche"}},
             {}},
            run_totp};
}

}  // namespace quivane::cli
