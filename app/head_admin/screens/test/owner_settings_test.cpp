// The owner's company settings on the phone page and the head page's row of the phone's backup
// copy, against a head that keeps the settings: the wake-ups switch shows the head's answer and
// its refusals; the retention tile, its dialog's previews (latest only) and saving; the backup
// copy row in local time, read again on a "head" notice, sharing at its button; and all of them
// drawn at person mode's sizes in both themes and languages.
#include "core/local_dates.h"
#include "head_admin/screens/owner_settings.h"
#include "head_admin/screens/head_shell_pages.h"
#include "head_admin/screens/phone_backup_copy.h"
#include "person/screens/phone_page.h"
#include "person/screens/shell_pages.h"
#include "core/iso_time.h"
#include "sync/transport/call_client.h"
#include "ui/app_button.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/snackbar.h"
#include "ui/switch_row.h"

#include "testing/person/screens_fixture.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <ctime>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::head_admin;
using namespace tarvo::person::test;
using sync::DeviceRole;
using tarvo::testing::ReceivedCall;

namespace {

// What the head holds of the two settings, and what it refuses next.
struct HeadSettings {
    // These start values decide what the tiles show first: enabled false is a switch that is off,
    // and relay true gives the Google or Apple subtitle. Tests change them in place, and the
    // handler reads them at each call, so a change shows only once the page asks again.
    Json push{{"enabled", false}, {"relay", true}};
    // A null leaversYears means that staff who left are kept for good ("keep all"), and pending
    // true adds the tile's second line about the next backup. An accepted retention.set turns
    // pending off.
    Json retention{{"attendanceMonths", 12}, {"leaversYears", nullptr}, {"pending", true}};
    // While this is set, each command is refused with this text, but reads are still answered. It
    // isn't used up by one refusal: a test has to reset it before a command can succeed.
    std::optional<QString> refuse;
    // A preview that never answers while set (its call waits for the test).
    Json preview(const Json& args) const
    {
        // A missing key and an explicit null both count as 0 years, which stands for keeping
        // everybody.
        const qint64 years = args.value("leaversYears", Json()).is_null() ? 0 : args["leaversYears"].get<qint64>();
        // The figures follow the years so that a test can tell which choice was previewed: 1 year
        // gives 10 people and 3 open requests, 2 years give 5 and 0. With 0 years the division is
        // left out and nobody is counted.
        return Json{{"people", years == 0 ? 0 : 10 / years}, {"rows", 120}, {"requests", 4}, {"open", years == 1 ? 3 : 0}};
    }
};

// A backup copy store the test fills; it counts reads and remembers where it was asked to share.
class FakeCopies final : public BackupCopyStore {
public:
    QCoro::Task<std::optional<KeptBackup>> kept() override
    {
        // Counted before the failure check, so a read that throws still counts as a read. The
        // exception is kept in the task and reaches the tile where it awaits the result.
        ++reads;
        if (failing)
            throw std::runtime_error("disk gone");
        co_return std::optional<KeptBackup>(record);
    }
    // No draft is ever begun here; a test puts a kept copy in place by filling the record itself.
    std::unique_ptr<BackupCopyDraft> begin(const QString&) override { return nullptr; }
    QCoro::Task<void> share(QWidget* anchor) override
    {
        // Only the pointer is remembered, to be compared with the button that was pressed.
        sharedAt = anchor;
        co_return;
    }
    QCoro::Task<void> clear() override { co_return; }

