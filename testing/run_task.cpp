#include "testing/run_task.h"

#include <QCoreApplication>
#include <QTimer>

namespace tarvo::testing {

namespace detail {

void execFor(QEventLoop& loop, std::chrono::milliseconds timeout)
{
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout);
    loop.exec();
}

} // namespace detail

void processEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace tarvo::testing
