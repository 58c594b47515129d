// The start over its ports: the mode from the stored enrolment and the program's place, the
// window per mode, the hand-over to the till composition, the error screen with "Try again" and
// "Leave and enrol again", and everything behind the screen-lock gate.
#include "tarvo_app/app_entry.h"
#include "tarvo_app/program_start.h"
#include "tarvo_app/start_failure.h"
#include "tarvo_app/start_pages.h"
#include "tarvo_app/tarvo_app_strings.h"

#include "core/error.h"
#include "device_keys/screen_lock/require_screen_lock.h"
#include "head_link/head_vault.h"
#include "pos_till/till_migrations.h"
#include "sync/store/sqlite.h"
#include "testing/device_keys/fake_platform.h"
#include "testing/run_task.h"
#include "testing/head_link/in_memory_vault.h"
#include "theme/theme_access.h"
#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;
using tarvo::testing::processEvents;

namespace {

// Both paths are plain strings handed in as programPath. With nothing stored in the vault, this
// one leads to person mode and the one beside the head leads to the till.
constexpr char kElsewhere[] = "/home/kasir/Tarvo Work/tarvo_app";
constexpr char kBesideTheHead[] = "/opt/Tarvo Head/Tarvo Work/tarvo_app";

QCoro::Task<void> failWith(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    // Never reached, but it makes the function a coroutine: the exception is kept in the returned
    // task and comes out where that is awaited. Without it the call itself would throw.
    co_return;
}

// The same for ports that answer with a bool: the failure travels in the task, and the false below
// is never delivered.
QCoro::Task<bool> failReading(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return false;
}

QCoro::Task<void> showTill(StartHost* host, LeaveAction leave)
{
    // An empty LeaveAction is not passed on, so the host is left as it was and a test can start a
    // till that offers no way to leave.
    if (leave)
        host->setLeaveAction(leave);
    // The host gets a function that makes the page, not the page itself. The page has no parent
    // here; the tests find it by its object name once it hangs in the window's tree.
    host->showRoot([] {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("till-app"));
        return page;
    });
    co_return;
}

// The person composition as far as the start sees it: a root named "person-app" that shows the
// join code it was handed.
QCoro::Task<void> showPerson(StartHost* host, PersonJoinCodes joinCodes)
{
    // The code is copied into the builder, so the builder does not depend on this coroutine's
    // parameter, which goes away with its frame.
    host->showRoot([initial = joinCodes.initial] {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("person-app"));
        // Without a join code the property is an empty string rather than unset.
        page->setProperty("joinCode", initial.value_or(QString()));
        return page;
    });
    co_return;
}

// Stands in for a till composition that gets far enough to offer leaving and then breaks. The
// action has to reach the host before the throw, since nothing after it runs.
QCoro::Task<void> failAfterOffering(StartHost* host, LeaveAction leave, std::exception_ptr failure)
{
    host->setLeaveAction(leave);
    std::rethrow_exception(failure);
    co_return;
}

// Empties the whole vault, so the next tillEnrolled finds no enrolment, and counts the call. Both
// pointers must outlive the task.
QCoro::Task<void> forget(tarvo::testing::InMemoryVault* vault, int* leaves)
{
    ++*leaves;
    vault->values.clear();
    co_return;
}

