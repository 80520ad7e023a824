// clip on a real X display, and totp.

#include <sys/stat.h>

#include <QProcess>
#include <QStandardPaths>
#include <ctime>

#include "cli/totp.hpp"
#include "cli_runner.hpp"

namespace quivane::cli_test {
namespace {

using CliClipTest = CliTest;

// Two copies on one display: the first left alone until it is cleared, the second replaced by
// another program's copy before its time, which must then stay.
constexpr const char* CLIP_SCRIPT = R"(
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
exec 3<>"$FIFO"
printf '%s\n' "$MASTER" | "$CLI" clip Banque --timeout 2 2>&3 &
clip=$!
read -r line <&3; echo "copy: $line"
"$PROBE" read
wait $clip; echo "status: $?"
read -r line <&3; echo "end: $line"
"$PROBE" read
printf '%s\n' "$MASTER" | "$CLI" clip Banque --login --timeout 3 2>&3 &
clip=$!
read -r line <&3; echo "copy: $line"
"$PROBE" hold autre >&3 &
probe=$!
read -r line <&3
wait $clip; echo "status: $?"
read -r line <&3; echo "end: $line"
"$PROBE" read
kill $probe
)";

// The script keeps the FIFO open for reading and writing on descriptor 3, so opening it does not
// block and a read sees no end of file between two writers. Each `read` waits for a line from the
// tool or the probe, which puts the steps in order without sleeps: the clipboard is looked at only
// after the tool says it has copied, and the wait for the second copy begins only after the probe
// says "held".
TEST_F(CliClipTest, CopiesWithTheHintAndClearsOnlyItsOwnValue) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    add("Banque", "jean", "s3cret");
    // The tool's error stream passes through this FIFO, which must exist before the script opens
    // it: `<>` would otherwise create a plain file.
    const auto fifo = home() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUIVANE_HOME", QString::fromStdString(home().string()));
    // The script gets its paths and the master password as variables that it quotes, so spaces in
    // them need no escaping in its text.
    environment.insert("CLI", QUIVANE_CLI_PATH);
    environment.insert("PROBE", CLIPBOARD_PROBE_PATH);
    environment.insert("MASTER", MASTER);
    environment.insert("FIFO", QString::fromStdString(fifo.string()));
    // The tool's error stream is read line by line: a leak checker's closing summary of the
    // suppressions it used (in the sanitizer build) must not come between two lines.
    const QString lsan = environment.value("LSAN_OPTIONS");
    environment.insert("LSAN_OPTIONS", lsan.isEmpty()
                                           ? QStringLiteral("print_suppressions=0")
                                           : lsan + QStringLiteral(":print_suppressions=0"));
    shell.setProcessEnvironment(environment);
    // -a lets xvfb-run pick a free display number, so it does not clash with a display already in
    // use.
    shell.start("xvfb-run", {"-a", "sh", "-c", CLIP_SCRIPT});
    // The two timeouts add up to 5 seconds; the rest of the minute is for starting the display and
    // the programs.
    ASSERT_TRUE(shell.waitForFinished(60000));
    // The first pair of lines shows the password with its hint, the second an emptied clipboard.
    // The last shows "autre" still there after the tool has ended, so the tool cleared only what
    // it had put there itself.
    EXPECT_EQ(shell.readAllStandardOutput().toStdString(),
              "copy: Mot de passe copié dans le presse-papiers ; il sera effacé dans 2 s.\n"
              "text=s3cret\nhint=secret\n"
              "status: 0\nend: Presse-papiers effacé.\n"
              "text=\nhint=\n"
              "copy: Identifiant copié dans le presse-papiers ; il sera effacé dans 3 s.\n"
              "status: 0\n"
              "end: Une autre copie a pris sa place : le presse-papiers est laissé tel quel.\n"
              "text=autre\nhint=\n")
        << shell.readAllStandardError().toStdString();
}

