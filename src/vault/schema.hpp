#pragma once

namespace SQLite {
class Database;
}

namespace quivane {

// Sets a connection to a file of unknown origin to distrust it: defensive mode, no function
// of the file's schema that could have side effects, and neither triggers nor views at all.
// Call before the connection's first statement.
void distrust_schema(SQLite::Database& db);

// Fails (std::runtime_error) unless the file's schema is exactly the vault's: the tables
// `meta` and `entries` with their columns, declared types and constraints, the index of
// `meta`'s primary key and the table that AUTOINCREMENT keeps. Triggers, views, indexes,
// virtual, extra or generated columns, defaults, CHECK or COLLATE clauses and other tables
// are refused: each is a way for the file to run work of its own choosing at every change.
// Judged by what the database reports of the structure, so that the same tables written by
// another tool in another spelling still pass.
void require_vault_schema(SQLite::Database& db);

}  // namespace quivane
