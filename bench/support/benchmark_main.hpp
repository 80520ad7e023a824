#pragma once

// The end of a benchmark program's main, once its own set-up is done.

#include <benchmark/benchmark.h>

namespace quivane::bench {

// Runs the benchmarks that the command line selects; 1 when it holds an argument that the
// library does not know.
inline int run_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quivane::bench
