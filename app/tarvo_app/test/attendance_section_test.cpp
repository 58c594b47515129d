// The attendance section as the composition builds it, over the devices' links to the test head:
// everyone sees it where the head serves attendance, owners and admins get the managers' ways, and
// the consent mark and the punch outbox live in the device's secret store.
#include "tarvo_app/person_sections.h"

#include "attendance/screens/clock_page.h"
#include "core/iso_time.h"
#include "person/person_config.h"
#include "testing/head_link/in_memory_vault.h"
#include "testing/head_program/person_devices.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_icon_button.h"
#include "ui/list_tile.h"

#include <QTest>

using namespace tarvo;
using tarvo::testing::runTask;

namespace {

// Builds the attendance section for a chosen role on a device of the base fixture, with the vault
// provider replaced by an in-memory vault. The test keeps its own pointer to that vault and can
// read what the section stored.
class AttendanceSectionTest : public tarvo::testing::TwoDevicesTest {
protected:
    void SetUp() override
    {
        TwoDevicesTest::SetUp();
        vault = std::make_shared<tarvo::testing::InMemoryVault>();
        app = std::make_unique<Container>(std::vector<Override>{
            person::tarvoVaultProvider.overrideWithValue(std::shared_ptr<head_link::HeadVault>(vault))});
    }
    void TearDown() override
    {
        // The section's context holds a plain pointer to the container, so the container is freed
        // only after the base has torn down its own parts.
        TwoDevicesTest::TearDown();
        app.reset();
    }

    attendance::ClockPage* open(const tarvo::testing::PersonDevice& device, sync::DeviceRole role)
    {
        // Only the role in this copy of the certificate changes. The link is still the device's
        // own, so the cases differ in what the page offers and not in who is connected.
        sync::DeviceCertificate certificate = device.enrolment.certificate();
        certificate.role = role;
        const person::SectionContext context{device.link, certificate, nullptr, app.get()};
        // Relies on attendance being the first section. If another came first, findChild would
        // find no clock page and return null, which the tests assert against.
        QWidget* section = show(app::personSections().first().builder(context));
        return section->findChild<attendance::ClockPage*>();
    }
    static QStringList actions(attendance::ClockPage* page)
    {
        QStringList names;
        // isVisibleTo(page) asks whether the button would show if the page did, so the result does
        // not depend on the state of the window around it. The names come in the order of the
        // page's children, and the comparison with the expected list depends on that order.
        for (auto* button : page->findChildren<ui::AppIconButton*>())
            if (button->objectName().startsWith(QStringLiteral("clock-")) && button->isVisibleTo(page))
                names << button->objectName();
        // Refreshing is no part of what the roles are compared by, so it is left out of the list.
        names.removeAll(QStringLiteral("clock-refresh"));
        return names;
    }

    std::shared_ptr<tarvo::testing::InMemoryVault> vault;
    std::unique_ptr<Container> app;
};

} // namespace

TEST_F(AttendanceSectionTest, ItComesFirstForEveryoneWhereTheHeadServesAttendance)
{
    const person::TarvoSection section = app::personSections().first();
    EXPECT_EQ(section.id, QStringLiteral("attendance"));
    EXPECT_EQ(section.label, QStringLiteral("Attendance"));
    for (const auto role : {sync::DeviceRole::Owner, sync::DeviceRole::Admin, sync::DeviceRole::Member}) {
        sync::DeviceCertificate certificate = staff->enrolment.certificate();
        certificate.role = role;
        // The set stands for what the head serves. With attendance in it the section shows for
        // each of the three roles, and with only leave in it the section is hidden from each of
        // them, so the role alone never decides.
        EXPECT_TRUE(section.shownFor(certificate, QSet<QString>{QStringLiteral("attendance")}));
        EXPECT_FALSE(section.shownFor(certificate, QSet<QString>{QStringLiteral("leave")}));
    }
}

TEST_F(AttendanceSectionTest, OwnersAndAdminsManageMembersOnlyAsk)
{
    const struct {
        sync::DeviceRole role;
        QStringList actions;
    } cases[] = {
        {sync::DeviceRole::Member, {QStringLiteral("clock-requests")}},
        {sync::DeviceRole::Admin, {QStringLiteral("clock-requests"), QStringLiteral("clock-everyone"), QStringLiteral("clock-locations")}},
        {sync::DeviceRole::Owner, {QStringLiteral("clock-requests"), QStringLiteral("clock-everyone"), QStringLiteral("clock-locations")}},
    };
    for (const auto& c : cases) {
        attendance::ClockPage* page = open(*staff, c.role);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(actions(page), c.actions) << sync::deviceRoleName(c.role).toStdString();
    }
}

TEST_F(AttendanceSectionTest, AClockInGoesToTheHeadWithTheConsentKeptInTheSecretStore)
{
    attendance::ClockPage* page = open(*staff, sync::DeviceRole::Member);
    ASSERT_NE(page, nullptr);
    ui::AppButton* button = nullptr;
    // The button may be missing, hidden or disabled while the page loads, so each try looks it up
    // afresh rather than keeping an early pointer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            button = page->findChild<ui::AppButton*>(QStringLiteral("clock-button"));
            return button && button->isVisibleTo(page) && button->isEnabled();
        },
        kWait));
    button->activate();
    ui::AppDialog* consent = nullptr;
    // The vault starts empty, so no consent is stored yet and the press brings up the consent
    // dialog. It is searched for from the window, since it need not be a child of the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (consent = screen->window()->findChild<ui::AppDialog*>()) != nullptr; }, kWait));
    consent->confirmButton()->activate();

    auto* status = page->findChild<ui::ListTile*>(QStringLiteral("clock-status"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->title() == QStringLiteral("At work"); }, kWait));
    EXPECT_EQ(vault->values.value(QStringLiteral("attendance.consent")), QStringLiteral("yes"));
    // Taken by the head: the outbox in the secret store is empty again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault->values.value(QStringLiteral("attendance.outbox")) == QStringLiteral("[]"); }, kWait))
        << vault->values.value(QStringLiteral("attendance.outbox")).toStdString();
    // Asks over the owner's link rather than the one that clocked in, which shows that the punch
    // reached the head and was not just kept on the device. The range starts a day back to take in
    // the punch just made, and a size of one also rules out a punch sent twice.
    const Json punches = runTask(owner->link->call(
        QStringLiteral("attendance.punches"), Json{{"since", toIsoUtc(QDateTime::currentDateTimeUtc().addDays(-1))}}));
    ASSERT_EQ(punches.size(), 1u);
    EXPECT_EQ(punches[0]["person"], tarvo::testing::SeededCompany::kCashierPerson.toStdString());
}
