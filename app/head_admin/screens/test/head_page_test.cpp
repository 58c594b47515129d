// The head page and the head's update card: what they show for each status (against a scripted
// head), and every command, signed decision and enrolment offer against the test head, which
// checks the signatures with the company's approval certificates.
#include "core/async.h"
#include "head_link/device_enrolment.h"
#include "head_admin/screens/head_page.h"
#include "head_admin/screens/updates_card.h"
#include "head_admin/update_status.h"
#include "sync/enrolment/enrolment.h"
#include "sync/transport/call_client.h"
#include "terms_ui/terms_text.h"
#include "testing/head_program/services/head_admin.h"
#include "testing/head_program/services/updates.h"
#include "ui/toast.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/progress_bar.h"
#include "ui/scroll_column.h"
#include "ui/switch_row.h"

#include "owner_screens_fixture.h"
#include "testing/person/screens_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::head_admin;
using namespace tarvo::person::test;
using namespace tarvo::head_admin::test;
using sync::DeviceRole;
using tarvo::testing::runTask;

namespace {

// A status with everything a card can show.
Json fullStatus()
{
    // Several states are combined so that their rows appear side by side. Quiet hours are minutes
    // of the day: 1380 is 23.00 and 60 is 01.00, so the window runs past midnight, on a clock 420
    // minutes (seven hours) ahead of UTC. In cutOff, pos-2 has no name and needs a version, while
    // Till 3 has a name and needs a data version, so both forms of title and subtitle are covered.
    return Json{{"available", true},
                {"version", "1.4.0"},
                {"canInstall", false},
                {"ownerCanApprove", false},
                {"feedStale", true},
                {"automatic", true},
                {"paused", false},
                {"quiet", Json{{"from", 1380}, {"to", 60}, {"offset", 420}}},
                {"last", "declined"},
                {"automaticToSign", Json{{"v", 1}}},
                {"release", Json{{"id", "r1"},
                                 {"version", "1.5.0"},
                                 {"forHead", false},
                                 {"notes", Json{{"id", "Perbaikan kecil."}, {"en", "Small fixes."}}},
                                 {"waits", Json::array({"cutOff"})},
                                 {"downloading", Json{{"received", 50}, {"size", 200}}},
                                 {"blockedBy", Json::array({Json{{"name", "Till 1"}, {"device", "pos-1"}}})},
                                 {"cutOff", Json::array({Json{{"device", "pos-2"}, {"reason", "oldest"}, {"needs", "1.5.0"}},
                                                         Json{{"name", "Till 3"}, {"device", "pos-3"}, {"reason", "data"}, {"needs", 4}}})},
                                 {"terms", Json{{"company", Json::object()}, {"person", Json::object()}}},
                                 {"approved", false},
                                 {"staged", false},
                                 {"toSign", Json{{"v", 1}}},
                                 {"toSignLeavingBehind", Json{{"v", 1}, {"leave", true}}}}}};
}

// A backup copy store that holds no copy.
class NoCopies final : public BackupCopyStore {
public:
    QCoro::Task<std::optional<KeptBackup>> kept() override { co_return std::nullopt; }
    std::unique_ptr<BackupCopyDraft> begin(const QString&) override { return nullptr; }
    QCoro::Task<void> share(QWidget*) override { co_return; }
    QCoro::Task<void> clear() override { co_return; }
};

// Searches the whole tree below `root`, and gives null when no widget has the name or when it is
// of another type than W. The tests use that null to check that a control is absent.
template <typename W = QWidget>
W* named(const QWidget* root, const QString& name)
{
    return root->findChild<W*>(name);
}

// Puts an UpdatesCard before a head whose answers are scripted in the test, for checking what is
// shown; the decisions further down run against the test head instead. card() is the usual way in:
// it scripts the status, enrols a device, builds the card and waits for its first read. It can be
// called again in one test, which replaces the page made before, so a pointer to the earlier card
// must not be used afterwards.
class UpdatesCardTest : public ::testing::Test {
protected:
    UpdatesCardTest()
    {
        // Language and instant animations are set for the whole process, so the destructor has to
        // put both back for the tests that follow.
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
    }
    ~UpdatesCardTest() override
    {
        // The page goes first, while the section scope and the screens that its card uses still
        // exist.
        shown.reset();
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    // The owner's phone holds the owner's approval key unless `ownerKey` says otherwise.
    UpdatesCard* card(DeviceRole role, const Json& status, bool ownerKey = true)
    {
        // The status is captured by value because the head keeps the handler after this function
        // has returned. Other calls get a null answer.
        screens.device.head.setHandler([status](const tarvo::testing::ReceivedCall& call) -> Json {
            if (call.method == QLatin1String("update.status"))
                return status;
            return Json();
        });
        screens.link.reset();
        // The approval key goes to an owner only: with an admin role the flag stays false whatever
        // `ownerKey` says.
        auto phase = screens.enrolled(role, role == DeviceRole::Owner && ownerKey, std::nullopt, true);
        auto* made = new UpdatesCard(contextOf(*phase));
        shown = std::make_unique<tarvo::testing::OffscreenPage>(made, QSize(720, 800));
        // Counts finished reads and not accepted ones, so this also returns for a status the card
        // turns down; such a test then looks at status() itself.
        EXPECT_TRUE(QTest::qWaitFor([made] { return made->reads() > 0; }, 10000));
        shown->settle();
        return made;
    }

    // The card's context: the phase's link and certificate in a head section's scope of its own.
    SectionContext contextOf(const Enrolled& phase)
    {
        // The earlier page is destroyed before `section` is replaced, since its card still works
        // with the old scope.
        shown.reset();
        const sync::DeviceCertificate certificate = phase.phone->enrolment.certificate();
        section = headSectionScope(screens.scope(), phase.link, certificate);
        return SectionContext{phase.link, certificate, phase.phone, section.get()};
    }

    // Declared in the order of dependence: members are destroyed in reverse, so the page goes
    // first, then the section scope, then the screens with the device and its link.
    PersonScreens screens;
    std::unique_ptr<Container> section;
    std::unique_ptr<tarvo::testing::OffscreenPage> shown;
};

} // namespace

// ---- what the card shows

TEST_F(UpdatesCardTest, NothingBeforeAStatusAndNothingForAHeadThatDoesNotKnowIt)
{
    // This test scripts its own head and builds the card by hand, because card() would install a
    // handler that answers update.status.
    screens.device.head.setHandler([](const tarvo::testing::ReceivedCall& call) -> Json {
        throw sync::CallFailed(QStringLiteral("unknown"), QStringLiteral("This head does not answer ") + call.method);
    });
    auto phase = screens.enrolled(DeviceRole::Owner, false, std::nullopt, true);
    auto* made = new UpdatesCard(contextOf(*phase));
    // A height of 0 keeps the card from leaving a gap in the page, both before the first read and,
    // below, after one that failed.
    EXPECT_EQ(made->sizeHint().height(), 0);
    shown = std::make_unique<tarvo::testing::OffscreenPage>(made, QSize(720, 560));
    ASSERT_TRUE(QTest::qWaitFor([made] { return made->reads() > 0; }, 10000));
    EXPECT_FALSE(made->status().has_value());
    EXPECT_EQ(made->sizeHint().height(), 0);
    EXPECT_EQ(made->control(QStringLiteral("updates-automatic")), nullptr);

    // A head without the update machinery: one row, no controls.
    UpdatesCard* off = card(DeviceRole::Owner, Json{{"available", false}, {"version", "1.4.0"}});
    auto* row = named<ui::ListTile>(off, QStringLiteral("updates-unavailable"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), QStringLiteral("App updates"));
    EXPECT_EQ(row->subtitle(), QStringLiteral("This head doesn't update itself. Install the new version by hand, or pull its new image."));
    // With "available" false the row stands alone; asking for the controls by name shows that none
    // of these was built, not even for an owner.
    for (const char* control : {"updates-automatic", "updates-pause", "updates-quiet", "updates-check", "updates-frame"})
        EXPECT_EQ(off->control(QString::fromLatin1(control)), nullptr) << control;
}

TEST_F(UpdatesCardTest, TheOwnersCardWithEveryRow)
{
    UpdatesCard* shownCard = card(DeviceRole::Owner, fullStatus());
    EXPECT_EQ(named<ui::ListTile>(shownCard, QStringLiteral("updates-title"))->subtitle(), QStringLiteral("Head version 1.4.0"));
    QStringList notes;
    for (auto* tile : shownCard->findChildren<ui::ListTile*>())
        notes.append(tile->title());
    for (const char* note : {"This head doesn't update itself. Install the new version by hand, or pull its new image.",
                             "Nothing is installed until the owner's phone has an approval key.",
                             "The release list is out of date; nothing installs until the head can fetch a new one.",
                             "Shift open on Till 1", "Device pos-2", "Till 3", "Company terms of service", "User terms",
                             "The install was cancelled on the PC."})
        EXPECT_TRUE(notes.contains(QString::fromUtf8(note))) << note;

    auto* automatic = named<ui::SwitchRow>(shownCard, QStringLiteral("updates-automatic"));
    auto* pause = named<ui::SwitchRow>(shownCard, QStringLiteral("updates-pause"));
    EXPECT_TRUE(automatic->isChecked() && automatic->isEnabled());
    EXPECT_TRUE(!pause->isChecked() && pause->isEnabled());
    auto* quiet = named<ui::ListTile>(shownCard, QStringLiteral("updates-quiet"));
    // The expected text is worked out with this machine's own offset, since the card turns the
    // head's 420-minute clock into the device's and a fixed string would not hold in every time
    // zone.
    EXPECT_EQ(quiet->title(), quietLine(updates::QuietHours{1380, 60, 420}, deviceUtcOffsetMinutes()));
    EXPECT_TRUE(quiet->isTappable());
    EXPECT_NE(named(shownCard, QStringLiteral("updates-quiet-edit")), nullptr);

    EXPECT_EQ(named<ui::AppText>(shownCard, QStringLiteral("updates-release-title"))->text(), QStringLiteral("Version 1.5.0 available"));
    // Three facts of the status make the three lines: forHead false, the English note, and
    // "cutOff" among the waits.
    EXPECT_EQ(named<ui::AppText>(shownCard, QStringLiteral("updates-release-subtitle"))->text(),
              QStringLiteral("For tills; the head already runs this version.\nSmall fixes.\nOn hold: the devices below need updating first."));
    // 50 received of 200 is 0.25, shown as 25% in the text that goes with the bar.
    EXPECT_DOUBLE_EQ(named<ui::ProgressBar>(shownCard, QStringLiteral("updates-progress"))->value(), 0.25);
    EXPECT_EQ(named<ui::AppText>(shownCard, QStringLiteral("updates-percent"))->text(), QStringLiteral("Downloading 25%"));
    QStringList cutOff;
    for (auto* tile : shownCard->findChildren<ui::ListTile*>(QStringLiteral("updates-cut-off")))
        cutOff.append(tile->subtitle());
    // The entry with reason "oldest" and "1.5.0" reads as an app version, the one with reason
    // "data" and the number 4 as a data version. The rows follow the order of the status.
    EXPECT_EQ(cutOff, (QStringList{QStringLiteral("needs version 1.5.0 or later"), QStringLiteral("needs data version 4")}));
    EXPECT_EQ(named<ui::AppButton>(shownCard, QStringLiteral("updates-leave-behind"))->label(), QStringLiteral("Approve, leave 2 behind"));
    for (const char* control : {"updates-approve", "updates-skip", "updates-check", "updates-read-company", "updates-read-person"})
        EXPECT_NE(shownCard->control(QString::fromLatin1(control)), nullptr) << control;
    EXPECT_EQ(shownCard->control(QStringLiteral("updates-install-now")), nullptr);
}

// A status whose release the owner could not act on (no id to skip or install it by) is not
// shown: the card keeps what it showed, and shows it again once the head answers soundly.
TEST_F(UpdatesCardTest, AStatusOfTheWrongShapeLeavesTheCardAsItWas)
{
    Json broken = fullStatus();
    // The id is taken away and the version changed at the same time: 1.4.1 on the card would show
    // that part of the refused status had been let in.
    broken["release"].erase("id");
    broken["version"] = "1.4.1";
    // With no earlier status to keep, a card that gets the broken one stays empty.
    UpdatesCard* empty = card(DeviceRole::Owner, broken);
    EXPECT_FALSE(empty->status().has_value());
    EXPECT_EQ(empty->control(QStringLiteral("updates-skip")), nullptr);

    UpdatesCard* shownCard = card(DeviceRole::Owner, fullStatus());
    screens.device.head.setHandler([broken](const tarvo::testing::ReceivedCall& call) -> Json {
        return call.method == QLatin1String("update.status") ? broken : Json();
    });
    // The count is taken before the second read starts, so the wait ends with a later read and not
    // with the one that card() already waited for.
    const int before = shownCard->reads();
    fireAndForget(shownCard->read(), QStringLiteral("Reading again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownCard->reads() > before; }, 10000));
    EXPECT_EQ(shownCard->status()->version, QStringLiteral("1.4.0"));
    EXPECT_EQ(named<ui::ListTile>(shownCard, QStringLiteral("updates-title"))->subtitle(), QStringLiteral("Head version 1.4.0"));
    EXPECT_NE(shownCard->control(QStringLiteral("updates-skip")), nullptr);
}

// An admin may look but not decide: the switches stay visible and disabled, the quiet hours lose
// their edit button, and the decision buttons are not built at all. Reading the new terms needs no
// owner's right, so that button stays enabled.
TEST_F(UpdatesCardTest, AnAdminSeesTheSameRowsWithoutTheOwnersControls)
{
    UpdatesCard* shownCard = card(DeviceRole::Admin, fullStatus());
    EXPECT_FALSE(named(shownCard, QStringLiteral("updates-automatic"))->isEnabled());
    EXPECT_FALSE(named(shownCard, QStringLiteral("updates-pause"))->isEnabled());
    EXPECT_FALSE(named<ui::ListTile>(shownCard, QStringLiteral("updates-quiet"))->isTappable());
    EXPECT_EQ(named(shownCard, QStringLiteral("updates-quiet-edit")), nullptr);
    for (const char* control : {"updates-approve", "updates-leave-behind", "updates-skip", "updates-check", "updates-decisions"})
        EXPECT_EQ(shownCard->control(QString::fromLatin1(control)), nullptr) << control;
    auto* read = named<ui::AppButton>(shownCard, QStringLiteral("updates-read-company"));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isEnabled());
    EXPECT_NE(named(shownCard, QStringLiteral("updates-release-title")), nullptr);
}

TEST_F(UpdatesCardTest, TheReleasesStatesAsATable)
{
    // An empty `last` means that the status carries no last result, and `lastRow` tells whether
    // the card has a row for it. `buttons` is compared in order, so a case also fixes the order in
    // which the decisions are found.
    struct Case {
        const char* name;
        Json release;
        const char* last;
        QStringList buttons;
        QString subtitle;
        bool lastRow;
    };
    // The smallest release the cases start from: known by id and version, waiting for nothing,
    // with no device blocking it or cut off.
    const Json base{{"id", "r1"}, {"version", "1.5.0"}, {"waits", Json::array()}, {"blockedBy", Json::array()}, {"cutOff", Json::array()}};
    // Copies the base and replaces whole top-level keys, so one case cannot leak into the next.
    auto with = [&](Json changes) {
        Json r = base;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            r[it.key()] = it.value();
        return r;
    };
    // The first case has the failure both in the release and as the last result, and the subtitle
    // shows it while the separate row is left out. The third and fourth differ in "failed" alone:
    // an install under way offers just skipping, a failed one offers installing again. The last
    // case has another result, "backup", and there the row does appear.
    const Case cases[] = {
        {"failed shows once", with(Json{{"failed", true}}), "failed", {"updates-approve", "updates-skip"}, "The install failed.", false},
        {"no waits, not due: no empty line", with(Json{{"notes", Json{{"en", "Notes."}}}}), "", {"updates-approve", "updates-skip"}, "Notes.", false},
        {"approved and staged, being installed", with(Json{{"approved", true}, {"staged", true}, {"due", true}}), "", {"updates-skip"}, "Installing.", false},
        {"approved and staged, failed", with(Json{{"approved", true}, {"staged", true}, {"due", true}, {"failed", true}}), "",
         {"updates-install-now", "updates-skip"}, "The install failed.", false},
        {"ready on the head's PC", with(Json{{"approved", true}, {"ready", true}}), "backup", {"updates-skip"},
         "Ready to install on the head's PC: open Tarvo Head on that PC.", true},
    };
    for (const Case& c : cases) {
        Json status = fullStatus();
        status["release"] = c.release;
        // An empty text would still be sent as a result, so the key that fullStatus() sets is
        // removed instead.
        if (*c.last)
            status["last"] = c.last;
        else
            status.erase("last");
        UpdatesCard* shownCard = card(DeviceRole::Owner, status);
        QStringList buttons;
        for (auto* button : named(shownCard, QStringLiteral("updates-decisions"))->findChildren<ui::AppButton*>())
            buttons.append(button->objectName());
        EXPECT_EQ(buttons, c.buttons) << c.name;
        auto* subtitle = named<ui::AppText>(shownCard, QStringLiteral("updates-release-subtitle"));
        EXPECT_EQ(subtitle ? subtitle->text() : QString(), c.subtitle) << c.name;
        EXPECT_EQ(named(shownCard, QStringLiteral("updates-last")) != nullptr, c.lastRow) << c.name;
        EXPECT_EQ(named(shownCard, QStringLiteral("updates-progress")), nullptr) << c.name;
    }
}

// ---- the owner's decisions against the test head

class UpdatesCardDecisionsTest : public OwnerScreensTest {
protected:
    // Waits for a status the card has taken, not just for a finished read, because the tests below
    // go on to use status() without checking it.
    UpdatesCard* card(LinkedPhone& phone)
    {
        auto* made = show(new UpdatesCard(contextOf(phone)), QSize(720, 800));
        EXPECT_TRUE(waitFor([made] { return made->status().has_value(); }));
        shown->settle();
        return made;
    }

    // Clicks a control and waits for the command's re-read to show.
    void press(UpdatesCard* shownCard, const char* control)
    {
        // For controls that send their command straight away. A control that first opens a dialog
        // brings no read until the dialog is answered, so the wait here would time out; those are
        // clicked directly.
        QWidget* widget = shownCard->control(QString::fromLatin1(control));
        ASSERT_NE(widget, nullptr) << control;
        const int before = shownCard->reads();
        QTest::mouseClick(widget, Qt::LeftButton);
        // Both conditions are needed: the count shows that a read has come in since the click, and
        // isBusy() that the command itself is over. A read brought by a notice of the head could
        // satisfy the first alone.
        ASSERT_TRUE(waitFor([&] { return shownCard->reads() > before && !shownCard->isBusy(); })) << control;
        shown->settle();
    }

    void offer(Json extra = Json::object())
    {
        // By default the release waits for approval and would leave one device, pos-a1, behind.
        // Keys in `extra` replace those of the same name and add the others, as in the table
        // above.
        Json release{{"id", "r-15"}, {"version", "1.5.0"}, {"waits", Json::array({"approval"})}, {"blockedBy", Json::array()},
                     {"cutOff", Json::array({Json{{"device", "pos-a1"}, {"reason", "oldest"}, {"needs", "1.5.0"}}})},
                     {"approved", false}, {"staged", false}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            release[it.key()] = it.value();
        tarvo::testing::offerRelease(head.services(), release);
    }

    // A copy of what the head has taken up to now, so it is asked for again after each action;
    // headUpdates() refers to the head's own state and follows it.
    Json decisions() { return tarvo::testing::takenDecisions(head.services()); }
    const Json& headUpdates() { return head.services().state(QStringLiteral("updates")); }
};

TEST_F(UpdatesCardDecisionsTest, ApprovingWithNewTermsAsksFirstThenSignsWhatTheHeadOffers)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    offer(Json{{"terms", Json{{"company", Json::object()}}}});
    UpdatesCard* shownCard = card(owner);
    EXPECT_EQ(shownCard->control(QStringLiteral("updates-approve")) != nullptr, true);

    // Clicked without press(), because the question about the terms has to be answered before
    // anything is sent.
    QTest::mouseClick(shownCard->control(QStringLiteral("updates-approve")), Qt::LeftButton);
    QWidget* question = dialog();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->accessibleName(), QStringLiteral("Brings new terms"));
    answer(question, false);
    // Turning the question down leaves no trace: no decision at the head, no message, and no
    // presence prompt, which shows that the question comes before the key is used.
    EXPECT_TRUE(decisions().empty());
    EXPECT_EQ(shownCard->message(), std::nullopt);
    EXPECT_TRUE(owner.prompts().empty());

    const int before = shownCard->reads();
    QTest::mouseClick(shownCard->control(QStringLiteral("updates-approve")), Qt::LeftButton);
    answer(dialog(), true);
    // The decision may reach the head before the card has read again, so both are waited for.
    ASSERT_TRUE(waitFor([&] { return decisions().size() == 1 && shownCard->reads() > before; }));
    EXPECT_EQ(json::getString(decisions()[0], "kind"), QStringLiteral("approve"));
    // Plain approval signs a body without leaveBehind although pos-a1 is cut off; the next test
    // signs the other body.
    EXPECT_FALSE(decisions()[0].at("body").contains("leaveBehind"));
    EXPECT_EQ(owner.prompts(), std::vector<QString>{QStringLiteral("Approve the update to version 1.5.0")});
    ASSERT_TRUE(waitFor([&] { return shownCard->control(QStringLiteral("updates-approve")) == nullptr; }));
    EXPECT_EQ(shownCard->message(), std::nullopt);
}

TEST_F(UpdatesCardDecisionsTest, LeavingDevicesBehindSignsThatBody)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    offer();
    UpdatesCard* shownCard = card(owner);
    EXPECT_EQ(named<ui::AppButton>(shownCard, QStringLiteral("updates-leave-behind"))->label(), QStringLiteral("Approve, leave 1 behind"));
    // This offer brings no terms, so no question comes in between and press() can wait for the
    // command.
    press(shownCard, "updates-leave-behind");
    ASSERT_EQ(decisions().size(), 1u);
    // The signed body names the devices by id, so the owner signs for exactly these and not for a
    // number.
    EXPECT_EQ(decisions()[0].at("body").at("leaveBehind"), Json::array({"pos-a1"}));
}

