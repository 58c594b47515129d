// The people and Me sections end to end: their pages, built as the composition builds them, over
// the device's link to the test head.
#include "people/screens/person_feature.h"
#include "tarvo_app/person_sections.h"
#include "sections_fixture.h"

#include "people/screens/enrol_phone_dialog.h"
#include "people/screens/me_page.h"
#include "people/screens/people_page.h"
#include "people/screens/person_form.h"
#include "people/screens/person_page.h"
#include "people/screens/roles_dialog.h"
#include "person/screens/person_terms_line.h"
#include "testing/people/people_fixture.h"

#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"
#include "head_link/shell_link.h"
#include "sync/enrolment/join_code.h"
#include "sync/enrolment/short_code_join.h"
#include "sync/transport/relay_channel.h"
#include "sync/crypto/signing.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/test_head_program.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/tile_list_view.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace tarvo;
using namespace tarvo::people;
using namespace tarvo::people::testing;
using namespace std::chrono_literals;
using tarvo::app::test::sectionNamed;
using tarvo::testing::runTask;

namespace {

// Drives the people and Me sections through whole tasks against a running test head: adding a
// person, changing roles, enrolling a phone and revoking it. A test first starts the head, with or
// without a relay, then opens the list, then a person's page; each step relies on the one before.
// A change goes from a dialog to the head and comes back to the open page on its own, so the tests
// wait for a row or text to change. A second device can join beside the owner's, with its own key
// and link. The last test needs no head and checks how the download address is read from settings.
constexpr int kPeopleSectionsWait = 20000;

// One device's link to the running test head.
struct Device {
    // Shared with the link's HeadLink, which uses the same key.
    std::shared_ptr<sync::P256SoftwareKey> key;
    std::shared_ptr<head_link::ShellLink> link;

    // `signer` is moved into `key` first and is empty afterwards, so the body uses `key`.
    Device(std::shared_ptr<sync::P256SoftwareKey> signer, head_link::DeviceEnrolment enrolment)
        : key(std::move(signer))
    {
        auto headLink = std::make_shared<head_link::HeadLink>(key, std::move(enrolment));
        link = std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {},
                                                      head_link::ShellLinkTimings{500ms, 10000ms});
    }
    // Waits for the link to close. Destroy a Device while the test head still exists, which is the
    // order TearDown keeps.
    ~Device() { runTask(link->close()); }
};

// The first row of the list whose title is `name`.
int rowNamed(PeoplePage* page, const QString& name)
{
    // Before the list has loaded there is nothing to search. Returning -1, the same as for a
    // missing name, lets callers use this as a wait condition from the start.
    if (!page->content())
        return -1;
    auto* model = page->content()->list()->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->index(i, 0).data().toString() == name)
            return i;
    }
    return -1;
}

class PeopleEndToEndTest : public PeopleScreenTest {
protected:
    // Starts no head, because the tests choose between one with a relay and one without by calling
    // `startHead` themselves.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The test head, with a relay for short codes or without one.
    void startHead(bool relay)
    {
        tarvo::testing::HeadProgramOptions options;
        options.port = 0;
        options.dataFolder = dir.filePath(QStringLiteral("head"));
        options.codeFile = dir.filePath(QStringLiteral("till.code"));
        if (relay) {
            // Port 0 makes the system pick a free port, which is read back for the options. The
            // probe is destroyed at the end of this block, which releases the port before the head
            // is started with it.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            options.relayPort = probe.serverPort();
        }
        head = std::make_unique<tarvo::testing::HeadProgram>(options);
        runTask(head->start(), 60s);
    }

