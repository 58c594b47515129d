// A wake-up without a screen: the notifier, driven through a notification centre of the test's
// own, catches up with the head's notices in the device's language.
#include "tarvo_app/background_wake.h"

#include "core/texts.h"
#include "testing/desktop/fake_toast_center.h"
#include "desktop/toast_notifier.h"
#include "person/notice_watcher.h"
#include "testing/person/person_fixture.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;
using tarvo::desktop::ToastContent;
using tarvo::desktop::ToastNotifier;
using tarvo::desktop::test::CenterLog;
using tarvo::desktop::test::FakeToastCenter;
using tarvo::testing::runTask;

namespace {

// A wake-up without a screen: a device enrolled at a head of the test's own.
class BackgroundWakeTest : public ::testing::Test {
protected:
    BackgroundWakeTest()
    {
        // The handler reads the notices member at each call, so a test can set its reply after the
        // fixture is built. Calls to other methods get a null JSON value.
        device.head.setHandler([this](const tarvo::testing::ReceivedCall& call) -> Json {
            if (call.method == QLatin1String("notices.since"))
                return notices;
            return Json();
        });
    }

    // Gives the wake-up the fixture's vault, keys and language in place of the device's own. The
    // functions capture the fixture, so the ports must not be used after it is gone.
    BackgroundWakePorts ports(Language language)
    {
        BackgroundWakePorts made;
        made.vault = [this] { return device.vault; };
        made.keys = [this] { return device.keys; };
        made.language = [language] { return language; };
        made.startNotifier = [this]() -> std::shared_ptr<person::TarvoNotifier> {
            ++started;
            // Each start makes a new centre, but they all write to the one shared log, so the test
            // can still read what was shown after the notifier has ended.
            return std::make_shared<ToastNotifier>(std::make_unique<FakeToastCenter>(log), true);
        };
        made.controller = person::test::PersonDevice::options();
        return made;
    }

    person::test::PersonDevice device;
    std::shared_ptr<CenterLog> log = std::make_shared<CenterLog>();
    Json notices;
    int started = 0;
    // Takes the language in force before the test, because a wake-up changes what
    // currentLanguage() returns.
    person::test::LanguageGuard restore{currentLanguage()};
};

TEST_F(BackgroundWakeTest, AWakeUpShowsWhatIsNewWithoutAskingAndSpeaksTheDevicesLanguage)
{
    device.save(device.state());
    // The cursor marks the last notice already dealt with: at 40, notice 41 is new. Showing it
    // moves the cursor to 41, so the next wake-up does not show it again.
    device.vault->values.insert(person::NoticeWatcher::kCursorKey, QStringLiteral("40"));
    notices = Json{{"latest", 41},
                   {"notices", Json::array({Json{{"id", 41}, {"title", "Leave approved"}, {"body", nullptr}, {"section", "leave"}}})}};
    runTask(onBackgroundWake(Json::object(), ports(Language::Indonesian)));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(currentLanguage(), Language::Indonesian);
    // The toast takes over the notice's id, title and section, and the null body becomes an absent
    // one rather than an empty text.
    EXPECT_EQ(log->shown, (QList<ToastContent>{{41, QStringLiteral("Leave approved"), std::nullopt, QStringLiteral("leave")}}));
    EXPECT_EQ(log->permissionAsks, 0);
    EXPECT_EQ(device.vault->values.value(person::NoticeWatcher::kCursorKey), QStringLiteral("41"));
}

TEST_F(BackgroundWakeTest, AWakeUpThatCannotReadTheNoticesSaysThereIsSomethingNewInTheDevicesLanguage)
{
    device.save(device.state());
    device.vault->values.insert(person::NoticeWatcher::kCursorKey, QStringLiteral("40"));
    // A text where a number belongs makes the reply unreadable while the call itself succeeds.
    notices = Json{{"latest", "not a number"}};
    runTask(onBackgroundWake(Json::object(), ports(Language::Indonesian)));
    // The general toast stands for no particular notice, so it has id 0 and no section to open.
    EXPECT_EQ(log->shown, (QList<ToastContent>{{0, QStringLiteral("Tarvo Work"),
                                                QStringLiteral("Ada pembaruan. Buka Tarvo Work untuk melihatnya."), std::nullopt}}));
    // The cursor stays at 40, so the notices that could not be read are still new to a later
    // wake-up; moving it would skip them.
    EXPECT_EQ(device.vault->values.value(person::NoticeWatcher::kCursorKey), QStringLiteral("40"));

    // A device that is not enrolled has nothing to catch up with.
    device.vault->values.clear();
    log->shown.clear();
    // The head would still send the unreadable reply, which brought up the general toast above. An
    // empty log therefore shows that the missing enrolment ends the wake-up without even that
    // message.
    runTask(onBackgroundWake(Json::object(), ports(Language::English)));
    EXPECT_TRUE(log->shown.isEmpty());
}

} // namespace
