// Person mode through the program's start and the person composition, end to end over loopback
// against the test head: a new device enrols by a pasted code, by the join link the program was
// opened with and by a short code at the head's relay; it meets the terms gate, accepts, lands in
// its sections, and leaving the company brings back the welcome page with nothing of the company
// left in the secret store.
#include "tarvo_app/join_links.h"
#include "tarvo_app/person_composition.h"
#include "tarvo_app/program_start.h"

#include "approvals/screens/approval_page.h"
#include "catalog/screens/person_cashier.h"
#include "back_office/screens/back_office_page.h"
#include "back_office/screens/browser_code_page.h"
#include "back_office/screens/browser_invite_page.h"
#include "head_link/shell_state.h"
#include "people/screens/me_page.h"
#include "people/screens/people_page.h"
#include "people/screens/person_page.h"
#include "person/screens/person_terms_line.h"
#include "person/person_strings.h"
#include "person/screens/phone_page.h"
#include "person/screens/sections_shell.h"
#include "person/screens/status_pages.h"
#include "person/screens/terms_gate.h"
#include "person/screens/welcome_page.h"
#include "sync/enrolment/enrolment.h"
#include "terms_ui/terms_page.h"
#include "testing/back_office/raw_http_client.h"
#include "ui/selectable_text.h"
#include "testing/device_keys/fake_platform.h"
#include "testing/head_link/in_memory_vault.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/test_head_program.h"
#include "testing/run_task.h"
#include "theme/theme_access.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/bottom_nav_bar.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/section_navigator.h"
#include "ui/tile_list_view.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;
using tarvo::testing::processEvents;
using tarvo::testing::runTask;
using namespace std::chrono_literals;

namespace {

QCoro::Task<bool> holdsTillEnrolment(std::shared_ptr<tarvo::testing::InMemoryVault> vault)
{
    auto reading = vault->read(QStringLiteral("pos.local.enrolment"));
    const std::optional<QString> stored = co_await std::move(reading);
    co_return stored.has_value();
}

quint16 personCompositionFreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class PersonCompositionTest : public ::testing::Test {
protected:
    PersonCompositionTest()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        theme::applyAppTheme(&window, theme::BrandThemeMaterialX::light());
        platform.answer = FakePlatform::keepsNoKeys(true);
        window.resize(1280, 800);
        window.show();
    }

    ~PersonCompositionTest() override
    {
        start.reset();
        head.reset();
        processEvents(10);
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    void startHead(sync::DeviceRole role = sync::DeviceRole::Member, bool relay = false)
    {
        tarvo::testing::HeadProgramOptions options;
        options.port = 0; // the head takes a free port as it listens (a probed one may be taken by then)
        options.dataFolder = dir.filePath(QStringLiteral("head"));
        options.codeFile = dir.filePath(QStringLiteral("till.code"));
        options.personRole = role;
        if (relay)
            options.relayPort = personCompositionFreePort();
        head = std::make_unique<tarvo::testing::HeadProgram>(options);
        runTask(head->start());
    }

    PersonStartPorts personPorts() const
    {
        PersonStartPorts ports;
        ports.vault = [vault = personVault] { return vault; };
        ports.keys = [] { return std::make_shared<const device_keys::SoftwareDeviceKeys>(); };
        ports.approvalKeys = [this] { return std::make_shared<const device_keys::HardwareApprovalKeys>(platform.keys()); };
        ports.joinRelay = head->relayUrl();
        ports.controller.browseNetwork = false;
        ports.controller.link.retryDelay = 300ms;
        ports.controller.unregisterWait = 1s;
        if (browserRuntime)
            ports.browser = [] { return runtimeThere(); };
        return ports;
    }

    void runStart(PersonJoinCodes joinCodes = {})
    {
        StartPorts ports;
        ports.tillEnrolled = [this] { return holdsTillEnrolment(tillVault); };
        ports.programPath = QStringLiteral("/home/sari/Tarvo Work/tarvo_app");
        ports.startPerson = personStarter([this] { return personPorts(); });
        ports.keys = platform.keys();
        ports.configureWindow = [](QWidget*, TarvoMode) {};
        start.reset();
        processEvents(5);
        start = std::make_unique<ProgramStart>(&window, std::move(ports));
        start->setJoinCodes(std::move(joinCodes));
        QObject::connect(start.get(), &ProgramStart::failed,
                         [](const StartFailure& failure) { ADD_FAILURE() << failure.detail.toStdString(); });
        runTask(start->run());
        processEvents(5);
    }

    template <typename W>
    W* shown(int limitMs = 10000) const
    {
        W* found = nullptr;
        const bool ok = QTest::qWaitFor(
            [&] {
                found = nullptr;
                for (W* w : window.findChildren<W*>()) {
                    if (w->isVisible())
                        found = w;
                }
                return found != nullptr;
            },
            limitMs);
        return ok ? found : nullptr;
    }

    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton);
        processEvents(5);
    }

    // The welcome page's Connect with the code pasted into its field.
    void connectWith(person::WelcomePage* welcome, const QString& code)
    {
        welcome->codeField()->setText(code);
        click(welcome->connectButton());
    }

    // Accepts the due terms on the gate and waits for the sections.
    person::SectionsShell* acceptTerms()
    {
        auto* gate = shown<person::TarvoTermsGate>();
        if (!gate) {
            ADD_FAILURE() << "no terms gate";
            return nullptr;
        }
        QTest::mouseClick(gate->termsPage()->acceptButton(), Qt::LeftButton);
        return shown<person::SectionsShell>();
    }

    bool holdsCompany() const
    {
        for (const QString& key : personVault->values.keys()) {
            if (key == head_link::ShellState::kVaultKey || key.startsWith(QStringLiteral("tarvo.")))
                return key != QStringLiteral("tarvo.notices.after");
        }
        return false;
    }

    static QCoro::Task<bool> runtimeThere() { co_return true; }

    bool browserRuntime = false;
    QTemporaryDir dir;
    std::unique_ptr<tarvo::testing::HeadProgram> head;
    std::shared_ptr<tarvo::testing::InMemoryVault> personVault = std::make_shared<tarvo::testing::InMemoryVault>();
    std::shared_ptr<tarvo::testing::InMemoryVault> tillVault = std::make_shared<tarvo::testing::InMemoryVault>();
    QMainWindow window;
    FakePlatform platform;
    std::unique_ptr<ProgramStart> start;
};

} // namespace

