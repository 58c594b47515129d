// The main of the benchmarks that need Qt's event loop (sockets, timers, coroutines).
#include "bench/common/run_benchmarks.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return tarvo::bench::runBenchmarks(argc, argv);
}