TEST_F(UpdatesCardDecisionsTest, AutomaticUpdatesAreSignedOnlyWhenTurnedOn)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    UpdatesCard* shownCard = card(owner);
    EXPECT_TRUE(shownCard->status()->ownerCanApprove);
    press(shownCard, "updates-automatic");
    ASSERT_TRUE(waitFor([&] { return shownCard->status()->automatic; }));
    EXPECT_TRUE(named<ui::SwitchRow>(shownCard, QStringLiteral("updates-automatic"))->isChecked());
    ASSERT_EQ(decisions().size(), 1u);
    EXPECT_EQ(json::getString(decisions()[0], "kind"), QStringLiteral("automatic"));
    EXPECT_EQ(owner.prompts(), std::vector<QString>{QStringLiteral("Turn on automatic updates")});

    // Turning it off goes out without the key: the counts of decisions and prompts stay at the 1
    // that turning it on left.
    press(shownCard, "updates-automatic");
    ASSERT_TRUE(waitFor([&] { return !shownCard->status()->automatic; }));
    EXPECT_EQ(decisions().size(), 1u);
    EXPECT_EQ(owner.prompts().size(), 1u);

    press(shownCard, "updates-pause");
    EXPECT_TRUE(headUpdates().value("paused", false));
    EXPECT_TRUE(named<ui::SwitchRow>(shownCard, QStringLiteral("updates-pause"))->isChecked());
}