// One window, vault and fake platform per test. A test fills the vault first, builds the start
// with make or by hand, runs it with runStart, and then looks for widgets by object name in the
// window.
class StartTest : public ::testing::Test {
protected:
    StartTest()
    {
        // Page changes take effect without waiting for an animation. This and the language are not
        // held by the fixture, so the destructor puts them back for the tests that follow.
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        theme::applyAppTheme(&window, theme::BrandThemeMaterialX::light());
        // With true the gate lets the app through; the test without a screen lock replaces this
        // with false.
        platform.answer = FakePlatform::keepsNoKeys(true);
        window.resize(1280, 720);
    }
    ~StartTest() override
    {
        // The start goes first and the queued events run next, while the window and the vault it
        // works on still exist.
        start.reset();
        processEvents();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    void enrol() { vault.values.insert(QStringLiteral("pos.local.enrolment"), QStringLiteral("{\"branch\":\"b1\"}")); }

    // A start over the test's vault, place and till composition.
    void make(QString path, TillStarter till = {})
    {
        StartPorts ports;
        // The vault is read anew at each call, so a start that runs again after a leave sees the
        // emptied vault.
        ports.tillEnrolled = [this] { return app::tillEnrolled(&vault); };
        ports.programPath = std::move(path);
        ports.startTill = std::move(till);
        ports.startPerson = showPerson;
        ports.keys = platform.keys();
        // Only records the call, which lets a test check the mode and the window, and that the
        // window was set up exactly once.
        ports.configureWindow = [this](QWidget* w, TarvoMode mode) {
            modes.push_back(mode);
            configureDesktopWindowCalls.push_back(w);
        };
        // The new start is built over the same window before the assignment destroys the previous
        // one; this happens when a test calls make in a loop.
        start = std::make_unique<ProgramStart>(&window, std::move(ports));
    }

    // Returns once the start's task has ended and the events it left behind have been handled, so
    // checks can follow directly.
    void runStart()
    {
        tarvo::testing::runTask(start->run());
        settle();
    }

    void settle()
    {
        // Two rounds, so that events posted while the first one runs are picked up as well.
        processEvents(10);
        processEvents(5);
    }

    // Searches the whole tree below the window, and gives nullptr both for an unknown name and for
    // a widget that is not a W.
    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        return window.findChild<W*>(name);
    }

    // A missing label reads as an empty string, so comparing with an expected text fails in a
    // normal way instead of crashing.
    QString textOf(const QString& name) const
    {
        auto* text = find<ui::AppText>(name);
        return text ? text->text() : QString();
    }

    void click(const QString& name)
    {
        QWidget* w = find(name);
        // A failed ASSERT leaves only this helper; the calling test goes on to its next line.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
        settle();
    }

    QMainWindow window;
    FakePlatform platform;
    tarvo::testing::InMemoryVault vault;
    // Declared after the window, platform and vault it uses, so it would be destroyed before them
    // even without the explicit reset.
    std::unique_ptr<ProgramStart> start;
    std::vector<TarvoMode> modes;
    std::vector<QWidget*> configureDesktopWindowCalls;
};

