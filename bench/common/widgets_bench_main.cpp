// The main of the benchmarks that show widgets: a QApplication on the offscreen platform (unless
// another is chosen), animations instant.
#include "bench/common/run_benchmarks.h"
#include "ui/paint.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tarvo::ui::Animations::setInstant(true);
    return tarvo::bench::runBenchmarks(argc, argv);
}
