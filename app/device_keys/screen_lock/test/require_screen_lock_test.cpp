// The screen-lock gate, offscreen: spinner, child or lock page by the channel's answers, its texts
// in both languages, "Try again", the check on return to the foreground and one check at a time.
#include "device_keys/screen_lock/require_screen_lock.h"
#include "device_keys/screen_lock/screen_lock_strings.h"

#include "testing/device_keys/fake_platform.h"
#include "testing/run_task.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/paint.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo::device_keys;
using tarvo::embedding::EncodableMap;
using tarvo::embedding::MethodCall;
using tarvo::embedding::MethodResult;
using tarvo::testing::processEvents;

namespace {

// Runs the gate against a fake platform whose answer a test can replace between questions. The
// platform is declared before the gate, so the gate is destroyed first in any case. The built
// counter runs over the whole test, across all gates it opens.
class GateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This setting is shared by the whole process, so TearDown switches it back for the tests
        // that follow.
        tarvo::ui::Animations::setInstant(true);
        setSupport(true, false);
    }
    void TearDown() override
    {
        // The gate goes first and the events run after it, so whatever it left queued is handled
        // while the platform still exists.
        gate.reset();
        processEvents();
        tarvo::ui::Animations::setInstant(false);
    }

    void setSupport(bool available, bool hardware)
    {
        platform.answer = [available, hardware](const MethodCall&, MethodResult& result) {
            result.success(EncodableMap{{"available", available}, {"hardware", hardware}});
        };
    }

    // Without keys the gate talks to the fake platform. When a gate is already open, the new one
    // is constructed before the assignment destroys the old one; the call count and built are not
    // reset.
    void open(std::optional<DeviceKeys> keys = std::nullopt)
    {
        gate = std::make_unique<RequireScreenLock>(
            [this] {
                // Uses only the fixture's counter and not the gate pointer, which is not yet
                // assigned if the factory runs inside the gate's constructor.
                ++built;
                auto* screens = new QWidget;
                screens->setObjectName(QStringLiteral("app-screens"));
                return screens;
            },
            keys ? *keys : platform.keys());
        tarvo::theme::applyAppTheme(gate.get(), tarvo::theme::BrandThemeMaterialX::light());
        gate->resize(1000, 640);
        gate->show();
    }

    // Counts all calls the platform received, which equals the number of checks because the gate
    // asks nothing but "support".
    int supportCalls() const { return int(platform.calls.size()); }

    // Emits the signal by hand and leaves the application's real state as it is; that is enough
    // because the gate takes the state from the signal's argument.
    static void activate() { emit qApp->applicationStateChanged(Qt::ApplicationActive); }

    QString textOf(const char* name) const
    {
        auto* text = gate->findChild<tarvo::ui::AppText*>(QString::fromLatin1(name));
        return text ? text->text() : QString();
    }
    tarvo::ui::AppButton* retry() const { return gate->findChild<tarvo::ui::AppButton*>(QStringLiteral("screen-lock-retry")); }

    FakePlatform platform;
    std::unique_ptr<RequireScreenLock> gate;
    int built = 0;
};

} // namespace

TEST_F(GateTest, SpinnerUntilTheAnswerThenTheChild)
{
    // Holding the answer keeps the gate in its undecided state long enough to look at it.
    platform.holdAnswers = true;
    open();
    processEvents();
    EXPECT_EQ(gate->availability(), RequireScreenLock::Availability::undecided);
    EXPECT_TRUE(gate->findChild<QWidget*>(QStringLiteral("screen-lock-spinner"))->isVisible());
    EXPECT_EQ(gate->child(), nullptr);
    EXPECT_EQ(built, 0);
    // The constructor itself asks once, without any activation.
    ASSERT_EQ(supportCalls(), 1);

    platform.release();
    processEvents();
    EXPECT_EQ(gate->availability(), RequireScreenLock::Availability::available);
    ASSERT_NE(gate->child(), nullptr);
    EXPECT_EQ(gate->child()->objectName(), QStringLiteral("app-screens"));
    EXPECT_TRUE(gate->child()->isVisible());
    EXPECT_EQ(built, 1);
    // The old page is removed with deleteLater(), so it is gone only because events were processed
    // after the answer.
    EXPECT_EQ(gate->findChild<QWidget*>(QStringLiteral("screen-lock-spinner")), nullptr);
}

