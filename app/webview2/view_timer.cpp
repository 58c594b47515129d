/*
 * Wraps a single-shot QTimer as a ViewTimer, so that a shot is delivered by the Qt event loop.
 */
#include "webview2/view_timer.h"

#include <QTimer>

namespace tarvo::webview2 {

namespace {

class QtViewTimer final : public ViewTimer {
public:
    QtViewTimer()
    {
        m_timer.setSingleShot(true);
        // Connected once; the handler reads m_fire when the timeout comes, so after a restart only
        // the newest callback runs.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fire)
                m_fire();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

std::unique_ptr<ViewTimer> makeQtViewTimer()
{
    return std::make_unique<QtViewTimer>();
}

} // namespace tarvo::webview2