    // Empty means that no copy is kept yet. Filling it tells nobody: the tile sees it at its next
    // read.
    std::optional<KeptBackup> record;
    bool failing = false;
    int reads = 0;
    QWidget* sharedAt = nullptr;
};

// The phone's time zone for a while.
class TimeZone {
public:
    // The old value is taken before the variable is overwritten. qgetenv gives an empty array both
    // for an unset variable and for an empty one, so whether it was set is remembered apart.
    explicit TimeZone(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Changing the variable alone needn't reach the C library's time functions; tzset makes
        // them take up the new zone. The destructor needs the same call after it puts the old
        // value back.
        tzset();
    }
    ~TimeZone()
    {
        // A variable that was not set before is removed again rather than left empty, since an
        // empty TZ is a setting of its own.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

class OwnerSettingsTest : public ::testing::Test {
protected:
    OwnerSettingsTest()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        // The fixture keeps its own pointer to the store that the configuration now shares, so a
        // test can fill it, make it fail or count its reads while the tile uses it.
        screens.config->backupCopies = copies;
        screens.device.head.setHandler([this](const ReceivedCall& call) -> Json {
            // This check stands before all the methods, so a refused command leaves the settings
            // as they were. It looks at commands only, which lets a page read the true status
            // again right after a refusal.
            if (settings.refuse && call.isCommand)
                throw sync::CallFailed(QStringLiteral("forbidden"), *settings.refuse);
            if (call.method == QLatin1String("push.status"))
                return settings.push;
            if (call.method == QLatin1String("push.setEnabled")) {
                // The new value is stored and the command itself returns nothing, so the page
                // learns the result from its next push.status.
                settings.push["enabled"] = call.arguments.at("enabled");
                return Json();
            }
            if (call.method == QLatin1String("retention.status"))
                return settings.retention;
            if (call.method == QLatin1String("retention.preview"))
                return settings.preview(call.arguments);
            if (call.method == QLatin1String("retention.set")) {
                settings.retention["attendanceMonths"] = call.arguments.at("attendanceMonths");
                settings.retention["leaversYears"] = call.arguments.at("leaversYears");
                // With pending off, the tile's subtitle shrinks to one line, which is how the test
                // sees that the saved settings were read again.
                settings.retention["pending"] = false;
                return Json();
            }
            return Json();
        });
    }
    ~OwnerSettingsTest() override
    {
        ui::dismissSnackbar();
        // The widgets go before the link is closed, so no page is left listening to a link that is
        // ending.
        page.reset();
        // The head's side of the session ends with the link.
        if (screens.link)
            tarvo::testing::runTask(screens.link->close());
        // Language and instant animations hold beyond this fixture, so both are set back for the
        // tests that run next in the same process.
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    SectionContext ownerContext()
    {
        // The last argument makes the head reachable; without it the tiles would get no answers.
        // The scope in the returned context is only borrowed from the screens member, which
        // outlives the page.
        auto phase = screens.enrolled(DeviceRole::Owner, false, std::nullopt, true);
        return SectionContext{phase->link, phase->phone->enrolment.certificate(), phase->phone, &screens.scope()};
    }

    QWidget* show(QWidget* widget, QSize size = QSize(1280, 800))
    {
        // Showing a second widget destroys the page of the first, so pointers into the earlier
        // page end here.
        page = std::make_unique<tarvo::testing::OffscreenPage>(widget, size);
        page->settle();
        return widget;
    }

    QList<ReceivedCall> callsOf(const QString& method) const
    {
        // The result is a copy of what has arrived so far: front is the oldest call, back the
        // latest. Ask again after each step, because a list taken earlier doesn't grow.
        QList<ReceivedCall> found;
        for (const ReceivedCall& call : screens.device.head.calls()) {
            if (call.method == method)
                found.append(call);
        }
        return found;
    }

    template <typename W>
    W* find(const char* name) const
    {
        // The search starts at the window and not at the shown widget, so it reaches dialogs too.
        // It gives null when nothing has that name, and the tests wait for exactly that to know
        // that a dialog has closed.
        return page->window()->findChild<W*>(QString::fromLatin1(name));
    }

    PersonScreens screens;
    HeadSettings settings;
    std::shared_ptr<FakeCopies> copies = std::make_shared<FakeCopies>();
    std::unique_ptr<tarvo::testing::OffscreenPage> page;
};

} // namespace

TEST_F(OwnerSettingsTest, TheWakeUpsSwitchShowsWhatTheHeadSaysAndItsRefusals)
{
    QWidget* tile = show(wakeUpsTile(ownerContext()));
    auto* row = tile->findChild<ui::SwitchRow*>(QStringLiteral("person-wake-ups-switch"));
    ASSERT_NE(row, nullptr);
    // The switch is read only once the row is up, since its state comes from the head over the
    // link and not from the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isVisible(); }, 10000));
    EXPECT_FALSE(row->isChecked());
    EXPECT_EQ(row->title(), QStringLiteral("Notifications away from the shop"));
    EXPECT_TRUE(row->subtitle().startsWith(QStringLiteral("Phones are woken through Google or Apple.")));

    // On: the command, then the head's answer.
    QTest::mouseClick(row, Qt::LeftButton);
    // Checked alone could be just the click; enabled again as well means that the command and the
    // read after it are over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isEnabled() && row->isChecked(); }, 10000));
    const QList<ReceivedCall> sent = callsOf(QStringLiteral("push.setEnabled"));
    // One press sends one command, with no repeat.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.front().isCommand);
    EXPECT_EQ(sent.front().arguments.at("enabled"), Json(true));

    // A refusal shows the head's words; the switch stays on what the head last said.
    settings.refuse = QStringLiteral("Only the owner may do this");
    // The switch is on now, so this press asks for off. The head refuses before storing anything
    // and its enabled stays true, which is what the row has to show afterwards.
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::currentSnackbar() != nullptr; }, 10000));
    EXPECT_EQ(ui::currentSnackbar()->message(), QStringLiteral("Only the owner may do this"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isEnabled(); }, 10000));
    EXPECT_TRUE(row->isChecked());

    // A "push" notice reads the status again: the relay went away.
    settings.push["relay"] = false;
    // The refusal is still set at this point, but push.status is a read and gets its answer all
    // the same.
    screens.device.head.pushChanged({QStringLiteral("push")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->subtitle().startsWith(QStringLiteral("The head's relay doesn't")); }, 10000));
}

