/*
 * Drives the till's router, enrolment page, rejoin page and terms dialog as live widgets, then
 * renders the two pages to check their layout. The pages do their work through callbacks, so a
 * test hands in tasks it controls: a Gate holds one open while the busy state is examined, and the
 * small helper tasks end at once with a value or a failure. After an action, settle() or runTask()
 * lets the page catch up before the expectations look at it. TillRejoin adds call counters and a
 * settable count of unsent records, and TillTermsScreen adds a seeded till database.
 */
#include "pos_till/screens/till_enrol_page.h"
#include "pos_till/screens/till_page_frame.h"
#include "pos_till/screens/till_rejoin_page.h"
#include "pos_till/screens/till_router.h"
#include "pos_till/screens/till_terms_dialog.h"
#include "pos_till/till_device.h"
#include "pos_till/till_strings.h"
#include "pos_till/till_terms.h"

#include "pos/screens/cashier_pin_page.h"
#include "pos/screens/device_gate_page.h"
#include "testing/pos_screens/screen_fixture.h"
#include "testing/screens/screenshot.h"
#include "sync/enrolment/enrolment.h"
#include "sync/transport/frame_channel.h"
#include "terms_ui/terms_page.h"
#include "testing/till/test_till.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace tarvo;
using namespace tarvo::pos::testing;
using tarvo::testing::kTillLooks;
using tarvo::testing::kTillSizes;
using tarvo::testing::layoutProblems;
using tarvo::testing::OffscreenPage;
using tarvo::till::TillEnrolPage;
using tarvo::till::TillRejoinPage;

namespace {

struct Size {
    const char* name;
    QSize size;
};
// The name goes into the layout labels, and so into the names of saved pictures; the size is in
// logical pixels.
const Size kSizes[] = {{"1280x720", QSize(1280, 720)}, {"800x600", QSize(800, 600)}};

QString enText(const char* key)
{
    // Asks for English outright, so the expected text does not depend on the language the till is
    // set to.
    return till::TillStrings::instance().text(Language::English, QString::fromLatin1(key));
}

// A task the test completes by hand.
struct Gate {
    // A test calls set() on this to let the waiting task go on; until then the page under test
    // stays busy.
    AsyncEvent opened;
    std::exception_ptr failure;
    QCoro::Task<void> wait()
    {
        // The coroutine waits on its own copy of the event, which shares its state with `opened`,
        // so set() on the member ends the wait. The Gate must still outlive the wait, because
        // `failure` is read after it.
        AsyncEvent event = opened;
        co_await event.wait();
        if (failure)
            std::rethrow_exception(failure);
    }
};

// Tasks that end at once, for the callbacks of a page: the lambdas that count the calls forward
// to these.
QCoro::Task<void> failingWith(std::exception_ptr failure)
{
    // The failure is a by-value parameter, so it lives in the coroutine's own frame and not in the
    // lambda that forwarded it.
    std::rethrow_exception(failure);
    // Not reached, but it makes this function a coroutine: the exception then ends up in the
    // returned task, where the page meets it on co_await, and is not thrown at the call itself.
    co_return;
}

QCoro::Task<std::optional<QString>> nothingScanned()
{
    co_return std::nullopt;
}

QCoro::Task<bool> answering(bool answer)
{
    co_return answer;
}

QCoro::Task<void> done()
{
    co_return;
}

} // namespace

class TillScreens : public ScreenFixture {
protected:
    template <typename T>
    T runTask(QCoro::Task<T> task)
    {
        // The full name is needed: a plain runTask here would find this member and call itself
        // without end.
        return tarvo::testing::runTask(std::move(task));
    }
};

// ---- router