TEST_F(CliClipTest, WithoutADisplayTheRefusalIsInFrench) {
    add("Banque", "jean", "s3cret");
    // The three variables are removed for the tool alone, so the result is the same inside a
    // desktop session. QT_QPA_PLATFORM goes too, since a platform such as offscreen needs no
    // display.
    const std::string command = std::string(
                                    "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                                    "QUIVANE_HOME='") +
                                home().string() + "' " + QUIVANE_CLI_PATH + " clip Banque";
    QProcess shell;
    shell.start("sh", {"-c", QString::fromStdString("printf '%s\\n' '" + std::string(MASTER) +
                                                    "' | " + command)});
    ASSERT_TRUE(shell.waitForFinished(30000));
    // A shell pipeline ends with the status of its last command, here the tool's and not that of
    // printf.
    EXPECT_EQ(shell.exitCode(), 1);
    EXPECT_EQ(shell.readAllStandardError().toStdString(),
              "Aucun affichage : le presse-papiers n'existe que dans une session graphique "
              "(DISPLAY ou WAYLAND_DISPLAY).\n");
}

using CliTotpTest = CliTest;

TEST_F(CliTotpTest, TheCodeOfTheNotesAddressOrLineAndWhatIsMissing) {
    // Algorithm, digits and period all differ from the usual SHA1, 6 and 30, so a command that
    // ignored them would print another code.
    const char* address =
        "otpauth://totp/Banque:jean?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
        "&algorithm=SHA256&digits=8&period=60";
    // The address stands on the second line of the note: the command has to look past the first.
    add("Banque", "jean", "pw", {"--note", std::string("Compte joint\nTOTP : ") + address});
    add("Forum", "moi", "pw", {"--note", "TOTP : GEZDGNBVGY3TQOJQ"});
    // A label typed with a raw space, as some exports leave it.
    add("Espace", "moi", "pw",
        {"--note", "TOTP : otpauth://totp/Ma Banque:moi?secret=GEZDGNBVGY3TQOJQ suite"});
    add("Vide", "moi", "pw", {"--note", "pas de code"});
    add("Steam", "moi", "pw", {"--note", "TOTP : steam://ABCDEF"});
    // Each text is what the command should find in the note. For Espace the bare secret is enough,
    // as its address sets nothing else, and the word after it must not be taken in.
    for (const auto& [service, text] : {std::pair{"Banque", std::string(address)},
                                        std::pair{"Forum", std::string("GEZDGNBVGY3TQOJQ")},
                                        std::pair{"Espace", std::string("GEZDGNBVGY3TQOJQ")}}) {
        const cli::TotpParameters totp = cli::parse_totp(text);
        // The code is computed before and after the command because a period may end while it
        // runs; the output must match one of the two.
        const std::string before = cli::totp_code(totp, std::time(nullptr));
        const Result result = cli({"totp", service});
        const std::string after = cli::totp_code(totp, std::time(nullptr));
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.out == before + "\n" || result.out == after + "\n") << result.out;
        // Eight digits and the line break make 9 for Banque; six and the line break make 7 for the
        // others.
        EXPECT_EQ(result.out.size(), std::string(service) == "Banque" ? 9u : 7u);
        // The remaining time goes to the error stream, so a script that reads the output gets the
        // code alone.
        EXPECT_NE(result.err.find("Valable encore "), std::string::npos);
    }
    const Result none = cli({"totp", "Vide"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("La fiche « Vide » n'a pas de TOTP"), std::string::npos) << none.err;
    // An address of another kind is refused with its own message, not reported as a missing code.
    const Result steam = cli({"totp", "Steam"});
    EXPECT_EQ(steam.status, 1);
    EXPECT_NE(steam.err.find("Seules les adresses otpauth://totp/ sont prises en charge."),
              std::string::npos)
        << steam.err;
}

}  // namespace
}  // namespace quivane::cli_test