TEST_F(GateTest, EveryWayOfNotBeingAvailableShowsTheLockPage)
{
    // A messenger with no plug-in behind it. It is declared outside the loop so that it outlives
    // every gate that uses it.
    tarvo::embedding::InProcessMessenger nobody;
    const auto supportOf = [](bool available, bool hardware) -> FakePlatform::Answer {
        return [available, hardware](const MethodCall&, MethodResult& r) {
            r.success(EncodableMap{{"available", available}, {"hardware", hardware}});
        };
    };
    // The first case has hardware storage but no lock, which shows that the hardware flag does not
    // open the gate. The last one sets an answer that would open it, so the case fails if the gate
    // asks the fake platform instead of the empty messenger.
    const struct {
        const char* name;
        FakePlatform::Answer answer;
        bool noPlugin;
    } cases[] = {
        {"not available, hardware present", supportOf(false, true), false},
        {"a platform error", [](const MethodCall&, MethodResult& r) { r.error(QStringLiteral("failed"), std::nullopt); }, false},
        {"unavailable", [](const MethodCall&, MethodResult& r) { r.error(QStringLiteral("unavailable"), std::nullopt); }, false},
        {"a malformed answer", [](const MethodCall&, MethodResult& r) { r.success("yes"); }, false},
        {"no plug-in registered", supportOf(true, true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.answer = c.answer;
        open(c.noPlugin ? std::optional<DeviceKeys>(DeviceKeys(nobody.application())) : std::nullopt);
        processEvents();
        EXPECT_EQ(gate->availability(), RequireScreenLock::Availability::unavailable);
        ASSERT_NE(gate->lockPage(), nullptr);
        EXPECT_TRUE(gate->lockPage()->isVisible());
        EXPECT_EQ(gate->findChild<QWidget*>(QStringLiteral("screen-lock-spinner")), nullptr);
        EXPECT_EQ(built, 0);
        // Each case needs a gate that starts undecided; a page left from the case before would
        // prove nothing.
        gate.reset();
        processEvents();
    }
}

TEST_F(GateTest, LockPageTextsFollowTheLocale)
{
    const QString idTitle = QStringLiteral("Pasang kunci layar dulu");
    const QString enTitle = QStringLiteral("Set a screen lock first");
    // German and the C locale stand for the fallback to English; "in" must count as Indonesian
    // just like "id".
    const struct {
        const char* name;
        QLocale locale;
        bool indonesian;
    } cases[] = {
        {"Indonesian", QLocale(QLocale::Indonesian, QLocale::Indonesia), true},
        {"the old code in", QLocale(QStringLiteral("in_ID")), true},
        {"English (United States)", QLocale(QLocale::English, QLocale::UnitedStates), false},
        {"German", QLocale(QLocale::German, QLocale::Germany), false},
        {"no locale", QLocale::c(), false},
    };
    setSupport(false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // Set after opening, so both orders work: a lock page already built is retranslated by the
        // locale change, and one built later reads the new locale.
        gate->setLocale(c.locale);
        processEvents();
        ASSERT_NE(gate->lockPage(), nullptr);
        EXPECT_EQ(textOf("screen-lock-title"), c.indonesian ? idTitle : enTitle);
        EXPECT_EQ(textOf("screen-lock-body"),
                  c.indonesian ? QStringLiteral("Aplikasi ini menyimpan data perusahaan. Pasang PIN, pola, sandi, atau sidik jari "
                                                "di pengaturan perangkat, lalu kembali ke sini.")
                               : QStringLiteral("This app keeps company data. Set a PIN, pattern, password or fingerprint in "
                                                "the device's settings, then come back here."));
        ASSERT_NE(retry(), nullptr);
        EXPECT_EQ(retry()->label(), c.indonesian ? QStringLiteral("Coba lagi") : QStringLiteral("Try again"));
        EXPECT_NE(gate->findChild<QWidget*>(QStringLiteral("screen-lock-icon")), nullptr);
    }
    EXPECT_TRUE(ScreenLockStrings::instance().problems().isEmpty());
}

TEST_F(GateTest, TryAgainAsksAgainAndShowsTheChild)
{
    setSupport(false, false);
    open();
    processEvents();
    ASSERT_NE(retry(), nullptr);
    // apply() gives the button the focus, so the keyboard works without a click first.
    EXPECT_EQ(gate->focusWidget(), retry());
    EXPECT_EQ(supportCalls(), 1);

    // Still no lock: the page stays as it is.
    QPointer<QWidget> page = gate->lockPage();
    QTest::mouseClick(retry(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(supportCalls(), 2);
    // The same pointer proves that a repeated "no" neither rebuilds the page nor moves the focus
    // to a new button.
    EXPECT_EQ(gate->lockPage(), page.data());

    setSupport(true, false);
    // Return takes the keyboard path to the same check that the mouse click started above.
    QTest::keyClick(retry(), Qt::Key_Return);
    processEvents();
    EXPECT_EQ(supportCalls(), 3);
    EXPECT_EQ(gate->availability(), RequireScreenLock::Availability::available);
    EXPECT_EQ(built, 1);
    processEvents();
    // The QPointer turns null once the deferred deletion of the lock page has run.
    EXPECT_TRUE(page.isNull());
}

TEST_F(GateTest, ReturningToTheForegroundChecksAgain)
{
    open();
    processEvents();
    // A QPointer, so the test can tell later whether this very widget was destroyed.
    QPointer<QWidget> first = gate->child();
    ASSERT_TRUE(first);

    // Still locked: the same child, not rebuilt.
    activate();
    processEvents();
    EXPECT_EQ(supportCalls(), 2);
    EXPECT_EQ(gate->child(), first.data());
    EXPECT_EQ(built, 1);

    // Other state changes do not ask.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    processEvents();
    EXPECT_EQ(supportCalls(), 2);

    // The lock was removed meanwhile: the screens are torn down.
    setSupport(false, false);
    activate();
    processEvents();
    EXPECT_NE(gate->lockPage(), nullptr);
    // Hiding the screens would not be enough: they must be destroyed while there is no lock.
    EXPECT_TRUE(first.isNull());

    // Set again: the screens are built anew.
    setSupport(true, true);
    activate();
    processEvents();
    ASSERT_NE(gate->child(), nullptr);
    // One build for the first answer and one after the lock came back; the unchanged answer in the
    // middle added none.
    EXPECT_EQ(built, 2);
}

TEST_F(GateTest, OneCheckAtATimeAndTheLastRequestGetsAFreshAnswer)
{
    platform.holdAnswers = true;
    open();
    processEvents();
    activate();
    activate();
    activate();
    processEvents();
    // The three activations met a question still open, so they only set the repeat flag.
    EXPECT_EQ(supportCalls(), 1);
    EXPECT_TRUE(gate->isChecking());

    // The first answer says locked; the one check run after it says available and decides.
    setSupport(false, false);
    // The held question gets the answer set just above, although it was asked earlier. The repeat
    // then starts by itself and is held in turn, which makes two calls in all and not four.
    platform.release();
    processEvents();
    EXPECT_EQ(supportCalls(), 2);
    EXPECT_EQ(gate->availability(), RequireScreenLock::Availability::unavailable);
    setSupport(true, false);
    platform.release();
    processEvents();
    // The second run cleared the flag and nobody asked during its wait, so the loop ends here
    // without a third question.
    EXPECT_EQ(supportCalls(), 2);
    EXPECT_FALSE(gate->isChecking());
    EXPECT_EQ(gate->availability(), RequireScreenLock::Availability::available);
}

TEST_F(GateTest, AnAnswerAfterTheGateWentChangesNothing)
{
    platform.holdAnswers = true;
    open();
    processEvents();
    // The gate is destroyed while its coroutine still waits for the answer.
    gate.reset();
    processEvents();
    platform.release();
    processEvents();
    // The default answer is "available", so a coroutine that carried on after the gate went would
    // have called the factory and counted 1.
    EXPECT_EQ(built, 0);
}

TEST_F(GateTest, TheLockPageFitsEveryWindowSize)
{
    setSupport(false, false);
    open();
    processEvents();
    ASSERT_NE(gate->lockPage(), nullptr);
    // With TARVO_SCREENSHOT_DIR set, each picture is written there to look at by eye.
    const QString shots = qEnvironmentVariable("TARVO_SCREENSHOT_DIR");
    // Two themes, two languages and five sizes give 20 combinations, all on one gate, so theme,
    // locale and size also change on a live page.
    for (const bool dark : {false, true}) {
        tarvo::theme::applyAppTheme(gate.get(), dark ? tarvo::theme::BrandThemeMaterialX::dark()
                                                     : tarvo::theme::BrandThemeMaterialX::light());
        for (const bool indonesian : {true, false}) {
            gate->setLocale(indonesian ? QLocale(QLocale::Indonesian, QLocale::Indonesia)
                                       : QLocale(QLocale::English, QLocale::UnitedStates));
            for (const QSize size : {QSize(720, 560), QSize(800, 600), QSize(1000, 640), QSize(1280, 720),
                                     QSize(1280, 800)}) {
                SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height() << (dark ? " dark" : " light")
                                                << (indonesian ? " id" : " en"));
                gate->resize(size);
                processEvents();
                QWidget* page = gate->lockPage();
                std::vector<QRect> boxes;
                // Listed from top to bottom, because the check after this loop compares each box
                // with the one before it.
                for (const char* name : {"screen-lock-icon", "screen-lock-title", "screen-lock-body", "screen-lock-retry"}) {
                    auto* w = page->findChild<QWidget*>(QString::fromLatin1(name));
                    ASSERT_NE(w, nullptr) << name;
                    // Positions are mapped into the page, so boxes of widgets at different depths
                    // can be compared.
                    const QRect box(w->mapTo(page, QPoint(0, 0)), w->size());
                    EXPECT_TRUE(page->rect().contains(box)) << name;
                    EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name;
                    // A widget must get its preferred width unless the page is too narrow. On a
                    // 720 px page the cap is 672: a hint of 500 must be met in full, a hint of 900
                    // needs only 672.
                    EXPECT_GE(w->width(), std::min(w->sizeHint().width(), page->width() - 48)) << name;
                    // Comparing with the boxes collected so far covers each of the 6 pairs once.
                    for (const QRect& other : boxes)
                        EXPECT_FALSE(box.intersects(other)) << name;
                    boxes.push_back(box);
                }
                // One above the other, centred.
                for (std::size_t i = 1; i < boxes.size(); ++i)
                    EXPECT_GT(boxes[i].top(), boxes[i - 1].top());
                // The 2 px of play allow for whole-pixel rounding: on a 720 px page the centre may
                // lie from 358 to 362.
                EXPECT_NEAR(boxes.back().center().x(), page->width() / 2, 2);
                if (!shots.isEmpty()) {
                    QDir().mkpath(shots);
                    // The light Indonesian picture at the first size becomes
                    // screen-lock-720x560-light-id.png.
                    gate->grab().save(QDir(shots).filePath(QStringLiteral("screen-lock-%1x%2-%3-%4.png")
                                                               .arg(size.width())
                                                               .arg(size.height())
                                                               .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                                    indonesian ? QStringLiteral("id") : QStringLiteral("en"))));
                }
            }
        }
    }
}
