/*
 * Chooses the main window's size and frame for a mode and applies them. The options are worked out
 * apart from the window, then set in order: flags, sizes, position, and showing last.
 */
#include "tarvo_app/desktop_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tarvo::app {

DesktopWindowOptions desktopWindowOptions(TarvoMode mode)
{
    DesktopWindowOptions options;
    options.size = QSize(1280, 800);
    options.centred = true;
    options.minimumSize = mode == TarvoMode::till ? QSize(1000, 640) : QSize(720, 560);
    options.titleBar = mode == TarvoMode::person;
    options.windowButtons = true;
    return options;
}

void configureDesktopWindow(QWidget* window, TarvoMode mode)
{
    const DesktopWindowOptions options = desktopWindowOptions(mode);
    // A hidden title bar keeps the window's own buttons (minimise, maximise, close).
    Qt::WindowFlags flags = Qt::Window;
    // CustomizeWindowHint switches off the default window hints, so the buttons have to be
    // requested one by one.
    if (!options.titleBar) {
        flags |= Qt::CustomizeWindowHint;
        if (options.windowButtons)
            flags |= Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    }
    // Changing the flags hides a visible window, so it is done only when they differ.
    if (window->windowFlags() != flags)
        window->setWindowFlags(flags);
    window->setMinimumSize(options.minimumSize);
    window->resize(options.size);
    if (options.centred) {
        QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame(QPoint(0, 0), options.size);
            // On a free area of 1920 by 1040 at the origin, the 1280 by 800 frame lands at (320,
            // 120).
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace tarvo::app
