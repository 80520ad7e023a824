#pragma once

namespace quivane {

// Has the database engine take memory for its page cache a page at a time as it reads them,
// instead of twenty pages at once at a connection's first read: the vault's first read comes
// just before the key derivation, where every page held adds to the program's peak. Call it
// before anything opens a database. Returns whether the engine took the setting (it refuses it
// once it has started); either way the program works as before.
bool allocate_database_pages_as_read() noexcept;

}  // namespace quivane