TEST_F(TillScreens, TheRouterSendsEveryPathToThePageOfTheDeviceAndSession)
{
    // One location to ask for and where it must land in each of three states: nobody signed in, a
    // cashier signed in without a shift, and a cashier with an open shift.
    struct Case {
        const char* location;
        const char* signedOut;
        const char* signedIn;
        const char* selling;
    };
    const Case cases[] = {
        {"/", "/pos/pin", "/pos/session", "/pos"},
        {"/elsewhere", "/pos/pin", "/pos/session", "/pos"},
        {"/pos/device", "/pos/pin", "/pos/session", "/pos"},
        {"/pos/pin", "/pos/pin", "/pos/session", "/pos"},
        {"/pos/session", "/pos/pin", "/pos/session", "/pos"},
        {"/pos", "/pos/pin", "/pos/session", "/pos"},
    };
    auto router = till::makeTillRouter(*container);
    window->layout()->addWidget(router->widget());
    router->start();
    settle();
    // `column` is a pointer to one of the expected members, so the same six locations are tried in
    // each state. With &Case::signedIn, for example, "/pos/pin" must land on "/pos/session".
    const auto landings = [&](const char* Case::*column) {
        for (const Case& c : cases) {
            router->router().go(QString::fromLatin1(c.location));
            settle();
            EXPECT_EQ(router->router().location(), QString::fromLatin1(c.*column)) << c.location;
        }
    };
    landings(&Case::signedOut);
    // The states build on one another: the session needs a cashier before a shift can be opened,
    // so the three passes have to run in this order.
    signIn(ana, "1111");
    settle();
    landings(&Case::signedIn);
    runTask(session().openShift(std::nullopt, 0));
    settle();
    landings(&Case::selling);
    // Signing out moves the page without any page navigating.
    session().signOut();
    // The last pass ended on "/pos", so landing on the PIN page below shows that the router
    // follows the session by itself.
    settle();
    EXPECT_EQ(router->router().location(), QStringLiteral("/pos/pin"));
}

TEST_F(TillScreens, TheRouterOfADeviceNotYetRegisteredLandsOnTheGate)
{
    // The device must be overridden before the router is made, because makeTillRouter works over
    // the container it is given.
    rebuild({pos::posDeviceRegistryProvider.overrideWithValue(std::make_shared<pos::ImmediateDeviceRegistry>(
        QStringLiteral("till-1"), QStringLiteral("K01"), QStringLiteral("Kasir Depan"),
        pos::PosDeviceState::provisioning))});
    auto router = till::makeTillRouter(*container);
    window->layout()->addWidget(router->widget());
    router->start();
    settle();
    // Even the PIN page, where a signed-out cashier would otherwise land, is out of reach until
    // the device is registered.
    for (const char* location : {"/", "/pos", "/pos/pin", "/elsewhere"}) {
        router->router().go(QString::fromLatin1(location));
        settle();
        EXPECT_EQ(router->router().location(), QStringLiteral("/pos/device")) << location;
    }
    // The location alone would not show that the right widget was built for it.
    EXPECT_NE(qobject_cast<pos::DeviceGatePage*>(router->router().currentPage()), nullptr);
}

// ---- enrolment page

