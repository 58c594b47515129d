/*
 * Checks how ColorSchemePortal turns a desktop portal's setting into light or dark. A fake portal
 * on one connection of a private bus serves a number and announces new ones, while the object
 * under test listens on a second connection. The last test needs no bus and calls the value reader
 * directly.
 */
#include "person/color_scheme.h"

#include "fake_portal.h"
#include "testing/person/person_fixture.h"
#include "testing/dbus/private_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarvo::person;
using namespace tarvo::person::test;

namespace {

class ColorSchemeTest : public ::testing::Test {
protected:
    tarvo::testing::PrivateBus bus;

    void TearDown() override
    {
        // Qt keeps named connections for the whole process and returns the existing one when a
        // name is used again. Without this the next test would talk to the bus of the previous
        // one.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("device"));
    }

    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(bus.address(), name); }
};

} // namespace

TEST_F(ColorSchemeTest, FollowsThePortalsChoiceAndItsChanges)
{
    ASSERT_TRUE(bus.isReady()) << bus.log().toStdString();
    FakePortal portal(connect(QStringLiteral("portal")));
    portal.scheme = 1;
    ASSERT_TRUE(portal.publish());

    ColorSchemePortal scheme(connect(QStringLiteral("device")));
    QSignalSpy changes(&scheme, &ColorSchemePortal::changed);
    // The portal's answer has not been waited for yet, so this is the default.
    EXPECT_EQ(scheme.scheme(), SystemColorScheme::light);
    ASSERT_TRUE(waitUntil([&] { return scheme.hasAnswered(); }));
    EXPECT_EQ(portal.reads, 1);
    EXPECT_EQ(scheme.scheme(), SystemColorScheme::dark);
    EXPECT_EQ(changes.count(), 1);

    // "Prefer light" and "no preference" are both light; "prefer dark" dark again.
    portal.announce(2);
    ASSERT_TRUE(waitUntil([&] { return scheme.scheme() == SystemColorScheme::light; }));
    portal.announce(0);
    // Light stays light, so there is no change to wait for.
    settle();
    EXPECT_EQ(scheme.scheme(), SystemColorScheme::light);
    portal.announce(1);
    ASSERT_TRUE(waitUntil([&] { return scheme.scheme() == SystemColorScheme::dark; }));
    // Dark from the first read, light on 2 and dark on the last 1 make three; the 0 came while
    // already light and adds none.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(ColorSchemeTest, IsLightWhenNoPortalAnswers)
{
    ASSERT_TRUE(bus.isReady()) << bus.log().toStdString();
    ColorSchemePortal scheme(connect(QStringLiteral("device")));
    ASSERT_TRUE(waitUntil([&] { return scheme.hasAnswered(); }));
    EXPECT_EQ(scheme.scheme(), SystemColorScheme::light);

    // Without a bus at all it answers at once.
    ColorSchemePortal unbound(QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_TRUE(unbound.hasAnswered());
    EXPECT_EQ(unbound.scheme(), SystemColorScheme::light);
}

TEST_F(ColorSchemeTest, ReadsNestedAndPlainValues)
{
    struct Case {
        QVariant value;
        // Empty when the value holds no number, which is not the same as light.
        std::optional<SystemColorScheme> scheme;
    };
    const Case cases[] = {
        {QVariant::fromValue(1u), SystemColorScheme::dark},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))), SystemColorScheme::dark},
        {QVariant::fromValue(QDBusVariant(2u)), SystemColorScheme::light},
        {QVariant::fromValue(QDBusVariant(QStringLiteral("dark"))), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorSchemePortal::schemeOf(c.value), c.scheme);
}