TEST_F(OwnerSettingsTest, TheRetentionTileAndItsDialogPreviewAndSave)
{
    QWidget* holder = show(retentionTile(ownerContext()));
    auto* tile = holder->findChild<ui::ListTile*>(QStringLiteral("person-retention-tile"));
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->isVisible(); }, 10000));
    EXPECT_EQ(tile->title(), QStringLiteral("Data retention"));
    EXPECT_EQ(tile->subtitle(), QStringLiteral("Attendance: 12 months. Staff who left: keep all.\n"
                                               "Deletion waits for the next backup to finish."));

    QTest::mouseClick(tile, Qt::LeftButton);
    page->settle();
    auto* preview = find<ui::AppText>("retention-preview");
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isVisible(); }, 10000));
    // The head holds null for the years, so the preview counts 0 people beside the fixed 120
    // records and 4 requests. No open requests are left over, so there is no second line.
    EXPECT_EQ(preview->text(), QStringLiteral("Deleted now: 0 people, 120 records, 4 approval requests."));
    ASSERT_FALSE(callsOf(QStringLiteral("retention.preview")).isEmpty());
    // The first preview is asked for as the dialog opens, with the values the head holds, before
    // anything is picked.
    EXPECT_EQ(callsOf(QStringLiteral("retention.preview")).front().arguments,
              (Json{{"attendanceMonths", 12}, {"leaversYears", nullptr}}));

    // Picking one value keeps the other and asks again; others' open requests get their line.
    auto* years = find<ui::AppSelect<std::optional<int>>>("retention-years");
    ASSERT_NE(years, nullptr);
    EXPECT_EQ(years->displayText(), QStringLiteral("keep all"));
    QTest::mouseClick(years->findChild<QWidget*>(QStringLiteral("select-row")), Qt::LeftButton);
    page->settle();
    // The option is looked up from the window, because the opened list needn't lie inside the
    // select that opened it.
    QWidget* option = page->window()->findChild<QWidget*>(QStringLiteral("select-option-1"));
    ASSERT_NE(option, nullptr);
    QTest::mouseClick(option, Qt::LeftButton);
    page->settle();
    // The line break marks the new preview: open requests are above 0 only for 1 year, so the
    // first text can't satisfy this wait. If it times out, the message gives the text shown and
    // the last arguments sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->text().contains(QLatin1Char('\n')); }, 10000))
        << preview->text().toStdString() << " " << json::dump(callsOf(QStringLiteral("retention.preview")).back().arguments).toStdString();
    // 10 / 1 gives the 10 people, and 1 year is the one choice for which the head reports 3 open
    // requests.
    EXPECT_EQ(preview->text(), QStringLiteral("Deleted now: 10 people, 120 records, 4 approval requests.\n"
                                              "Others' open requests are kept until they're done: 3."));
    EXPECT_EQ(callsOf(QStringLiteral("retention.preview")).back().arguments,
              (Json{{"attendanceMonths", 12}, {"leaversYears", 1}}));

    // A refused save keeps the dialog open with the values chosen.
    settings.refuse = QStringLiteral("Only the owner may do this");
    auto* save = find<ui::AppButton>("retention-save");
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::currentSnackbar() != nullptr; }, 10000));
    EXPECT_EQ(ui::currentSnackbar()->message(), QStringLiteral("Only the owner may do this"));
    // The save button comes back after the refusal, so the same choice can be sent again without
    // picking it anew.
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); }, 10000));
    EXPECT_EQ(years->displayText(), QStringLiteral("1 yr after leaving"));

    // Saved: the dialog closes and the tile reads what the head now holds.
    settings.refuse.reset();
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>("retention-dialog") == nullptr; }, 10000));
    const QList<ReceivedCall> saved = callsOf(QStringLiteral("retention.set"));
    // Not compared with 1: the refused attempt reached the head too and stands in its record. The
    // last entry is the one that was accepted.
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_TRUE(saved.back().isCommand);
    EXPECT_EQ(saved.back().arguments, (Json{{"attendanceMonths", 12}, {"leaversYears", 1}}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tile->subtitle() == QStringLiteral("Attendance: 12 months. Staff who left: 1 yr after leaving."); }, 10000));

    // Cancel changes nothing at the head.
    QTest::mouseClick(tile, Qt::LeftButton);
    page->settle();
    // The button is looked up afresh, as the pointers taken earlier belong to the dialog that has
    // closed.
    auto* cancel = find<ui::AppButton>("retention-cancel");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>("retention-dialog") == nullptr; }, 10000));
    // Two in all: the refused save and the accepted one. Cancelling added none.
    EXPECT_EQ(callsOf(QStringLiteral("retention.set")).size(), 2);
}

