#include "app/process_security.hpp"

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace quivane {

bool disable_core_dumps() noexcept {
#ifdef __linux__
    // The hard limit too, so that nothing later in the process can raise the soft one again.
    const rlimit none{0, 0};
    const bool no_core = setrlimit(RLIMIT_CORE, &none) == 0;
    // Not dumpable: no core file whatever the limit says, and no ptrace attach or
    // /proc/<pid>/mem read by other processes of the same user.
    const bool not_dumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return no_core && not_dumpable;
#else
    return true;
#endif
}

}  // namespace quivane
