#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tarvo::webview2 {

// A single-shot timer of the browser view: starting it again replaces the pending shot.
class ViewTimer {
public:
    virtual ~ViewTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using ViewTimerFactory = std::function<std::unique_ptr<ViewTimer>()>;

// Timers of the event loop.
std::unique_ptr<ViewTimer> makeQtViewTimer();

} // namespace tarvo::webview2