// On a device without the owner's approval key, the decisions that need it are not offered, and
// the card says where they are made; what needs no key (skip, pause, check) stays.
TEST_F(UpdatesCardDecisionsTest, WithoutTheOwnersApprovalKeyTheKeyedDecisionsAreNotOfferedAndTheCardSaysWhere)
{
    // Both flags are false here: the phone has no approval key, and the head reports that the
    // owner cannot approve.
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, false, false);
    offer();
    UpdatesCard* shownCard = card(owner);
    EXPECT_FALSE(shownCard->status()->ownerCanApprove);
    EXPECT_EQ(shownCard->control(QStringLiteral("updates-approve")), nullptr);
    EXPECT_EQ(shownCard->control(QStringLiteral("updates-leave-behind")), nullptr);
    EXPECT_NE(shownCard->control(QStringLiteral("updates-skip")), nullptr);
    auto* elsewhere = named<ui::ListTile>(shownCard, QStringLiteral("updates-key-elsewhere"));
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(elsewhere->title(), QStringLiteral("This device doesn't hold the owner's approval key. Approve updates and turn on "
                                                 "automatic updates from the owner's phone that holds it."));
    auto* automatic = named<ui::SwitchRow>(shownCard, QStringLiteral("updates-automatic"));
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_TRUE(named<ui::SwitchRow>(shownCard, QStringLiteral("updates-pause"))->isEnabled());
    QTest::mouseClick(automatic, Qt::LeftButton);
    shown->settle();
    EXPECT_TRUE(decisions().empty());
    EXPECT_FALSE(headUpdates().value("automatic", false));
}

