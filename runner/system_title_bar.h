#pragma once

#include <memory>

class QWidget;

namespace tarvo::runner {

// Makes a top-level window's title bar follow the system's light or dark app setting, now and
// whenever the system's colours change.
class SystemTitleBar {
public:
    virtual ~SystemTitleBar() = default;
    virtual void follow(QWidget* window) = 0;

    // The platform's: the desktop window manager's attribute on Windows; elsewhere the desktop
    // draws title bars in its own theme and there is nothing to do.
    static std::unique_ptr<SystemTitleBar> forThisPlatform();
};

} // namespace tarvo::runner
