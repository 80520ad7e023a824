#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "files/identity.hpp"

namespace quivane {

// The folder of a vault's automatic backups: what it holds, newest first, a free name for a
// new backup, and the pruning that keeps the newest `limit` of them. Needs no open vault.
class BackupFolder {
  public:
    // An automatic backup and the time it was last modified.
    struct Backup {
        std::filesystem::path path;
        std::int64_t modified_ns = 0;  // since the epoch
    };
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `clock` names the backups made; the system clock when empty.
    BackupFolder(std::filesystem::path folder, int limit, Clock clock = {});

    const std::filesystem::path& path() const { return folder_; }

    // The backups, newest first by modification time, the newer name first on a tie: every
    // item of the folder whose name has the backup form, but a folder; a symbolic link counts
    // as itself, dated as the link, never followed. Pruning keeps the first `limit` of them.
    // Empty when the folder does not exist; a failure to list it passes out.
    std::vector<Backup> list() const { return list(folder_); }
    // The backups in `folder` as list() gives those of this one.
    static std::vector<Backup> list(const std::filesystem::path& folder);
    // The order list() gives, for backups gathered from several folders.
    static void order_newest_first(std::vector<Backup>& backups);

    // The folder with its links resolved, made when missing.
    std::filesystem::path made() const;
    // A free name for a backup made now, in `folder` (made()): `make` is tried on each candidate
    // until it takes one.
    std::filesystem::path take_name(
        const std::filesystem::path& folder,
        const std::function<bool(const std::filesystem::path&)>& make) const;
    // A name for a backup being written, to be given its own name once whole.
    std::filesystem::path create_temporary(const std::filesystem::path& folder) const;
    // Removes the backups past the newest `limit`, and the temporaries that a program which
    // died writing a backup left behind. An item that cannot be removed stays.
    void prune() const;
    // The item of the folder that is this file, under another name, if there is one.
    std::optional<std::filesystem::path> holding(const FileIdentity& file) const;

  private:
    static std::vector<Backup> scan(const std::filesystem::path& folder, bool remove_temporaries);

    std::filesystem::path folder_;
    int limit_;
    Clock clock_;
};

}  // namespace quivane
