// Every person-mode page at the sizes person mode runs at (1280x800 and 720x560), in the light
// and the dark theme and in both languages: nothing clipped, overlapping or cut short. The
// pictures go to $TARVO_SCREENSHOT_DIR when it is set.
#include "person/screens/phone_page.h"
#include "person/screens/sections_shell.h"
#include "person/screens/status_pages.h"
#include "person/screens/terms_gate.h"
#include "person/screens/welcome_page.h"
#include "terms_ui/terms_page.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/bottom_nav_bar.h"
#include "ui/list_tile.h"
#include "ui/section_navigator.h"
#include "ui/snackbar.h"

#include "testing/person/screens_fixture.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::person::test;
using sync::DeviceRole;
using tarvo::testing::ReceivedCall;

namespace {

// For an owner the company terms are one more document to accept, listed first: documents is
// [company, person]. For others documents is [person] and the company terms are set beside it in
// `company`.
std::shared_ptr<TermsToAccept> dueTerms(bool owner)
{
    // Both languages are filled in because check() draws the gate in each of them.
    const std::map<terms::TermsLanguage, QString> texts{
        {terms::TermsLanguage::id, QStringLiteral("# Ketentuan penggunaan\n\nPerusahaan menyimpan absensi, cuti dan klaim Anda.")},
        {terms::TermsLanguage::en, QStringLiteral("# Terms of use\n\nThe company keeps your attendance, leave and claims.")}};
    auto due = std::make_shared<TermsToAccept>();
    due->documents = {terms::TermsDocument(terms::TermsKind::person, QStringLiteral("2025-01"), texts)};
    const terms::TermsDocument company(terms::TermsKind::company, QStringLiteral("2025-01"), texts);
    if (owner)
        due->documents.prepend(company);
    else
        due->company = company;
    return due;
}

// Each test hands check() a function that builds a page, and check() calls it once for every
// pairing of look and size. `screens` is shared by all pictures of a test, so a setting changed
// between two calls holds for the later ones.
class PicturesTest : public ::testing::Test {
protected:
    PicturesTest() { ui::Animations::setInstant(true); }
    ~PicturesTest() override
    {
        // Each look sets the global language, so it is put back for the tests that follow.
        setLanguage(Language::Indonesian);
        ui::Animations::setInstant(false);
    }

    // Draws the page that `make` builds in every look and size; `prepare` runs on the shown page.
    void check(const QString& name, const std::function<QWidget*()>& make,
               const std::function<void(QWidget*)>& prepare = {})
    {
        for (const PersonLook& look : kPersonLooks) {
            // Set before make() runs, so the page is built in the language of the look.
            setLanguage(look.language);
            for (const PersonSize& size : kPersonSizes) {
                // `make` must return a new page on every call, since the window of one round is
                // destroyed before the next round begins.
                tarvo::testing::OffscreenPage shown(make(), size.size, look.brightness);
                // Calling an empty std::function throws, so a picture that needs no preparation
                // skips this step.
                if (prepare)
                    prepare(shown.page());
                checkPicture(shown, name, size, look);
            }
        }
    }

    PersonScreens screens;
};

} // namespace

TEST_F(PicturesTest, WelcomeAndTheStatusScreens)
{
    // A loopback address, so the short code joined below never leaves this machine. It is set
    // before the controller and the pages are made.
    screens.config->joinRelay = QUrl(QStringLiteral("ws://127.0.0.1:1/"));
    // Stands in for the owner's keys page, so that the welcome page can be drawn without it.
    screens.pages->ownerKeys = [](Container&) { return labelPage(QStringLiteral("owner-keys")); };
    TarvoController* controller = &screens.controller();
    check(QStringLiteral("person-welcome"), [&] { return new WelcomePage(screens.scope(), controller); });
    check(QStringLiteral("person-welcome-short"), [&] { return new WelcomePage(screens.scope(), controller); },
          [](QWidget* page) {
              auto* welcome = static_cast<WelcomePage*>(page);
              // The long code is filled in before the short one is opened, so the picture holds
              // both at once, the tallest form of the page in this test.
              welcome->codeField()->setText(QStringLiteral("{\"t\":\"enrol\",\"company\":\"acme\"}"));
              welcome->openShortCode();
              welcome->shortField()->lineEdit()->setText(QStringLiteral("K7QM-2XPO"));
              // The text is read back from the field, so the join gets what the field made of the
              // typing. runTask() waits for the end, and the picture shows the page after the
              // attempt.
              tarvo::testing::runTask(welcome->joinShort(welcome->shortField()->text()));
              // Several rounds of events let the layout and the scrolling come to rest before
              // positions are measured.
              tarvo::testing::processEvents(5);
              // The field being typed into and Join stay in view.
              auto* scroll = welcome->findChild<QScrollArea*>();
              // The button is measured in the viewport's coordinates, and contains() wants all of
              // it inside. In a viewport 500 high, a button 40 high may start at y = 460 at the
              // latest.
              const QRect join(welcome->joinButton()->mapTo(scroll->viewport(), QPoint(0, 0)), welcome->joinButton()->size());
              EXPECT_TRUE(scroll->viewport()->rect().contains(join));
          });
    check(QStringLiteral("person-connecting"), [] { return new TarvoConnecting; });
    check(QStringLiteral("person-starting"), [] { return new TarvoStarting; });
    check(QStringLiteral("person-error"), [] {
        // A long raw message, to see that it wraps on the narrow size.
        return new TarvoErrorScreen(QStringLiteral("VaultError: No secret service is available on this desktop session"));
    });
}