TEST_F(TillScreens, EachRefusalOfTheEnrolmentShowsItsMessage)
{
    // The failure the enrolment callback throws and the text the page must then show.
    struct Case {
        const char* what;
        std::exception_ptr failure;
        QString message;
    };
    // The first four kinds of failure have a text of their own in the till's strings. Anything
    // else falls back to the error's own words with its type in front, as in "StateError: disk
    // full".
    const Case cases[] = {
        {"a phone's code", std::make_exception_ptr(till::NotATillCode(sync::DeviceRole::Member)),
         enText("enrol.notATill")},
        {"no code", std::make_exception_ptr(FormatError(QStringLiteral("Not an enrolment code"))),
         enText("enrol.notACode")},
        {"refused", std::make_exception_ptr(sync::EnrolmentRejected(QStringLiteral("used"))), enText("enrol.refused")},
        {"unreachable", std::make_exception_ptr(sync::SocketError(QStringLiteral("Connection refused"))),
         enText("enrol.unreachable")},
        {"anything else", std::make_exception_ptr(StateError(QStringLiteral("disk full"))),
         QStringLiteral("StateError: disk full")},
    };
    for (const Case& c : cases) {
        int enrolled = 0;
        QStringList codes;
        auto* page = show(new TillEnrolPage(
            [&](QString code) {
                codes.append(code);
                return failingWith(c.failure);
            },
            [&] { ++enrolled; }));
        // The spaces and the line break are there on purpose: the callback must get the text
        // exactly as typed, with nothing trimmed by the page.
        page->codeField()->setText(QStringLiteral(" code \n"));
        settle();
        QTest::mouseClick(page->connectButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(codes, QStringList{QStringLiteral(" code \n")}) << c.what;
        EXPECT_EQ(page->errorText(), c.message) << c.what;
        EXPECT_TRUE(page->errorLabel()->isVisible()) << c.what;
        EXPECT_EQ(page->errorLabel()->text(), c.message) << c.what;
        // After a refusal the page must be ready for another try: not busy, the button enabled and
        // the typed code still in the field.
        EXPECT_FALSE(page->isBusy()) << c.what;
        EXPECT_TRUE(page->connectButton()->isEnabled()) << c.what;
        EXPECT_EQ(page->codeField()->text(), QStringLiteral(" code \n")) << c.what;
        EXPECT_EQ(enrolled, 0) << c.what;
        // The callbacks hold `codes`, `enrolled` and `c` by reference, so the page must go before
        // this round's variables do.
        delete page;
    }
}

TEST_F(TillScreens, ConnectFollowsTheFieldAndABusyAttemptDisablesBothButtons)
{
    Gate gate;
    int enrolled = 0;
    int scans = 0;
    // The third callback is the scanner; passing one is what gives the page its scan button.
    auto* page = show(new TillEnrolPage([&](QString) { return gate.wait(); }, [&] { ++enrolled; },
                                        [&](QWidget*) {
                                            ++scans;
                                            return nothingScanned();
                                        }));
    ASSERT_NE(page->scanButton(), nullptr);
    EXPECT_FALSE(page->connectButton()->isEnabled());
    EXPECT_FALSE(page->errorLabel()->isVisible());
    // Text of nothing but spaces, tabs or line breaks counts as empty for the button, although a
    // code with blanks around it is passed on untouched.
    for (const char* blank : {"", "   ", "\n \n\t"}) {
        page->codeField()->setText(QString::fromLatin1(blank));
        settle();
        EXPECT_FALSE(page->connectButton()->isEnabled()) << '"' << blank << '"';
    }
    // Any text that is not blank will do, since the callback ignores its argument and only waits
    // for the gate.
    page->codeField()->setText(QStringLiteral("{\"t\":\"enrol\"}"));
    settle();
    EXPECT_TRUE(page->connectButton()->isEnabled());

    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    settle();
    // The gate is still closed, so the attempt is under way: the spinner shows, and neither a
    // second attempt nor a scan can be started.
    EXPECT_TRUE(page->isBusy());
    EXPECT_TRUE(page->connectButton()->showsSpinner());
    EXPECT_FALSE(page->connectButton()->isEnabled());
    EXPECT_FALSE(page->scanButton()->isEnabled());

    // Lets the waiting callback return without a failure, which the page must take as a successful
    // enrolment.
    gate.opened.set();
    settle();
    EXPECT_EQ(enrolled, 1);
    EXPECT_FALSE(page->isBusy());
    EXPECT_FALSE(page->connectButton()->showsSpinner());
    EXPECT_EQ(page->errorText(), std::nullopt);

    QTest::mouseClick(page->scanButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(enrolled, 1); // nothing scanned, nothing tried
}

TEST_F(TillScreens, ASuccessAfterThePageIsGoneStillTellsTheHost)
{
    Gate gate;
    int enrolled = 0;
    // A QPointer turns null when its object is deleted, which the end of the test uses to show
    // that the page did not come back.
    QPointer<TillEnrolPage> page =
        show(new TillEnrolPage([&](QString) { return gate.wait(); }, [&] { ++enrolled; }));
    // The test holds the task itself, so the attempt can be run to its end after the page is
    // deleted.
    auto attempt = page->connectWith(QStringLiteral("{\"t\":\"enrol\"}"));
    settle();
    ASSERT_TRUE(page->isBusy());
    // Deletes the page in the middle of its attempt. What follows the wait in connectWith must
    // therefore not touch the page, yet must still call the host's callback: the device is
    // enrolled by then whether or not anyone is looking.
    delete page.data();
    gate.opened.set();
    runTask(std::move(attempt));
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(enrolled, 1);
}

TEST_F(TillScreens, WithoutAScannerThePageHasNoScanButton)
{
    auto* page = show(new TillEnrolPage([](QString) -> QCoro::Task<void> { co_return; }, [] {}));
    EXPECT_EQ(page->scanButton(), nullptr);
    // Counts the buttons in the widget tree, so a scan button that was merely hidden would fail
    // here; the one left is Connect.
    EXPECT_EQ(page->findChildren<ui::AppButton*>().size(), 1);
}

// ---- rejoin page

class TillRejoin : public TillScreens {
protected:
    // Without `confirm` the page asks through its own dialog, which the test of the dialog's words
    // relies on.
    TillRejoinPage* makePage(std::function<QCoro::Task<bool>(QWidget*)> confirm = {})
    {
        // The callbacks capture the fixture, so the page reads `count` afresh whenever it asks and
        // a test can change the number under it.
        return show(new TillRejoinPage(
            till::RejoinSync{[this] { return syncOnce(); }, [this] { return count; }},
            [this] {
                ++leaves;
                return done();
            },
            std::move(confirm)));
    }

    // One sync: waits for the test to open the gate, then the head holds what `afterSync` says.
    QCoro::Task<void> syncOnce()
    {
        ++syncs;
        auto waiting = syncGate.wait();
        co_await std::move(waiting);
        // Set only once the gate is open, so while a sync is under way the page still sees the old
        // number.
        count = afterSync;
    }

    Gate syncGate;
    // Records not sent yet, as the page is told; no value stands for a till that has not synced.
    std::optional<qint64> count;
    // What `count` becomes when a sync ends; a test sets it before clicking Sync.
    std::optional<qint64> afterSync;
    int syncs = 0;
    int leaves = 0;
};

TEST_F(TillRejoin, TheStatusLineAndUnlinkFollowTheCount)
{
    struct Case {
        std::optional<qint64> count;
        QString line;
        bool unlink;
    };
    // Unlinking is allowed only at a known zero: an unknown count blocks it just as three unsent
    // records do.
    const Case cases[] = {
        {std::nullopt, enText("rejoin.notSynced"), false},
        {3, QStringLiteral("Records not sent yet: 3. Sync first; anything not sent will be lost."), false},
        {0, enText("rejoin.allSent"), true},
    };
    for (const Case& c : cases) {
        // Set before the page is built, because the status line and the buttons are examined at
        // once, without settle().
        count = c.count;
        auto* page = makePage();
        EXPECT_EQ(page->statusLine()->text(), c.line);
        EXPECT_EQ(page->leaveButton()->isEnabled(), c.unlink);
        EXPECT_TRUE(page->syncButton()->isEnabled());
        delete page;
    }
}

TEST_F(TillRejoin, ASyncThatLeavesNothingUnsentOffersUnlinking)
{
    // Two unsent records keep Unlink disabled at first; the sync brings the count to 0, and the
    // page must pick that up without being built again.
    count = 2;
    afterSync = 0;
    auto* page = makePage();
    EXPECT_FALSE(page->leaveButton()->isEnabled());
    QTest::mouseClick(page->syncButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(page->syncButton()->isEnabled());
    syncGate.opened.set();
    settle();
    EXPECT_EQ(syncs, 1);
    EXPECT_FALSE(page->isBusy());
    EXPECT_EQ(page->statusLine()->text(), enText("rejoin.allSent"));
    EXPECT_TRUE(page->leaveButton()->isEnabled());
}

TEST_F(TillRejoin, CancelChangesNothingAndYesLeavesAndStaysBusy)
{
    // Zero unsent records, so that Unlink is enabled and only the answer to the question decides.
    count = 0;
    bool answer = false;
    int asked = 0;
    // `answer` is captured by reference, so one page can be told no first and yes later.
    auto* page = makePage([&](QWidget*) {
        ++asked;
        return answering(answer);
    });
    runTask(page->leave());
    EXPECT_EQ(asked, 1);
    // The question was asked, but a no must not reach the leave callback, and it frees the page
    // again.
    EXPECT_EQ(leaves, 0);
    EXPECT_FALSE(page->isBusy());
    EXPECT_TRUE(page->leaveButton()->isEnabled());

    answer = true;
    runTask(page->leave());
    EXPECT_EQ(leaves, 1);
    // Unlike after a sync, the page stays busy once it has left. In TillApp::leaveAndStartAgain
    // the owner ends the screens shortly afterwards, and until then neither button may start
    // anything on a till that has left its company.
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(page->leaveButton()->isEnabled());
    EXPECT_FALSE(page->syncButton()->isEnabled());
}

TEST_F(TillRejoin, TheBackArrowIsNamedInTheTillsLanguageAndWorksFromTheKeyboard)
{
    // The names are written out here and not read from the till's strings, so a wrong or missing
    // translation fails the test.
    for (const auto& [language, name] : {std::pair{Language::English, "Back"}, std::pair{Language::Indonesian, "Kembali"}}) {
        // Comes before makePage(), so that the page is built in the language under test.
        setLanguage(language);
        auto* page = makePage();
        ui::AppIconButton* back = page->frame()->backButton();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->accessibleName(), QString::fromLatin1(name));
        int asked = 0;
        QObject::connect(page, &TillRejoinPage::backRequested, page, [&asked] { ++asked; });
        // Space presses the button that has the focus, so this goes the whole way from the
        // keyboard to backRequested without the mouse.
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Space);
        settle();
        EXPECT_EQ(asked, 1) << name;
        delete page;
    }
    // Puts English back, since other tests here compare what the pages show with English texts.
    setLanguage(Language::English);
}

TEST_F(TillRejoin, TheConfirmationDialogAsksInTheTillsWords)
{
    count = 0;
    // No `confirm` is given, so the click below opens the page's own dialog as an overlay route.
    auto* page = makePage();
    QTest::mouseClick(page->leaveButton(), Qt::LeftButton);
    settle();
    ui::OverlayRoute* route = topRoute();
    ASSERT_NE(route, nullptr);
    QStringList texts;
    for (auto* text : route->findChildren<ui::AppText*>())
        texts.append(text->text());
    EXPECT_TRUE(texts.contains(enText("rejoin.confirmTitle")));
    EXPECT_TRUE(texts.contains(enText("rejoin.confirmText")));
    ui::AppButton* cancel = nullptr;
    // The dialog's buttons are told apart by their label, so this search also proves that Cancel
    // carries the till's word.
    for (auto* button : route->findChildren<ui::AppButton*>()) {
        if (button->label() == enText("rejoin.cancel"))
            cancel = button;
    }
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    settle();
    // Cancelling in the real dialog must act like a no from the callback: nothing is left and the
    // page is free again.
    EXPECT_EQ(leaves, 0);
    EXPECT_FALSE(page->isBusy());
}

// ---- terms

class TillTermsScreen : public TillScreens {
protected:
    TillTermsScreen()
        : seeded(dir.filePath(QStringLiteral("till.db")),
                 tarvo::testing::TestTill::Options{QStringLiteral("b1"), QStringLiteral("till-1")}),
          terms(seeded.sharedStore(), [this] { ++synced; })
    {
    }

    // Counts the person's rows from every device, not just from this till.
    qint64 acceptances(const QString& person)
    {
        return seeded.count(QStringLiteral("SELECT COUNT(*) FROM terms_till_accepted WHERE person_id = ?"), {person});
    }

    // Null both when no overlay is open and when the top one holds no terms page.
    terms::TermsPage* shownPage() const
    {
        ui::OverlayRoute* route = topRoute();
        return route ? route->findChild<terms::TermsPage*>() : nullptr;
    }

    // The order of these members matters, as they are built from top to bottom: the database needs
    // the folder's path, and the terms need the database's store. They go in reverse, so the
    // folder is removed last.
    QTemporaryDir dir;
    tarvo::testing::TestTill seeded;
    // How often the terms asked for a sync; the callback given to `terms` raises it.
    int synced = 0;
    till::TillTerms terms;
};

TEST_F(TillTermsScreen, WhoIsAskedFollowsTheHeadsRecordAndAcceptancesOnAnyTill)
{
    // Four people, of whom only the first needs no asking: p-listed accepted draft-1, p-old only
    // an earlier version, p-broken has text that is not a JSON list, and p-gone has the right
    // version on an inactive row.
    seeded.execute(QStringLiteral("INSERT INTO terms_people (id, person_id, branch_id, versions, is_active) "
                                  "VALUES ('b1:p-listed', 'p-listed', 'b1', '[\"draft-1\"]', 1), "
                                  "('b1:p-old', 'p-old', 'b1', '[\"draft-0\"]', 1), "
                                  "('b1:p-broken', 'p-broken', 'b1', 'draft-1', 1), "
                                  "('b1:p-gone', 'p-gone', 'b1', '[\"draft-1\"]', 0)"));
    // An acceptance given on another till, till-2, that the head's list in terms_people does not
    // show; it must count here as well.
    seeded.execute(QStringLiteral("INSERT INTO terms_till_accepted (id, person_id, device_id, version, language, at) "
                                  "VALUES ('till-2:x', 'p-elsewhere', 'till-2', 'draft-1', 'id', '2025-01-01T00:00:00Z')"));
    EXPECT_FALSE(terms.needs(QStringLiteral("p-listed")));
    EXPECT_TRUE(terms.needs(QStringLiteral("p-old")));
    EXPECT_TRUE(terms.needs(QStringLiteral("p-broken")));
    EXPECT_TRUE(terms.needs(QStringLiteral("p-gone")));
    EXPECT_FALSE(terms.needs(QStringLiteral("p-elsewhere")));
    EXPECT_TRUE(terms.needs(QStringLiteral("p-new")));

    seeded.addCashier(pos::Cashier{QStringLiteral("c-1"), QStringLiteral("Ana"), pos::CashierRole::cashier},
                      QStringLiteral("b1"), std::nullopt, true, std::nullopt);
    // Terms are kept by person and not by cashier, so the cashier's id has to be translated first;
    // an unknown cashier gives nothing.
    EXPECT_EQ(terms.personOfCashier(QStringLiteral("c-1")), QStringLiteral("person-c-1"));
    EXPECT_EQ(terms.personOfCashier(QStringLiteral("c-none")), std::nullopt);
    // No person: not asked, no page.
    EXPECT_TRUE(runTask(till::askTillTerms(window.get(), &terms, std::nullopt)));
    EXPECT_TRUE(runTask(till::askTillTerms(window.get(), &terms, QStringLiteral("p-listed"))));
    // Both calls answered yes without opening an overlay.
    EXPECT_EQ(topRoute(), nullptr);
}

TEST_F(TillTermsScreen, AcceptingRecordsOneRowAndAsksForASync)
{
    // The task is kept while the test works the page; it ends only when the person has answered.
    auto asking = till::askTillTerms(window.get(), &terms, QStringLiteral("p-new"));
    settle();
    terms::TermsPage* page = shownPage();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->acceptButton(), Qt::LeftButton);
    EXPECT_TRUE(runTask(std::move(asking)));
    EXPECT_EQ(acceptances(QStringLiteral("p-new")), 1);
    // One acceptance asks for exactly one sync, so that the new row can travel on.
    EXPECT_EQ(synced, 1);
    EXPECT_FALSE(terms.needs(QStringLiteral("p-new")));
    // The row must name this till, the accepted version and the language the terms were shown in,
    // not only the person.
    EXPECT_EQ(seeded.count(QStringLiteral("SELECT COUNT(*) FROM terms_till_accepted WHERE person_id = 'p-new' "
                                          "AND device_id = 'till-1' AND version = 'draft-1' AND language = 'en'")),
              1);

    // A second acceptance is a row of its own.
    runTask(terms.accept(QStringLiteral("p-new"), terms::TermsLanguage::id));
    EXPECT_EQ(acceptances(QStringLiteral("p-new")), 2);
}

