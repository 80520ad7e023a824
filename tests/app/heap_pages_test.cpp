#include "app/heap_pages.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace quivane {
namespace {

bool huge_pages_on_request() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    return modes.find("[always]") != std::string::npos ||
           modes.find("[madvise]") != std::string::npos;
}

// Whether the mapping that holds `address` carries the huge-page advice ("hg").
bool advised_for_huge_pages(std::uintptr_t address) {
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line.find(" hg") != std::string::npos;
        }
    }
    return false;
}

// The setting changes the whole process's allocator: it is made in a child of its own.
TEST(HeapPagesTest, LargeBlocksComeFromTheAdvisedHeapAndWorkAsBefore) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
#endif
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool set = back_heap_with_huge_pages();
        if (set != huge_pages_on_request()) {
            _exit(1);
        }
        // A block of the size of a large listing's array: from the heap, written and read.
        auto* block = static_cast<unsigned char*>(std::malloc(8 << 20));
        if (block == nullptr) {
            _exit(2);
        }
        std::memset(block, 0x5a, 8 << 20);
        if (set && !advised_for_huge_pages(reinterpret_cast<std::uintptr_t>(block) + (4 << 20))) {
            _exit(3);
        }
        const bool intact = block[0] == 0x5a && block[(8 << 20) - 1] == 0x5a;
        std::free(block);
        _exit(intact ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quivane
