// Looks at the desktop's clipboard from another program, as a user's next paste would:
// "read" prints its text and its password-manager hint; "hold TEXT" copies TEXT, says "held"
// and keeps it there until it is stopped.

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication application(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (argc == 2 && std::strcmp(argv[1], "read") == 0) {
        const QMimeData* data = clipboard->mimeData();
        std::printf("text=%s\nhint=%s\n", qPrintable(clipboard->text()),
                    data != nullptr ? data->data("x-kde-passwordManagerHint").constData() : "");
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
        clipboard->setText(QString::fromUtf8(argv[2]));
        QGuiApplication::processEvents();
        std::printf("held\n");
        std::fflush(stdout);
        return QGuiApplication::exec();
    }
    std::fprintf(stderr, "usage: clipboard_probe read | hold TEXT\n");
    return 2;
}
