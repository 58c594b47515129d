// The notifier over the system's local notifications, driven through a notification centre of
// the test's own: the registration, the launching tap, what each notice is shown as, and the
// permission.
#include "desktop/toast_notifier.h"
#include "testing/desktop/fake_toast_center.h"

#include "core/texts.h"
#include "person/notice_watcher.h"
#include "testing/person/person_fixture.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::desktop;
using namespace tarvo::desktop::test;
using tarvo::testing::runTask;

namespace {

// The title is made from the id, so id 7 gives "Notice 7" and the expectations below can be read
// off the ids.
person::NoticeRecord notice(qint64 id, const QString& body, std::optional<QString> page, std::optional<QString> section)
{
    return person::NoticeRecord{body, id, std::move(page), std::move(section), QStringLiteral("Notice %1").arg(id)};
}

// Records the payloads one listener receives. The connection captures this object's address, so a
// log must stay where it is for as long as the notifier can still report taps.
struct ToastTapLog {
    QList<std::optional<QString>> taps;
    void listen(person::TarvoNotifier* notifier)
    {
        QObject::connect(notifier, &person::TarvoNotifier::tapped,
                         [this](const std::optional<QString>& payload) { taps.append(payload); });
        // Comes after the connection: a tap delivered before it would not reach this log.
        notifier->deliverPendingTaps();
    }
};

TEST(ToastNotifier, RegistersAsTheProgramAndShowsEachNoticeInOrderWithItsPayload)
{
    // The notifier takes ownership of the centre, so the test keeps a shared log through which it
    // can still see and steer what the centre does.
    auto log = std::make_shared<CenterLog>();
    ToastNotifier notifier(std::make_unique<FakeToastCenter>(log));
    ASSERT_EQ(log->registrations.size(), 1);
    EXPECT_EQ(log->registrations[0].appName, QStringLiteral("Tarvo Work"));
    EXPECT_EQ(log->registrations[0].appUserModelId, QStringLiteral("Tarvo.TarvoWork"));
    EXPECT_FALSE(log->registrations[0].activator.isNull());
    EXPECT_EQ(log->registrations[0].activator, ToastRegistration::program().activator);
    EXPECT_EQ(runTask(notifier.pushToken()), std::nullopt);

    // The three notices cover the payload's cases: 7 has a page and a section and the page wins, 8
    // has only a section and uses it, 9 has neither and carries no payload. Notice 8 also has an
    // empty body, which must arrive as no body at all rather than as empty text.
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
    // Must be set before the notifier is made, because its constructor is where the launch payload
    // is read.
    log->launchedBy = QStringLiteral("leave");
    ToastNotifier notifier(std::make_unique<FakeToastCenter>(log));
    int raised = 0;
    notifier.setOnTap([&raised] { ++raised; });

    ToastTapLog first;
    first.listen(&notifier);
    EXPECT_EQ(first.taps, (QList<std::optional<QString>>{QStringLiteral("leave")}));
    ToastTapLog second;
    second.listen(&notifier);
    EXPECT_TRUE(second.taps.isEmpty());

    // Calls the tap callback directly, as the system would while the program runs. The second tap
    // has no payload and must still be passed on, as an empty optional.
    log->onTap(QStringLiteral("/head/requests/7"));
    log->onTap(std::nullopt);
    EXPECT_EQ(second.taps, (QList<std::optional<QString>>{QStringLiteral("/head/requests/7"), std::nullopt}));
    // Two, not three: the launching tap is queued in the constructor without running the tap hook,
    // so only the two later taps count.
    EXPECT_EQ(raised, 2);
}

TEST(ToastNotifier, ABackgroundNotifierNeverAsksAndTheSystemsRefusalsReachTheCaller)
{
    auto log = std::make_shared<CenterLog>();
    // The second argument makes this a background notifier, which skips the permission request but
    // still shows its notices.
    ToastNotifier background(std::make_unique<FakeToastCenter>(log), true);
    runTask(background.show({notice(1, QString(), std::nullopt, std::nullopt)}));
    EXPECT_EQ(log->permissionAsks, 0);
    EXPECT_FALSE(background.asked());

    // The centre shares this log, so the switch takes effect on a notifier that is already
    // registered.
    log->refusesShowing = true;
    EXPECT_THROW(runTask(background.show({notice(2, QString(), std::nullopt, std::nullopt)})), desktop::NotifierError);

    auto refusing = std::make_shared<CenterLog>();
    refusing->refusesRegistration = true;
    // The registration happens in the constructor, so a refusal means that no notifier comes to
    // exist.
    EXPECT_THROW({ const ToastNotifier refused(std::make_unique<FakeToastCenter>(refusing)); }, desktop::NotifierError);

    // Made lazily, the refusal is kept and every later need fails with it.
    int made = 0;
    // Counts how often the factory runs, to tell a remembered failure from a repeated attempt.
    desktop::LazyNotifier lazy([&made, refusing]() -> std::shared_ptr<person::TarvoNotifier> {
        ++made;
        return std::make_shared<ToastNotifier>(std::make_unique<FakeToastCenter>(refusing));
    });
    EXPECT_THROW(runTask(lazy.show({notice(3, QString(), std::nullopt, std::nullopt)})), desktop::NotifierError);
    // A working toast notifier answers this with no token, so the throw shows that the kept
    // failure comes first even for a call that needs nothing from the system.
    EXPECT_THROW(runTask(lazy.pushToken()), desktop::NotifierError);
    EXPECT_EQ(made, 1);
}

} // namespace