    // The people section over the head as a device with `role` has it, with the list loaded.
    PeoplePage* openPeople(sync::DeviceRole role = sync::DeviceRole::Owner)
    {
        // The link uses the owner's key and enrolment whatever `role` is. The role goes only into
        // the certificate given to the section, so it changes what the pages offer and not what
        // the head allows.
        owner = std::make_unique<Device>(std::make_shared<sync::P256SoftwareKey>(head->company().ownerKey()),
                                         ownerEnrolment());
        sync::DeviceCertificate certificate = ownerEnrolment().certificate();
        certificate.role = role;
        const person::SectionContext context{owner->link, certificate, nullptr, &app};
        QWidget* section = show(sectionNamed(QStringLiteral("people")).builder(context));
        auto* page = section->findChild<PeoplePage*>();
        // Sari is among the people the test head starts with, so her row shows that the list has
        // arrived. ADD_FAILURE is used because a googletest ASSERT cannot stand in a function that
        // returns a value; the caller still gets `page` back.
        if (!page || !QTest::qWaitFor([&] { return rowNamed(page, QStringLiteral("Sari")) >= 0; }, kPeopleSectionsWait))
            ADD_FAILURE() << "the people did not load";
        return page;
    }

    // The page of the person named `name`, loaded.
    PersonPage* openPerson(PeoplePage* page, const QString& name)
    {
        // Goes from the name to its row and from the row to the key that the page opens. The name
        // must already be in the list, so wait for its row before calling this.
        page->openPerson(page->content()->list()->keyedModel()->keyAt(rowNamed(page, name)));
        settle();
        // The cast gives null when the navigator shows some other page, and the check below
        // reports that as a failure as well.
        auto* person = qobject_cast<PersonPage*>(navigator->current());
        if (!person || !QTest::qWaitFor([&] { return person->content() != nullptr; }, kPeopleSectionsWait))
            ADD_FAILURE() << "the person's page did not load";
        return person;
    }
    void TearDown() override
    {
        // Widgets first, then both devices, then the head: the pages were built over the links,
        // and each link closes while its head is still running.
        screen.reset();
        tarvo::testing::processEvents();
        owner.reset();
        phone.reset();
        head.reset();
        tarvo::testing::processEvents();
    }

    // Can be called only after `startHead`, since it reads the port the head ended up with. The
    // device reaches the head at that one local address.
    head_link::DeviceEnrolment ownerEnrolment() const
    {
        const auto& company = head->company();
        return head_link::DeviceEnrolment{company.ownerChain(),
                                          company.anchor(),
                                          company.secret(),
                                          {QStringLiteral("127.0.0.1:%1").arg(head->port())},
                                          std::nullopt,
                                          std::nullopt,
                                          std::nullopt,
                                          std::nullopt};
    }

    Container app{tarvo::app::test::joiningBindings()};
    QTemporaryDir dir;
    std::unique_ptr<tarvo::testing::HeadProgram> head;
    std::unique_ptr<Device> owner;
    // Held by the fixture and not by the test body, so its link is closed in TearDown even when an
    // assertion ends the test early.
    std::unique_ptr<Device> phone;
};

} // namespace

