#include "app/database_memory.hpp"

#include <sqlite3.h>

namespace quivane {

bool allocate_database_pages_as_read() noexcept {
    // No buffer and no line: no bulk allocation for any connection's page cache.
    return sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
}

}  // namespace quivane
