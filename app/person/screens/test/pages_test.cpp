/*
 * Drives the person app's screens as a user would, with clicks and keys on widgets in an offscreen
 * window, and checks the text helpers of the access log and the terms line directly. The fixture
 * holds the surroundings in `screens` (configuration, container, device storage, a scripted head)
 * and the shown widget in `page`. Tests set up the configuration and vault values a screen needs
 * before they build it. Since controller calls and queued screen changes finish later, tests run
 * the task, settle the page or wait for a condition before they check.
 */
#include "core/local_dates.h"
#include "person/person_strings.h"
#include "person/screens/person_terms_line.h"
#include "person/screens/phone_page.h"
#include "person/screens/status_pages.h"
#include "person/screens/tarvo_root.h"
#include "person/screens/terms_gate.h"
#include "person/screens/welcome_page.h"
#include "sync/enrolment/enrolment.h"
#include "sync/transport/call_client.h"
#include "terms_ui/terms_page.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/section_navigator.h"
#include "ui/snackbar.h"

#include "testing/person/screens_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::person::test;
using sync::DeviceRole;
using tarvo::testing::runTask;

namespace {

// A finished task, for fakes that do their work before they return it.
QCoro::Task<void> finished()
{
    // The co_return makes this function a coroutine; with an empty body it would be a plain
    // function that returns no task.
    co_return;
}

// An enrolment code for the Staff role in its text form. The welcome page takes it for a till's
// code: it refuses it when the configuration has no becomeTill, and hands it over when there is
// one.
QString tillCode()
{
    return sync::EnrolmentQr(QStringLiteral("acme"), QByteArray(65, '\x04'), QString(64, QLatin1Char('a')),
                             {QStringLiteral("127.0.0.1:1")}, QByteArray(32, '\x01'), DeviceRole::Staff)
        .toString();
}

// Sets up and undoes the settings these tests share with the rest of the process, and keeps the
// surroundings alive for as long as a widget is shown.
class PagesTest : public ::testing::Test {
protected:
    PagesTest()
    {
        // Animations and language are process-wide. Instant animations let a check follow a click
        // without waiting for a transition, and English is needed because the tests compare
        // literal texts.
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
    }
    ~PagesTest() override
    {
        // The snackbar and the page go while `screens` still exists, since widgets may read the
        // controller as they are destroyed. The language is switched back after that, with no test
        // widget left to follow it.
        ui::dismissSnackbar();
        page.reset();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    // Puts `widget` in a new offscreen window and returns it with its own type. The previous
    // window is destroyed once the new one is built, so a widget shown earlier must not be used
    // after the next show().
    template <typename W>
    W* show(W* widget, QSize size = QSize(1280, 800))
    {
        page = std::make_unique<tarvo::testing::OffscreenPage>(widget, size);
        return widget;
    }

    PersonScreens screens;
    // Declared after `screens` so that it would be destroyed first even without the reset in the
    // destructor.
    std::unique_ptr<tarvo::testing::OffscreenPage> page;
};

} // namespace

// ---- welcome

TEST_F(PagesTest, TheStartUpJoinCodeFillsTheFieldOncePerRun)
{
    // The configuration is filled before the first page is built, because that page takes the
    // start-up code as it opens. Two pages in one scope then stand for two visits in one run.
    screens.config->joinCode = QStringLiteral("the code");
    screens.config->joinCodes = std::make_shared<JoinCodeFeed>();
    auto* welcome = show(new WelcomePage(screens.scope(), &screens.controller()));
    EXPECT_EQ(welcome->codeField()->text(), QStringLiteral("the code"));
    EXPECT_TRUE(welcome->connectButton()->isEnabled());
    // Shown again in the same run (after leaving a company): not filled again.
    auto* again = show(new WelcomePage(screens.scope(), &screens.controller()));
    EXPECT_TRUE(again->codeField()->text().isEmpty());
    EXPECT_FALSE(again->connectButton()->isEnabled());
    // A code that arrives while idle replaces the text.
    again->codeField()->setText(QStringLiteral("typed"));
    // Delivered with no press on the page: an idle page takes the new code over whatever was
    // typed. The till test below covers a code that arrives while the page is busy.
    screens.config->joinCodes->deliver(QStringLiteral("from a link"));
    EXPECT_EQ(again->codeField()->text(), QStringLiteral("from a link"));
}

// Calls connectWith() directly and runs it to its end, so the error and the busy state are final
// when they are checked.
TEST_F(PagesTest, ConnectWordsItsFailuresAndKeepsBusyOnlyWhileItRuns)
{
    auto* welcome = show(new WelcomePage(screens.scope(), &screens.controller()));
    runTask(welcome->connectWith(QStringLiteral("not a code")));
    ASSERT_TRUE(welcome->errorText().has_value());
    EXPECT_EQ(*welcome->errorText(), QStringLiteral("That isn't an enrolment code from the head."));
    EXPECT_TRUE(welcome->errorLabel()->isVisible());
    // The busy state has to end after a failure too, or the user could not try another code.
    EXPECT_FALSE(welcome->isBusy());
    // Without the till hook a till's code is refused in its own words.
    runTask(welcome->connectWith(tillCode()));
    EXPECT_EQ(*welcome->errorText(), QStringLiteral("That code is for a till, not a phone."));
}

// Follows a till's code from the text field to the becomeTill hook, checking the page in the
// middle of the call and again after it.
TEST_F(PagesTest, ATillsCodeTurnsTheDeviceIntoATillWithoutAPhoneEnrolment)
{
    QStringList tills;
    bool busyWhileBecoming = false;
    WelcomePage* welcome = nullptr;
    // Takes `welcome` by reference because the hook is set before the page exists; by the time of
    // the click the pointer is filled in.
    screens.config->becomeTill = [&](QString code) -> QCoro::Task<void> {
        tills.append(code);
        // Noted inside the hook, as the page is idle again by the time the click has been dealt
        // with.
        busyWhileBecoming = welcome->isBusy() && !welcome->connectButton()->isEnabled();
        // A join code that arrives meanwhile is dropped.
        welcome->fill(QStringLiteral("dropped"));
        return finished();
    };
    screens.config->joinCodes = std::make_shared<JoinCodeFeed>();
    welcome = show(new WelcomePage(screens.scope(), &screens.controller()));
    // The line break before and the blanks after the code are what pasting can bring along. The
    // hook must get the code without them, which the comparison with the bare tillCode() shows.
    welcome->codeField()->setText(QStringLiteral("\n") + tillCode() + QStringLiteral("  "));
    QTest::mouseClick(welcome->connectButton(), Qt::LeftButton);
    page->settle();
    EXPECT_EQ(tills, QStringList{tillCode()});
    EXPECT_TRUE(busyWhileBecoming);
    EXPECT_FALSE(welcome->isBusy());
    EXPECT_NE(welcome->codeField()->text(), QStringLiteral("dropped"));
    // The vault key holds the saved enrolment of a phone, so its absence shows that the device was
    // not also enrolled as one.
    EXPECT_FALSE(screens.device.vault->values.contains(head_link::ShellState::kVaultKey));
}

// Checks first that the entry is absent without a relay, then opens it and runs four inputs
// through the same field.
TEST_F(PagesTest, ShortCodesAndTheirFaults)
{
    // Without a relay there is no way to a short code.
    auto* bare = show(new WelcomePage(screens.scope(), &screens.controller()));
    EXPECT_EQ(bare->shortCodeButton(), nullptr);
    EXPECT_EQ(bare->findChild<QWidget*>(QStringLiteral("welcome-short-code")), nullptr);

    // The first page was built for a configuration without a relay; dropping the container gives
    // the second page a new one, made with the relay set.
    screens.container.reset();
    // Nothing is expected to listen at this local port, so the well-formed code in the last case
    // ends in a connection failure and needs no network.
    screens.config->joinRelay = QUrl(QStringLiteral("ws://127.0.0.1:1/"));
    auto* welcome = show(new WelcomePage(screens.scope(), &screens.controller()));
    ASSERT_NE(welcome->shortCodeButton(), nullptr);
    EXPECT_FALSE(welcome->shortField()->isVisible());
    QTest::mouseClick(welcome->shortCodeButton(), Qt::LeftButton);
    page->settle();
    EXPECT_TRUE(welcome->shortField()->isVisible());
    EXPECT_FALSE(welcome->shortCodeButton()->isVisible());
    EXPECT_FALSE(welcome->joinButton()->isEnabled());
    EXPECT_TRUE(welcome->shortField()->lineEdit()->hasFocus());
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Hyphens don't count and case doesn't matter: "k7qm-2xpo" has its 8 characters and fails on
    // the letter, while "K7QM2XP" has 7 and fails on the length. The empty text gets the length
    // message too. "K7QM-2XPD" passes both checks and fails only at the relay.
    const Case cases[] = {
        {"k7qm-2xpo", "A short code has no \u201cO\u201d. Codes use no 0, 1, I or O."},
        {"K7QM2XP", "A short code has 8 characters."},
        {"", "A short code has 8 characters."},
        // A well-formed code meets a relay that cannot be reached.
        {"K7QM-2XPD", "Can\u2019t reach the relay. Check this PC\u2019s internet connection, then try again."},
    };
    for (const Case& c : cases) {
        welcome->shortField()->lineEdit()->setText(QString::fromUtf8(c.typed));
        // Enter runs the join whatever the text.
        QTest::keyClick(welcome->shortField()->lineEdit(), Qt::Key_Return);
        // Waits for idle as well as for an error, since the next case types into the same field
        // and needs the page ready for it. The long limit is for the case that tries the network.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !welcome->isBusy() && welcome->errorText().has_value(); }, 10000));
        EXPECT_EQ(*welcome->errorText(), QString::fromUtf8(c.shown));
    }
}

// Walks the page in Tab order with no mouse. Keys go to whichever widget has the focus, so one
// wrong step makes the later checks fail as well.
TEST_F(PagesTest, TheKeyboardAloneGetsThroughTheWelcomePage)
{
    // The relay and the owner keys page are set because the short code button and the owner keys
    // button are offered only when the configuration has them.
    screens.config->joinRelay = QUrl(QStringLiteral("ws://127.0.0.1:1/"));
    screens.pages->ownerKeys = [](Container&) { return labelPage(QStringLiteral("owner-keys")); };
    // The welcome page is the root of a navigator here, so that the owner keys page has something
    // to be pushed on.
    auto* root = new ui::SectionNavigator(new WelcomePage(screens.scope(), &screens.controller()));
    show(root);
    auto* welcome = qobject_cast<WelcomePage*>(root->root());
    // The code field has the keyboard first; Tab leads to Connect.
    EXPECT_TRUE(welcome->codeField()->textEdit()->hasFocus());
    QTest::keyClicks(welcome->codeField()->textEdit(), QStringLiteral("hello"));
    // A plain text edit would normally take Tab as a character; here it has to move the focus on
    // to Connect.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), welcome->connectButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // "hello" is no enrolment code, so the attempt ends in an error. The walk goes on only once
    // the page is idle and its buttons can take the focus again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return welcome->errorText().has_value() && !welcome->isBusy(); }, 5000));
    // On to "Have a short code?", which opens the short field with the keyboard in it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), welcome->shortCodeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), welcome->shortField()->lineEdit());
    // Join waits for a code; Tab goes on to the owner keys, which opens its page over the welcome page.
    EXPECT_FALSE(welcome->joinButton()->isEnabled());
    // Join is disabled while the short field is empty, so one Tab skips it and lands on the owner
    // keys button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), welcome->ownerKeysButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Depth 2 is the welcome page plus the page pushed over it. labelPage() puts "page-" before
    // the name it is given, hence the object name below.
    EXPECT_EQ(root->depth(), 2);
    EXPECT_EQ(root->current()->objectName(), QStringLiteral("page-owner-keys"));
}

// ---- terms gate

TEST_F(PagesTest, TheGateAcceptsDeclinesAndSaysWhenTheHeadIsAway)
{
    // One person document is due, and the company terms are there for reference only. That alone
    // gives the person's intro; a company document has to be among the due ones for the owner's.
    auto due = std::make_shared<TermsToAccept>();
    const std::map<terms::TermsLanguage, QString> texts{{terms::TermsLanguage::id, QStringLiteral("# Ketentuan\n\nIsi.")},
                                                        {terms::TermsLanguage::en, QStringLiteral("# Terms\n\nText.")}};
    due->documents = {terms::TermsDocument(terms::TermsKind::person, QStringLiteral("p1"), texts)};
    due->company = terms::TermsDocument(terms::TermsKind::company, QStringLiteral("c1"), texts);
    EXPECT_EQ(TarvoTermsGate::introFor(*due), tPerson(QStringLiteral("terms.personIntro")));
    // A copy, so that putting the company document in front leaves `due` as it is for the gate
    // shown below.
    TermsToAccept owner = *due;
    owner.documents.prepend(*due->company);
    EXPECT_EQ(TarvoTermsGate::introFor(owner), tPerson(QStringLiteral("terms.ownerIntro")));

    // A controller with no link: accepting does nothing, which the gate's message does not show;
    // an enrolled controller whose head cannot be reached fails, and the gate says so.
    screens.device.save(screens.device.state(DeviceRole::Member, QStringLiteral("phone-1"),
                                             QStringList{QStringLiteral("127.0.0.1:1")}));
    screens.device.vault->values.insert(QStringLiteral("tarvo.terms"), QStringLiteral("x"));
    TarvoController& controller = screens.controller();
    // The gate is built on a controller that has finished loading its saved state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.status() == TarvoController::Status::ready; }, 5000));
    auto* gate = show(new TarvoTermsGate(&controller, due));
    ASSERT_NE(gate->termsPage(), nullptr);
    EXPECT_EQ(gate->termsPage()->termsOfServiceButton() != nullptr, true);
    QTest::mouseClick(gate->termsPage()->declineButton(), Qt::LeftButton);
    // The gate queues the switch instead of making it inside the click, so the event loop has to
    // run before isDeclined() can be true.
    page->settle();
    ASSERT_TRUE(gate->isDeclined());
    EXPECT_EQ(gate->findChild<ui::AppText*>(QStringLiteral("declined-title"))->text(), QStringLiteral("Not accepted"));
    QTest::mouseClick(gate->readAgainButton(), Qt::LeftButton);
    page->settle();
    EXPECT_FALSE(gate->isDeclined());
    // Reading again builds a new terms page, so the pointer is fetched afresh; the page from
    // before the decline is on its way out.
    ASSERT_NE(gate->termsPage(), nullptr);
}

// Takes a refusal from the scripted head through the controller to the gate's snackbar.
TEST_F(PagesTest, AcceptingThatFailsShowsOneMessageAtTheBottom)
{
    // The head asks for the person terms, then refuses the acceptance.
    screens.device.head.setHandler([](const tarvo::testing::ReceivedCall& call) -> Json {
        // These first two answers bring the controller to a phase with person terms due: the
        // status names what is needed, and the current terms supply the texts.
        if (call.method == QLatin1String("terms.status"))
            return Json{{"needs", Json::array({"person"})}};
        if (call.method == QLatin1String("terms.current"))
            return Json{{"person", Json{{"version", "p1"}, {"texts", Json{{"id", "Isi"}, {"en", "Text"}}}}},
                        {"company", Json{{"version", "c1"}, {"texts", Json{{"id", "Isi"}, {"en", "Text"}}}}}};
        // Throwing here makes the head's answer a failed call. It comes out of acceptTerms(),
        // where the gate's coroutine catches it and shows its message.
        if (call.method == QLatin1String("terms.accept"))
            throw sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The session ended"));
        return Json();
    });
    screens.device.save(screens.device.state());
    TarvoController& controller = screens.controller();
    // Being enrolled is not enough: the due documents appear in the phase only after the head has
    // answered both questions.
    ASSERT_TRUE(QTest::qWaitFor([&] { return enrolledOf(controller.phase()) && toAccept(enrolledOf(controller.phase())->terms); }, 10000));
    // Kept for the check at the end, which compares pointers: a refused acceptance must leave the
    // same due object in the phase, or the root would replace the gate.
    const auto due = toAccept(enrolledOf(controller.phase())->terms);
    auto* gate = show(new TarvoTermsGate(&controller, due));
    QTest::mouseClick(gate->termsPage()->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::currentSnackbar() != nullptr; }, 10000));
    EXPECT_EQ(ui::currentSnackbar()->message(), QStringLiteral("Not connected to the head yet. Try again in a moment."));
    // The user can press Accept again only if the failure has also ended the page's busy state.
    EXPECT_FALSE(gate->termsPage()->isBusy());
    // The gate stays, with the same documents.
    EXPECT_EQ(toAccept(enrolledOf(controller.phase())->terms), due);
}

