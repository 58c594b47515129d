// A probe the start benchmark loads into the real program (and into its floor) as a Qt generic
// plug-in (QT_QPA_GENERIC_PLUGINS=tarvostartprobe). It watches the paint events of the process
// and, once the page named by TARVO_PROBE_PAGE has been painted, writes one line on standard
// output: "ready <monotonic ns> <resident KiB>". Pages:
// - "till": the cashier PIN page showing its roster ("pin-cashier-list", or "pin-entry" for the
//   one cashier of a roster of one);
// - "person": the person shell ("sections-shell");
// - "floor": the floor's window ("floor-window").
// For "person" it also drives a first start that has not joined yet: it presses "welcome-connect"
// once the code the program was opened with fills the field, and "terms-accept" when the terms
// are shown, as a person would. The program itself knows nothing of the probe.
#include "bench/program_start/start_probe.h"

#include "bench/program_start/resident_memory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool shown(const QWidget* widget)
{
    return widget && widget->isVisible();
}

class Probe final : public QObject {
public:
    explicit Probe(QByteArray page) : m_page(std::move(page)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_done || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (qEnvironmentVariableIsSet("TARVO_PROBE_DUMP"))
            dump(widget->window());
        if (m_page == "person")
            drive(widget);
        if (isTarget(widget) && !m_reportQueued) {
            m_reportQueued = true;
            // After the paint event has been handled: the page is on the screen.
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return false;
    }

private:
    bool isTarget(const QWidget* widget) const
    {
        const QWidget* top = widget->window();
        if (m_page == "till") {
            // The roster has been read: its list, or the PIN pad of its one cashier.
            for (const char* name : {"pin-cashier-list", "pin-entry"}) {
                const auto* part = top->findChild<QWidget*>(QString::fromLatin1(name));
                if (shown(part) && (widget == part || part->isAncestorOf(widget) || widget->isAncestorOf(part)))
                    return true;
            }
            return false;
        }
        const QString name = m_page == "person" ? QStringLiteral("sections-shell") : QStringLiteral("floor-window");
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            if (w->objectName() == name)
                return shown(w);
        }
        return false;
    }

    // Presses a button of the first start as a person would, once each.
    void drive(QWidget* widget)
    {
        QWidget* top = widget->window();
        press(top, QStringLiteral("welcome-connect"), m_connected);
        press(top, QStringLiteral("terms-accept"), m_accepted);
    }

    void press(QWidget* top, const QString& name, bool& done)
    {
        if (done)
            return;
        QWidget* button = top->findChild<QWidget*>(name);
        if (!shown(button) || !button->isEnabled())
            return;
        done = true;
        QMetaObject::invokeMethod(button, "clicked", Qt::QueuedConnection);
    }

    // The named widgets on the screen, for a look at where a start stands.
    void dump(QWidget* top)
    {
        QStringList names;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (w->isVisible() && !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                names << w->objectName();
        }
        const QString line = names.join(QLatin1Char(' '));
        if (line != m_lastDump) {
            m_lastDump = line;
            std::fprintf(stderr, "probe: %s\n", qPrintable(line));
        }
    }

    void report()
    {
        m_done = true;
        std::printf("ready %lld %lld\n", monotonicNs(), static_cast<long long>(tarvo::bench::residentKib()));
        std::fflush(stdout);
    }

    QByteArray m_page;
    bool m_reportQueued = false;
    bool m_done = false;
    bool m_connected = false;
    bool m_accepted = false;
    QString m_lastDump;
};

} // namespace

QObject* StartProbePlugin::create(const QString&, const QString&)
{
    auto* probe = new Probe(qgetenv("TARVO_PROBE_PAGE"));
    QCoreApplication::instance()->installEventFilter(probe);
    return probe;
}

#include "moc_start_probe.cpp"
