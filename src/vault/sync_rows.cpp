/*
 * Computes a row's share of the entries table's sum and keeps that sum in meta as 16 hexadecimal
 * digits. Callers add up row_term() themselves, and a stored sum that cannot be read in full
 * counts as none.
 */
#include "sync_rows.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <array>
#include <charconv>
#include <string>

#include "bytes.hpp"
#include "row_hash.hpp"

namespace quivane {
namespace {

constexpr const char* ROWS_KEY = "sync_rows";

}  // namespace

std::uint64_t row_term(std::int64_t id, int nonce_type, std::span<const unsigned char> nonce) {
    std::array<unsigned char, 8> id_bytes{};
    for (std::size_t i = 0; i < id_bytes.size(); ++i) {
        // Lowest byte first by shifting, so the term is the same on machines of either byte order:
        // id 258 gives 2, 1, then zeros.
        id_bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(id) >> (8 * i));
    }
    return row_hash(SQLITE_INTEGER, id_bytes, nonce_type, nonce);
}

std::optional<std::uint64_t> stored_rows_digest(SQLite::Database& db) {
    SQLite::Statement query(
        db,
        "SELECT CAST(value AS TEXT) FROM meta WHERE CAST(key AS TEXT) = ?"
        " AND EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'entry_sync')");
    query.bind(1, ROWS_KEY);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    const std::string text = query.getColumn(0).getString();
    std::uint64_t digest = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), digest, 16);
    // Anything but exactly 16 digits is refused, since a partly read number would be a wrong sum.
    if (error != std::errc() || end != text.data() + text.size() || text.size() != 16) {
        return std::nullopt;
    }
    return digest;
}

void store_rows_digest(SQLite::Database& db, std::optional<std::uint64_t> digest) {
    SQLite::Statement erase(db, "DELETE FROM meta WHERE CAST(key AS TEXT) = ?");
    erase.bind(1, ROWS_KEY);
    erase.exec();
    if (!digest) {
        return;
    }
    // Most significant byte first: the digits read as the number.
    std::array<unsigned char, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(*digest >> (8 * (bytes.size() - 1 - i)));
    }
    const std::string text = hex_text(bytes);
    SQLite::Statement insert(db, "INSERT INTO meta (key, value) VALUES (?, ?)");
    insert.bind(1, ROWS_KEY);
    // Bound with a size, the digits are stored as a blob, hence the cast to TEXT when they are
    // read.
    insert.bind(2, text.data(), static_cast<int>(text.size()));
    insert.exec();
}

}  // namespace quivane