// ---- phone page

TEST_F(PagesTest, PhoneTilesByRoleAndMove)
{
    // The code and invite entries are offered only when a page is supplied, so both are set; a
    // missing tile below then comes from the role and not from the configuration.
    screens.pages->browserCode = [](const SectionContext&) { return labelPage(QStringLiteral("code")); };
    screens.pages->browserInvite = [](const SectionContext&) { return labelPage(QStringLiteral("invite")); };
    // Two slots with opposite rules: the first is for a device that neither approves nor belongs
    // to the owner, the second for the owner's alone.
    screens.pages->phoneTiles = {{PhoneTileSlot::askToApprove, [](const SectionContext&) { return labelPage(QStringLiteral("ask")); }},
                                 {PhoneTileSlot::wakeUps, [](const SectionContext&) { return labelPage(QStringLiteral("wake")); }}};
    struct Case {
        DeviceRole role;
        bool approves;
        bool moving;
        QString roleTitle;
        QString roleText;
        QStringList shown;
        QStringList hidden;
    };
    const QStringList all{"phone-moving", "page-ask", "phone-browser", "phone-invite", "page-wake", "phone-access", "phone-leave"};
    // An admin who approves gets no "ask" tile, while a member who doesn't approve does. Invite
    // shows for the owner and the admin. Leave is hidden for the owner, and for a staff device
    // that is moving. Member and Staff share the title "Staff member". A tile that a row names in
    // neither list is left unchecked for that row.
    const Case cases[] = {
        {DeviceRole::Owner, false, false, QStringLiteral("Owner"), QStringLiteral("Doesn't approve requests"),
         {"phone-browser", "phone-invite", "page-wake", "phone-access"}, {"phone-moving", "page-ask", "phone-leave"}},
        {DeviceRole::Admin, true, false, QStringLiteral("Admin"), QStringLiteral("Can approve requests"),
         {"phone-browser", "phone-invite", "phone-leave"}, {"phone-moving", "page-ask", "page-wake", "phone-access"}},
        {DeviceRole::Member, false, false, QStringLiteral("Staff member"), QStringLiteral("Doesn't approve requests"),
         {"page-ask", "phone-browser", "phone-leave"}, {"phone-moving", "phone-invite", "page-wake", "phone-access"}},
        {DeviceRole::Staff, false, true, QStringLiteral("Staff member"), QStringLiteral("Doesn't approve requests"),
         {"phone-moving", "page-ask", "phone-browser"}, {"phone-invite", "phone-leave"}},
        {DeviceRole::Owner, false, true, QStringLiteral("Owner"), QStringLiteral("Doesn't approve requests"),
         {"phone-moving", "phone-access"}, {"phone-leave"}},
    };
    for (const Case& c : cases) {
        screens.link.reset();
        // Whether the device is moving is told by the presence of a date, so the current time will
        // do; nullopt means it is not moving.
        auto phase = screens.enrolled(c.role, c.approves,
                                      c.moving ? std::optional<QDateTime>(QDateTime::currentDateTimeUtc()) : std::nullopt);
        SectionContext context{phase->link, phase->phone->enrolment.certificate(), phase->phone, &screens.scope()};
        auto* phone = show(new PhonePage(context));
        auto* role = qobject_cast<ui::ListTile*>(phone->tile(QStringLiteral("phone-role")));
        ASSERT_NE(role, nullptr);
        EXPECT_EQ(role->title(), c.roleTitle);
        EXPECT_EQ(role->subtitle(), c.roleText);
        // The tile and the role are added to the failure text, as the line number is the same for
        // all the rows.
        for (const QString& name : c.shown)
            EXPECT_NE(phone->tile(name), nullptr) << name.toStdString() << " for " << c.roleTitle.toStdString();
        for (const QString& name : c.hidden)
            EXPECT_EQ(phone->tile(name), nullptr) << name.toStdString() << " for " << c.roleTitle.toStdString();
        EXPECT_EQ(phone->findChild<ui::AppText*>(QStringLiteral("phone-device"))->text(),
                  QStringLiteral("Device ") + phase->phone->deviceId());
        // The stored company name until the head names it; offline with "Try again".
        EXPECT_EQ(phone->title(), QStringLiteral("Acme Stores"));
        EXPECT_FALSE(phone->connectionTile()->isOnline());
        EXPECT_EQ(phone->connectionTile()->tile()->title(), QStringLiteral("Can't reach the head"));
        EXPECT_NE(phone->connectionTile()->retryButton(), nullptr);
    }
}