TEST_F(PersonCompositionTest, AMemberEnrolsByCodeAcceptsTheTermsAndLeaves)
{
    startHead(sync::DeviceRole::Member);
    runStart();
    EXPECT_EQ(start->mode(), TarvoMode::person);
    person::WelcomePage* welcome = shown<person::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->shortCodeButton(), nullptr); // no relay for codes here

    connectWith(welcome, head->issuePersonCode(sync::DeviceRole::Member).toString());
    auto* gate = shown<person::TarvoTermsGate>();
    ASSERT_NE(gate, nullptr);
    ASSERT_EQ(gate->due()->documents.size(), 1);
    EXPECT_EQ(gate->due()->documents[0].kind(), terms::TermsKind::person);
    ASSERT_TRUE(gate->due()->company.has_value());
    EXPECT_EQ(person::TarvoTermsGate::introFor(*gate->due()), person::tPerson(QStringLiteral("terms.personIntro")));

    person::SectionsShell* shell = acceptTerms();
    ASSERT_NE(shell, nullptr);
    // The test head offers its back office (without the browser's runtime its page says so) and
    // serves attendance, news, leave, claims and "people": a member has their own record, before the
    // approvals; what the bar has no room for is on More.
    EXPECT_EQ(shell->pageIds(), QStringList({QStringLiteral("backOffice"), QStringLiteral("attendance"), QStringLiteral("announcements"), QStringLiteral("leave"),
                                             QStringLiteral("expense"), QStringLiteral("me"), QStringLiteral("approval"),
                                             QStringLiteral("phone")}));
    EXPECT_EQ(shell->entryIds(), QStringList({QStringLiteral("backOffice"), QStringLiteral("attendance"), QStringLiteral("announcements"),
                                              QStringLiteral("leave"), QStringLiteral("more")}));
    EXPECT_FALSE(shell->isServed());
    EXPECT_EQ(personVault->values.value(QStringLiteral("tarvo.terms")), QStringLiteral("cleared"));

    // The approvals section shows this phone's approvals page; the platform keeps no approval key,
    // so it offers the requests alone.
    shell->open(QStringLiteral("approval"));
    auto* approvalsPage = shown<approvals::ApprovalPage>();
    ASSERT_NE(approvalsPage, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !approvalsPage->tabs().isEmpty(); }, 10000));
    EXPECT_EQ(approvalsPage->tabs(), QList<approvals::ApprovalTab>{approvals::ApprovalTab::requests});

    // This phone: the company's name from the head, the member's role; leaving asks first.
    shell->open(QStringLiteral("phone"));
    auto* phone = shown<person::PhonePage>();
    ASSERT_NE(phone, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->title() == QStringLiteral("Tarvo Demo"); }, 10000));
    EXPECT_EQ(qobject_cast<ui::ListTile*>(phone->tile(QStringLiteral("phone-role")))->title(), QStringLiteral("Staff member"));
    click(phone->tile(QStringLiteral("phone-leave")));
    click(window.findChild<QWidget*>(QStringLiteral("app-dialog-confirm")));
    welcome = shown<person::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    EXPECT_FALSE(holdsCompany()) << QStringList(personVault->values.keys()).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(welcome->codeField()->text().isEmpty());
}