TEST_F(StartTest, UnenrolledElsewhereStartsPersonModeBehindTheGate)
{
    make(QString::fromLatin1(kElsewhere));
    // Has to come before the run, because the codes are handed to the person composition while the
    // start runs.
    start->setJoinCodes(PersonJoinCodes{QStringLiteral("{\"t\":\"enrol\"}"), nullptr});
    runStart();
    EXPECT_EQ(start->mode(), TarvoMode::person);
    ASSERT_EQ(modes, std::vector<TarvoMode>{TarvoMode::person});
    EXPECT_EQ(configureDesktopWindowCalls.front(), &window);
    auto* gate = find<device_keys::RequireScreenLock>(QStringLiteral("app-root"));
    ASSERT_NE(gate, nullptr);
    // The gate itself is the central widget and the app's page is its child, so nothing of the app
    // sits outside the gate.
    EXPECT_EQ(window.centralWidget(), gate);
    ASSERT_NE(gate->child(), nullptr);
    EXPECT_EQ(gate->child()->objectName(), QStringLiteral("person-app"));
    EXPECT_EQ(gate->child()->property("joinCode").toString(), QStringLiteral("{\"t\":\"enrol\"}"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarvo Work"));
    EXPECT_EQ(window.locale().language(), QLocale::English);
}

TEST_F(StartTest, WithoutAScreenLockNothingOfTheAppShows)
{
    // Set before make asks the platform for its keys.
    platform.answer = FakePlatform::keepsNoKeys(false);
    make(QString::fromLatin1(kElsewhere));
    runStart();
    auto* gate = find<device_keys::RequireScreenLock>(QStringLiteral("app-root"));
    ASSERT_NE(gate, nullptr);
    EXPECT_NE(gate->lockPage(), nullptr);
    // The page must be absent from the tree, not merely hidden behind the lock page.
    EXPECT_EQ(find(QStringLiteral("person-app")), nullptr);
}

TEST_F(StartTest, StoredEnrolmentOrThePlaceBesideTheHeadStartsTheTill)
{
    int tillStarts = 0;
    StartHost* handedHost = nullptr;
    auto till = [&](StartHost* host) {
        ++tillStarts;
        handedHost = host;
        return showTill(host, {});
    };
    struct Case {
        const char* path;
        bool enrolled;
    };
    // Either condition is enough: enrolled elsewhere, not enrolled but beside the head, and both
    // at once. The remaining combination, neither of them, is the person mode test above.
    for (const Case c : {Case{kElsewhere, true}, Case{kBesideTheHead, false}, Case{kBesideTheHead, true}}) {
        // Otherwise the enrolment of the first case would still be there in the second, and the
        // till would start whatever the path says.
        vault.values.clear();
        if (c.enrolled)
            enrol();
        modes.clear();
        tillStarts = 0;
        make(QString::fromLatin1(c.path), till);
        runStart();
        EXPECT_EQ(modes, std::vector<TarvoMode>{TarvoMode::till}) << c.path;
        EXPECT_EQ(tillStarts, 1) << c.path;
        // The host a composition receives is the ProgramStart itself.
        EXPECT_EQ(handedHost, start.get());
        EXPECT_EQ(handedHost->window(), &window);
        EXPECT_NE(find(QStringLiteral("till-app")), nullptr) << c.path;
    }
}

TEST_F(StartTest, PersonModeWithoutItsCompositionEndsOnTheErrorScreen)
{
    // Built by hand because make always supplies a person composition; here startPerson stays
    // empty.
    StartPorts ports;
    ports.tillEnrolled = [this] { return app::tillEnrolled(&vault); };
    ports.programPath = QString::fromLatin1(kElsewhere);
    ports.keys = platform.keys();
    ports.configureWindow = [](QWidget*, TarvoMode) {};
    start = std::make_unique<ProgramStart>(&window, std::move(ports));
    runStart();
    EXPECT_EQ(start->mode(), TarvoMode::person);
    EXPECT_NE(find(QStringLiteral("start-error-page")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("start-error-detail")), QStringLiteral("StateError: This program has no person mode"));
}

TEST_F(StartTest, TillWithoutItsCompositionEndsOnTheErrorScreen)
{
    enrol();
    // No till is passed, so startTill is an empty function although the stored enrolment selects
    // till mode.
    make(QString::fromLatin1(kElsewhere));
    runStart();
    EXPECT_EQ(start->mode(), TarvoMode::till);
    EXPECT_NE(find(QStringLiteral("start-error-page")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("start-error-reason")), QStringLiteral("Till mode is not built into this program yet."));
    // No composition ran that could have offered a leave action, so trying again is the only way
    // forward.
    EXPECT_EQ(find(QStringLiteral("start-error-leave")), nullptr);
    EXPECT_NE(find(QStringLiteral("start-error-retry")), nullptr);
}

TEST_F(StartTest, BrokenStoredEnrolmentShowsTheReasonWithoutItsText)
{
    // The JSON breaks off inside a string value, so reading it fails, and an error message that
    // quotes its input would carry the secret.
    vault.values.insert(QStringLiteral("pos.local.enrolment"), QStringLiteral("{\"secret\":\"s3cr3t"));
    make(QString::fromLatin1(kElsewhere));
    runStart();
    EXPECT_EQ(textOf(QStringLiteral("start-error-reason")), QStringLiteral("The stored enrolment is damaged."));
    EXPECT_EQ(find(QStringLiteral("start-error-detail")), nullptr);
    // Looks through every text in the window, since the secret could turn up elsewhere than in the
    // detail.
    for (const auto* text : window.findChildren<ui::AppText*>())
        EXPECT_FALSE(text->text().contains(QStringLiteral("s3cr3t")));
}

TEST_F(StartTest, TryAgainRunsTheWholeStartAgain)
{
    bool secretStoreUp = false;
    StartPorts ports;
    // The lambda hands back the task of another function and is no coroutine itself, so no
    // suspended frame relies on its captures. The flag is read at each call, which lets the second
    // run succeed.
    ports.tillEnrolled = [&]() -> QCoro::Task<bool> {
        if (!secretStoreUp)
            return failReading(std::make_exception_ptr(head_link::VaultError(QStringLiteral("No secret service is available"))));
        return app::tillEnrolled(&vault);
    };
    ports.programPath = QString::fromLatin1(kElsewhere);
    ports.startPerson = showPerson;
    ports.keys = platform.keys();
    ports.configureWindow = [](QWidget*, TarvoMode) {};
    start = std::make_unique<ProgramStart>(&window, std::move(ports));
    runStart();
    // Failed before the window was set up: it shows all the same.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(textOf(QStringLiteral("start-error-reason")),
              QStringLiteral("This device has no secret store. Start the desktop's keyring service, then try again."));
    EXPECT_TRUE(textOf(QStringLiteral("start-error-detail")).startsWith(QStringLiteral("VaultError: ")));

    // The vault is empty and the path is elsewhere, so the second run goes on to person mode.
    secretStoreUp = true;
    click(QStringLiteral("start-error-retry"));
    settle();
    EXPECT_EQ(find(QStringLiteral("start-error-page")), nullptr);
    EXPECT_NE(find(QStringLiteral("person-app")), nullptr);
}

TEST_F(StartTest, WrongDatabaseKeyOffersToLeaveAndEnrolAgain)
{
    enrol();
    int leaves = 0;
    int tillStarts = 0;
    // Passes pointers that forget keeps in its own frame, so the task does not need this lambda to
    // stay alive.
    LeaveAction leave = [this, &leaves] { return forget(&vault, &leaves); };
    auto till = [&](StartHost* host) -> QCoro::Task<void> {
        ++tillStarts;
        return failAfterOffering(host, leave,
                                 std::make_exception_ptr(sync::SqliteError(QStringLiteral("file is not a database"), 26)));
    };
    make(QString::fromLatin1(kElsewhere), till);
    runStart();
    EXPECT_EQ(textOf(QStringLiteral("start-error-reason")), QStringLiteral("The till's database can't be opened with the stored key."));
    ASSERT_NE(find(QStringLiteral("start-error-leave")), nullptr);

    // Leaving forgets the enrolment; the start runs again and lands in person mode here.
    click(QStringLiteral("start-error-leave"));
    settle();
    EXPECT_EQ(leaves, 1);
    // Still 1: the first run reached the till through the enrolment, and after forget emptied the
    // vault the second run chose person mode.
    EXPECT_EQ(tillStarts, 1);
    EXPECT_EQ(start->mode(), TarvoMode::person);
    EXPECT_NE(find(QStringLiteral("person-app")), nullptr);
}

// Data of a newer version is kept for that version: the error screen says so and offers no way
// that would delete it.
TEST_F(StartTest, ATillDatabaseOfANewerVersionIsNotOfferedForDeletion)
{
    enrol();
    int leaves = 0;
    LeaveAction leave = [this, &leaves] { return forget(&vault, &leaves); };
    auto till = [&](StartHost* host) -> QCoro::Task<void> {
        // The composition does offer to leave here, so the missing button below is the error
        // screen's own decision, made from the kind of failure.
        return failAfterOffering(host, leave, std::make_exception_ptr(till::NewerDatabaseRefused(4, 3)));
    };
    make(QString::fromLatin1(kElsewhere), till);
    runStart();
    EXPECT_EQ(textOf(QStringLiteral("start-error-reason")),
              QStringLiteral("This till's data was written by a newer version of Tarvo Work. Install that version "
                             "again to open it; the data was left as it is."));
    EXPECT_EQ(find(QStringLiteral("start-error-leave")), nullptr);
    EXPECT_NE(find(QStringLiteral("start-error-retry")), nullptr);
    EXPECT_EQ(leaves, 0);
}

TEST_F(StartTest, FailedLeaveKeepsTheWayForward)
{
    enrol();
    // The leave action itself fails, with a different error from the one that stopped the till, so
    // the two can be told apart on the screen.
    LeaveAction leave = [] { return failWith(std::make_exception_ptr(head_link::VaultError(QStringLiteral("refused")))); };
    auto till = [&](StartHost* host) -> QCoro::Task<void> {
        return failAfterOffering(host, leave, std::make_exception_ptr(StateError(QStringLiteral("broken"))));
    };
    make(QString::fromLatin1(kElsewhere), till);
    runStart();
    click(QStringLiteral("start-error-leave"));
    settle();
    // The reason is now that of the failed leave, not the StateError from the till, and leaving
    // can still be tried again.
    EXPECT_EQ(textOf(QStringLiteral("start-error-reason")),
              QStringLiteral("This device has no secret store. Start the desktop's keyring service, then try again."));
    EXPECT_NE(find(QStringLiteral("start-error-leave")), nullptr);
}

TEST_F(StartTest, TheErrorScreenHasTheKeyboardAtOnce)
{
    // A start that fails in an active window: Enter runs it again without a click or a Tab first,
    // and Tab reaches both ways forward.
    bool secretStoreUp = false;
    StartPorts ports;
    ports.tillEnrolled = [&]() -> QCoro::Task<bool> {
        if (!secretStoreUp)
            return failReading(std::make_exception_ptr(head_link::VaultError(QStringLiteral("No secret service is available"))));
        return app::tillEnrolled(&vault);
    };
    ports.programPath = QString::fromLatin1(kElsewhere);
    ports.keys = platform.keys();
    ports.configureWindow = [](QWidget*, TarvoMode) {};
    ports.startTill = [](StartHost* host) -> QCoro::Task<void> {
        return failAfterOffering(host, [] { return failWith(std::make_exception_ptr(StateError(QStringLiteral("no")))); },
                                 std::make_exception_ptr(StateError(QStringLiteral("broken"))));
    };
    start = std::make_unique<ProgramStart>(&window, std::move(ports));
    // The window must be active before the start fails, because focusWidget reports nothing while
    // no window of the program has the focus.
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    runStart();
    ASSERT_NE(find(QStringLiteral("start-error-page")), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), find(QStringLiteral("start-error-retry")));

    // A failure that offers to leave: the same, and Tab goes between the two buttons.
    enrol();
    secretStoreUp = true;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    ASSERT_NE(find(QStringLiteral("start-error-leave")), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), find(QStringLiteral("start-error-retry")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find(QStringLiteral("start-error-leave")));
    // A second Tab comes back to the first button, so these two are the only stops on the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find(QStringLiteral("start-error-retry")));
}

