// The catalogue of a link to the head: opened once per link and shared, forgotten after a failed
// opening, and shown by its scope (a spinner, the page with the port bound, or the head out of
// reach with "Try again").
#include "catalog/screens/catalog_link.h"

#include "catalog/catalog_repository.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"
#include "head_link/shell_link.h"
#include "sync/crypto/signing.h"
#include "testing/head_program/test_head_program.h"
#include "testing/run_task.h"
#include "testing/screens/screenshot.h"
#include "ui/app_button.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::catalog;
using namespace std::chrono_literals;
using tarvo::testing::runTask;

namespace {

constexpr int kLinkWait = 30000;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A page that notes the catalogue port it was built with.
class PortPage : public QWidget {
public:
    explicit PortPage(Container& scope) : port(scope.readShared(catalog::catalogRepositoryProvider)) {}
    std::shared_ptr<catalog::CatalogRepository> port;
};

class CatalogLinkTest : public ::testing::Test {
protected:
    CatalogLinkTest()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        port = freePort();
    }
    ~CatalogLinkTest() override
    {
        screen.reset();
        tarvo::testing::processEvents();
        if (link)
            runTask(link->close());
        link.reset();
        head.reset();
        tarvo::testing::processEvents();
        ui::Animations::setInstant(false);
    }

    void startHead()
    {
        tarvo::testing::HeadProgramOptions options;
        options.port = port;
        options.dataFolder = dir.filePath(QStringLiteral("head"));
        options.codeFile = dir.filePath(QStringLiteral("till.code"));
        head = std::make_unique<tarvo::testing::HeadProgram>(options);
        runTask(head->start(), 60s);
    }
    // The owner's link to the head's port (made while the head runs; it may stop later).
    std::shared_ptr<head_link::ShellLink> ownerLink() const
    {
        auto headLink = std::make_shared<head_link::HeadLink>(
            std::make_shared<sync::P256SoftwareKey>(head->company().ownerKey()), head->ownerEnrolment());
        return std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {},
                                                      head_link::ShellLinkTimings{200ms, 10000ms});
    }

    QTemporaryDir dir;
    quint16 port = 0;
    std::unique_ptr<tarvo::testing::HeadProgram> head;
    std::shared_ptr<head_link::ShellLink> link;
    Container root;
    std::unique_ptr<tarvo::testing::OffscreenPage> screen;
};

TEST_F(CatalogLinkTest, OneCatalogueIsSharedPerLinkAndEveryPageGetsIt)
{
    startHead();
    link = ownerLink();
    auto first = catalogOf(*link);
    auto second = catalogOf(*link);
    EXPECT_EQ(first, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->isPending(); }, kLinkWait));
    ASSERT_TRUE(first->repository());
    EXPECT_EQ(catalogOf(*link), first) << "kept after it opened";
    EXPECT_EQ(first->repository()->branches().size(), 1);

    PortPage* built = nullptr;
    auto* scope = new CatalogScope(link, root, [&built](Container& c) { return built = new PortPage(c); });
    screen = std::make_unique<tarvo::testing::OffscreenPage>(scope, QSize(720, 560));
    screen->settle();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(scope->page(), built);
    EXPECT_EQ(built->port, first->repository());
    // Another link gets its own.
    auto other = ownerLink();
    EXPECT_NE(catalogOf(*other), first);
    runTask(other->close());
}

TEST_F(CatalogLinkTest, AFailedOpeningIsForgottenAndTryAgainOpensAnew)
{
    startHead();
    link = ownerLink();
    head.reset(); // the head is away; its data folder keeps the company for later

    PortPage* built = nullptr;
    auto* scope = new CatalogScope(link, root, [&built](Container& c) { return built = new PortPage(c); });
    screen = std::make_unique<tarvo::testing::OffscreenPage>(scope, QSize(720, 560));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope->failureText()->isVisible(); }, kLinkWait));
    EXPECT_EQ(scope->failureText()->text(), QStringLiteral("Can't reach the head. Trying again\u2026"));
    EXPECT_EQ(scope->tryAgainButton()->label(), QStringLiteral("Try again"));
    const auto failed = scope->opening();
    EXPECT_TRUE(failed->hasFailed());
    EXPECT_NE(catalogOf(*link), failed) << "a failed opening is not handed out again";

    startHead();
    scope->tryAgainButton()->activate();
    EXPECT_TRUE(scope->spinner()->isVisibleTo(scope)) << "the spinner while it opens again";
    // The link may still be waiting before its next attempt: each failure offers "Try again" anew.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (scope->failureText()->isVisible())
                scope->tryAgainButton()->activate();
            return built != nullptr;
        },
        kLinkWait));
    EXPECT_EQ(built->port, scope->opening()->repository());
    EXPECT_EQ(catalogOf(*link), scope->opening());
}

TEST_F(CatalogLinkTest, AFailedOpeningOpensAgainByItselfWhenTheLinkComesBack)
{
    startHead();
    link = ownerLink();
    head.reset();

    PortPage* built = nullptr;
    auto* scope = new CatalogScope(link, root, [&built](Container& c) { return built = new PortPage(c); });
    screen = std::make_unique<tarvo::testing::OffscreenPage>(scope, QSize(720, 560));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope->failureText()->isVisible(); }, kLinkWait));
    EXPECT_EQ(scope->failureText()->text(), QStringLiteral("Can't reach the head. Trying again\u2026"));

    // Nobody presses "Try again": the link's own retry finds the head and the page opens.
    startHead();
    ASSERT_TRUE(QTest::qWaitFor([&] { return built != nullptr; }, kLinkWait));
    EXPECT_EQ(scope->page(), built);
    EXPECT_TRUE(built->isVisible());
    EXPECT_EQ(built->port, scope->opening()->repository());
}

} // namespace