TEST_F(PersonCompositionTest, AnOwnerEnrolsByTheJoinLinkTheProgramWasOpenedWith)
{
    startHead(sync::DeviceRole::Owner);
    const QString code = head->issuePersonCode(sync::DeviceRole::Owner).toString();
    ProgramArgumentLinks links({QStringLiteral("--verbose"), sync::joinLink(code).toString()});
    JoinLinks joinLinks(links);
    auto later = std::make_shared<person::JoinCodeFeed>();
    QObject::connect(&joinLinks, &JoinLinks::codeReceived, later.get(), &person::JoinCodeFeed::deliver);
    runStart(PersonJoinCodes{joinLinks.initialCode(), later});

    person::WelcomePage* welcome = shown<person::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->codeField()->text(), code);
    // A join link opened while the page shows replaces the text.
    links.receive(sync::joinLink(QStringLiteral("another code")));
    EXPECT_EQ(welcome->codeField()->text(), QStringLiteral("another code"));
    welcome->fill(code);
    click(welcome->connectButton());

    auto* gate = shown<person::TarvoTermsGate>();
    ASSERT_NE(gate, nullptr);
    ASSERT_EQ(gate->due()->documents.size(), 2);
    EXPECT_FALSE(gate->due()->company.has_value());
    EXPECT_EQ(person::TarvoTermsGate::introFor(*gate->due()), person::tPerson(QStringLiteral("terms.ownerIntro")));
    ASSERT_NE(acceptTerms(), nullptr);

    // The next start goes straight to the sections; the join link does not fill anything again.
    runStart(PersonJoinCodes{joinLinks.initialCode(), later});
    auto* shell = shown<person::SectionsShell>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(window.findChild<person::WelcomePage*>(), nullptr);
    shell->open(QStringLiteral("phone"));
    auto* phone = shown<person::PhonePage>();
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(qobject_cast<ui::ListTile*>(phone->tile(QStringLiteral("phone-role")))->title(), QStringLiteral("Owner"));
    EXPECT_EQ(phone->tile(QStringLiteral("phone-leave")), nullptr);
    EXPECT_NE(phone->tile(QStringLiteral("phone-access")), nullptr);
}

TEST_F(PersonCompositionTest, AShortCodeJoinsThroughTheRelay)
{
    startHead(sync::DeviceRole::Member, true);
    ASSERT_FALSE(head->shortCode().isEmpty());
    runStart();
    person::WelcomePage* welcome = shown<person::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    ASSERT_NE(welcome->shortCodeButton(), nullptr);
    click(welcome->shortCodeButton());
    ASSERT_TRUE(welcome->isShortOpen());
    // Read out in two groups, typed in lower case.
    QTest::keyClicks(welcome->shortField()->lineEdit(), head->shortCode().toLower());
    QTest::keyClick(welcome->shortField()->lineEdit(), Qt::Key_Return);
    ASSERT_NE(acceptTerms(), nullptr);
    EXPECT_TRUE(personVault->values.contains(head_link::ShellState::kVaultKey));
}