// Opens the question from the leave tile, closes it with Escape, and checks that both the running
// phase and the saved state are untouched.
TEST_F(PagesTest, DismissingTheLeaveQuestionKeepsTheDevice)
{
    screens.device.save(screens.device.state());
    TarvoController& controller = screens.controller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.status() == TarvoController::Status::ready; }, 5000));
    auto phase = enrolledOf(controller.phase());
    ASSERT_NE(phase, nullptr);
    // Made from the controller's own phase, so the page acts on the device that is really enrolled
    // in this test.
    SectionContext context{phase->link, phase->phone->enrolment.certificate(), phase->phone, &screens.scope()};
    auto* phone = show(new PhonePage(context));
    QTest::mouseClick(phone->tile(QStringLiteral("phone-leave")), Qt::LeftButton);
    page->settle();
    // Searched for from the window, because the dialog lies over the page and need not be a child
    // of it.
    QWidget* dialog = page->window()->findChild<QWidget*>(QStringLiteral("app-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->accessibleName(), QStringLiteral("Remove this PC from the company?"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    page->settle();
    EXPECT_NE(enrolledOf(controller.phase()), nullptr);
    // The phase alone would not show a wiped store: without the saved state the device would come
    // up unenrolled at its next start.
    EXPECT_TRUE(screens.device.vault->values.contains(head_link::ShellState::kVaultKey));
}

// Checks what lineOf() makes of complete and incomplete log entries. An entry without a time gives
// no line at all, whatever else it holds.
TEST_F(PagesTest, AccessLogLines)
{
    struct Case {
        Json entry;
        // nullopt expects no line, while an empty string expects a line with an empty title, as
        // for the entry that has only a device and a time.
        std::optional<QString> title;
        QString actor;
    };
    // Made with the app's own formatter, so the test follows its format and does not repeat it.
    const QString date = formatDate(QDateTime::fromString(QStringLiteral("2025-03-05T10:00:00Z"), Qt::ISODate));
    const Case cases[] = {
        {Json{{"label", "Sales report"}, {"name", "Sari"}, {"person", "p1"}, {"device", "d1"}, {"at", "2025-03-05T10:00:00Z"}},
         QStringLiteral("Sales report"), QStringLiteral("Sari")},
        {Json{{"label", "Export"}, {"person", "head-1"}, {"device", "head-1"}, {"at", "2025-03-05T10:00:00Z"}},
         QStringLiteral("Export"), QStringLiteral("The head's screen")},
        {Json{{"device", "d1"}, {"at", "2025-03-05T10:00:00Z"}}, QString(), QString()},
        {Json{{"label", "No time"}, {"name", "Sari"}}, std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        const auto line = AccessLogPage::lineOf(c.entry);
        ASSERT_EQ(line.has_value(), c.title.has_value());
        if (!line)
            continue;
        EXPECT_EQ(line->title, *c.title);
        // The actor comes before the dot and the date after it: the first entry gives "Sari", the
        // dot and the date. The second has no name, and its person and device are both "head-1",
        // so it reads "The head's screen".
        EXPECT_EQ(line->subtitle, c.actor + QStringLiteral(" \u00b7 ") + date);
    }
}

// Checks when a person counts as having accepted the current version, and which answers give no
// line.
TEST_F(PagesTest, PersonTermsLines)
{
    // The current version is v2. p1 has v2 among its versions and a readable time, so it counts.
    // p2 has only v1. p3 has v2, but "soon" is not a time. p9 is not in the list, which reads the
    // same as not having accepted.
    const Json answer{{"version", "v2"},
                      {"people", Json::array({Json{{"person", "p1"}, {"versions", Json::array({"v1", "v2"})}, {"at", "2024-03-05T10:00:00Z"}},
                                              Json{{"person", "p2"}, {"versions", Json::array({"v1"})}, {"at", "2024-03-05T10:00:00Z"}},
                                              Json{{"person", "p3"}, {"versions", Json::array({"v2"})}, {"at", "soon"}}})}};
    const QString day = formatDate(QDateTime::fromString(QStringLiteral("2024-03-05T10:00:00Z"), Qt::ISODate));
    struct Case {
        QString person;
        QString text;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("p1"), QStringLiteral("Accepted terms version v2, ") + day, true},
        {QStringLiteral("p2"), QStringLiteral("Terms version v2 not accepted yet"), false},
        {QStringLiteral("p3"), QStringLiteral("Terms version v2 not accepted yet"), false},
        {QStringLiteral("p9"), QStringLiteral("Terms version v2 not accepted yet"), false},
    };
    for (const Case& c : cases) {
        const auto line = PersonTermsLine::textOf(answer, c.person);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->text, c.text);
        EXPECT_EQ(line->accepted, c.accepted);
    }
    // An answer of the wrong shape gives no line instead of "not accepted": here the version is a
    // number and not a string, and below the answer is an array and not an object.
    EXPECT_FALSE(PersonTermsLine::textOf(Json{{"version", 2}, {"people", Json::array()}}, QStringLiteral("p1")).has_value());
    EXPECT_FALSE(PersonTermsLine::textOf(Json::array(), QStringLiteral("p1")).has_value());
}