TEST_F(PicturesTest, TheTermsGate)
{
    TarvoController* controller = &screens.controller();
    // dueTerms() is called inside the function, so each gate gets an object of its own and no
    // round sees what another did to it.
    check(QStringLiteral("person-terms-gate"), [&] { return new TarvoTermsGate(controller, dueTerms(false)); });
    check(QStringLiteral("person-terms-gate-owner"), [&] { return new TarvoTermsGate(controller, dueTerms(true)); });
    // Declining is set on the shown page, so the picture is of the gate after the answer and not
    // of a separate screen.
    check(QStringLiteral("person-terms-declined"), [&] { return new TarvoTermsGate(controller, dueTerms(false)); },
          [](QWidget* page) { static_cast<TarvoTermsGate*>(page)->setDeclined(true); });
}

TEST_F(PicturesTest, TheSectionsShell)
{
    // The order counts, as the code below reaches for sections by index: 1 is announcements and 5
    // is people.
    for (const char* id : {"attendance", "announcements", "leave", "expense", "catalog", "people"})
        screens.config->sections.append(section(QString::fromLatin1(id)));
    // The sections hold these counts by reference. They are declared ahead of the shells, each of
    // which is destroyed within its round, so no shell outlives them.
    UnreadCount news;
    news.setValue(3);
    UnreadCount people;
    people.setValue(12);
    screens.config->sections[1].unreadOn = [&news](head_link::ShellLink&) { return &news; };
    // Announcements sits on the bar and shows its 3 there, while people lies beyond the bar, so
    // its 12 appears on More.
    screens.config->sections[5].unreadOn = [&people](head_link::ShellLink&) { return &people; };
    // The phase is handed out as const. The cast is used to finish it before any shell has seen
    // it; later changes go on a copy, as with `old` below.
    auto phase = std::const_pointer_cast<Enrolled>(screens.enrolled(DeviceRole::Owner, true));
    // With approvals and the back office the bar reads approval, backOffice, attendance,
    // announcements, more. So select(1) below is the back office, select(2) attendance and
    // select(4) More.
    phase->backOffice = true;
    // A newer version without a required one puts the closable update banner into these pictures.
    phase->latest = QStringLiteral("1.4.2");
    check(QStringLiteral("person-shell"), [&] { return new SectionsShell(screens.scope(), phase); });
    check(QStringLiteral("person-shell-more"), [&] { return new SectionsShell(screens.scope(), phase); },
          [](QWidget* page) { static_cast<SectionsShell*>(page)->select(4); });
    check(QStringLiteral("person-shell-no-webview"), [&] { return new SectionsShell(screens.scope(), phase); },
          [](QWidget* page) { static_cast<SectionsShell*>(page)->select(1); });
    // A page opened from More, with a bar of its own: one bar, one back arrow; a message over it
    // floats above the bottom bar's place.
    screens.config->sections[5].builder = [](const SectionContext&) {
        // The builder is changed after the pictures above are taken; the shells built from here on
        // use it.
        auto* root = new QWidget;
        auto* column = new QVBoxLayout(root);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ui::AppBar(QStringLiteral("People")));
        column->addWidget(labelPage(QStringLiteral("people")), 1);
        return root;
    };
    check(QStringLiteral("person-shell-more-open"), [&] { return new SectionsShell(screens.scope(), phase); },
          [](QWidget* page) {
              auto* shell = static_cast<SectionsShell*>(page);
              // More has to be selected and laid out before its row is activated, and the opened
              // page needs another round of events before it is drawn.
              shell->select(4);
              tarvo::testing::processEvents();
              shell->findChild<ui::ListTile*>(QStringLiteral("more-people"))->activate();
              tarvo::testing::processEvents();
          });
    // A message floats over the pages by design; it stays clear of the bottom bar.
    for (const PersonLook& look : kPersonLooks) {
        setLanguage(look.language);
        for (const PersonSize& size : kPersonSizes) {
            // This loop does without check(), which would take the floating message for an
            // overlap, and tests the one distance that matters.
            tarvo::testing::OffscreenPage shown(new SectionsShell(screens.scope(), phase), size.size, look.brightness);
            auto* shell = static_cast<SectionsShell*>(shown.page());
            ui::showSnackbar(shell, QStringLiteral("Not allowed: only the owner changes roles"));
            shown.settle();
            ASSERT_NE(ui::currentSnackbar(), nullptr);
            // Both sides are in window coordinates. QRect::bottom() is top + height - 1: a message
            // at y = 680 and 48 high has its bottom at 727 and clears a bar that starts at 736.
            EXPECT_LE(ui::currentSnackbar()->geometry().bottom(), shell->bar()->mapTo(shown.window(), QPoint()).y());
            shown.saveIfAsked(QStringLiteral("person-shell-toast-") + QString::fromLatin1(size.name) + QString::fromLatin1(look.suffix));
            // The current message is global, so it is taken down before its window goes and the
            // next round starts with none.
            ui::dismissSnackbar();
        }
    }
    // A copy, so that `phase` keeps its optional update. With `oldest` set as well, the required
    // update takes the banner over the newer version on offer.
    auto old = std::make_shared<Enrolled>(*phase);
    old->oldest = QStringLiteral("1.3");
    check(QStringLiteral("person-shell-update-required"), [&] { return new SectionsShell(screens.scope(), old); },
          [](QWidget* page) { static_cast<SectionsShell*>(page)->select(2); });
}

