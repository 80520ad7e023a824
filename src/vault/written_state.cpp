#include "written_state.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "bytes.hpp"
#include "sqlite_util.hpp"

namespace quivane {
namespace {

struct RowMark {
    std::string created_at;
    std::string updated_at;
    std::string nonce;
};

struct RowMarks {
    std::map<std::int64_t, RowMark> rows;
    std::int64_t last_id = 0;
    std::string salt;
};

RowMarks row_marks(SQLite::Database& db) {
    RowMarks marks;
    SQLite::Statement query(
        db,
        "SELECT id, CAST(created_at AS TEXT), CAST(updated_at AS TEXT), hex(nonce) FROM entries");
    while (query.executeStep()) {
        const std::int64_t id = query.getColumn(0).getInt64();
        marks.rows[id] = {query.getColumn(1).getString(), query.getColumn(2).getString(),
                          query.getColumn(3).getString()};
        marks.last_id = std::max(marks.last_id, id);
    }
    SQLite::Statement sequence(db, "SELECT seq FROM sqlite_sequence WHERE name = 'entries'");
    if (sequence.executeStep()) {
        marks.last_id = std::max(marks.last_id, sequence.getColumn(0).getInt64());
    }
    SQLite::Statement salt(db, "SELECT hex(value) FROM meta WHERE CAST(key AS TEXT) = 'salt'");
    if (salt.executeStep()) {
        marks.salt = salt.getColumn(0).getString();
    }
    return marks;
}

}  // namespace

std::filesystem::path written_state_link(const std::filesystem::path& folder,
                                         const std::filesystem::path& vault_file) {
    const std::string key = vault_file.lexically_normal().string();
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(key.data()),
                       key.size(), nullptr, 0);
    return folder / (hex_text(digest) + ".quivane");
}

bool holds_changes_of(SQLite::Database& current, SQLite::Database& written) {
    try {
        const RowMarks now = row_marks(current);
        const RowMarks then = row_marks(written);
        if (now.last_id < then.last_id) {
            return false;
        }
        // Under another key material every row was sealed again (a master password changed or
        // merged in since): only the times then tell a later change.
        const bool same_key = now.salt == then.salt;
        for (const auto& [id, row] : then.rows) {
            const auto found = now.rows.find(id);
            if (found == now.rows.end() || found->second.created_at != row.created_at) {
                return false;
            }
            // Every sealing draws a fresh nonce: another one is a later change of the entry only
            // when its time says so.
            if (found->second.updated_at < row.updated_at ||
                (same_key && found->second.nonce != row.nonce &&
                 found->second.updated_at == row.updated_at)) {
                return false;
            }
        }
        for (const auto& [id, row] : now.rows) {
            // A row that the written state had given and no longer held was removed there.
            if (id <= then.last_id && !then.rows.contains(id)) {
                return false;
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quivane
