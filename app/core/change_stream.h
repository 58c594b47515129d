#pragma once

#include <QObject>

namespace tarvo {

// A stream of change events that any number of listeners follow at once; an event tells that
// something changed, not what. A feature's port owns its stream and feeds it (from the head's
// change notices, for instance); a listener connects to changed() and stops by disconnecting or
// by going away.
class ChangeStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

} // namespace tarvo
