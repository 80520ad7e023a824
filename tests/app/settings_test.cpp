#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/settings.hpp"

namespace quivane {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  (std::string("quivane-settings-") +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = folder_ / "configuration.json";
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
    fs::path path_;
};

TEST_F(SettingsTest, MissingFileGivesEmptySettingsAndTouchesNothing) {
    Settings settings(folder_ / "absent" / "configuration.json");
    EXPECT_TRUE(settings.data().is_object());
    EXPECT_TRUE(settings.data().empty());
    EXPECT_FALSE(fs::exists(folder_ / "absent"));
}

TEST_F(SettingsTest, UnusableFilesGiveEmptySettingsAndStayAsTheyWere) {
    const std::string cases[] = {
        "[1, 2, 3]",
        "42",
        "\"1080x680\"",
        "{\"geometry\": ",
        "{\"geometry\": \"1080x680\xff\"}",
        "\xfe\xff\x00{",
        "",
        // JSON ends at the closing brace: NUL bytes after it make the file invalid.
        std::string("{\"geometry\": \"1x1\"}") + std::string(3, '\0'),
    };
    for (const std::string& bytes : cases) {
        write(path_, bytes);
        Settings settings(path_);
        EXPECT_TRUE(settings.data().is_object()) << bytes;
        EXPECT_TRUE(settings.data().empty()) << bytes;
        EXPECT_EQ(read(path_), bytes);
    }
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileGivesEmptySettings) {
    fs::create_directory(path_);
    Settings settings(path_);
    EXPECT_TRUE(settings.data().empty());
}

TEST_F(SettingsTest, LoadsAnObjectWithOrWithoutByteOrderMark) {
    for (const std::string& prefix : {std::string(), std::string("\xef\xbb\xbf")}) {
        write(path_, prefix + R"({"geometry": "900x600+10+20", "autre": [1, 2]})");
        Settings settings(path_);
        EXPECT_EQ(settings.data().at("geometry"), "900x600+10+20");
        EXPECT_EQ(settings.data().at("autre"), nlohmann::ordered_json({1, 2}));
    }
}

TEST_F(SettingsTest, WrittenFormKeepsMemberOrderAndAddsNewMembersLast) {
    write(path_, R"({"zeta": [1, {"b": null}], "geometry": "1x1", "nom": "café", "a": true})");
    Settings settings(path_);
    settings.data()["geometry"] = "1080x680+120+60";
    settings.data()["ajout"] = "é";
    settings.save();
    EXPECT_EQ(read(path_),
              "{\n"
              "  \"zeta\": [\n"
              "    1,\n"
              "    {\n"
              "      \"b\": null\n"
              "    }\n"
              "  ],\n"
              "  \"geometry\": \"1080x680+120+60\",\n"
              "  \"nom\": \"café\",\n"
              "  \"a\": true,\n"
              "  \"ajout\": \"é\"\n"
              "}");
}

TEST_F(SettingsTest, SaveCreatesTheFolderAndLeavesNoTemporaryFile) {
    const fs::path nested = folder_ / "a" / "b" / "configuration.json";
    Settings settings(nested);
    settings.data()["geometry"] = "900x580";
    fs::create_directories(nested.parent_path());
    write(nested.parent_path() / "configuration.tmp", "old temporary content");
    settings.save();
    EXPECT_EQ(read(nested), "{\n  \"geometry\": \"900x580\"\n}");
    EXPECT_FALSE(fs::exists(nested.parent_path() / "configuration.tmp"));

    Settings reloaded(nested);
    EXPECT_EQ(reloaded.data(), settings.data());
}

TEST_F(SettingsTest, EmptySettingsAreWrittenAsAnEmptyObject) {
    Settings settings(path_);
    settings.save();
    EXPECT_EQ(read(path_), "{}");
}

TEST_F(SettingsTest, FailedSaveLeavesTheOldFileWhole) {
    write(path_, R"({"geometry": "1x1"})");
    Settings settings(path_);
    settings.data()["geometry"] = "2x2";
    // A folder where the temporary file must go makes the write fail.
    fs::create_directory(folder_ / "configuration.tmp");
    EXPECT_ANY_THROW(settings.save());
    EXPECT_EQ(read(path_), R"({"geometry": "1x1"})");

    Settings blocked(folder_ / "file" / "configuration.json");
    write(folder_ / "file", "not a folder");
    EXPECT_ANY_THROW(blocked.save());
}

}  // namespace
}  // namespace quivane
