// The notifier over the system's local notifications, driven through a notification centre of
// the test's own: the registration, the launching tap, what each notice is shown as, the
// permission, and the wake-up without a screen that catches up with the head's notices.
#include "tarvo_app/background_wake.h"
#include "tarvo_app/toast_notifier.h"

#include "core/texts.h"
#include "person/notice_watcher.h"
#include "testing/person/person_fixture.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;
using tarvo::testing::runTask;

namespace {

// What the system was asked to do; taps and the launching notification are the test's.
struct CenterLog {
    QList<ToastRegistration> registrations;
    QList<ToastContent> shown;
    int permissionAsks = 0;
    // Empty until a registration succeeds; a test calls it to play the user's tap.
    ToastCenter::OnTap onTap;
    std::optional<QString> launchedBy;
    bool refusesRegistration = false;
    bool refusesShowing = false;
};

// The notifier takes ownership of the centre, so the log is shared: the test keeps its own pointer
// to read what was recorded and to switch refusals on later.
class FakeToastCenter final : public ToastCenter {
public:
    explicit FakeToastCenter(std::shared_ptr<CenterLog> log) : m_log(std::move(log)) {}

    void registerApp(const ToastRegistration& registration, OnTap onTap) override
    {
        // Thrown before anything is recorded, so a refused registration leaves neither an entry
        // nor a tap handler in the log.
        if (m_log->refusesRegistration)
            throw desktop::NotifierError(QStringLiteral("Notifications are switched off"));
        m_log->registrations.append(registration);
        m_log->onTap = std::move(onTap);
    }
    std::optional<QString> launchPayload() override { return m_log->launchedBy; }
    void requestPermission() override { ++m_log->permissionAsks; }
    QCoro::Task<void> show(ToastContent content) override
    {
        // Read on each call, so a test can turn refusal on between two notices. Thrown inside a
        // coroutine, the error reaches the caller when the task is awaited.
        if (m_log->refusesShowing)
            throw desktop::NotifierError(QStringLiteral("The system refused the notification"));
        m_log->shown.append(content);
        co_return;
    }

private:
    std::shared_ptr<CenterLog> m_log;
};

// The title is derived from the id, so notice(7, ...) is titled "Notice 7". The record is filled
// by position: body, id, page, section, title.
person::NoticeRecord notice(qint64 id, const QString& body, std::optional<QString> page, std::optional<QString> section)
{
    return person::NoticeRecord{body, id, std::move(page), std::move(section), QStringLiteral("Notice %1").arg(id)};
}

struct TapLog {
    QList<std::optional<QString>> taps;
    void listen(person::TarvoNotifier* notifier)
    {
        // No context object is given, so the connection lasts as long as the notifier and no tap
        // may be sent once this log is gone.
        QObject::connect(notifier, &person::TarvoNotifier::tapped,
                         [this](const std::optional<QString>& payload) { taps.append(payload); });
        // Comes after connecting, because a launching tap handed over earlier would find no
        // listener here.
        notifier->deliverPendingTaps();
    }
};

TEST(ToastNotifier, RegistersAsTheProgramAndShowsEachNoticeInOrderWithItsPayload)
{
    auto log = std::make_shared<CenterLog>();
    ToastNotifier notifier(std::make_unique<FakeToastCenter>(log));
    // An assertion rather than an expectation: the next lines index the first entry, which an
    // empty list does not have.
    ASSERT_EQ(log->registrations.size(), 1);
    EXPECT_EQ(log->registrations[0].appName, QStringLiteral("Tarvo Work"));
    EXPECT_EQ(log->registrations[0].appUserModelId, QStringLiteral("Tarvo.TarvoWork"));
    EXPECT_FALSE(log->registrations[0].activator.isNull());
    // The activator has to be the same on every call; an id generated afresh each time would pass
    // the null check above but fail here.
    EXPECT_EQ(log->registrations[0].activator, ToastRegistration::program().activator);
    EXPECT_EQ(runTask(notifier.pushToken()), std::nullopt);

    // The three notices cover the choice of payload: 7 has a page and a section and the page wins,
    // 8 falls back to its section "leave", and 9 has neither and carries none. The empty body of 8
    // is expected as no body at all, not as an empty string.
    runTask(notifier.show({notice(7, QStringLiteral("Body"), QStringLiteral("/head/requests/7"), QStringLiteral("approvals")),
                           notice(8, QString(), std::nullopt, QStringLiteral("leave")),
                           notice(9, QStringLiteral("Only a body"), std::nullopt, std::nullopt)}));
    EXPECT_EQ(log->shown, (QList<ToastContent>{
                              {7, QStringLiteral("Notice 7"), QStringLiteral("Body"), QStringLiteral("/head/requests/7")},
                              {8, QStringLiteral("Notice 8"), std::nullopt, QStringLiteral("leave")},
                              {9, QStringLiteral("Notice 9"), QStringLiteral("Only a body"), std::nullopt},
                          }));
    // Permission is asked once, on the first notices.
    runTask(notifier.show({notice(10, QString(), std::nullopt, std::nullopt)}));
    EXPECT_EQ(log->permissionAsks, 1);
    EXPECT_TRUE(notifier.asked());
}

TEST(ToastNotifier, TheLaunchingTapGoesToTheFirstListenerOnlyAndLaterTapsToWhoeverListens)
{
    auto log = std::make_shared<CenterLog>();
    log->launchedBy = QStringLiteral("leave");
    ToastNotifier notifier(std::make_unique<FakeToastCenter>(log));
    int raised = 0;
    notifier.setOnTap([&raised] { ++raised; });

    TapLog first;
    first.listen(&notifier);
    EXPECT_EQ(first.taps, (QList<std::optional<QString>>{QStringLiteral("leave")}));
    TapLog second;
    second.listen(&notifier);
    // The launching payload was used up by the first listener, so asking again for pending taps
    // yields nothing.
    EXPECT_TRUE(second.taps.isEmpty());

    log->onTap(QStringLiteral("/head/requests/7"));
    // A tap without a payload still counts as a tap and is passed on as an empty optional.
    log->onTap(std::nullopt);
    EXPECT_EQ(second.taps, (QList<std::optional<QString>>{QStringLiteral("/head/requests/7"), std::nullopt}));
    // Two later taps give two calls; the launching tap added none, although the callback was
    // already set when it was delivered.
    EXPECT_EQ(raised, 2);
}

TEST(ToastNotifier, ABackgroundNotifierNeverAsksAndTheSystemsRefusalsReachTheCaller)
{
    auto log = std::make_shared<CenterLog>();
    // The second argument makes this a background notifier: it shows notices but leaves the
    // permission question unasked.
    ToastNotifier background(std::make_unique<FakeToastCenter>(log), true);
    runTask(background.show({notice(1, QString(), std::nullopt, std::nullopt)}));
    EXPECT_EQ(log->permissionAsks, 0);
    EXPECT_FALSE(background.asked());

    log->refusesShowing = true;
    EXPECT_THROW(runTask(background.show({notice(2, QString(), std::nullopt, std::nullopt)})), desktop::NotifierError);

    auto refusing = std::make_shared<CenterLog>();
    refusing->refusesRegistration = true;
    // Registration happens while the notifier is being constructed, so a refusal means that no
    // notifier comes to exist.
    EXPECT_THROW({ const ToastNotifier refused(std::make_unique<FakeToastCenter>(refusing)); }, desktop::NotifierError);

    // Made lazily, the refusal is kept and every later need fails with it.
    int made = 0;
    // The counter goes up before the constructor throws, so it counts attempts, not successes. Two
    // needs follow, a notice and a push token, and one attempt is expected.
    desktop::LazyNotifier lazy([&made, refusing]() -> std::shared_ptr<person::TarvoNotifier> {
        ++made;
        return std::make_shared<ToastNotifier>(std::make_unique<FakeToastCenter>(refusing));
    });
    EXPECT_THROW(runTask(lazy.show({notice(3, QString(), std::nullopt, std::nullopt)})), desktop::NotifierError);
    EXPECT_THROW(runTask(lazy.pushToken()), desktop::NotifierError);
    EXPECT_EQ(made, 1);
}

// A wake-up without a screen: a device enrolled at a head of the test's own.
class BackgroundWakeTest : public ::testing::Test {
protected:
    BackgroundWakeTest()
    {
        // The reply is read when the call arrives, so a test can set it after the fixture is
        // built. Other methods get a null reply.
        device.head.setHandler([this](const tarvo::testing::ReceivedCall& call) -> Json {
            if (call.method == QLatin1String("notices.since"))
                return notices;
            return Json();
        });
    }

