#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The offscreen platform says this for every window whose size limits change; it is noise.
void quiet_message_handler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char* argv[]) {
    // Headless unless told otherwise; test discovery runs this too, without a display. The
    // headless desktop has two screens side by side, a large one first, as a desk might.
    QTemporaryDir platform;
    const QByteArray platform_name = qgetenv("QT_QPA_PLATFORM");
    if (platform_name.isEmpty() || platform_name == "offscreen") {
        const QString config = platform.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"screens": [
            {"name": "principal", "x": 0, "y": 0, "width": 1920, "height": 1080},
            {"name": "second", "x": 1920, "y": 0, "width": 1280, "height": 1024}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    }
    qInstallMessageHandler(quiet_message_handler);
    // Qt keeps some settings of its own (the file dialog's history) in the user's configuration
    // folder: the tests get a folder of their own, which shows what the program writes there.
    QTemporaryDir configuration;
    qputenv("XDG_CONFIG_HOME", configuration.path().toUtf8());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
