#include "fault_environment.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace quivane::faults {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Once per process: a mount namespace of our own, with nothing shared back to the system.
bool private_mounts(std::string& why) {
    static std::string reason = [] {
        if (::geteuid() != 0) {
            return std::string("not running as root");
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("making / private: ") + std::strerror(errno);
        }
        return std::string();
    }();
    why = reason;
    return reason.empty();
}

}  // namespace

bool can_mount(std::string& why) {
    return private_mounts(why);
}

void mount_tmpfs(const fs::path& folder, std::size_t bytes) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        fail("mount tmpfs " + folder.string());
    }
}

void fill_file_system(const fs::path& folder) {
    const fs::path filler = folder / "remplissage";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("open " + filler.string());
    }
    // Large blocks first, then single bytes, so that not one byte is left.
    const std::vector<char> block(64 * 1024, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    ::close(fd);
}

bool make_read_only(const fs::path& folder, std::string& why) {
    if (private_mounts(why)) {
        // A read-only bind mount of the folder over itself.
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
                0) {
            why = std::string("read-only bind mount: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_directory()) {
            fs::permissions(
                item.path(),
                fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        }
    }
    fs::permissions(folder,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // A process with the rights to pass file modes is not held back by them: look, rather than
    // guess from who runs the test. `why` then says why no mount could be made.
    const fs::path probe = folder / ".sonde-lecture-seule";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        make_writable(folder);
        return false;
    }
    why.clear();
    return true;
}

void make_writable(const fs::path& folder) {
    std::string why;
    if (private_mounts(why)) {
        unmount(folder);
        return;
    }
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ignored);
    for (const auto& item : fs::recursive_directory_iterator(folder, ignored)) {
        if (item.is_directory()) {
            fs::permissions(item.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        }
    }
}

void unmount(const fs::path& folder) {
    ::umount2(folder.c_str(), MNT_DETACH);
}

}  // namespace quivane::faults
