/*
 * Checks how the settings file is loaded, edited in memory and saved. Most tests put some bytes or
 * a special item at the fixture's path, build a Settings on it, change members through data(),
 * save, and compare the file byte for byte. Loading must turn unusable input into an empty object
 * without an exception, while a failed save must throw and leave the old file whole. The last
 * group needs POSIX calls for modes, umask, FIFOs and links, and is left out on Windows.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#endif

#include "app/settings.hpp"
#include "app/settings_json.hpp"
#include "files/sync.hpp"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// Gives a test a fresh folder named after it, and a settings path inside that does not exist until
// the test puts something there.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  (std::string("quivane-settings-") +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Starts from nothing even when an earlier run stopped before its TearDown.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = folder_ / "configuration.json";
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write(const fs::path& path, const std::string& bytes) {
        // The stream is a temporary: it is flushed and closed at the end of the statement, so the
        // bytes can be read as soon as this returns. Binary mode keeps newlines as given.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
    fs::path path_;
};

// Building a Settings on a missing path must not create the folder either; only a save may write.
TEST_F(SettingsTest, MissingFileGivesEmptySettingsAndTouchesNothing) {
    Settings settings(folder_ / "absent" / "configuration.json");
    EXPECT_TRUE(settings.data().is_object());
    EXPECT_TRUE(settings.data().empty());
    EXPECT_FALSE(fs::exists(folder_ / "absent"));
}

TEST_F(SettingsTest, UnusableFilesGiveEmptySettingsAndStayAsTheyWere) {
    // The first three are valid JSON whose top level is not an object. Others are cut short or
    // hold the byte 0xff, which never occurs in UTF-8.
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
        // Loading must not repair or overwrite a file it could not use, so the user can still
        // recover its content.
        EXPECT_EQ(read(path_), bytes);
    }
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileGivesEmptySettings) {
    fs::create_directory(path_);
    Settings settings(path_);
    EXPECT_TRUE(settings.data().empty());
}

TEST_F(SettingsTest, LoadsAnObjectWithOrWithoutByteOrderMark) {
    // The second prefix is the three-byte UTF-8 byte order mark, which must be skipped before
    // parsing.
    for (const std::string& prefix : {std::string(), std::string("\xef\xbb\xbf")}) {
        write(path_, prefix + R"({"geometry": "900x600+10+20", "autre": [1, 2]})");
        Settings settings(path_);
        EXPECT_EQ(settings.data().at("geometry"), "900x600+10+20");
        // An initializer list of plain numbers builds a JSON array, here [1, 2].
        EXPECT_EQ(settings.data().at("autre"), nlohmann::ordered_json({1, 2}));
    }
}

TEST_F(SettingsTest, WrittenFormKeepsMemberOrderAndAddsNewMembersLast) {
    // A name given twice keeps its first place and its last value, as JSON readers take it.
    write(path_, R"({"zeta": [1, {"b": null}], "geometry": "1x1", "nom": "premier", "a": true, )"
                 R"("nom": "café"})");
    Settings settings(path_);
    // Assigning to a member that exists keeps its place between "zeta" and "nom"; "ajout" is new
    // and goes to the end.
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
    // A leftover under the temporary file's name must neither stop the save nor end up in the
    // result.
    write(nested.parent_path() / "configuration.tmp", "old temporary content");
    settings.save();
    EXPECT_EQ(read(nested), "{\n  \"geometry\": \"900x580\"\n}");
    EXPECT_FALSE(fs::exists(nested.parent_path() / "configuration.tmp"));

    Settings reloaded(nested);
    // Reading the file back must give the same members in the same order, since ordered_json
    // compares order too.
    EXPECT_EQ(reloaded.data(), settings.data());
}

// Only a power cut would show a missing flush: the new file's content must reach the disk
// before the rename, and the folder's entry after it.
TEST_F(SettingsTest, SaveFlushesTheFileAndThenItsFolder) {
    Settings settings(path_);
    settings.data()["geometry"] = "900x580";
    // Must be in place before the save, whose flushes it is asked about afterwards.
    const SyncRecorder flushes;
    settings.save();
    EXPECT_TRUE(flushes.flushed(path_));
    EXPECT_TRUE(flushes.flushed(folder_));
}

TEST_F(SettingsTest, EmptySettingsAreWrittenAsAnEmptyObject) {
    Settings settings(path_);
    settings.save();
    // With no members there is no line break or indentation between the braces.
    EXPECT_EQ(read(path_), "{}");
}

TEST_F(SettingsTest, FailedSaveLeavesTheOldFileWhole) {
    write(path_, R"({"geometry": "1x1"})");
    Settings settings(path_);
    settings.data()["geometry"] = "2x2";
    {
        // The disk refuses the new file's flush: the old file stays, and nothing else is left.
        const SyncRecorder failing(EIO);
        // The recorder lives only in this block, so the failure it causes does not reach the saves
        // below.
        EXPECT_ANY_THROW(settings.save());
    }
    EXPECT_EQ(read(path_), R"({"geometry": "1x1"})");
    // A single entry means that the temporary file was removed after the failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    Settings blocked(folder_ / "file" / "configuration.json");
    // A regular file now stands where the parent folder should be, so the folder can't be made and
    // the save must report it.
    write(folder_ / "file", "not a folder");
    EXPECT_ANY_THROW(blocked.save());
}

// Builds arrays inside one another: depth 3 around "1" gives [[[1]]].
std::string nested(std::size_t depth, const std::string& inside = "") {
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST_F(SettingsTest, NestingBeyondTheBoundMakesTheFileUnusable) {
    // At the bound the file is used and written back whole; one level more, or a file made of
    // nothing but nesting, is unusable like invalid JSON, and reading it does not overflow the
    // stack.
    const std::string at_bound = "{\"x\": " + nested(SETTINGS_MAX_DEPTH - 1, "1") + "}";
    // The outer object counts as one level, so SETTINGS_MAX_DEPTH - 1 arrays inside it reach the
    // bound exactly.
    write(path_, at_bound);
    Settings kept(path_);
    ASSERT_EQ(kept.data().size(), 1u);
    EXPECT_EQ(kept.data(), nlohmann::ordered_json::parse(at_bound));

    // The first case is one level too deep. The next is balanced but far deeper, and the last two
    // never close, so the bound has to act while reading, not once the value is complete.
    const std::string cases[] = {
        "{\"x\": " + nested(SETTINGS_MAX_DEPTH, "1") + "}",
        "{\"x\": " + nested(60000) + "}",
        "{\"x\": " + std::string(120000, '['),
        "{\"x\": " + std::string(30000, '{'),
    };
    for (const std::string& text : cases) {
        write(path_, text);
        Settings settings(path_);
        EXPECT_TRUE(settings.data().empty()) << text.size();
    }
}

// Parsing into 64-bit integers or doubles would lose text here: 1.50 would come back as 1.5, and
// the thirty-digit integer would be rounded. 18446744073709551615 and -9223372036854775808 are the
// limits of the 64-bit types.
TEST_F(SettingsTest, NumbersOtherMembersHoldAreWrittenBackDigitForDigit) {
    write(
        path_,
        R"({"grand": 123456789012345678901234567890, "négatif": -98765432109876543210, )"
        R"("max": 18446744073709551615, "min": -9223372036854775808, )"
        R"("réels": [1.50, 1e5, -0.0, 2.5E+10, 1E-7], "objet": {"n": 100000000000000000000001}})");
    Settings settings(path_);
    settings.data()["geometry"] = "900x600+1+2";
    settings.save();
    EXPECT_EQ(read(path_),
              "{\n"
              "  \"grand\": 123456789012345678901234567890,\n"
              "  \"négatif\": -98765432109876543210,\n"
              "  \"max\": 18446744073709551615,\n"
              "  \"min\": -9223372036854775808,\n"
              "  \"réels\": [\n"
              "    1.50,\n"
              "    1e5,\n"
              "    -0.0,\n"
              "    2.5E+10,\n"
              "    1E-7\n"
              "  ],\n"
              "  \"objet\": {\n"
              "    \"n\": 100000000000000000000001\n"
              "  },\n"
              "  \"geometry\": \"900x600+1+2\"\n"
              "}");
}

TEST_F(SettingsTest, StringsAndEmptyContainersAreWrittenAsTheJsonLibraryWritesThem) {
    write(path_,
          R"({"t": "a\"b\\c\n\t\u0001\u007f é 😀", "e": {}, "v": [], "n": null, "b": false})");
    Settings settings(path_);
    settings.save();
    // The library's own output is the reference: indent of two and no ASCII escaping, so é and the
    // emoji stay as UTF-8 while the control character U+0001 is escaped.
    EXPECT_EQ(read(path_), settings.data().dump(2, ' ', false));
}

#ifndef _WIN32
// Restores the process's umask when the test ends.
class UmaskGuard {
  public:
    // umask returns the mask it replaces, which is kept for the destructor. The mask belongs to
    // the whole process, so a guard should live no longer than the code under test.
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

  private:
    mode_t old_;
};

// symlink_status does not follow a link, so the mode is that of the item itself. The mask drops
// the set-id and sticky bits and keeps the nine permission bits.
fs::perms mode_of(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

TEST_F(SettingsTest, FilesAndFoldersItMakesAreTheUsersAloneWhateverTheUmask) {
    const auto folder_mode = mode_of(folder_);
    // Mask 0 removes nothing, so private modes have to be asked for. Mask 0277 removes too much: a
    // folder requested as 0700 would be created as 0500, and a file requested as 0600 as 0400, so
    // the modes must also hold against the umask.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        fs::remove_all(folder_ / "donnees");
        const fs::path file = folder_ / "donnees" / "Quivane" / "configuration.json";
        {
            // The block ends before the checks, which restores the umask for them and for the next
            // round's cleanup.
            UmaskGuard umask(mask);
            Settings settings(file);
            settings.data()["geometry"] = "900x580";
            settings.save();
        }
        EXPECT_EQ(mode_of(folder_ / "donnees"), fs::perms::owner_all) << mask;
        EXPECT_EQ(mode_of(file.parent_path()), fs::perms::owner_all) << mask;
        EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write) << mask;
        EXPECT_EQ(read(file), "{\n  \"geometry\": \"900x580\"\n}");
    }
    EXPECT_EQ(mode_of(folder_), folder_mode) << "an existing folder keeps its mode";
}

TEST_F(SettingsTest, AnExistingFileOfAnyModeIsReadAndReplacedByAPrivateOne) {
    write(path_, R"({"geometry": "1x1", "autre": 1})");
    // Mode 0444 lets even the owner only read. The save still succeeds because a rename needs
    // write permission on the folder, not on the file replaced.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Settings settings(path_);
    EXPECT_EQ(settings.data().at("geometry"), "1x1");
    settings.data()["geometry"] = "2x2";
    settings.save();
    EXPECT_EQ(read(path_), "{\n  \"geometry\": \"2x2\",\n  \"autre\": 1\n}");
    EXPECT_EQ(mode_of(path_), fs::perms::owner_read | fs::perms::owner_write);
}

// Loads the settings on a thread of its own. Should the load wait on a FIFO, a writer that
// opens and closes the FIFO lets it go, so that the test fails instead of hanging.
nlohmann::ordered_json load_unblocked(const fs::path& path) {
    auto loading = std::async(std::launch::async, [path] { return Settings(path).data(); });
    if (loading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "loading waits on " << path;
        // Opening a FIFO for writing without blocking fails at once when no reader waits, so the
        // rescue cannot hang in its turn. When a reader does wait, the open releases it and the
        // close gives it end of file.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    // Waits for the thread to finish and rethrows whatever the load threw.
    return loading.get();
}

// What is not a regular file, or is too large to be settings, is unusable at once, as invalid
// JSON is: never waited on, never read to the end.
TEST_F(SettingsTest, ItemsThatAreNoSettingsFileGiveEmptySettingsAtOnce) {
    const std::string valid = R"({"geometry": "900x600+10+20"})";
    // Trailing spaces are legal JSON, so the size alone can make this text unusable.
    const std::string padded = valid + std::string(2 * SETTINGS_MAX_BYTES - valid.size(), ' ');
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path_); }},
        {"folder", [&] { fs::create_directory(path_); }},
        {"2 MB of valid JSON", [&] { write(path_, padded); }},
        {"link to 2 MB",
         [&] {
             write(folder_ / "grand.json", padded);
             fs::create_symlink(folder_ / "grand.json", path_);
         }},
    };
    for (const auto& [name, make] : cases) {
        // Removes the previous case's item; for a link this takes the link and not its target.
        fs::remove_all(path_);
        make();
        const nlohmann::ordered_json data = load_unblocked(path_);
        EXPECT_TRUE(data.is_object()) << name;
        EXPECT_TRUE(data.empty()) << name;
    }
}

// Just under the bound a file is used, and a link to a regular file reads it.
TEST_F(SettingsTest, RegularFilesUnderTheBoundAreReadDirectlyOrThroughALink) {
    const std::string valid = R"({"geometry": "900x600+10+20"})";
    write(folder_ / "ailleurs.json",
          valid + std::string(SETTINGS_MAX_BYTES - 1 - valid.size(), '\n'));
    // Both rounds read the same bytes, one short of SETTINGS_MAX_BYTES: first as a copy at the
    // path, then through a link.
    for (const bool linked : {false, true}) {
        fs::remove_all(path_);
        if (linked) {
            fs::create_symlink(folder_ / "ailleurs.json", path_);
        } else {
            fs::copy_file(folder_ / "ailleurs.json", path_);
        }
        const nlohmann::ordered_json data = load_unblocked(path_);
        ASSERT_EQ(data.size(), 1u) << linked;
        EXPECT_EQ(data.at("geometry"), "900x600+10+20") << linked;
    }
}

TEST_F(SettingsTest, ALinkInPlaceOfTheTemporaryFileIsNotWrittenThrough) {
    const fs::path victim = folder_ / "victime.txt";
    write(victim, "intact");
    // Opening the temporary name in the ordinary way would follow this link and overwrite the
    // victim. The save must make a new file under that name instead.
    fs::create_symlink(victim, folder_ / "configuration.tmp");
    Settings settings(path_);
    settings.data()["geometry"] = "3x3";
    settings.save();
    EXPECT_EQ(read(victim), "intact");
    EXPECT_EQ(read(path_), "{\n  \"geometry\": \"3x3\"\n}");
    EXPECT_FALSE(fs::exists(folder_ / "configuration.tmp"));
}
#endif

}  // namespace
}  // namespace quivane
