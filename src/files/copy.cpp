/*
 * Copies a file's bytes, or gives a file a second name without replacing anything.
 * link_or_copy_no_replace tries a hard link first and otherwise has copy_file_bytes fill a
 * temporary file, which is then renamed. copy_file_bytes opens both ends and leaves the transfer
 * to copy_descriptor_bytes, which lets the kernel copy and turns to copy_by_reading where the
 * kernel cannot.
 */
#include "files/copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files/private_files.hpp"
#include "files/system_error.hpp"

namespace quivane {
namespace {

void copy_by_reading(int in, int out, const std::filesystem::path& to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno(errno, to);
        }
        if (got == 0) {
            return;
        }
        // A write may take fewer bytes than it is offered, so the rest is offered again from
        // `done`: with 600 of 1000 bytes written, the next call gets 400 bytes from position 600.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw_errno(errno, to);
            }
            done += put;
        }
    }
}

}  // namespace

void copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to,
                     Descriptor& keep_open) {
    if (!keep_open.valid()) {
        // With nothing held before, reset() makes no system call, so the errno of a failed open is
        // still there for the throw below.
        keep_open.reset(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        if (!keep_open.valid()) {
            throw_errno(errno, from);
        }
    }
    // Without O_CREAT the destination must exist already, and O_NOFOLLOW makes a symbolic link
    // there an error.
    const Descriptor out(::open(to.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (out.get() < 0) {
        throw_errno(errno, to);
    }
    copy_descriptor_bytes(keep_open.get(), out.get(), to);
}

void copy_descriptor_bytes(int in, int out, const std::filesystem::path& to) {
    // An offset kept here starts the copy at the first byte, wherever the position of `in` stands.
    off_t offset = 0;
    for (;;) {
        const ssize_t copied =
            ::copy_file_range(in, &offset, out, nullptr, std::size_t{1} << 30, 0);
        if (copied > 0) {
            continue;
        }
        if (copied == 0) {
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        // Across file systems on older kernels, or where the call is missing: a plain copy
        // from where the kernel stopped.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
            errno == EPERM) {
            // The kernel advanced `offset` but not the position of `in`, which read() goes by.
            // `out` was written at its own position, so it already stands at the next byte.
            if (::lseek(in, offset, SEEK_SET) < 0) {
                throw_errno(errno, to);
            }
            copy_by_reading(in, out, to);
            return;
        }
        throw_errno(errno, to);
    }
}

bool link_or_copy_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                             Descriptor& keep_open) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        sync_directory(to.parent_path());
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // Another file system (a backup folder that is a link elsewhere) or one without hard
    // links: a whole copy, flushed, under a name of its own until it is complete.
    if (errno != EXDEV && errno != EPERM && errno != ENOTSUP && errno != EMLINK) {
        throw_errno(errno, to);
    }
    auto folder = to.parent_path();
    const auto temporary =
        create_unique_file(folder.empty() ? "." : folder, ".sauvegarde-", ".tmp");
    try {
        copy_file_bytes(from, temporary, keep_open);
        if (!durable_rename_no_replace(temporary, to)) {
            remove_quietly(temporary);
            return false;
        }
    } catch (...) {
        remove_quietly(temporary);
        throw;
    }
    return true;
}

}  // namespace quivane
