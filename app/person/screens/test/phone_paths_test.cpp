// The phone page as the person uses it: the connection tile online, through the relay, offline
// and its "Try again"; and the confirmed ways out of the company, Leave and Re-enrol.
#include "person/screens/phone_page.h"

#include "head_link/head_link.h"
#include "head_link/head_locator.h"
#include "head_link/shell_link.h"
#include "person/tarvo_phase.h"
#include "sync/transport/relay.h"
#include "sync/transport/relay_channel.h"
#include "testing/relay/fake_relay.h"
#include "ui/app_button.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/snackbar.h"

#include "testing/person/screens_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::person::test;
using sync::DeviceRole;

namespace {

// The tests get their phase in one of two ways: screens.enrolled() gives one with no controller
// behind it, enough for the connection tile, while started() goes through the controller, which
// the tests that leave the company need. showPhone() then puts a PhonePage over that phase into an
// offscreen window.
class PhonePathsTest : public ::testing::Test {
protected:
    // Both switches are global to the program, so the destructor puts them back. The tests compare
    // titles and questions word for word, in English.
    PhonePathsTest()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
    }
    ~PhonePathsTest() override
    {
        // The message and the page go first, so that neither global switch is turned under a live
        // page.
        ui::dismissSnackbar();
        page.reset();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    PhonePage* showPhone(const std::shared_ptr<const Enrolled>& phase)
    {
        // The context borrows the scope from `screens` by address, so the page must be gone before
        // `screens` is.
        SectionContext context{phase->link, phase->phone->enrolment.certificate(), phase->phone, &screens.scope()};
        auto* phone = new PhonePage(context);
        // A second call replaces the window, and the pointer returned by the first is then no
        // longer good.
        page = std::make_unique<tarvo::testing::OffscreenPage>(phone, QSize(1280, 800));
        return phone;
    }
    // The phase of a device whose saved state the controller has started from.
    std::shared_ptr<const Enrolled> started(const head_link::ShellState& state)
    {
        // The state is saved before the controller is asked for, so that its start finds the
        // enrolment.
        screens.device.save(state);
        TarvoController& controller = screens.controller();
        // An EXPECT, since a gtest ASSERT cannot stand in a function that returns a value. After a
        // timeout the callers stop at their own null check of the phase.
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller.status() == TarvoController::Status::ready; }, 5000));
        return enrolledOf(controller.phase());
    }
    // An ASSERT that fails here ends this helper and not the test, which goes on to its wait for
    // NotEnrolled and fails there too.
    void confirmDialog(const QString& question)
    {
        page->settle();
        // The dialog is looked for from the window down, not from the page, and its accessible
        // name is the question the person reads.
        QWidget* dialog = page->window()->findChild<QWidget*>(QStringLiteral("app-dialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->accessibleName(), question);
        QWidget* confirm = page->window()->findChild<QWidget*>(QStringLiteral("app-dialog-confirm"));
        ASSERT_NE(confirm, nullptr);
        QTest::mouseClick(confirm, Qt::LeftButton);
    }

    // Declared before `page`, so it is destroyed after it: the page uses its scope to the end.
    PersonScreens screens;
    std::unique_ptr<tarvo::testing::OffscreenPage> page;
};

} // namespace

TEST_F(PhonePathsTest, TheConnectionTileFollowsTheLinkAndTryAgainConnects)
{
    // The page's first question to the head opens the link.
    auto* phone = showPhone(screens.enrolled(DeviceRole::Member, false, std::nullopt, true));
    // The tile is kept for the whole test, but its button is asked for anew each time:
    // retryButton() is null while online and comes back when the link drops.
    ConnectionTile* connection = phone->connectionTile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->isOnline(); }, 10000));
    EXPECT_EQ(connection->tile()->title(), QStringLiteral("Connected to the head"));
    EXPECT_EQ(connection->retryButton(), nullptr);

    // The head ends the session: offline, with "Try again", which connects again.
    screens.device.head.dropSession();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->isOnline(); }, 10000));
    EXPECT_EQ(connection->tile()->title(), QStringLiteral("Can't reach the head"));
    ASSERT_NE(connection->retryButton(), nullptr);
    EXPECT_EQ(connection->retryButton()->label(), QStringLiteral("Try again"));
    // The spy is made before the click, so a signal sent during the click is counted as well.
    QSignalSpy reconnected(connection, &ConnectionTile::reconnected);
    QTest::mouseClick(connection->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->isOnline(); }, 10000));
    EXPECT_EQ(connection->tile()->title(), QStringLiteral("Connected to the head"));
    EXPECT_EQ(connection->retryButton(), nullptr);
    // The tile may turn online before the signal goes out, so the count has a wait of its own. It
    // returns at once if the signal is already there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reconnected.count() == 1; }, 5000));
}

