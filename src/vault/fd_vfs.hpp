#pragma once

#include <string>

namespace quivane {

// A database engine's file layer (a VFS) that works on an open descriptor instead of a name: a
// database opened under descriptor_database_name(fd), with the VFS fd_vfs_name(), reads and
// writes that descriptor's file, which may have no name at all (O_TMPFILE). The connection
// takes a descriptor of its own (a duplicate) and closes it when it closes.
//
// For a file that is its connection's alone: it takes no locks, and it reports that no journal
// or log is beside it, so it must be used with an in-memory journal (or none). Every other file
// the engine opens (temporary files) is left to the default VFS.
const char* fd_vfs_name();
std::string descriptor_database_name(int fd);

}  // namespace quivane
