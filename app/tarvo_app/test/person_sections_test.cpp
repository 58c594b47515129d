// The sections' bindings to the head: one port over the link for every feature, the text store over
// the secret store, objects kept per link, and the dependency scope a section's page is built in.
#include "tarvo_app/person_sections.h"

#include "head_admin/screens/head_page.h"
#include "head_admin/screens/updates_card.h"
#include "head_link/link_port.h"
#include "person_ui/person_feature.h"
#include "sections_fixture.h"

#include "testing/person/person_fixture.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::app;
using tarvo::person::test::PersonDevice;
using tarvo::person::test::settle;
using tarvo::person::test::waitUntil;
using tarvo::testing::runTask;

namespace {

// Has no value of its own. Reading it from a container where nothing bound it throws
// UnimplementedError, which the scope test uses to show that a binding made for a section does not
// reach the app's container.
const Provider<HeadPort> featurePortProvider = unimplementedPort<HeadPort>(QStringLiteral("featurePort"));

// The interface that person_ui::InVault fills in over the vault. Reading a key that was never
// written gives nullopt rather than an empty text.
class TextStore {
public:
    virtual ~TextStore() = default;
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<void> write(QString key, QString value) = 0;
};

// A count kept per link, as a news badge is.
class LinkCount final : public person::UnreadCount {
public:
    // Keeps a share of the port, so the port lives at least as long as the count that asks through
    // it.
    explicit LinkCount(std::shared_ptr<HeadPort> port) : port(std::move(port)) {}
    std::shared_ptr<HeadPort> port;
};

class SectionsTest : public ::testing::Test {
protected:
    SectionsTest()
    {
        // Echoes the method and the arguments back as the answer, so a test can read from the
        // reply exactly what reached the head. A test that needs real-looking answers sets its own
        // handler over this one.
        device.head.setHandler([this](const tarvo::testing::ReceivedCall& call) -> Json {
            return Json{{"method", call.method}, {"args", call.arguments}};
        });
    }

    std::shared_ptr<head_link::ShellLink> makeLink()
    {
        // A new controller for every call, gone when the function returns, while the caller goes
        // on using the link. Two calls therefore give two separate links, which the per-link test
        // depends on. The tests close each link before they end.
        person::TarvoController controller(device.config(), device.vault, PersonDevice::options());
        return controller.linkFor(device.state(), {}, {});
    }

    static sync::DeviceCertificate certificate(sync::DeviceRole role)
    {
        // Sets the device and the role and leaves the other fields at their defaults, since the
        // rules under test differ by role.
        sync::DeviceCertificate c;
        c.device = QStringLiteral("phone-1");
        c.role = role;
        return c;
    }

    // GoogleTest builds a new fixture for every test, so the recorded calls and the vault's values
    // do not carry over from one test to the next.
    PersonDevice device;
};

} // namespace

TEST_F(SectionsTest, APortOverTheLinkSendsCallsAndCommandsUnchangedAndFollowsItsTopic)
{
    auto link = makeLink();
    // The last argument is what canManage() reports; the topic "leave" decides which pushed
    // changes the port passes on.
    head_link::LinkPort port(link, QStringLiteral("leave"), true);
    EXPECT_TRUE(port.canManage());

    // A call without arguments sends an empty object; the answer comes back unchanged.
    const Json answer = runTask(port.call(QStringLiteral("leave.mine"), Json()));
    EXPECT_EQ(answer["method"], "leave.mine");
    EXPECT_EQ(answer["args"], Json::object());
    const Json given = runTask(port.call(QStringLiteral("leave.types"), Json{{"branch", "b1"}}));
    EXPECT_EQ(given["args"], (Json{{"branch", "b1"}}));
    runTask(port.command(QStringLiteral("leave.ask"), Json{{"days", 2}}));
    // What the link itself asks on connecting (relay tokens, ...) is not the port's.
    QList<tarvo::testing::ReceivedCall> calls;
    for (const tarvo::testing::ReceivedCall& call : device.head.calls()) {
        if (call.method.startsWith(QStringLiteral("leave.")))
            calls.append(call);
    }
    // Three requests went through the port: leave.mine, leave.types and leave.ask, in that order.
    // Index 2 is therefore the command, which must also arrive signed.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_TRUE(calls[2].isCommand);
    EXPECT_TRUE(calls[2].signatureValid);
    EXPECT_EQ(calls[2].arguments, (Json{{"days", 2}}));

    int events = 0;
    QObject::connect(port.changes(), &ChangeStream::changed, [&events] { ++events; });
    // "people" alone adds nothing, "leave" with "people" adds one event, and the empty list adds
    // one more: 0 + 1 + 1 = 2.
    device.head.pushChanged({QStringLiteral("people")});
    device.head.pushChanged({QStringLiteral("leave"), QStringLiteral("people")});
    device.head.pushChanged({}); // after a connection: everything may have changed
    ASSERT_TRUE(waitUntil([&] { return events >= 2; }));
    // The wait ends as soon as two events are in. Settling first gives a wrong third one, such as
    // from the "people" push, time to arrive before the exact count is checked.
    settle();
    EXPECT_EQ(events, 2);
    runTask(link->close());
}

