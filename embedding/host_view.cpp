/*
 * Keeps one process-wide view in a QPointer, which turns null when the object is destroyed.
 */
#include "embedding/host_view.h"

#include <QPointer>

namespace tarvo::embedding {

namespace {

QPointer<QObject>& slot()
{
    static QPointer<QObject> view;
    return view;
}

} // namespace

void setHostView(QObject* view)
{
    slot() = view;
}

QObject* hostView()
{
    return slot().data();
}

} // namespace tarvo::embedding
