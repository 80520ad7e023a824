#include "app/heap_pages.hpp"

#include <cstdlib>  // defines __GLIBC__ with the C library's headers

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#endif

namespace quivane {

#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
// Address space only: a page is backed once it is written.
constexpr int HEAP_RESERVE = 64 << 20;
// The allocator's largest: blocks below it come from the heap, and so from huge pages.
constexpr int LARGEST_FROM_HEAP = 32 << 20;

bool granted_on_request() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    return modes.find("[always]") != std::string::npos ||
           modes.find("[madvise]") != std::string::npos;
}

}  // namespace

bool back_heap_with_huge_pages() noexcept {
    try {
        if (!granted_on_request()) {
            return false;
        }
    } catch (...) {
        return false;
    }
    // The heap keeps this much free room at its top, so that the region advised below stays
    // the heap's own; and large blocks come from it instead of mappings of their own.
    if (mallopt(M_TOP_PAD, HEAP_RESERVE) == 0 ||
        mallopt(M_MMAP_THRESHOLD, LARGEST_FROM_HEAP) == 0) {
        return false;
    }
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // A block larger than the heap's free room makes it grow by the block and the reserve.
    void* probe = std::malloc(4 << 20);
    std::free(probe);
    // What the heap keeps once the block is back: the reserve.
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t start = (before + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = after & ~(HUGE_PAGE - 1);
    if (probe == nullptr || end <= start) {
        return false;
    }
    return madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0;
}
#else
bool back_heap_with_huge_pages() noexcept {
    return false;
}
#endif

}  // namespace quivane