TEST_F(UpdatesCardDecisionsTest, ARefusedDecisionShowsTheHeadsMessageAndReadsAgain)
{
    // An approval certificate the head does not hold: it cannot check the signature.
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, false);
    // The phone's state is copied and given an approval certificate made by the company for its
    // key, about which the head is not told. It has to be swapped in before card(), which takes
    // its context from the phone.
    auto state = std::make_shared<head_link::ShellState>(*owner.phone);
    state->enrolment = state->enrolment.withApproval(head.company().approvalFor(owner.device(), *owner.approvalKey));
    owner.phone = state;
    offer();
    UpdatesCard* shownCard = card(owner);
    press(shownCard, "updates-approve");
    // The card puts "Failed: " before the head's own words. press() works here because a refused
    // command also ends in a new read.
    EXPECT_EQ(shownCard->message(), QStringLiteral("Failed: The owner's approval key did not sign this"));
    EXPECT_TRUE(decisions().empty());
    auto* line = named<ui::ListTile>(shownCard, QStringLiteral("updates-message"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->title(), QStringLiteral("Failed: The owner's approval key did not sign this"));

    // Cancelling the presence prompt sends nothing and says why.
    owner.store->decline = true;
    // No command leaves the phone, so the test does not count on a read. The wait looks for the
    // new text because the message of the first refusal also begins with "Failed: ".
    QTest::mouseClick(shownCard->control(QStringLiteral("updates-approve")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return shownCard->message() && shownCard->message()->contains(QLatin1String("DeviceKeyCancelled")); }));
    EXPECT_TRUE(shownCard->message()->startsWith(QLatin1String("Failed: DeviceKeyCancelled: ")));
}