TEST_F(PeopleEndToEndTest, TheOwnerAddsAPersonSetsTheirRolesEnrolsTheirPhoneAndRevokesIt)
{
    startHead(false);
    PeoplePage* page = openPeople();

    // Add a person.
    page->addButton()->activate();
    // Lets the new route open, so that `topRoute()` in the next line is the form and not null.
    settle();
    auto* form = qobject_cast<PersonForm*>(topRoute()->panel());
    ASSERT_NE(form, nullptr);
    // Typed key by key with a space at either end. The list is later searched for the name without
    // them, so they must be gone by then.
    QTest::keyClicks(form->nameField()->lineEdit(), QStringLiteral(" Dewi Anggraini "));
    form->phoneField()->setText(QStringLiteral("0813 1111 2222"));
    form->saveButton()->activate();
    // The form's route disappears once the save has gone through, so a null `topRoute()` is the
    // sign of success.
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return topRoute() == nullptr; }, std::chrono::milliseconds(kPeopleSectionsWait)));
    // The head's notice makes the list show them.
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return rowNamed(page, QStringLiteral("Dewi Anggraini")) >= 0; }, std::chrono::milliseconds(kPeopleSectionsWait)));

    // Their page, then their roles.
    PersonPage* person = openPerson(page, QStringLiteral("Dewi Anggraini"));
    ASSERT_NE(person, nullptr);
    // Kept for the rest of the test: later changes must show up in this same content without the
    // page being opened again.
    PersonContent* content = person->content();
    EXPECT_EQ(content->phoneRow()->title(), QStringLiteral("0813 1111 2222"));
    EXPECT_EQ(content->rolesRow()->subtitle(), QStringLiteral("Staff member"));
    content->changeRolesButton()->activate();
    settle();
    auto* roles = qobject_cast<RolesDialog*>(topRoute()->panel());
    ASSERT_NE(roles, nullptr);
    // The ticked box and the typed role are joined into one line, and the typed one is lowered:
    // "Finance" is shown as "Admin · finance".
    roles->adminBox()->setChecked(true);
    roles->othersField()->setText(QStringLiteral("Finance"));
    roles->saveButton()->activate();
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return topRoute() == nullptr; }, std::chrono::milliseconds(kPeopleSectionsWait)));
    // The result of the wait is left unused on purpose: if time runs out, the comparison below
    // fails and prints the text that was actually there.
    tarvo::testing::waitUntil([&] { return content->rolesRow()->subtitle() == QStringLiteral("Admin \u00B7 finance"); }, std::chrono::milliseconds(kPeopleSectionsWait));
    ASSERT_EQ(content->rolesRow()->subtitle(), QStringLiteral("Admin \u00B7 finance"));
    // Asks whether the row would show if `content` were shown, so the answer does not depend on
    // the state of the window around it.
    EXPECT_TRUE(content->noPhonesRow()->isVisibleTo(content));

    // Enrol their phone: the dialog's code enrols a second device as this person's phone.
    content->enrolButton()->activate();
    // The dialog opens some time after the button is pressed, so this waits for the route where
    // the earlier dialogs only needed `settle()`.
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return topRoute() != nullptr; }, std::chrono::milliseconds(kPeopleSectionsWait)));
    auto* dialog = qobject_cast<EnrolPhoneDialog*>(topRoute()->panel());
    ASSERT_NE(dialog, nullptr);
    const QString code = dialog->code();
    auto phoneKey = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("dewi-phone")));
    const head_link::DeviceEnrolment enrolled = runTask(
        head_link::enrolWithHead(code, phoneKey, sync::DeviceRole::Member, std::nullopt, QStringLiteral("Dewi's phone")), 60s);
    // The enrolling call was given a code, a key, a role and a device name, but no person. The
    // match shows that the code alone ties the phone to Dewi.
    EXPECT_EQ(enrolled.certificate().person, person->personId());
    // This head has no relay: no short codes.
    dialog->askShortCode();
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return dialog->isUnavailable(); }, std::chrono::milliseconds(kPeopleSectionsWait)));
    dialog->doneButton()->activate();
    settle();

    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return content->phoneRowOf(phoneKey->deviceId()) != nullptr; }, std::chrono::milliseconds(kPeopleSectionsWait)));
    // The same tile is read again after the revocation, so its text has to change in place.
    ui::ListTile* phoneRow = content->phoneRowOf(phoneKey->deviceId());
    // The title is the general word, not the name "Dewi's phone" that was given at enrolment.
    EXPECT_EQ(phoneRow->title(), QStringLiteral("Phone"));
    EXPECT_EQ(phoneRow->subtitle(), QStringLiteral("In use \u00B7 ID ") + sync::shortDeviceId(phoneKey->deviceId()));

    // The phone sees itself on its Me page.
    phone = std::make_unique<Device>(phoneKey, enrolled);
    QWidget phoneWindow;
    theme::applyAppTheme(&phoneWindow, theme::BrandThemeMaterialX::light());
    auto* phoneLayout = new QVBoxLayout(&phoneWindow);
    // The section is built over the phone's link and its own certificate, unlike `openPeople`,
    // which works through the owner's link.
    phoneLayout->addWidget(sectionNamed(QStringLiteral("me")).builder({phone->link, enrolled.certificate(), nullptr, &app}));
    auto* me = phoneWindow.findChild<MePage*>();
    ASSERT_NE(me, nullptr);
    phoneWindow.resize(720, 560);
    phoneWindow.show();
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return me->content() != nullptr; }, std::chrono::milliseconds(kPeopleSectionsWait)));
    EXPECT_EQ(me->content()->personRow()->title(), QStringLiteral("Dewi Anggraini"));
    ASSERT_EQ(me->content()->phoneRows().size(), 1);
    // The device on which the page is open is named differently from the owner's view, where the
    // same phone is titled "Phone".
    EXPECT_EQ(me->content()->phoneRows()[0]->title(), QStringLiteral("This PC"));

    // Revoke it: the owner's page says so, and the phone is refused from then on.
    content->revokeButtonOf(phoneKey->deviceId())->activate();
    // The short ID is the same as before; only the words in front change from "In use" to
    // "Revoked".
    const QString revoked = QStringLiteral("Revoked \u00B7 ID ") + sync::shortDeviceId(phoneKey->deviceId());
    tarvo::testing::waitUntil([&] { return phoneRow->subtitle() == revoked; }, std::chrono::milliseconds(kPeopleSectionsWait));
    ASSERT_EQ(phoneRow->subtitle(), revoked);
    // The button can still be looked up by device but is hidden, because a phone is revoked once.
    EXPECT_FALSE(content->revokeButtonOf(phoneKey->deviceId())->isVisibleTo(content));
    // The open Me page turns to its error state without being touched, so the revocation reaches a
    // device that is already connected.
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return me->view()->showing() == ui::WatchedView::Showing::error; }, std::chrono::milliseconds(kPeopleSectionsWait)));
    // A fresh call fails too, which shows that the refusal comes with the link and is not just the
    // state of the page.
    EXPECT_THROW(runTask(phone->link->call(QStringLiteral("people.me"))), sync::CallFailed);
}