TEST_F(SectionsTest, ManageRulesFollowTheRoleInTheCertificate)
{
    struct Case {
        sync::DeviceRole role;
        bool ownerOrAdmin;
        bool ownerOnly;
    };
    // Admin is the row that tells the two rules apart: it passes ownerOrAdmin and fails ownerOnly.
    const Case cases[] = {
        {sync::DeviceRole::Owner, true, true},
        {sync::DeviceRole::Admin, true, false},
        {sync::DeviceRole::Member, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sync::deviceRoleName(c.role).toStdString());
        EXPECT_EQ(person_ui::ownerOrAdmin(certificate(c.role)), c.ownerOrAdmin);
        EXPECT_EQ(person_ui::ownerOnly(certificate(c.role)), c.ownerOnly);
        // These two ignore the role, so the same answer is expected in every row.
        EXPECT_FALSE(person_ui::nobody(certificate(c.role)));
        EXPECT_TRUE(person_ui::everyone(certificate(c.role)));
    }
}

TEST_F(SectionsTest, TheTextStoreKeepsItsTextsInTheSecretStore)
{
    person_ui::InVault<TextStore> store(device.vault);
    EXPECT_EQ(runTask(store.read(QStringLiteral("attendance.consent"))), std::nullopt);
    runTask(store.write(QStringLiteral("attendance.consent"), QStringLiteral("yes")));
    // Looks into the vault directly: the text lies under the very key the caller gave, with no
    // prefix added.
    EXPECT_EQ(device.vault->values.value(QStringLiteral("attendance.consent")), QStringLiteral("yes"));
    EXPECT_EQ(runTask(store.read(QStringLiteral("attendance.consent"))), QStringLiteral("yes"));
}

TEST_F(SectionsTest, AnObjectKeptPerLinkIsSharedAndGoesWithItsLink)
{
    auto link = makeLink();
    auto other = makeLink();
    int made = 0;
    // Asks for the object under one fixed key on the given link. The inner function runs when that
    // link has none yet, and made counts those runs. The port takes a borrowed link because the
    // link owns the count: an owning pointer back would form a cycle and neither would ever be
    // freed.
    auto countOn = [&made](head_link::ShellLink& on) {
        return person_ui::onLink<LinkCount>(on, QStringLiteral("news.unread"), [&made, &on] {
            ++made;
            return new LinkCount(
                std::make_shared<head_link::LinkPort>(person_ui::borrowedLink(on), QStringLiteral("announcements"), false));
        });
    };
    LinkCount* first = countOn(*link);
    EXPECT_EQ(countOn(*link), first);
    EXPECT_NE(countOn(*other), first);
    // Three requests but two objects: the first call on link makes one, the second finds it again,
    // and the call on other makes its own.
    EXPECT_EQ(made, 2);
    // The count asks through its link while both live.
    const Json answer = runTask(first->port->call(QStringLiteral("announcements.unread"), Json()));
    EXPECT_EQ(answer["method"], "announcements.unread");

    // A QPointer turns null when its object is destroyed. The plain pointer first dangles once the
    // link is gone, so it must not be used after the reset below.
    QPointer<LinkCount> watched(first);
    runTask(link->close());
    // Drops the last share of the link, and the count it kept is destroyed with it. Closing alone
    // is not what the check below relies on.
    link.reset();
    EXPECT_TRUE(watched.isNull());
    runTask(other->close());
}

