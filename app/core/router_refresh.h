#pragma once

#include <QObject>

namespace tarvo {

// A change signal with no state of its own: firing it tells every listener to look again.
// The router connects to it and runs its redirect on every fire.
class RouterRefresh : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void fire() { emit refreshed(); }
signals:
    void refreshed();
};

} // namespace tarvo