TEST_F(PeopleEndToEndTest, APhoneOutOfTheShopJoinsWithTheShortCodeTheDialogShows)
{
    // Short codes need a relay. In the test above, where the head has none, the same dialog
    // reports them as unavailable.
    startHead(true);
    PeoplePage* page = openPeople();
    PersonPage* person = openPerson(page, QStringLiteral("Sari"));
    ASSERT_NE(person, nullptr);
    person->content()->enrolButton()->activate();
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return topRoute() != nullptr; }, std::chrono::milliseconds(kPeopleSectionsWait)));
    auto* dialog = qobject_cast<EnrolPhoneDialog*>(topRoute()->panel());
    ASSERT_NE(dialog, nullptr);
    dialog->askShortCode();
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return dialog->heldShortCode().has_value(); }, std::chrono::milliseconds(kPeopleSectionsWait)));
    // What the person reads must be the code the dialog holds, since the phone below is given only
    // the displayed text.
    EXPECT_EQ(dialog->shortCodeText()->text(), dialog->heldShortCode()->code);

    // The phone types the code: it meets the head at the relay and enrols as Sari's phone.
    const sync::JoinCode code = sync::JoinCode::parse(dialog->shortCodeText()->text());
    // Two steps with one code: its join point finds the head at the relay, then the whole code is
    // used over that channel. The result is a channel and the code to enrol with.
    auto relayed = runTask(sync::joinAtRelay(*head->relayUrl(), code.joinPoint()), 60s);
    const sync::JoinedHead joined = runTask(sync::joinWithCode(relayed, code), 60s);
    auto phoneKey = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("sari-phone")));
    const auto enrolled = runTask(head_link::enrolOver(joined.channel, joined.code, phoneKey, QStringLiteral("Sari's phone"),
                                                       sync::DeviceRole::Member),
                                  60s);
    // The first part of the returned pair is the enrolment. It belongs to Sari, whose page asked
    // for the short code.
    EXPECT_EQ(enrolled.first.certificate().person, tarvo::testing::SeededCompany::kCashierPerson);
    // The dialog is still open here, so the page underneath takes up the new phone without waiting
    // for it to close.
    ASSERT_TRUE(tarvo::testing::waitUntil([&] { return person->content()->phoneRowOf(phoneKey->deviceId()) != nullptr; }, std::chrono::milliseconds(kPeopleSectionsWait)));
    dialog->doneButton()->activate();
    settle();
}

