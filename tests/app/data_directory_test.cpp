/*
 * Checks how the data directory and the home directory are worked out from environment variables.
 * The rules are handed a lookup built from a map and a flag for Windows or POSIX, so both sets run
 * on one host without touching the real environment. One test alone sets a real variable, to cover
 * the entry point that takes no arguments. The fixture moves the process into a scratch folder,
 * because relative values are resolved against the working directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/data_directory.hpp"

namespace quivane {
namespace {

namespace fs = std::filesystem;

// The returned lookup owns its map, so it outlives the caller's temporaries. An absent name gives
// nullopt and a name with an empty value gives that value, which lets a case tell unset from
// empty.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

class DataDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("quivane-dd-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left under the same name.
        fs::remove_all(root_);
        fs::create_directories(root_ / "real");
        previous_ = fs::current_path();
        fs::current_path(root_);
    }
    void TearDown() override {
        // The working directory is put back first, so that the process does not stand in the
        // folder being removed.
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    fs::path root_;
    fs::path previous_;
};

TEST_F(DataDirectoryTest, PosixRules) {
    // The temporary folder may itself be reached through a link, while resolved paths come back
    // without links. Expected paths under it therefore start from its canonical form.
    const fs::path canonical_root = fs::canonical(root_);
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        fs::path expected;
    };
    // With the working directory at the root, "real/../other" must come out as root/other, with no
    // dots left in it.
    const Case cases[] = {
        {"default under home", {{"HOME", "/home/marie"}}, "/home/marie/.local/share/Quivane"},
        {"empty QUIVANE_HOME ignored",
         {{"HOME", "/home/marie"}, {"QUIVANE_HOME", ""}},
         "/home/marie/.local/share/Quivane"},
        {"absolute value", {{"HOME", "/h"}, {"QUIVANE_HOME", "/nonexistent/q"}}, "/nonexistent/q"},
        {"tilde",
         {{"HOME", "/nonexistent/home"}, {"QUIVANE_HOME", "~/coffres"}},
         "/nonexistent/home/coffres"},
        {"tilde alone",
         {{"HOME", "/nonexistent/home"}, {"QUIVANE_HOME", "~"}},
         "/nonexistent/home"},
        {"relative to working directory",
         {{"HOME", "/h"}, {"QUIVANE_HOME", "essai/data"}},
         canonical_root / "essai/data"},
        {"dot dot folded",
         {{"HOME", "/h"}, {"QUIVANE_HOME", "real/../other"}},
         canonical_root / "other"},
        {"LOCALAPPDATA not used off Windows",
         {{"HOME", "/home/marie"}, {"LOCALAPPDATA", "C:/Users/marie/AppData/Local"}},
         "/home/marie/.local/share/Quivane"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_data_directory(environment(c.env), false), c.expected) << c.name;
    }
}

TEST_F(DataDirectoryTest, SymbolicLinksAreResolved) {
    fs::create_directory_symlink(root_ / "real", root_ / "link");
    const auto env = environment({{"HOME", "/h"}, {"QUIVANE_HOME", "link/sub"}});
    // Only the part that exists can be resolved: "link" becomes "real", and the missing "sub" is
    // appended as it stands.
    EXPECT_EQ(resolve_data_directory(env, false), fs::canonical(root_ / "real") / "sub");
    // Nothing is created: the folder need not exist.
    EXPECT_FALSE(fs::exists(root_ / "real" / "sub"));
}

TEST_F(DataDirectoryTest, WindowsRules) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        fs::path expected;
    };
    // The tilde in LOCALAPPDATA stays literal even though USERPROFILE could expand it.
    const Case cases[] = {
        {"LOCALAPPDATA used unchanged",
         {{"LOCALAPPDATA", "~/AppData/Local"}, {"USERPROFILE", "/u"}},
         fs::path("~/AppData/Local") / "Quivane"},
        {"LOCALAPPDATA unset", {{"USERPROFILE", "/u/marie"}}, "/u/marie/.local/share/Quivane"},
        {"LOCALAPPDATA empty",
         {{"USERPROFILE", "/u/marie"}, {"LOCALAPPDATA", ""}},
         "/u/marie/.local/share/Quivane"},
        {"QUIVANE_HOME wins",
         {{"USERPROFILE", "/u"}, {"LOCALAPPDATA", "/l"}, {"QUIVANE_HOME", "/q"}},
         "/q"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_data_directory(environment(c.env), true), c.expected) << c.name;
    }
}

TEST_F(DataDirectoryTest, ApplicationDataDirectoryReadsTheEnvironment) {
    ::setenv("QUIVANE_HOME", (root_ / "from-env").c_str(), 1);
    // Resolved before the variable is unset, and compared only afterwards, so a failed check
    // leaves nothing set for later tests.
    const fs::path resolved = application_data_directory();
    ::unsetenv("QUIVANE_HOME");
    EXPECT_EQ(resolved, fs::canonical(root_) / "from-env");
}

TEST(HomeDirectoryTest, NoHomeAnywhereIsAnError) {
    EXPECT_THROW(home_directory(environment({}), true), std::runtime_error);
    // Drive and path are joined as plain text: "C:" and "\Users\m" give "C:\Users\m".
    EXPECT_EQ(home_directory(environment({{"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\Users\\m"}}), true),
              fs::path("C:\\Users\\m"));
}

}  // namespace
}  // namespace quivane
