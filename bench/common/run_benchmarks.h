#pragma once

// The benchmarks' run, once the program has made its application: the registered benchmarks
// with the command line's options.
#include <benchmark/benchmark.h>

namespace tarvo::bench {

inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tarvo::bench