TEST_F(UpdatesCardDecisionsTest, QuietHoursArePickedOnThisDevicesClock)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    UpdatesCard* shownCard = card(owner);
    auto pick = [&](const char* hour, const char* minute) {
        // Held by QPointer because the picker may be deleted once it is answered. Waiting until it
        // is gone keeps the next dialog() from finding this one again.
        QPointer<QWidget> picker = dialog("time-picker");
        ASSERT_NE(picker, nullptr);
        named<ui::AppField>(picker, QStringLiteral("time-hour"))->setText(QString::fromLatin1(hour));
        named<ui::AppField>(picker, QStringLiteral("time-minute"))->setText(QString::fromLatin1(minute));
        answer(picker, true);
        ASSERT_TRUE(waitFor([&] { return !picker || !picker->isVisible(); }));
    };
    // The pickers open at the window on this device's clock; cancelling the second sends nothing.
    QTest::mouseClick(shownCard->control(QStringLiteral("updates-quiet")), Qt::LeftButton);
    QWidget* first = dialog("time-picker");
    ASSERT_NE(first, nullptr);
    // The head has no quiet hours set yet, so the window starts from minute 120 at offset 0. On a
    // device at UTC that stays 120, and 120 / 60 padded to two digits reads 02.
    const int from = shiftedMinute(120, 0, deviceUtcOffsetMinutes());
    EXPECT_EQ(named<ui::AppField>(first, QStringLiteral("time-hour"))->text(), QStringLiteral("%1").arg(from / 60, 2, 10, QLatin1Char('0')));
    pick("22", "00");
    // The first picker was accepted with 22.00, yet cancelling the second must drop that half: a
    // window is sent with both ends or not at all.
    answer(dialog("time-picker"), false);
    EXPECT_FALSE(headUpdates().contains("quiet"));

    QTest::mouseClick(shownCard->control(QStringLiteral("updates-quiet")), Qt::LeftButton);
    pick("22", "00");
    pick("06", "00");
    ASSERT_TRUE(waitFor([&] { return headUpdates().contains("quiet"); }));
    // 22 x 60 is 1320 and 6 x 60 is 360. The device's own offset goes with them, so the head can
    // tell which clock these minutes belong to.
    EXPECT_EQ(headUpdates().at("quiet"), (Json{{"from", 1320}, {"to", 360}, {"offset", deviceUtcOffsetMinutes()}}));
    ASSERT_TRUE(waitFor([&] { return shownCard->status()->quiet.from == 1320; }));
    EXPECT_EQ(named<ui::ListTile>(shownCard, QStringLiteral("updates-quiet"))->title(), QStringLiteral("Installs 22.00\u201306.00"));
}

TEST_F(UpdatesCardDecisionsTest, CheckingSkippingInstallingAndReadingTerms)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    UpdatesCard* shownCard = card(owner);
    // The head starts without a release; checking makes the test head offer one, which skipping
    // then removes from the card and from the head's state.
    EXPECT_EQ(named(shownCard, QStringLiteral("updates-release")), nullptr);
    press(shownCard, "updates-check");
    ASSERT_NE(named(shownCard, QStringLiteral("updates-release")), nullptr);
    press(shownCard, "updates-skip");
    EXPECT_EQ(named(shownCard, QStringLiteral("updates-release")), nullptr);
    EXPECT_FALSE(headUpdates().contains("release"));

    // An approved and staged release that is not due yet can be installed by hand. No control is
    // pressed here: the card finds the offer by itself, so the test waits for the button to
    // appear.
    offer(Json{{"approved", true}, {"staged", true}, {"terms", Json{{"company", Json::object()}}}});
    ASSERT_TRUE(waitFor([&] { return shownCard->control(QStringLiteral("updates-install-now")) != nullptr; }));
    press(shownCard, "updates-install-now");
    EXPECT_TRUE(headUpdates().at("release").value("due", false));
    EXPECT_EQ(shownCard->control(QStringLiteral("updates-install-now")), nullptr);

    QTest::mouseClick(shownCard->control(QStringLiteral("updates-read-company")), Qt::LeftButton);
    QWidget* reader = dialog();
    ASSERT_NE(reader, nullptr);
    auto* text = named<terms::TermsText>(reader, QStringLiteral("updates-terms-text"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->markup().startsWith(QLatin1String("# Company terms of service")));
    EXPECT_EQ(named<ui::AppButton>(reader, QStringLiteral("app-dialog-confirm"))->label(), QStringLiteral("Close"));
    answer(reader, true);
}

