/*
 * Registers an SQLite VFS that serves a database from a descriptor whose number is written in the
 * database's name. The first call of fd_vfs_name copies the default VFS and replaces four of its
 * functions. Each of these looks at the name's prefix: a name with it is handled here, any other
 * goes to the default VFS kept in pAppData. open_file duplicates the descriptor and attaches
 * METHODS, through which the engine then reads, writes and closes the file. The descriptor must
 * still be open when the database is opened, since only its number is passed.
 */
#include "fd_vfs.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace quivane {
namespace {

constexpr std::string_view PREFIX = "/descripteur-quivane/";
constexpr const char* NAME = "quivane-descripteur";

// The engine allocates this and hands it back as a sqlite3_file pointer, so `base` must stay the
// first member for the casts to hold.
struct DescriptorFile {
    sqlite3_file base;
    int fd;
};

int descriptor_of(sqlite3_file* file) {
    return reinterpret_cast<DescriptorFile*>(file)->fd;
}

bool is_ours(const char* name) {
    return name != nullptr && std::string_view(name).starts_with(PREFIX);
}

// Closes the duplicate made by open_file; the caller's own descriptor stays open.
int close_file(sqlite3_file* file) {
    ::close(descriptor_of(file));
    return SQLITE_OK;
}

int read_file(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    const auto wanted = static_cast<std::size_t>(amount);
    while (done < wanted) {
        // The offset is given in each call because a duplicate shares its file position with the
        // original. A call may also read less than asked: if 100 bytes at 4096 give 60, the next
        // round asks for 40 at 4156.
        const ssize_t got = ::pread(descriptor_of(file), out + done, wanted - done,
                                    static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return SQLITE_IOERR_READ;
        }
        if (got == 0) {
            // The engine expects the missing part zeroed.
            std::memset(out + done, 0, wanted - done);
            return SQLITE_IOERR_SHORT_READ;
        }
        done += static_cast<std::size_t>(got);
    }
    return SQLITE_OK;
}

int write_file(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    const auto wanted = static_cast<std::size_t>(amount);
    while (done < wanted) {
        const ssize_t put = ::pwrite(descriptor_of(file), in + done, wanted - done,
                                     static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as a failure too, or the loop might never end. errno means
        // something only after a negative result, and a full disk or quota gets its own code so
        // that the engine can report it as such.
        if (put <= 0) {
            return put < 0 && (errno == ENOSPC || errno == EDQUOT) ? SQLITE_FULL
                                                                   : SQLITE_IOERR_WRITE;
        }
        done += static_cast<std::size_t>(put);
    }
    return SQLITE_OK;
}

int truncate_file(sqlite3_file* file, sqlite3_int64 size) {
    return ::ftruncate(descriptor_of(file), static_cast<off_t>(size)) == 0 ? SQLITE_OK
                                                                           : SQLITE_IOERR_TRUNCATE;
}

int sync_file(sqlite3_file* file, int) {
    return ::fsync(descriptor_of(file)) == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
    struct stat status {};
    if (::fstat(descriptor_of(file), &status) != 0) {
        return SQLITE_IOERR_FSTAT;
    }
    *size = status.st_size;
    return SQLITE_OK;
}

// The file is this connection's alone: there is no one to lock out.
int lock(sqlite3_file*, int) {
    return SQLITE_OK;
}
int check_reserved(sqlite3_file*, int* reserved) {
    *reserved = 0;
    return SQLITE_OK;
}
// SQLITE_NOTFOUND tells the engine that the request is not handled here.
int file_control(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}
int sector_size(sqlite3_file*) {
    return 4096;
}
// No flag set: the engine may not count on atomic or ordered writes.
int device_characteristics(sqlite3_file*) {
    return 0;
}

// The order is that of SQLite's structure, with `lock` serving for both locking and unlocking.
// Version 1 ends at device_characteristics, so the engine does not call the null shared-memory and
// mapping slots after it.
const sqlite3_io_methods METHODS = {
    1,
    close_file,
    read_file,
    write_file,
    truncate_file,
    sync_file,
    file_size,
    lock,
    lock,
    check_reserved,
    file_control,
    sector_size,
    device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

sqlite3_vfs* base_of(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int open_file(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    if (!is_ours(name)) {
        return base_of(vfs)->xOpen(base_of(vfs), name, file, flags, out_flags);
    }
    // The engine calls xClose after a failed open if pMethods is set; null tells it that there is
    // nothing to close.
    file->pMethods = nullptr;
    // Under such a name only the main database opens, so a journal on disk is refused. Temporary
    // files come with a null name and have already gone to the default VFS.
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0) {
        return SQLITE_CANTOPEN;
    }
    const std::string_view number = std::string_view(name).substr(PREFIX.size());
    int fd = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    // The whole rest of the name must be the number: "7" is accepted, while an empty rest, "7x"
    // and "-1" are refused.
    if (error != std::errc() || end != number.data() + number.size() || fd < 0) {
        return SQLITE_CANTOPEN;
    }
    // Takes the lowest free descriptor number, and closes it in any program this process executes.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return SQLITE_CANTOPEN;
    }
    auto* ours = reinterpret_cast<DescriptorFile*>(file);
    ours->fd = own;
    ours->base.pMethods = &METHODS;
    if (out_flags != nullptr) {
        *out_flags = flags;
    }
    return SQLITE_OK;
}

int delete_file(sqlite3_vfs* vfs, const char* name, int sync_folder) {
    // A journal or log of ours is never written: nothing to remove.
    return is_ours(name) ? SQLITE_OK : base_of(vfs)->xDelete(base_of(vfs), name, sync_folder);
}

int access_file(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    // Answers that the file does not exist, so the engine finds no journal to roll back.
    if (is_ours(name)) {
        *result = 0;
        return SQLITE_OK;
    }
    return base_of(vfs)->xAccess(base_of(vfs), name, flags, result);
}

int full_name(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    if (!is_ours(name)) {
        return base_of(vfs)->xFullPathname(base_of(vfs), name, size, out);
    }
    // The name is kept byte for byte, for open_file reads the number from it. The extra byte is
    // the terminating zero.
    const std::size_t length = std::strlen(name);
    if (length + 1 > static_cast<std::size_t>(size)) {
        return SQLITE_CANTOPEN;
    }
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

sqlite3_vfs* registered() {
    // Runs once, even with several threads calling; if it throws, the next call tries again.
    static sqlite3_vfs* const vfs = [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (base == nullptr) {
            throw std::runtime_error("aucun système de fichiers SQLite par défaut");
        }
        // Static because the engine keeps the pointer after registration.
        static sqlite3_vfs ours = *base;
        ours.pNext = nullptr;
        ours.zName = NAME;
        ours.pAppData = base;
        // The engine allocates this many bytes per file, whether the file ends up ours or the
        // default VFS's, so the larger size is needed.
        ours.szOsFile = std::max(base->szOsFile, static_cast<int>(sizeof(DescriptorFile)));
        ours.xOpen = open_file;
        ours.xDelete = delete_file;
        ours.xAccess = access_file;
        ours.xFullPathname = full_name;
        // The 0 leaves the default VFS as the default.
        if (sqlite3_vfs_register(&ours, 0) != SQLITE_OK) {
            throw std::runtime_error("enregistrement du système de fichiers SQLite impossible");
        }
        return &ours;
    }();
    return vfs;
}

}  // namespace

const char* fd_vfs_name() {
    return registered()->zName;
}

std::string descriptor_database_name(int fd) {
    return std::string(PREFIX) + std::to_string(fd);
}

}  // namespace quivane
