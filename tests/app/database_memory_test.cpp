#include "app/database_memory.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quivane {
namespace {

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The cache's bulk allocation is the only one of its size that opening and reading a small
// database makes: twenty pages of the file's page size.
TEST(DatabaseMemoryTest, ReadingASmallDatabaseTakesNoBlockOfTwentyPages) {
    if (!allocate_database_pages_as_read()) {
        GTEST_SKIP() << "the database engine had started in this process before the test";
    }
    const auto path = std::filesystem::temp_directory_path() /
                      ("quivane-pages-" + std::to_string(::getpid()) + ".sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(exec(db,
                   "CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB);"
                   "INSERT INTO meta VALUES ('salt', x'00112233');"),
              SQLITE_OK);
    sqlite3_close(db);
    // A connection of its own, as the program's first one: its first read starts its cache.
    int current = 0;
    int largest = 0;
    ASSERT_EQ(sqlite3_status(SQLITE_STATUS_MALLOC_SIZE, &current, &largest, 1), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(exec(db, "SELECT value FROM meta WHERE key = 'salt'"), SQLITE_OK);
    ASSERT_EQ(sqlite3_status(SQLITE_STATUS_MALLOC_SIZE, &current, &largest, 0), SQLITE_OK);
    sqlite3_close(db);
    std::filesystem::remove(path);
    EXPECT_LT(largest, 20 * 4096);
}

}  // namespace
}  // namespace quivane
