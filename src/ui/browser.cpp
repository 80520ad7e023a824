/*
 * Hands an address to the desktop's default browser, through the shell API on Windows and through
 * a detached launcher process elsewhere; on both routes a failed start becomes an exception with a
 * French message.
 */
#include "ui/browser.hpp"

#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#else
#include <QProcess>
#endif

namespace quivane {
namespace {

[[noreturn]] void cannot_open(const QString& reason) {
    throw std::runtime_error(
        (QStringLiteral("Le navigateur n'a pas pu être lancé : ") + reason).toStdString());
}

}  // namespace

BrowserCommand browser_command(const QString& address) {
#if defined(__APPLE__)
    return {QStringLiteral("open"), {address}};
#else
    // The freedesktop launcher: it hands the address to the user's default browser.
    return {QStringLiteral("xdg-open"), {address}};
#endif
}

#ifdef _WIN32

void open_in_browser(const QString& address) {
    const std::wstring target = address.toStdWString();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success with a value above 32.
    if (result <= 32) {
        cannot_open(QStringLiteral("code %1").arg(static_cast<long long>(result)));
    }
}

#else

void open_in_browser(const QString& address) {
    const BrowserCommand command = browser_command(address);
    QProcess process;
    process.setProgram(command.program);
    // The address is one argument of its own and no shell parses it, so a space, a quote or "&"
    // needs no escaping.
    process.setArguments(command.arguments);
    // Detached, the launcher outlives this local QProcess, whose destructor would kill a child
    // begun with start(). True means only that the launcher started: its exit code is not seen
    // here.
    if (!process.startDetached()) {
        cannot_open(command.program + QStringLiteral(" : ") + process.errorString());
    }
}

#endif

}  // namespace quivane