// ---- the head page

class HeadPageTest : public OwnerScreensTest {
protected:
    // Ends the wait on "failed" as well as on "loaded", so a test of a refused load can use it
    // too; the others have to check the state or what the page holds.
    HeadPage* open(LinkedPhone& phone, QSize size = QSize(1280, 800))
    {
        auto* page = show(new HeadPage(contextOf(phone)), size);
        EXPECT_TRUE(waitFor([page] { return page->state() != QLatin1String("loading"); }));
        shown->settle();
        return page;
    }

    // Runs a control and waits for the page's reload, or for the command's end without one.
    void press(HeadPage* page, const QString& control, bool reloads = true)
    {
        QWidget* widget = page->control(control);
        ASSERT_NE(widget, nullptr) << control.toStdString();
        // The count before the click separates the reload that the command brings from earlier
        // ones. With `reloads` false the end of the command is enough, for commands that leave the
        // page as it is.
        const int before = page->loads();
        QTest::mouseClick(widget, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !page->isBusy() && (!reloads || page->loads() > before); })) << control.toStdString();
        shown->settle();
    }

    // A reference into the test head, so a test can both read what a command left there and change
    // how the head answers next.
    Json& admin() { return head.services().state(QStringLiteral("head_admin")); }
};

TEST_F(HeadPageTest, AnOwnerEnrolsATillWhichThenShowsAmongTheDevices)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    HeadPage* page = open(owner);
    ASSERT_EQ(page->state(), QStringLiteral("loaded"));
    EXPECT_EQ(named<ui::AppText>(page, QStringLiteral("head-company"))->text(), QStringLiteral("Tarvo Demo"));
    EXPECT_EQ(named<ui::AppText>(page, QStringLiteral("head-kind"))->text(), QStringLiteral("HQ head"));
    EXPECT_EQ(named<ui::AppButton>(page, QStringLiteral("head-enrol-till-branch-main"))->label(), QStringLiteral("Till for Main branch"));
    EXPECT_EQ(named<ui::AppButton>(page, QStringLiteral("head-enrol-head-branch-main"))->label(), QStringLiteral("Branch head for Main branch"));
    EXPECT_NE(page->updatesCard(), nullptr);

    press(page, QStringLiteral("head-enrol-till-branch-main"));
    ASSERT_TRUE(page->enrolmentCode().has_value());
    const QString code = *page->enrolmentCode();
    // The role is inside the code: a till's code is for staff, and the branch head's code at the
    // end of the test carries the head role.
    EXPECT_EQ(sync::EnrolmentQr::parse(code).role(), DeviceRole::Staff);
    auto* qr = named<ui::QrView>(page, QStringLiteral("head-offer-qr"));
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->width(), 240);
    // The picture on screen is decoded, not the text behind it, so this also checks that the code
    // can be read at the size it is drawn.
    EXPECT_EQ(tarvo::testing::decodeQr(qr->grab().toImage()), code);
    QTest::mouseClick(named(page, QStringLiteral("head-copy-code")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    ASSERT_NE(ui::currentAppToast(), nullptr);
    EXPECT_EQ(ui::currentAppToast()->message(), QStringLiteral("Copied."));
    ui::dismissAppToast();
    QTest::mouseClick(named(page, QStringLiteral("head-copy-link")), Qt::LeftButton);
    EXPECT_EQ(sync::joinCode(QUrl(QGuiApplication::clipboard()->text())), code);

    // A till enrols with the code read from the screen, and shows after a refresh (F5).
    const auto tillKey = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("pos-7a1")));
    // The till uses a key of its own and gets the rest from the QR picture. Its key id pos-7a1
    // becomes the device id, from which the row's object name and the short form "7a1" below come.
    const head_link::DeviceEnrolment till = runTask(head_link::enrolWithHead(tarvo::testing::decodeQr(qr->grab().toImage()), tillKey, DeviceRole::Staff));
    EXPECT_EQ(till.branchId(), QStringLiteral("branch-main"));
    // Enrolling happened outside the page, so the test reloads it with F5 and counts loads to see
    // that it did; the window is made active first so that the key press reaches it.
    const int loads = page->loads();
    activate();
    QTest::keyClick(page, Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return page->loads() > loads; }));
    auto* row = named<ui::ListTile>(page, QStringLiteral("head-device-pos-7a1"));
    ASSERT_NE(row, nullptr);
    // Named by what it is and where, never by its id; the id's short form tells tills apart.
    EXPECT_EQ(row->title(), QStringLiteral("Till \u00b7 Main branch"));
    // The time between these two ends differs from run to run, so the start and the end are
    // checked apart from it.
    EXPECT_TRUE(row->subtitle().startsWith(QStringLiteral("last seen "))) << row->subtitle().toStdString();
    EXPECT_TRUE(row->subtitle().endsWith(QStringLiteral(" \u00b7 ID 7a1"))) << row->subtitle().toStdString();
    EXPECT_FALSE(row->subtitle().contains(QStringLiteral("staff")));

    // Revoking it: after the reload it reads "revoked" and offers no revoke button.
    press(page, QStringLiteral("head-revoke-pos-7a1"));
    row = named<ui::ListTile>(page, QStringLiteral("head-device-pos-7a1"));
    EXPECT_TRUE(row->subtitle().startsWith(QStringLiteral("revoked \u00b7 last seen ")));
    EXPECT_EQ(page->control(QStringLiteral("head-revoke-pos-7a1")), nullptr);

    // A branch head's code gets no join link.
    press(page, QStringLiteral("head-enrol-head-branch-main"));
    EXPECT_EQ(sync::EnrolmentQr::parse(*page->enrolmentCode()).role(), DeviceRole::Head);
    EXPECT_NE(page->control(QStringLiteral("head-copy-code")), nullptr);
    EXPECT_EQ(page->control(QStringLiteral("head-copy-link")), nullptr);
}