TEST_F(PicturesTest, ThePhonePageAndItsAccessLog)
{
    screens.pages->browserCode = [](const SectionContext&) { return labelPage(QStringLiteral("code")); };
    screens.pages->browserInvite = [](const SectionContext&) { return labelPage(QStringLiteral("invite")); };
    // The two log entries differ on purpose: the first carries a person's name, the second has
    // none, so the list is drawn in both forms. Any method not named here gets a null answer.
    screens.device.head.setHandler([](const ReceivedCall& call) -> Json {
        if (call.method == QLatin1String("audit.access"))
            return Json::array({Json{{"label", "Sales report, January"}, {"name", "Sari Dewi"}, {"person", "p1"},
                                     {"device", "phone-9"}, {"at", "2025-01-05T07:03:00Z"}},
                                Json{{"label", "Attendance export"}, {"person", "head-1"}, {"device", "head-1"},
                                     {"at", "2025-01-04T10:00:00Z"}}});
        if (call.method == QLatin1String("head.info"))
            return Json{{"name", "Toko Kopi Sari"}, {"secret", 0}};
        return Json();
    });
    // The last argument puts the head within reach, so the handler above gets to answer. The two
    // phases further down leave it out and show the page offline.
    auto owner = screens.enrolled(DeviceRole::Owner, false, std::nullopt, true);
    auto context = [&](const std::shared_ptr<const Enrolled>& phase) {
        return SectionContext{phase->link, phase->phone->enrolment.certificate(), phase->phone, &screens.scope()};
    };
    // The phone page is drawn inside a navigator, as the shell holds it. The fixed wait gives the
    // head's answers time to arrive before the picture.
    check(QStringLiteral("person-phone-owner"), [&] { return new ui::SectionNavigator(new PhonePage(context(owner))); },
          [](QWidget*) { QTest::qWait(300); });
    check(QStringLiteral("person-access-log"), [&] { return new AccessLogPage(owner->link); },
          [](QWidget* page) {
              // Without this wait the picture could catch the log still loading instead of its
              // rows.
              EXPECT_TRUE(QTest::qWaitFor([page] { return static_cast<AccessLogPage*>(page)->state() == QLatin1String("list"); }, 5000));
          });
    // The shared link is cleared before the next phase is made. The pages that used it are gone by
    // then, since check() destroys each one at the end of its round.
    screens.link.reset();
    auto moving = screens.enrolled(DeviceRole::Member, false, QDateTime::currentDateTimeUtc());
    check(QStringLiteral("person-phone-moving"), [&] { return new ui::SectionNavigator(new PhonePage(context(moving))); });
    screens.link.reset();
    auto member = screens.enrolled(DeviceRole::Member, true);
    check(QStringLiteral("person-phone-member"), [&] { return new ui::SectionNavigator(new PhonePage(context(member))); });
}