TEST_F(PersonCompositionTest, TheBackOfficeAndTheBrowserCodesComeFromTheirPackages)
{
    startHead(sync::DeviceRole::Owner);
    browserRuntime = true;
    runStart();
    person::WelcomePage* welcome = shown<person::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    connectWith(welcome, head->issuePersonCode(sync::DeviceRole::Owner).toString());
    person::SectionsShell* shell = acceptTerms();
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(shell->isServed());

    // The back office: its proxy carries the test head's console over the device's shell link.
    shell->open(QStringLiteral("backOffice"));
    auto* page = shown<back_office::BackOfficePage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->proxy() != nullptr; }, 10000));
    tarvo::testing::RawHttpClient client(page->proxy()->port());
    client.send("GET /head/ HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(page->proxy()->port()) +
                "\r\nCookie: tarvo_shell=" + page->proxy()->secret().toUtf8() + "\r\n\r\n");
    const auto answer = client.response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body.contains("<title>Back office</title>"));
    // A tapped notice's back-office path is the page it opens.
    shell->backOfficeRequest()->raise(QStringLiteral("/head/items"));
    EXPECT_EQ(page->wanted(), QStringLiteral("/head/items"));

    // The phone page's browser entries open the code pages.
    shell->open(QStringLiteral("phone"));
    auto* phone = shown<person::PhonePage>();
    ASSERT_NE(phone, nullptr);
    ASSERT_NE(phone->tile(QStringLiteral("phone-invite")), nullptr);
    click(phone->tile(QStringLiteral("phone-browser")));
    auto* codePage = shown<back_office::BrowserCodePage>();
    ASSERT_NE(codePage, nullptr);
    // The test head hands out a code of eight characters, shown in two halves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codePage->isRequesting(); }, 10000));
    EXPECT_EQ(codePage->findChild<QWidget*>(QStringLiteral("browser-code-error")), nullptr);
    auto* code = codePage->findChild<ui::SelectableText*>(QStringLiteral("browser-code"));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z2-9]{4}-[A-Z2-9]{4}$")).match(code->text()).hasMatch()) << code->text().toStdString();

    // A code for the cashier, who has no phone: no approval flow governs invites at the test head,
    // so the code is handed out at once, and only once.
    ui::SectionNavigator::of(codePage)->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->isVisible(); }, 10000));
    click(phone->tile(QStringLiteral("phone-invite")));
    auto* invitePage = shown<back_office::BrowserInvitePage>();
    ASSERT_NE(invitePage, nullptr);
    invitePage->ask(tarvo::testing::SeededCompany::kCashierPerson);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !invitePage->codes().isEmpty() && !invitePage->isAsking() && !invitePage->isRefreshing(); }, 10000));
    EXPECT_FALSE(invitePage->error().has_value()) << invitePage->error().value_or(QString()).toStdString();
    ASSERT_EQ(invitePage->codes().size(), 1);
    EXPECT_EQ(invitePage->codes()[0].name, tarvo::testing::SeededCompany::kCashierName);
    EXPECT_TRUE(invitePage->invites().isEmpty());
}

TEST_F(PersonCompositionTest, TheOwnerManagesThePeopleAndEveryoneSeesTheirOwnRecord)
{
    startHead(sync::DeviceRole::Owner);
    runStart();
    person::WelcomePage* welcome = shown<person::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    connectWith(welcome, head->issuePersonCode(sync::DeviceRole::Owner).toString());
    person::SectionsShell* shell = acceptTerms();
    ASSERT_NE(shell, nullptr);
    // The catalogue and sales come before the people, and the people before the owner's own record.
    const QStringList ids = shell->pageIds();
    ASSERT_TRUE(ids.contains(QStringLiteral("people"))) << ids.join(u',').toStdString();
    ASSERT_TRUE(ids.contains(QStringLiteral("me"))) << ids.join(u',').toStdString();
    EXPECT_LT(ids.indexOf(QStringLiteral("catalog")), ids.indexOf(QStringLiteral("sales"))) << ids.join(u',').toStdString();
    EXPECT_LT(ids.indexOf(QStringLiteral("sales")), ids.indexOf(QStringLiteral("people"))) << ids.join(u',').toStdString();
    EXPECT_LT(ids.indexOf(QStringLiteral("people")), ids.indexOf(QStringLiteral("me")));

    // The people of the company from the head; on the owner's device roles can be changed and
    // each person's page says whether they accepted the terms.
    shell->open(QStringLiteral("people"));
    auto* people = shown<people::PeoplePage>();
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return people->content() && people->content()->list()->tiles().size() >= 2; }, 10000));
    auto* list = people->content()->list();
    const auto sari = list->keyedModel()->rowOf(tarvo::testing::SeededCompany::kCashierPerson);
    ASSERT_TRUE(sari.has_value());
    people->openPerson(tarvo::testing::SeededCompany::kCashierPerson);
    auto* personPage = shown<people::PersonPage>();
    ASSERT_NE(personPage, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return personPage->content() != nullptr; }, 10000));
    EXPECT_TRUE(personPage->content()->changeRolesButton()->isVisibleTo(personPage->content()));
    EXPECT_NE(personPage->content()->tilesBox()->findChild<person::PersonTermsLine*>(), nullptr);
    // The cashier tile over the link's catalogue: the seeded cashier is one.
    auto* cashier = personPage->content()->tilesBox()->findChild<catalog::PersonCashier*>();
    ASSERT_NE(cashier, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cashier->subtitle() == QStringLiteral("Cashier"); }, 10000))
        << cashier->subtitle().toStdString();

    // The owner's own record, with this device marked.
    shell->open(QStringLiteral("me"));
    auto* me = shown<people::MePage>();
    ASSERT_NE(me, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return me->content() != nullptr; }, 10000));
    EXPECT_EQ(me->content()->personRow()->title(), QStringLiteral("Owner"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return me->content()->phoneRows().size() == 1; }, 10000));
    EXPECT_EQ(me->content()->phoneRows()[0]->title(), QStringLiteral("This PC"));
}