TEST_F(OwnerSettingsTest, TheBackupCopyRowInLocalTimeReadAgainOnAHeadNotice)
{
    // Jakarta is seven hours ahead of UTC all year, so the copy's 07:03Z is 14:03 there on the
    // same day. The object has to live as long as the test formats times.
    const TimeZone jakarta("Asia/Jakarta");
    const SectionContext context = ownerContext();
    // The link is open, so the head's notices reach it.
    ASSERT_TRUE(tarvo::testing::runTask(context.link->reconnect()));
    QWidget* holder = show(phoneBackupCopyTile(context));
    ASSERT_NE(holder, nullptr);
    auto* tile = holder->findChild<ui::ListTile*>(QStringLiteral("head-backup-copy-tile"));
    ASSERT_NE(tile, nullptr);
    // The tile reads the store by itself once it is made; the texts below hold for a read that
    // found no copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return copies->reads >= 1; }, 10000));
    EXPECT_EQ(tile->title(), QStringLiteral("Copy on this PC"));
    EXPECT_EQ(tile->subtitle(), QStringLiteral("No copy on this PC yet. Tarvo Work takes the latest once a day, over Wi-Fi or a cable."));
    EXPECT_EQ(tile->trailing(), nullptr);

    // A copy kept since: the next "head" notice (every reconnection brings one) shows it.
    copies->record = KeptBackup{QStringLiteral("b.tar"), parseIso(QStringLiteral("2025-01-05T07:03:00.000Z")), 10,
                                QStringLiteral("ab")};
    // Taken before the notice goes out, so a higher count afterwards can only come from a new
    // read.
    const int before = copies->reads;
    screens.device.head.pushChanged({QStringLiteral("head")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->trailing() != nullptr; }, 10000));
    EXPECT_GT(copies->reads, before);
    EXPECT_EQ(tile->subtitle(),
              QStringLiteral("The company backup from ") + formatDateTime(parseIso(QStringLiteral("2025-01-05T07:03:00.000Z")))
                  + QStringLiteral(" is on this PC. Only two recovery sheets open it."));
    // The cast gives null if the trailing widget is something other than a button, and the next
    // check catches that.
    auto* save = qobject_cast<ui::AppButton*>(tile->trailing());
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->label(), QStringLiteral("Save a copy"));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return copies->sharedAt != nullptr; }, 10000));
    EXPECT_EQ(copies->sharedAt, save);

    // A read that fails counts as no copy; a notice of another topic reads nothing.
    copies->failing = true;
    // The "leave" notice gets time to be handled before the counts are compared, since a read it
    // caused would come a little later. The "head" notice after it then takes the button away,
    // although the record is still filled.
    const int reads = copies->reads;
    screens.device.head.pushChanged({QStringLiteral("leave")});
    page->settle();
    EXPECT_EQ(copies->reads, reads);
    screens.device.head.pushChanged({QStringLiteral("head")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->trailing() == nullptr; }, 10000));

    // Without a store there is no row.
    screens.config->backupCopies = nullptr;
    // The result can be null, so whoever places this tile has to check it before adding it to a
    // layout.
    EXPECT_EQ(phoneBackupCopyTile(ownerContext()), nullptr);
}