TEST_F(HeadPageTest, BackupsTheRelayAndTheOwnersRootJobs)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    // Another owner's phone the head knows, and a revoked one.
    const auto other = head.company().chainFor(QStringLiteral("owner-b"), sync::P256SoftwareKey::generate(QStringLiteral("owner-b")).publicKey(),
                                               DeviceRole::Owner);
    const auto gone = head.company().chainFor(QStringLiteral("owner-c"), sync::P256SoftwareKey::generate(QStringLiteral("owner-c")).publicKey(),
                                              DeviceRole::Owner);
    // Both owners are made known to the head with a current time, and owner-c is revoked before
    // the page opens, since the page reads the devices on loading.
    tarvo::testing::noteDevice(head.services(), other.first(), QDateTime::currentDateTimeUtc());
    tarvo::testing::noteDevice(head.services(), gone.first(), QDateTime::currentDateTimeUtc());
    admin()["revoked"].push_back("owner-c");
    HeadPage* page = open(owner);
    EXPECT_EQ(named<ui::ListTile>(page, QStringLiteral("head-last-backup"))->title(),
              QStringLiteral("The head hasn't written a backup to a folder yet."));
    press(page, QStringLiteral("head-backup-now"));
    EXPECT_EQ(page->message(), QStringLiteral("Backup written."));
    EXPECT_EQ(named<ui::ListTile>(page, QStringLiteral("head-last-backup"))->title(),
              QStringLiteral("Last backup ") + headTimeText(json::getString(admin().at("backup"), "last")));
    // From here on the head's backup fails. The page still reloads after that, which is why
    // press() can wait in its usual way.
    admin()["backupFails"] = true;
    press(page, QStringLiteral("head-backup-now"));
    EXPECT_EQ(named<ui::AppText>(page, QStringLiteral("head-message"))->text(), QStringLiteral("Couldn't write the backup. Check the backup folder."));

    // The relay: the dialog holds the current text; an empty one is sent as it is.
    EXPECT_EQ(named<ui::ListTile>(page, QStringLiteral("head-relay"))->subtitle(), QStringLiteral("None"));
    // Without an active window the field would have no focus, and the dialog is expected to open
    // with the cursor in it.
    activate();
    QTest::mouseClick(page->control(QStringLiteral("head-relay")), Qt::LeftButton);
    QWidget* prompt = dialog("text-prompt");
    ASSERT_NE(prompt, nullptr);
    auto* field = named<ui::AppField>(prompt, QStringLiteral("text-prompt-field"));
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->lineEdit()->hasFocus());
    field->setText(QStringLiteral("wss://relay.example/"));
    const int loads = page->loads();
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return page->loads() > loads; }));
    EXPECT_EQ(named<ui::ListTile>(page, QStringLiteral("head-relay"))->subtitle(), QStringLiteral("wss://relay.example/"));
    QTest::mouseClick(page->control(QStringLiteral("head-relay")), Qt::LeftButton);
    prompt = dialog("text-prompt");
    EXPECT_EQ(named<ui::AppField>(prompt, QStringLiteral("text-prompt-field"))->text(), QStringLiteral("wss://relay.example/"));
    named<ui::AppField>(prompt, QStringLiteral("text-prompt-field"))->setText(QString());
    const int again = page->loads();
    answer(prompt, true);
    ASSERT_TRUE(waitFor([&] { return page->loads() > again; }));
    // Clearing the text takes the relay out of the head's state; it does not stay there as an
    // empty entry.
    EXPECT_FALSE(admin().contains("relay"));

    // Security: the owner's root jobs; another owner's phone may be declared lost, never this one
    // nor a revoked one.
    EXPECT_NE(page->control(QStringLiteral("head-next-secret")), nullptr);
    EXPECT_NE(page->control(QStringLiteral("head-end-secret")), nullptr);
    EXPECT_NE(page->control(QStringLiteral("head-new-owner")), nullptr);
    EXPECT_NE(page->control(QStringLiteral("head-owner-lost-owner-b")), nullptr);
    EXPECT_EQ(page->control(QStringLiteral("head-owner-lost-owner-a")), nullptr);
    EXPECT_EQ(page->control(QStringLiteral("head-owner-lost-owner-c")), nullptr);
    // The b is the id without its "owner-" prefix, which tells one owner's device from another
    // without showing the whole id.
    EXPECT_EQ(named<ui::ListTile>(page, QStringLiteral("head-owner-lost-owner-b"))->title(), QStringLiteral("Owner's device ID b is lost"));
    EXPECT_EQ(named<ui::ListTile>(page, QStringLiteral("head-device-owner-a"))->title(), QStringLiteral("This PC"));
    EXPECT_EQ(named<ui::ListTile>(page, QStringLiteral("head-device-owner-b"))->title(), QStringLiteral("Owner's device"));
    press(page, QStringLiteral("head-announce-move"));
    EXPECT_EQ(page->control(QStringLiteral("head-announce-move")), nullptr);
    press(page, QStringLiteral("head-move-now"));
    press(page, QStringLiteral("head-owner-lost-owner-b"));
    const Json jobs = admin().at("rootJobs");
    // Three presses leave two root jobs, first the move and then the loss of owner-b.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].at("kind"), "move");
    EXPECT_EQ(jobs[1].at("lost"), Json::array({"owner-b"}));
}

TEST_F(HeadPageTest, AnAdminsChangeWaitsForTheOwner)
{
    LinkedPhone& admin = head.phone(QStringLiteral("phone-admin"), DeviceRole::Admin, false, false);
    HeadPage* page = open(admin);
    EXPECT_NE(page->control(QStringLiteral("head-security-heading")), nullptr);
    EXPECT_NE(page->control(QStringLiteral("head-next-secret")), nullptr);
    EXPECT_NE(page->control(QStringLiteral("head-end-secret")), nullptr);
    for (const char* owners : {"head-announce-move", "head-move-now", "head-new-owner"})
        EXPECT_EQ(page->control(QString::fromLatin1(owners)), nullptr) << owners;
    EXPECT_EQ(page->control(QStringLiteral("head-pending")), nullptr);

    press(page, QStringLiteral("head-next-secret"));
    EXPECT_EQ(page->message(), QStringLiteral("Waiting for the owner's approval on their phone."));
    EXPECT_NE(page->control(QStringLiteral("head-pending")), nullptr);
    const int loads = page->loads();
    // The same request again is answered as already waiting, so no reload follows and press() is
    // told not to wait for one; the equal count confirms it.
    press(page, QStringLiteral("head-next-secret"), false);
    EXPECT_EQ(page->message(), QStringLiteral("This change is already waiting for the owner."));
    EXPECT_EQ(page->loads(), loads);
}