TEST_F(PeopleEndToEndTest, WhoSeesTheSectionsAndWhatAPersonsPageOffersFollowTheDevicesRole)
{
    // One device role with what it may see and do. Owner and admin both see people, but only the
    // owner changes roles.
    struct Case {
        sync::DeviceRole role;
        bool seesPeople;
        bool changesRoles; // and sees the terms line
    };
    const Case cases[] = {
        {sync::DeviceRole::Owner, true, true},
        {sync::DeviceRole::Admin, true, false},
        {sync::DeviceRole::Member, false, false},
    };
    startHead(false);
    // The features the head is said to serve. A section needs this as well as a fitting role, so
    // with an empty set even the owner sees neither section.
    const QSet<QString> serves{QStringLiteral("people")};
    for (const Case& c : cases) {
        SCOPED_TRACE(sync::deviceRoleName(c.role).toStdString());
        // Only the role is filled in: that is enough for deciding whether a section is shown.
        sync::DeviceCertificate certificate;
        certificate.role = c.role;
        EXPECT_EQ(sectionNamed(QStringLiteral("people")).shownFor(certificate, serves), c.seesPeople);
        EXPECT_TRUE(sectionNamed(QStringLiteral("me")).shownFor(certificate, serves));
        EXPECT_FALSE(sectionNamed(QStringLiteral("people")).shownFor(certificate, QSet<QString>{}));
        EXPECT_FALSE(sectionNamed(QStringLiteral("me")).shownFor(certificate, QSet<QString>{}));
        // A member has no people section, so there is no page to open for that case.
        if (!c.seesPeople)
            continue;

        PeoplePage* page = openPeople(c.role);
        ASSERT_NE(page, nullptr);
        PersonPage* person = openPerson(page, QStringLiteral("Sari"));
        ASSERT_NE(person, nullptr);
        PersonContent* content = person->content();
        EXPECT_EQ(content->changeRolesButton()->isVisibleTo(content), c.changesRoles);
        EXPECT_EQ(content->rolesNote()->isVisibleTo(content), !c.changesRoles);
        // Looks for the line's existence, not its visibility: for an admin it is not created at
        // all.
        EXPECT_EQ(content->tilesBox()->findChild<person::PersonTermsLine*>() != nullptr, c.changesRoles);
        // Whoever manages the people enrols and deactivates.
        EXPECT_TRUE(content->enrolButton()->isVisibleTo(content));
        EXPECT_TRUE(content->deactivateButton()->isVisibleTo(content));

        // Takes down this role's pages before the link they were built over. The pointer belongs
        // to the fixture and is cleared so that nothing uses or deletes the old navigator again;
        // the next round builds new pages and a new device.
        delete navigator;
        navigator = nullptr;
        owner.reset();
    }
}

TEST(EnrolLinksFromSettings, TheDownloadPageIsAWebAddressOfTheSettingsElseTheMakers)
{
    QTemporaryDir dir;
    struct Case {
        const char* named; // nullptr: not set
        const char* shown;
    };
    // The address expected whenever the setting is absent or cannot be used.
    const QString makers = people::EnrolLinks::kDownloadPage.toString();
    const Case cases[] = {
        {nullptr, nullptr},
        {"https://apps.example.co.id/tarvo", "https://apps.example.co.id/tarvo"},
        {"  http://intranet.local/app  ", "http://intranet.local/app"},
        {"", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"https://", nullptr},
        {"not an address", nullptr},
    };
    for (const Case& c : cases) {
        QSettings settings(dir.filePath(QStringLiteral("tarvo.conf")), QSettings::IniFormat);
        // All cases use the same file, so the value of the previous one is wiped; otherwise a case
        // that sets nothing would read it.
        settings.clear();
        // A null leaves the key out of the file, while an empty text is stored as an empty value.
        // Both are tested and both lead to the makers' page.
        if (c.named)
            settings.setValue(QStringLiteral("links/download"), QString::fromUtf8(c.named));
        const people::EnrolLinks links = people::enrolLinksFrom(settings);
        EXPECT_EQ(links.downloadPage.toString(), c.shown ? QString::fromUtf8(c.shown) : makers) << (c.named ? c.named : "(unset)");
        // Whatever the download setting holds, the base of the join links stays at its default.
        EXPECT_EQ(links.joinBase, sync::defaultJoinLinkBase);
    }
}
