#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/sync.hpp"
#include "ui_test.hpp"

namespace quivane::testing {
namespace {

namespace fs = std::filesystem;

class ClosingTest : public UiTest {
  protected:
    // Quits through the button and lets the window's deferred deletion happen.
    void quit() {
        QTest::mouseClick(find<QPushButton>("quit_button"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(ClosingTest, QuitFromTheMainScreenStoresTheGeometryAndKeepsOtherMembers) {
    write_settings(R"({"theme": {"x": [1, 2]}, "geometry": "1000x650+30+40", "zz": "é"})");
    start_unlocked();
    window_->resize(1010, 660);
    window_->move(50, 60);
    settle();
    quit();
    EXPECT_TRUE(window_.isNull());
    EXPECT_FALSE(Peer::vault(*app_).is_open());
    EXPECT_EQ(read_settings(),
              "{\n"
              "  \"theme\": {\n"
              "    \"x\": [\n"
              "      1,\n"
              "      2\n"
              "    ]\n"
              "  },\n"
              "  \"geometry\": \"1010x660+50+60\",\n"
              "  \"zz\": \"é\"\n"
              "}");
}

TEST_F(ClosingTest, TheWindowCloseRequestGoesThroughTheSameClose) {
    start_unlocked();
    window_->move(7, 8);
    settle();
    window_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window_.isNull());
    EXPECT_FALSE(Peer::vault(*app_).is_open());
    EXPECT_EQ(read_settings(), "{\n  \"geometry\": \"1080x680+7+8\"\n}");
}

TEST_F(ClosingTest, MaximizedOrMinimizedWindowsWriteNothing) {
    for (const auto show : {&QWidget::showMaximized, &QWidget::showMinimized}) {
        write_settings(R"({"geometry": "950x600+1+2"})");
        fs::remove(home_.vault_path());
        start_unlocked();
        (window_.data()->*show)();
        settle();
        quit();
        EXPECT_TRUE(window_.isNull());
        EXPECT_FALSE(Peer::vault(*app_).is_open());
        EXPECT_EQ(read_settings(), R"({"geometry": "950x600+1+2"})");
        TearDown();
    }
}

TEST_F(ClosingTest, AFailedSaveStillClosesTheVaultAndTheWindow) {
    write_settings(R"({"geometry": "950x600+1+2"})");
    start_unlocked();
    // The disk refuses to flush the new settings file.
    const SyncRecorder failing(EIO);
    ::testing::internal::CaptureStderr();
    quit();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(errors.empty());
    EXPECT_TRUE(window_.isNull());
    EXPECT_FALSE(Peer::vault(*app_).is_open());
    EXPECT_EQ(read_settings(), R"({"geometry": "950x600+1+2"})");
}

}  // namespace
}  // namespace quivane::testing
