/*
 * Prepares the data, clock, container and window that the kiosk page tests run against. SetUp
 * fills a till with three people, binds its kiosk in a container through rebuild and shows an
 * empty window; showPage then puts a page into that window, where find and dialog look widgets up
 * by object name. A test arranges its gate before showPage, because the page is built from the
 * container as it stands then. The till reads the same clock the tests hold, so moving the clock
 * moves the till's time as well.
 */
#pragma once

#include "attendance/screens/kiosk_page.h"
#include "core/async.h"
#include "core/texts.h"
#include "testing/till/test_till.h"
#include "testing/run_task.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/toast.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvo::attendance::testing {

// A till with its kiosk (Ana "1234", Budi "5678", Citra "2468" at branch b1, at a quarter past
// ten in the morning, local time), the kiosk's container, and a shown window under the light
// theme with instant animations.
class KioskScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failure here skips the test body, but TearDown still runs, with till, container and
        // window null.
        ASSERT_TRUE(dir.isValid());
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        // Built in local time and then converted, so it is 10:15 on the wall whatever the
        // machine's time zone.
        clock.set(QDateTime(QDate(2026, 3, 2), QTime(10, 15), Qt::LocalTime).toUTC());
        tarvo::testing::TestTill::Options options;
        options.branchId = QStringLiteral("b1");
        options.terminalId = QStringLiteral("t1");
        options.clock = &clock;
        till = std::make_unique<tarvo::testing::TestTill>(dir.filePath(QStringLiteral("till.db")), options);
        till->addPerson(QStringLiteral("p-ana"), QStringLiteral("Ana"), QStringLiteral("1234"));
        till->addPerson(QStringLiteral("p-budi"), QStringLiteral("Budi"), QStringLiteral("5678"));
        till->addPerson(QStringLiteral("p-citra"), QStringLiteral("Citra"), QStringLiteral("2468"));
        rebuild();
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("test-window"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        theme::applyAppTheme(window.get(), theme::BrandThemeMaterialX::light());
        window->resize(1280, 720);
        window->show();
    }

    void TearDown() override
    {
        ui::dismissAppToast();
        // The window goes first, with the page it owns, and pending events run while the container
        // and the till still exist.
        window.reset();
        tarvo::testing::processEvents();
        container.reset();
        till.reset();
        // Language and instant animations outlast the fixture, so they are set again for whatever
        // test runs next.
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    // A container that binds the kiosk and, when given, a sign-in gate.
    void rebuild(KioskSignInGate gate = {})
    {
        std::vector<Override> overrides{kioskProvider.overrideWithValue(till->sharedKiosk())};
        if (gate)
            overrides.push_back(kioskSignInGateProvider.overrideWithValue(std::make_shared<KioskSignInGate>(gate)));
        // The assignment destroys the previous container, so this must come before a page is made
        // from it.
        container = std::make_unique<Container>(std::move(overrides));
    }

    KioskPage* showPage()
    {
        page = new KioskPage(*container);
        // The layout makes the window the page's parent, so `page` is a plain pointer that dangles
        // once the window is reset.
        window->layout()->addWidget(page);
        settle();
        return page;
    }

    void settle()
    {
        tarvo::testing::processEvents(10);
        // Events can leave the layout out of date, so it is brought up to date here and the
        // resulting events run afterwards.
        window->layout()->activate();
        tarvo::testing::processEvents(5);
    }

    // Lets the event loop run until `done` holds (the PIN check runs on a worker thread).
    bool waitFor(const std::function<bool()>& done, int ms = 10000)
    {
        // Real time, not the fixture's clock, as the awaited work runs on a real thread.
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QTest::qWait(5);
        }
        settle();
        return true;
    }

    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        return window->findChild<W*>(name);
    }

    QWidget* dialog() const { return find(QStringLiteral("kiosk-punch-dialog")); }

    QDateTime todayAt(int hour, int minute) const
    {
        // The day comes from the fixture's clock in local time: todayAt(8, 0) is 08:00 on 2 March
        // 2026 unless a test moves the clock to another day.
        return QDateTime(clock.now().toLocalTime().date(), QTime(hour, minute), Qt::LocalTime).toUTC();
    }

    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<tarvo::testing::TestTill> till;
    std::unique_ptr<Container> container;
    std::unique_ptr<QWidget> window;
    KioskPage* page = nullptr;
};

} // namespace tarvo::attendance::testing
