#pragma once

// The clocks of the figures that the programs measured from outside print: wall time and the
// process's CPU time, in milliseconds. Header only, so that the floor program links nothing more
// than a bare Qt window needs.

#include <sys/resource.h>

#include <chrono>

namespace quivane::bench {

inline double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

inline double wall_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace quivane::bench