TEST(StartFailure, KindsByWhatTheUserCanDo)
{
    struct Case {
        std::exception_ptr failure;
        StartFailure::Kind kind;
        bool detail;
    };
    // The type alone does not decide: SqliteError with 26 is a key problem, with 10 it is other.
    // The FormatError gives no detail because its message quotes the stored text, and the thrown
    // int gives none because it carries no message.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(head_link::VaultError(QStringLiteral("No secret service"))), StartFailure::Kind::secretService, true},
        {std::make_exception_ptr(sync::SqliteError(QStringLiteral("file is not a database"), 26)), StartFailure::Kind::databaseKey, true},
        {std::make_exception_ptr(sync::SqliteError(QStringLiteral("disk I/O error"), 10)), StartFailure::Kind::other, true},
        {std::make_exception_ptr(FormatError(QStringLiteral("syntax error, last read: '{\"key\":\"abc'"))), StartFailure::Kind::enrolment, false},
        {std::make_exception_ptr(StateError(QStringLiteral("broken"))), StartFailure::Kind::other, true},
        {std::make_exception_ptr(till::NewerDatabaseRefused(4, 3)), StartFailure::Kind::newerDatabase, true},
        {std::make_exception_ptr(42), StartFailure::Kind::other, false},
    };
    for (const Case& c : cases) {
        const StartFailure failure = startFailureOf(c.failure);
        EXPECT_EQ(failure.kind, c.kind);
        // The detail's wording is free here; only whether there is one is compared.
        EXPECT_EQ(!failure.detail.isEmpty(), c.detail) << failure.detail.toStdString();
    }
}

} // namespace
