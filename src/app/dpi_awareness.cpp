#include "app/dpi_awareness.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quivane {

void enable_windows_dpi_awareness() noexcept {
#ifdef _WIN32
    // Both calls are looked up at run time: Shcore exists from Windows 8.1 on only, and the
    // program must still start where it is missing.
    using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
    using SetProcessDpiAwareFn = BOOL(WINAPI*)();
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        auto set_awareness = reinterpret_cast<SetProcessDpiAwarenessFn>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
        if (set_awareness != nullptr) {
            // A refusal (awareness already set) is final: no fallback.
            set_awareness(1);
            return;
        }
    }
    if (HMODULE user32 = LoadLibraryW(L"User32.dll")) {
        auto set_aware = reinterpret_cast<SetProcessDpiAwareFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
        if (set_aware != nullptr) {
            set_aware();
        }
    }
#endif
}

}  // namespace quivane
