#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Something that cannot be read as settings bears the settings file's name: the window starts
// with its defaults and says so once; a missing file is a first start and says nothing.
TEST_F(ClosingTest, UnusableSettingsStartTheWindowWithItsDefaults) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool told;
    };
    const Case cases[] = {
        {"folder", [](const fs::path& path) { fs::create_directory(path); }, true},
        {"not JSON", [](const fs::path& path) { std::ofstream(path) << "{geometry"; }, true},
        {"not an object", [](const fs::path& path) { std::ofstream(path) << "[1, 2]"; }, true},
        {"missing", [](const fs::path&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_.settings_path());
        c.make(home_.settings_path());
        copy_sample_vault(home_.vault_path());
        start();
        settle();
        ASSERT_FALSE(window_.isNull());
        EXPECT_NE(window_->findChild<QWidget*>("unlock_screen"), nullptr);
        ASSERT_EQ(seam_.messages.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(seam_.messages[0].kind, "information");
            EXPECT_TRUE(seam_.messages[0].text.startsWith(
                "Le fichier des réglages n'a pas pu être lu ; Quivane démarre avec ses réglages "
                "par défaut"));
        }
        unlock_with(*window_, QString::fromStdString(SAMPLE_PASSWORD));
        EXPECT_TRUE(Peer::is_main_screen(*app_));
        EXPECT_EQ(seam_.messages.size(), c.told ? 1u : 0u) << "once";
        TearDown();
        seam_ = SeamRecorder{};
        fs::remove(home_.vault_path());
    }
}

}  // namespace
}  // namespace quivane::testing
