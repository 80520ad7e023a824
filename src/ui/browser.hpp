#pragma once

#include <QString>
#include <QStringList>

namespace quivane {

// The command that asks the desktop's default browser to open an address.
struct BrowserCommand {
    QString program;
    QStringList arguments;
};

// The address goes to the browser as the text it is, byte for byte: a URL parser would drop
// what it rejects (a space in the host, a bad port) or re-encode it ("%zz" as "%25zz"), and the
// user's address would not be the one opened.
BrowserCommand browser_command(const QString& address);

// Starts the browser on the address without waiting for it. Throws std::runtime_error when the
// desktop cannot be asked at all (no launcher to start); what the browser then makes of the
// address is its own affair.
void open_in_browser(const QString& address);

}  // namespace quivane