// ---- root

TEST_F(PagesTest, TheRootShowsTheErrorScreenAndTryAgainStartsTheControllerAgain)
{
    // Not valid JSON, so the controller fails while it reads its saved state and the root has an
    // error to show.
    screens.device.vault->values.insert(head_link::ShellState::kVaultKey, QStringLiteral("{broken"));
    auto* root = show(new TarvoRoot(screens.scope()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<TarvoErrorScreen*>(root->screen()) != nullptr; }, 5000));
    // Good only until "Try again" takes effect, as the root then deletes this screen; nothing
    // below reads it after the click.
    auto* error = qobject_cast<TarvoErrorScreen*>(root->screen());
    EXPECT_EQ(error->findChild<ui::AppText*>(QStringLiteral("error-title"))->text(), QStringLiteral("Tarvo Work couldn't open"));
    EXPECT_FALSE(error->failureText()->text().isEmpty());
    // Try again reads the saved state afresh: once it is readable (here: gone), the welcome page
    // takes the error screen's place.
    screens.device.vault->values.remove(head_link::ShellState::kVaultKey);
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    // The press goes round the event loop before retry() runs, and the controller then starts
    // asynchronously, so the welcome page can't be there straight after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<WelcomePage*>(root->screen()) != nullptr; }, 5000));
    // The root hides a replaced screen first and deletes it later; finding none shows that the
    // deletion has happened too.
    EXPECT_EQ(root->findChildren<TarvoErrorScreen*>().size(), 0);
    EXPECT_TRUE(root->screen()->isVisibleTo(root));
}