namespace {

// A role and the services its head names (none: the head's default list), and the pages the
// shell then offers, in its order.
struct RoleSections {
    const char* name;
    sync::DeviceRole role;
    std::optional<QStringList> services;
    QStringList pages;
};

void PrintTo(const RoleSections& c, std::ostream* out) { *out << c.name; }

class PersonSectionsByRole : public PersonCompositionTest, public ::testing::WithParamInterface<RoleSections> {};

const QStringList kEveryService{QStringLiteral("attendance"), QStringLiteral("announcements"), QStringLiteral("leave"),
                                QStringLiteral("expense"), QStringLiteral("pos"), QStringLiteral("people"), QStringLiteral("backup")};

QStringList without(QStringList services, const QStringList& missing)
{
    for (const QString& service : missing)
        services.removeAll(service);
    return services;
}

} // namespace

// A device enrolled before starts from its stored enrolment straight into the sections its role
// and its head's services allow: members see neither catalogue, sales nor people; owners see
// every section and the head page; a service the head does not name hides the sections that
// need it (catalogue and sales both need "pos"). (Codes are for owners and members; an admin is
// a member the owner promotes, whose sections the sections' own tests check.)
TEST_P(PersonSectionsByRole, AStoredEnrolmentStartsIntoTheSectionsItsRoleAndItsHeadAllow)
{
    const RoleSections& c = GetParam();
    startHead(c.role);
    if (c.services) {
        Json names = Json::array();
        for (const QString& service : *c.services)
            names.push_back(service);
        head->services().state(QStringLiteral("head"))["services"] = names;
    }
    runStart();
    person::WelcomePage* welcome = shown<person::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    connectWith(welcome, head->issuePersonCode(c.role).toString());
    ASSERT_NE(acceptTerms(), nullptr);

    runStart();
    auto* shell = shown<person::SectionsShell>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(window.findChild<person::WelcomePage*>(), nullptr);
    EXPECT_EQ(shell->pageIds(), c.pages) << shell->pageIds().join(u',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Roles, PersonSectionsByRole,
    ::testing::Values(
        RoleSections{"member", sync::DeviceRole::Member, std::nullopt,
                     {QStringLiteral("backOffice"), QStringLiteral("attendance"), QStringLiteral("announcements"), QStringLiteral("leave"), QStringLiteral("expense"),
                      QStringLiteral("me"), QStringLiteral("approval"), QStringLiteral("phone")}},
        RoleSections{"owner", sync::DeviceRole::Owner, std::nullopt,
                     {QStringLiteral("backOffice"), QStringLiteral("attendance"), QStringLiteral("announcements"), QStringLiteral("leave"), QStringLiteral("expense"),
                      QStringLiteral("catalog"), QStringLiteral("sales"), QStringLiteral("people"), QStringLiteral("me"),
                      QStringLiteral("head"), QStringLiteral("approval"), QStringLiteral("phone")}},
        RoleSections{"ownerWithoutPosAndLeave", sync::DeviceRole::Owner, without(kEveryService, {QStringLiteral("pos"), QStringLiteral("leave")}),
                     {QStringLiteral("backOffice"), QStringLiteral("attendance"), QStringLiteral("announcements"), QStringLiteral("expense"), QStringLiteral("people"),
                      QStringLiteral("me"), QStringLiteral("head"), QStringLiteral("approval"), QStringLiteral("phone")}},
        RoleSections{"memberWithoutPeople", sync::DeviceRole::Member, without(kEveryService, {QStringLiteral("people")}),
                     {QStringLiteral("backOffice"), QStringLiteral("attendance"), QStringLiteral("announcements"), QStringLiteral("leave"), QStringLiteral("expense"),
                      QStringLiteral("approval"), QStringLiteral("phone")}}),
    [](const ::testing::TestParamInfo<RoleSections>& info) { return std::string(info.param.name); });