TEST_F(TillTermsScreen, DecliningKeepsTheTillClosedAndWritesNothing)
{
    // The last argument is an introduction for the page, which askTermsAtKiosk uses in the app;
    // the test looks for it among the texts shown.
    auto asking = till::askTillTerms(window.get(), &terms, QStringLiteral("p-new"), QStringLiteral("Kiosk intro"));
    settle();
    terms::TermsPage* page = shownPage();
    ASSERT_NE(page, nullptr);
    QStringList texts;
    for (auto* text : page->findChildren<ui::AppText*>())
        texts.append(text->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Kiosk intro")));
    QTest::mouseClick(page->declineButton(), Qt::LeftButton);
    // A no comes back as false, and neither a row nor a request for a sync may remain of it.
    EXPECT_FALSE(runTask(std::move(asking)));
    EXPECT_EQ(acceptances(QStringLiteral("p-new")), 0);
    EXPECT_EQ(synced, 0);
}

// ---- layout

class TillPagesLayout : public TillScreens {
protected:
    // Each page in both languages (their texts differ in length), at both sizes, light and dark;
    // nothing clipped or overlapping, every text readable (4.5:1).
    void check(const QString& name, const std::function<QWidget*()>& build)
    {
        // Two languages, two sizes and two brightnesses make eight pictures for each call. `build`
        // runs anew for each one, after the language is set, so no page carries over texts from an
        // earlier round.
        for (const Language language : {Language::English, Language::Indonesian}) {
            setLanguage(language);
            for (const auto& size : kSizes) {
                for (const auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
                    OffscreenPage shown(build(), size.size, brightness);
                    // For example "enrol-800x600-dark-id"; light and English add nothing to the
                    // name.
                    const QString label = name + QLatin1Char('-') + QString::fromLatin1(size.name) +
                                          (brightness == theme::Brightness::dark ? QStringLiteral("-dark") : QString()) +
                                          (language == Language::Indonesian ? QStringLiteral("-id") : QString());
                    const QImage picture = shown.render();
                    // The picture is measured in device pixels: at a ratio of 2 an 800x600 page
                    // renders as 1600x1200, and dividing gives the logical size back.
                    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), size.size) << label.toStdString();
                    QStringList problems = layoutProblems(shown.window());
                    problems << tarvo::testing::readAndReachProblems(shown.window(), picture, {});
                    EXPECT_TRUE(problems.isEmpty())
                        << label.toStdString() << ": " << problems.join(QStringLiteral("; ")).toStdString();
                    for (auto* frame : shown.window()->findChildren<till::TillPageFrame*>()) {
                        // The body sits inside the column, so its parent is the widget whose width
                        // is limited.
                        const QWidget* column = frame->body()->parentWidget();
                        EXPECT_LE(column->width(), till::TillPageFrame::kBodyWidth) << label.toStdString();
                        // Beside the column the body shows the theme's background, as the title bar does.
                        const QPoint besideColumn(4, till::TillPageFrame::kTitleBarHeight + 4);
                        // The point is in logical pixels and is scaled to the picture's: at a
                        // ratio of 2, x = 4 becomes 8.
                        EXPECT_EQ(picture.pixelColor(besideColumn * picture.devicePixelRatio()).rgb(),
                                  ui::tokensFor(frame).background.rgb())
                            << label.toStdString();
                    }
                    shown.saveIfAsked(QStringLiteral("till-") + label);
                }
            }
        }
        setLanguage(Language::English);
    }
};

