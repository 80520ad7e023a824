#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "files/sync.hpp"

namespace quivane {

// Creates `folder` and its missing parents, each one the user's alone (0700 whatever the
// umask); folders that exist already keep their mode, and one made meanwhile by another program
// is taken as it is. Throws std::system_error, with ENOTDIR when `folder` names something else.
void make_private_folders(const std::filesystem::path& folder);

// Renames `from` over `to` atomically, with the file flushed before and its folder after, so
// that a crash leaves either the old file or the new one whole under the name. A symbolic link
// at `to` is replaced, not followed.
void durable_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `from` the name `to` only if no item bears that name yet; false when one does. The
// file is flushed before and its folder after, as by durable_rename.
bool durable_rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Exchanges the items named `a` and `b` in one step (renameat2 with RENAME_EXCHANGE): each name
// then leads to the other's item, and no instant exists at which either name is free or both
// lead to one item. False, with nothing changed, where the kernel or the file system cannot
// exchange; throws std::system_error naming `b` on any other failure (ENOENT when either is
// gone).
bool exchange_names(const std::filesystem::path& a, const std::filesystem::path& b);

enum class Replace { existing, never };

// Writes `content` to `path` whole or not at all. The bytes go to a fresh file that only its
// owner may read or write (0600 whatever the umask), created exclusively under a name of its
// own in the destination's folder, flushed, then renamed to `path` and the folder flushed: a
// link or an older file at `path` is replaced, never written through. With Replace::never an
// item already at `path` stays and the result is false. On any failure the destination is as it
// was and the temporary file is gone. The folder must exist. Throws std::system_error naming
// `path`.
bool write_private_file(const std::filesystem::path& path, std::string_view content,
                        Replace replace = Replace::existing);

// Creates a new, empty file that no one else can read (0600 whatever the umask) under a fresh
// name `prefix` + six random characters + `suffix` in `folder`, exclusively: never an item
// that is there already, a symbolic link included. Gives its path.
std::filesystem::path create_unique_file(const std::filesystem::path& folder,
                                         const std::string& prefix, const std::string& suffix);

// Creates the file `file` exclusively, empty and 0600; fails when any item bears the name.
void create_private_file(const std::filesystem::path& file);

// Removes `file`, quietly: for cleaning up after a failure that is already being reported.
void remove_quietly(const std::filesystem::path& file) noexcept;
// As write_private_file, the content given in pieces: `fill` hands each, in order, to the writer
// it is given, so that a large content is never held whole. What `fill` throws leaves the
// destination as it was, as any other failure.
using PieceWriter = std::function<void(std::string_view)>;
using ContentPieces = std::function<void(const PieceWriter&)>;
bool write_private_file_in_pieces(const std::filesystem::path& path, const ContentPieces& fill,
                                  Replace replace = Replace::existing);

}  // namespace quivane