TEST_F(SectionsTest, ASectionsPageIsBuiltInItsOwnScopeWhichGoesAfterThePage)
{
    auto link = makeLink();
    Container app;
    // Weak, so that the test itself does not keep the port alive and expired() tells whether the
    // section's scope has let go of it.
    std::weak_ptr<HeadPort> bound;
    QPointer<QLabel> page;
    // Used twice: first it holds canManage() as read while the page is built, later the destroyed
    // handler overwrites it with whether the port was still alive.
    bool pageSawItsPort = false;
    person_ui::FeatureSection feature{QStringLiteral("leave"), QStringLiteral("Leave"), QStringLiteral("beach_access"),
                                      QStringLiteral("leave")};
    // Runs when section.builder is called below, not here. It captures the test's locals by
    // reference, so they must outlive the page.
    feature.page = [&](person_ui::FeatureScope& scope) -> QWidget* {
            // The rule is applied to the certificate in the section's context: with the Admin
            // certificate used below, ownerOrAdmin gives a port that can manage.
            auto port = scope.viaHead(QStringLiteral("leave"), person_ui::ownerOrAdmin);
            bound = port;
            scope.bind(featurePortProvider, port);
            auto* label = new QLabel(QStringLiteral("Leave"));
            pageSawItsPort = scope.container().read(featurePortProvider).canManage();
            // The port stays while the page lives, however the page holds it.
            QObject::connect(label, &QObject::destroyed, [&bound, &pageSawItsPort] { pageSawItsPort = !bound.expired(); });
            page = label;
            return label;
        };
    const person::TarvoSection section = personSectionOf(feature);
    EXPECT_EQ(section.id, QStringLiteral("leave"));
    EXPECT_EQ(section.feature, QStringLiteral("leave"));
    // A member sees the section although the port's rule would not let a member manage: being
    // shown depends here on the head naming "leave", and the empty set hides it.
    EXPECT_TRUE(section.shownFor(certificate(sync::DeviceRole::Member), QSet<QString>{QStringLiteral("leave")}));
    EXPECT_FALSE(section.shownFor(certificate(sync::DeviceRole::Member), QSet<QString>{}));

    person::SectionContext context{link, certificate(sync::DeviceRole::Admin), nullptr, &app};
    QWidget* built = section.builder(context);
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(pageSawItsPort); // an admin manages
    EXPECT_FALSE(bound.expired());
    // The builder returns a widget around the page, not the page itself, so deleting that outer
    // widget takes the page along.
    EXPECT_EQ(page->parentWidget(), built);
    // The app's own scope knows nothing of the section's bindings.
    EXPECT_THROW(app.read(featurePortProvider), UnimplementedError);

    // The order matters: the page must go first, while its port is still bound, and the scope with
    // the port after it. Were it the other way round, the destroyed handler would set
    // pageSawItsPort to false.
    delete built;
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(pageSawItsPort); // the page went while its port was still there
    EXPECT_TRUE(bound.expired());
    runTask(link->close());
}

TEST_F(SectionsTest, TheHeadPageIsForOwnersAndAdminsAndReachesTheHeadThroughItsPorts)
{
    QStringList asked;
    // Replaces the fixture's echo and notes each method asked. Status and devices get their own
    // answers; anything else, update.status included, falls through to the last one.
    device.head.setHandler([&asked](const tarvo::testing::ReceivedCall& call) -> Json {
        asked.append(call.method);
        if (call.method == QLatin1String("head.status"))
            return Json{{"company", "Tarvo Demo"}, {"hq", true}, {"pending", Json::array()}, {"branches", Json::array()}};
        if (call.method == QLatin1String("head.devices"))
            return Json::array();
        return Json{{"available", false}, {"version", "1.4.0"}};
    });
    person::test::LanguageGuard english(Language::English);
    const person::TarvoSection section = test::sectionNamed(QStringLiteral("head"));
    EXPECT_EQ(section.id, QStringLiteral("head"));
    EXPECT_EQ(section.label, QStringLiteral("Head"));
    // With no feature set, the section is not tied to a service named by the head; the role
    // decides, as the loop below checks.
    EXPECT_FALSE(section.feature.has_value());
    for (const auto& [role, sees] : {std::pair{sync::DeviceRole::Owner, true}, std::pair{sync::DeviceRole::Admin, true},
                                      std::pair{sync::DeviceRole::Staff, false}, std::pair{sync::DeviceRole::Member, false}})
        EXPECT_EQ(section.canSee(certificate(role)), sees) << sync::deviceRoleName(role).toStdString();
    {
        // The section is fetched again under the inner guard, since the label is checked in the
        // language in force when the section is made.
        person::test::LanguageGuard indonesian(Language::Indonesian);
        EXPECT_EQ(test::sectionNamed(QStringLiteral("head")).label, QStringLiteral("Kepala"));
    }

    auto link = makeLink();
    std::vector<Override> overrides;
    // The container gets the config of the same device that the link was made from.
    overrides.push_back(person::tarvoConfigProvider.overrideWithValue(std::make_shared<person::TarvoConfig>(device.config())));
    Container app(std::move(overrides));
    QWidget* built = section.builder(person::SectionContext{link, certificate(sync::DeviceRole::Owner), nullptr, &app});
    auto* page = built->findChild<head_admin::HeadPage*>();
    ASSERT_NE(page, nullptr);
    built->resize(720, 560);
    built->show();
    ASSERT_TRUE(waitUntil([page] { return page->state() == QLatin1String("loaded"); }));
    ASSERT_NE(page->updatesCard(), nullptr);
    // The card loads its status separately from the page, so it needs its own wait. The null check
    // before it keeps the lambda from calling through a missing card.
    ASSERT_TRUE(waitUntil([page] { return page->updatesCard()->status().has_value(); }));
    EXPECT_TRUE(asked.contains(QStringLiteral("head.status")));
    EXPECT_TRUE(asked.contains(QStringLiteral("head.devices")));
    EXPECT_TRUE(asked.contains(QStringLiteral("update.status")));
    // The app's own scope holds no head port.
    EXPECT_THROW(app.read(head_admin::headBackendProvider), UnimplementedError);
    // The page goes before the link is closed, because its ports ask the head over that link.
    delete built;
    settle();
    runTask(link->close());
}