TEST_F(PhonePathsTest, TryAgainWithTheHeadOutOfReachStaysOfflineAndReady)
{
    // With the default arguments the head is out of reach, so the button is there at once and
    // needs no wait.
    auto* phone = showPhone(screens.enrolled());
    ConnectionTile* connection = phone->connectionTile();
    ASSERT_NE(connection->retryButton(), nullptr);
    QSignalSpy reconnected(connection, &ConnectionTile::reconnected);
    QTest::mouseClick(connection->retryButton(), Qt::LeftButton);
    // The button is fetched and checked for null on each poll, since the tile may drop or replace
    // it during the try. The end of its loading state marks the end of the try.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->retryButton() && !connection->retryButton()->isLoading(); }, 10000));
    EXPECT_FALSE(connection->isOnline());
    EXPECT_EQ(connection->tile()->title(), QStringLiteral("Can't reach the head"));
    // The signal reports a link regained, not a try made, so a failed try must leave the count at
    // 0.
    EXPECT_EQ(reconnected.count(), 0);
}

TEST_F(PhonePathsTest, ALinkThroughTheRelaySaysSo)
{
    // Declared first, so it outlives the link objects made below, which go in reverse order at the
    // end of the test.
    tarvo::testing::FakeRelay relay;
    head_link::ShellState state = screens.device.state(DeviceRole::Member, QStringLiteral("phone-1"),
                                                       QStringList{QStringLiteral("127.0.0.1:1")});
    state.enrolment = state.enrolment.withRelay(relay.baseUrl());
    head_link::HeadLinkOptions options;
    // The only way to look for the head on the network is the enrolment's host list, here a single
    // loopback address, and 200 ms bounds the try. The fall back to the relay then fits well
    // within the 10 seconds waited below.
    options.locators = {std::make_shared<head_link::EnrolledHosts>(state.enrolment.hosts)};
    options.candidateTimeout = std::chrono::milliseconds(200);
    options.tokens = std::make_shared<sync::TokenWallet>(
        std::vector<sync::RelayToken>{sync::RelayToken(QStringLiteral("kid-1"), QByteArray("m"), QByteArray("s"))});
    // The link is built by hand because the test needs its own options, and because it keeps
    // `headLink` to ask for relayed() after the ShellLink shares it.
    auto headLink = std::make_shared<head_link::HeadLink>(state.key(), state.enrolment, options);
    auto phase = std::make_shared<Enrolled>();
    phase->phone = std::make_shared<const head_link::ShellState>(state);
    phase->link = std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {},
                                                         head_link::ShellLinkTimings{std::chrono::seconds(60), std::chrono::seconds(5)});
    phase->terms = TermsCleared{};
    // The head must wait at the relay before the page is shown, as showing it already dials. The
    // meeting point comes from the company secret and the present time, so it is worked out here
    // and not written down as a constant.
    screens.device.head.serve(relay.host(screens.device.company.secret().meetingPoint(QDateTime::currentDateTimeUtc())));

    // The page's first question to the head finds no head on the network and dials the relay.
    auto* phone = showPhone(phase);
    ConnectionTile* connection = phone->connectionTile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->isOnline(); }, 10000));
    // relayed() proves the way the link took; the title proves that the person is told.
    EXPECT_TRUE(headLink->relayed());
    EXPECT_EQ(connection->tile()->title(), QStringLiteral("Connected to the head via relay"));
    // The page still holds this link until the fixture's destructor, which runs after the relay is
    // gone. The link is closed here, while the relay can still answer.
    tarvo::testing::runTask(phase->link->close());
}

TEST_F(PhonePathsTest, ConfirmingLeaveForgetsTheCompany)
{
    // The phase must come from the controller: confirming changes the controller's phase, which
    // the wait below looks at.
    const auto phase = started(screens.device.state());
    ASSERT_NE(phase, nullptr);
    auto* phone = showPhone(phase);
    ASSERT_NE(phone->tile(QStringLiteral("phone-leave")), nullptr);
    QTest::mouseClick(phone->tile(QStringLiteral("phone-leave")), Qt::LeftButton);
    confirmDialog(QStringLiteral("Remove this PC from the company?"));
    TarvoController& controller = screens.controller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<NotEnrolled>(controller.phase()); }, 10000));
    // Checked with no further wait: by the time the phase says NotEnrolled, the saved state must
    // already be out of the vault, or the next start would find the old company again.
    EXPECT_FALSE(screens.device.vault->values.contains(head_link::ShellState::kVaultKey));
}

TEST_F(PhonePathsTest, ConfirmingReEnrolOfAMovingPhoneForgetsTheOldCompany)
{
    head_link::ShellState moving = screens.device.state();
    // A time in `moving` marks the device as on its way to another company. The page then offers
    // Re-enrol and has no Leave tile.
    moving.moving = QDateTime::currentDateTimeUtc();
    const auto phase = started(moving);
    ASSERT_NE(phase, nullptr);
    auto* phone = showPhone(phase);
    EXPECT_EQ(phone->tile(QStringLiteral("phone-leave")), nullptr);
    auto* reenrol = phone->findChild<ui::AppButton*>(QStringLiteral("phone-reenrol"));
    ASSERT_NE(reenrol, nullptr);
    EXPECT_EQ(reenrol->label(), QStringLiteral("Re-enrol"));
    QTest::mouseClick(reenrol, Qt::LeftButton);
    confirmDialog(QStringLiteral("Unlink this PC from the old company?"));
    TarvoController& controller = screens.controller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<NotEnrolled>(controller.phase()); }, 10000));
    EXPECT_FALSE(screens.device.vault->values.contains(head_link::ShellState::kVaultKey));
}
