#pragma once

#include "tarvo_app/start_mode.h"

#include <QSize>

class QWidget;

namespace tarvo::app {

// How the main window is set up for a mode.
struct DesktopWindowOptions {
    QSize size;
    bool centred = true;
    QSize minimumSize;
    bool titleBar = true;
    bool windowButtons = true;
    bool operator==(const DesktopWindowOptions&) const = default;
};

// 1280 x 800 centred for both; minimum 720 x 560 with a normal title bar (person) or 1000 x 640
// with the title bar hidden (till); the window buttons stay.
DesktopWindowOptions desktopWindowOptions(TarvoMode mode);

// Sets the host's main window up for the mode, then shows it and gives it the focus.
void configureDesktopWindow(QWidget* window, TarvoMode mode);

} // namespace tarvo::app