TEST_F(HeadPageTest, ABranchHeadHasNoBranchHeadOffersUpdatesOrSecurity)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    // The state is changed before the page opens because the page reads it on loading. Of the
    // three checks two lead to a warning, which is the count expected below.
    head.services().state(QStringLiteral("head_admin"))["hq"] = false;
    head.services().state(QStringLiteral("head_admin"))["checks"] = Json{{"runsAsRoot", true}, {"dataEncrypted", false}, {"vaultSealed", true}};
    HeadPage* page = open(owner);
    EXPECT_EQ(named<ui::AppText>(page, QStringLiteral("head-kind"))->text(), QStringLiteral("Branch head"));
    EXPECT_EQ(page->findChildren<ui::ListTile*>(QStringLiteral("head-warning")).size(), 2);
    EXPECT_NE(page->control(QStringLiteral("head-enrol-till-branch-main")), nullptr);
    EXPECT_EQ(page->control(QStringLiteral("head-enrol-head-branch-main")), nullptr);
    EXPECT_EQ(page->updatesCard(), nullptr);
    EXPECT_EQ(page->control(QStringLiteral("head-security-heading")), nullptr);
}

TEST_F(HeadPageTest, AFailedLoadShowsItsTextAndTheBackupTileIsTheOwnersOnTheHqHead)
{
    LinkedPhone& member = head.phone(QStringLiteral("phone-m"), DeviceRole::Member, false, false);
    // A member may not ask for the head's administration, so loading ends in the head's refusal,
    // with its code and its message on the page.
    HeadPage* page = open(member, QSize(720, 560));
    EXPECT_EQ(page->state(), QStringLiteral("failed"));
    EXPECT_EQ(named<ui::AppText>(page, QStringLiteral("head-failure"))->text(),
              QStringLiteral("CallFailed(forbidden): Only an owner or an admin may do this"));

    int built = 0;
    // Counts how often the page asks for the tile, so that a reload which built it anew would be
    // noticed by the count of 1 below.
    backupTile = [&built](const SectionContext&) -> QWidget* {
        ++built;
        auto* tile = new QLabel(QStringLiteral("Copy on this phone"));
        tile->setObjectName(QStringLiteral("backup-tile"));
        return tile;
    };
    backupStore = std::make_shared<NoCopies>();
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    HeadPage* ownersPage = open(owner);
    ASSERT_NE(named(ownersPage, QStringLiteral("backup-tile")), nullptr);
    EXPECT_TRUE(named(ownersPage, QStringLiteral("backup-tile"))->isVisible());
    // Kept through reloads, never built twice.
    press(ownersPage, QStringLiteral("head-backup-now"));
    EXPECT_TRUE(named(ownersPage, QStringLiteral("backup-tile"))->isVisible());
    EXPECT_EQ(built, 1);
    LinkedPhone& admin = head.phone(QStringLiteral("phone-admin"), DeviceRole::Admin, false, false);
    // The tile's factory and the store are still set here, so it is the admin's role that keeps
    // the tile away.
    HeadPage* adminsPage = open(admin);
    EXPECT_EQ(named(adminsPage, QStringLiteral("backup-tile")), nullptr);
}

// ---- pictures

TEST_F(UpdatesCardTest, PicturesOfTheOwnersCardWithEveryRow)
{
    for (const PersonLook& look : kPersonLooks) {
        // Set before the card is built, so that its texts are made in the language of the picture.
        setLanguage(look.language);
        for (const PersonSize& size : kPersonSizes) {
            UpdatesCard* made = card(DeviceRole::Owner, fullStatus());
            // The card in a scrolling column, as the head page holds it.
            auto* scroll = new ui::ScrollColumn(720);
            // Adding the card to the column takes it out of the page that card() showed it in.
            // Only then may that page be destroyed; the other way round the card would go with it.
            scroll->column()->addWidget(made);
            shown.reset();
            shown = std::make_unique<tarvo::testing::OffscreenPage>(scroll, size.size, look.brightness);
            // Taken before the next card() call, which destroys the page on show.
            checkPicture(*shown, QStringLiteral("person-updates-card"), size, look);
            // The same owner on a device without the approval key.
            UpdatesCard* keyless = card(DeviceRole::Owner, fullStatus(), false);
            auto* keylessScroll = new ui::ScrollColumn(720);
            keylessScroll->column()->addWidget(keyless);
            shown.reset();
            shown = std::make_unique<tarvo::testing::OffscreenPage>(keylessScroll, size.size, look.brightness);
            checkPicture(*shown, QStringLiteral("person-updates-card-no-key"), size, look);
        }
    }
}

TEST_F(HeadPageTest, PicturesOfTheOwnersPageWithAnOffer)
{
    LinkedPhone& owner = head.phone(QStringLiteral("owner-a"), DeviceRole::Owner, true, true);
    admin()["checks"] = Json{{"runsAsRoot", true}, {"dataEncrypted", true}, {"vaultSealed", true}};
    for (const PersonLook& look : kPersonLooks) {
        setLanguage(look.language);
        for (const PersonSize& size : kPersonSizes) {
            shown.reset();
            auto* page = new HeadPage(contextOf(owner));
            shown = std::make_unique<tarvo::testing::OffscreenPage>(page, size.size, look.brightness);
            // Waits for "loaded" and not merely for the end of loading, so a failed load stops the
            // test here instead of going on to a picture of the failure text.
            ASSERT_TRUE(waitFor([page] { return page->state() == QLatin1String("loaded"); }));
            press(page, QStringLiteral("head-enrol-till-branch-main"));
            ASSERT_TRUE(page->enrolmentCode().has_value());
            checkPicture(*shown, QStringLiteral("person-head-owner"), size, look);
        }
    }
}
