/*
 * Runs twenty short event rounds, flushing deferred deletions explicitly because processEvents()
 * can leave them queued.
 */
#include "testing/back_office/event_wait.h"

#include <QCoreApplication>
#include <QThread>

namespace tarvo::testing {

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

} // namespace tarvo::testing
