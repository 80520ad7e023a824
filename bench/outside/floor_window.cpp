// The floor of the measures taken from outside: a bare Qt window with a line edit, painted.
// --derive: then one key derivation with the vault's parameters. --keys=N: then N keys typed
// into the field (a letter, then Backspace, and so on), each followed by a repaint.
// Prints "name value" lines: times in milliseconds.
#include <sodium.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <cstdio>
#include <string>

#include "support/clocks.hpp"
#include "vault/constants.hpp"

using quivane::bench::cpu_ms;
using quivane::bench::wall_ms;

int main(int argc, char* argv[]) {
    bool derive = false;
    int keys = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--derive") {
            derive = true;
        } else if (argument.rfind("--keys=", 0) == 0) {
            keys = std::stoi(argument.substr(7));
        }
    }
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    window.resize(1080, 680);
    window.show();
    QCoreApplication::processEvents();
    window.repaint();
    field->setFocus();

    if (derive) {
        if (sodium_init() < 0) {
            return 1;
        }
        const std::array<unsigned char, quivane::SALT_BYTES> salt{};
        std::array<unsigned char, quivane::KEY_BYTES> key{};
        const std::string password = "mot de passe du banc d'essai";
        const double wall = wall_ms();
        const double cpu = cpu_ms();
        if (crypto_pwhash_scryptsalsa208sha256_ll(
                reinterpret_cast<const std::uint8_t*>(password.data()), password.size(),
                salt.data(), salt.size(), quivane::SCRYPT_N, quivane::SCRYPT_R, quivane::SCRYPT_P,
                key.data(), key.size()) != 0) {
            return 1;
        }
        std::printf("derive_wall_ms %.3f\nderive_cpu_ms %.3f\n", wall_ms() - wall, cpu_ms() - cpu);
    }
    if (keys > 0) {
        const double wall = wall_ms();
        const double cpu = cpu_ms();
        for (int i = 0; i < keys; ++i) {
            QTest::keyClick(field, i % 2 == 0 ? Qt::Key_E : Qt::Key_Backspace);
            QCoreApplication::processEvents();
            window.repaint();
        }
        std::printf("keystroke_ms %.4f\nkeystroke_cpu_ms %.4f\n", (wall_ms() - wall) / keys,
                    (cpu_ms() - cpu) / keys);
    }
    return 0;
}