    // The ports capture the fixture, so they must not outlive it; the language is copied. Each
    // notifier started is counted and made as a background one over the shared log.
    BackgroundWakePorts ports(Language language)
    {
        BackgroundWakePorts made;
        made.vault = [this] { return device.vault; };
        made.keys = [this] { return device.keys; };
        made.language = [language] { return language; };
        made.startNotifier = [this]() -> std::shared_ptr<person::TarvoNotifier> {
            ++started;
            return std::make_shared<ToastNotifier>(std::make_unique<FakeToastCenter>(log), true);
        };
        made.controller = person::test::PersonDevice::options();
        return made;
    }

    person::test::PersonDevice device;
    std::shared_ptr<CenterLog> log = std::make_shared<CenterLog>();
    Json notices;
    int started = 0;
    // The current language is read while the fixture is built, before a wake-up changes this
    // process-wide setting.
    person::test::LanguageGuard restore{currentLanguage()};
};

TEST_F(BackgroundWakeTest, AWakeUpShowsWhatIsNewWithoutAskingAndSpeaksTheDevicesLanguage)
{
    device.save(device.state());
    // The cursor is the last notice already seen: with 40 stored and 41 as the head's latest,
    // notice 41 is new, and the cursor must end at 41.
    device.vault->values.insert(person::NoticeWatcher::kCursorKey, QStringLiteral("40"));
    notices = Json{{"latest", 41},
                   {"notices", Json::array({Json{{"id", 41}, {"title", "Leave approved"}, {"body", nullptr}, {"section", "leave"}}})}};
    runTask(onBackgroundWake(Json::object(), ports(Language::Indonesian)));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(currentLanguage(), Language::Indonesian);
    EXPECT_EQ(log->shown, (QList<ToastContent>{{41, QStringLiteral("Leave approved"), std::nullopt, QStringLiteral("leave")}}));
    EXPECT_EQ(log->permissionAsks, 0);
    EXPECT_EQ(device.vault->values.value(person::NoticeWatcher::kCursorKey), QStringLiteral("41"));
}

TEST_F(BackgroundWakeTest, AWakeUpThatCannotReadTheNoticesSaysThereIsSomethingNewInTheDevicesLanguage)
{
    device.save(device.state());
    device.vault->values.insert(person::NoticeWatcher::kCursorKey, QStringLiteral("40"));
    // A latest value that is not a number makes the reply unreadable, which leads to the general
    // notice with id 0 and no payload.
    notices = Json{{"latest", "not a number"}};
    runTask(onBackgroundWake(Json::object(), ports(Language::Indonesian)));
    EXPECT_EQ(log->shown, (QList<ToastContent>{{0, QStringLiteral("Tarvo Work"),
                                                QStringLiteral("Ada pembaruan. Buka Tarvo Work untuk melihatnya."), std::nullopt}}));
    // The cursor stays at 40, so the notices that could not be read still count as new at the next
    // wake-up.
    EXPECT_EQ(device.vault->values.value(person::NoticeWatcher::kCursorKey), QStringLiteral("40"));

    // A device that is not enrolled has nothing to catch up with.
    device.vault->values.clear();
    // The general notice from the first half would otherwise make the final check fail. The
    // unreadable reply stays in place.
    log->shown.clear();
    runTask(onBackgroundWake(Json::object(), ports(Language::English)));
    EXPECT_TRUE(log->shown.isEmpty());
}

} // namespace