TEST_F(OwnerSettingsTest, TheOwnersPhonePageCarriesBothSettingsAndTheAppKeepsTheBackupRow)
{
    *screens.pages = withHeadPages(ShellPages());
    // The row is a factory that withHeadPages fills in. An empty one would convert to false here.
    EXPECT_TRUE(screens.pages->headBackupCopy);
    // The cast holds because show returns the very pointer it was given.
    auto* phone = static_cast<PhonePage*>(show(new PhonePage(ownerContext())));
    EXPECT_NE(phone->tile(QStringLiteral("person-wake-ups")), nullptr);
    EXPECT_NE(phone->tile(QStringLiteral("person-retention")), nullptr);
}

TEST_F(OwnerSettingsTest, Pictures)
{
    settings.push["enabled"] = true;
    // With 2 years the dialog previews 10 / 2 = 5 people and no open requests. Pending is still
    // true, so the tile is drawn with both of its lines.
    settings.retention["leaversYears"] = 2;
    copies->record = KeptBackup{QStringLiteral("b.tar"), parseIso(QStringLiteral("2025-01-05T07:03:00.000Z")), 10,
                                QStringLiteral("ab")};
    const SectionContext context = ownerContext();
    for (const Look& look : kLooks) {
        // The language is set before the tiles are built, so that their texts are made in it; each
        // turn builds new tiles over the same context.
        setLanguage(look.language);
        for (const PersonSize& size : kPersonSizes) {
            const QString suffix = QLatin1Char('-') + QString::fromLatin1(size.name) + QString::fromLatin1(look.suffix);
            auto* column = new QWidget;
            auto* layout = new QVBoxLayout(column);
            layout->setContentsMargins(0, 0, 0, 0);
            QWidget* wake = wakeUpsTile(context);
            QWidget* retention = retentionTile(context);
            QWidget* copy = phoneBackupCopyTile(context);
            layout->addWidget(wake);
            layout->addWidget(retention);
            layout->addWidget(copy);
            layout->addStretch(1);
            tarvo::testing::OffscreenPage shown(column, size.size, look.brightness);
            auto* retentionTileRow = retention->findChild<ui::ListTile*>(QStringLiteral("person-retention-tile"));
            // All three tiles must have their answers before anything is checked: the copy tile
            // has a button only after it has read the record. Without this wait the picture could
            // show a half-loaded page.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return retentionTileRow->isVisible() && wake->findChild<ui::SwitchRow*>()->isVisible()
                       && copy->findChild<ui::AppButton*>() != nullptr;
            }, 10000));
            shown.settle();
            QStringList problems = tarvo::testing::layoutProblems(shown.window());
            EXPECT_TRUE(problems.isEmpty()) << ("owner-settings" + suffix).toStdString() << ": " << problems.join('\n').toStdString();
            // Contrast is judged on the drawn pixels, so this check needs a rendering besides the
            // widgets.
            problems = tarvo::testing::contrastProblems(shown.window(), shown.render());
            EXPECT_TRUE(problems.isEmpty()) << ("owner-settings" + suffix).toStdString() << ": " << problems.join('\n').toStdString();
            shown.saveIfAsked(QStringLiteral("owner-settings") + suffix);

            QTest::mouseClick(retentionTileRow, Qt::LeftButton);
            shown.settle();
            auto* preview = shown.window()->findChild<ui::AppText*>(QStringLiteral("retention-preview"));
            ASSERT_NE(preview, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isVisible(); }, 10000));
            // The preview's text arrives after the dialog has opened and can change its height, so
            // the layout has to come to rest again before it is checked.
            shown.settle();
            problems = tarvo::testing::layoutProblems(shown.window());
            EXPECT_TRUE(problems.isEmpty()) << ("retention-dialog" + suffix).toStdString() << ": " << problems.join('\n').toStdString();
            problems = tarvo::testing::contrastProblems(shown.window(), shown.render());
            EXPECT_TRUE(problems.isEmpty()) << ("retention-dialog" + suffix).toStdString() << ": " << problems.join('\n').toStdString();
            shown.saveIfAsked(QStringLiteral("retention-dialog") + suffix);
            // The key goes straight to the dialog, whichever widget has the focus in the offscreen
            // window.
            QTest::keyClick(shown.window()->findChild<QWidget*>(QStringLiteral("retention-dialog")), Qt::Key_Escape);
            shown.settle();
        }
    }
}