TEST_F(TillPagesLayout, EnrolmentPage)
{
    check(QStringLiteral("enrol"), [] {
        return new TillEnrolPage([](QString) -> QCoro::Task<void> { co_return; }, [] {});
    });
    // The page with the most on it: a typed code, an error text and, thanks to the scanner
    // callback, both buttons.
    check(QStringLiteral("enrol-error"), [] {
        auto* page = new TillEnrolPage(
            [](QString) -> QCoro::Task<void> {
                throw sync::EnrolmentRejected(QStringLiteral("used"));
                co_return;
            },
            [] {}, [](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        page->codeField()->setText(QStringLiteral("{\"t\": \"enrol\", \"v\": 1}"));
        // Runs the refused attempt to its end before the page is handed over, so the error is
        // already in the picture. The lambda captures nothing and so cannot use the fixture's own
        // runTask.
        tarvo::testing::runTask(page->connectWith(page->codeField()->text()));
        return page;
    });
}

TEST_F(TillPagesLayout, RejoinPage)
{
    // One count for each status text: unknown, three unsent and none unsent, labelled
    // "rejoin-none", "rejoin-3" and "rejoin-0".
    for (const std::optional<qint64> count : {std::optional<qint64>(), std::optional<qint64>(3), std::optional<qint64>(0)}) {
        check(QStringLiteral("rejoin-") + (count ? QString::number(*count) : QStringLiteral("none")), [count] {
            return new TillRejoinPage(
                till::RejoinSync{[]() -> QCoro::Task<void> { co_return; }, [count] { return count; }},
                []() -> QCoro::Task<void> { co_return; });
        });
    }
}
