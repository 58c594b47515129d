// The catalogue and sales sections and the cashier tile, built as the composition builds them,
// over the device's link to the test head.
#include "catalog/screens/catalog_link.h"
#include "tarvo_app/person_sections.h"
#include "sections_fixture.h"

#include "catalog/screens/catalog_page.h"
#include "catalog/screens/person_cashier.h"
#include "catalog/screens/products_tab.h"
#include "catalog/screens/sales_page.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"
#include "head_link/shell_link.h"
#include "people/screens/people_page.h"
#include "people/screens/person_page.h"
#include "sync/crypto/signing.h"
#include "testing/head_program/test_head_program.h"
#include "testing/run_task.h"
#include "testing/screens/screenshot.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/section_navigator.h"
#include "ui/tile_list_view.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace std::chrono_literals;
using tarvo::app::test::sectionNamed;
using tarvo::testing::runTask;

namespace {

// Runs the catalogue and sales sections, and the cashier tile on a person's page, against a test
// head started afresh for each test. The fixture starts the head, takes the owner's enrolment from
// it and builds one link, which the sections built in a test share. A section's builder receives
// that link, a certificate and the container, and its widget is put on an offscreen screen. Pages
// fill in after they are built, so the tests wait for a widget or its data before checking it.
// Teardown runs from the screen back to the head.
constexpr int kCatalogSectionsWait = 30000;

class CatalogSectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process-wide state, which TearDown sets back to false so that later tests are not
        // affected.
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        ASSERT_TRUE(dir.isValid());
        tarvo::testing::HeadProgramOptions options;
        options.port = 0;
        options.dataFolder = dir.filePath(QStringLiteral("head"));
        options.codeFile = dir.filePath(QStringLiteral("till.code"));
        head = std::make_unique<tarvo::testing::HeadProgram>(options);
        runTask(head->start(), 60s);
        // The enrolment exists only once the head has started, which is why the field is an
        // optional filled here.
        enrolment.emplace(head->ownerEnrolment());
        auto headLink = std::make_shared<head_link::HeadLink>(
            std::make_shared<sync::P256SoftwareKey>(head->company().ownerKey()), *enrolment);
        // The callback drops whatever enrolment it is given, so the `enrolment` field stays as
        // SetUp read it.
        link = std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {},
                                                      head_link::ShellLinkTimings{500ms, 10000ms});
    }
    void TearDown() override
    {
        // The screen goes first because its widgets were built over the link, and the link is
        // closed while the head is still there to talk to.
        screen.reset();
        tarvo::testing::processEvents();
        runTask(link->close());
        link.reset();
        head.reset();
        tarvo::testing::processEvents();
        ui::Animations::setInstant(false);
    }

    // Changes the role in a copy only. The link keeps the owner's key and enrolment, so a
    // different role here affects what the screens decide, not who the head thinks is calling.
    sync::DeviceCertificate certificateOf(sync::DeviceRole role) const
    {
        sync::DeviceCertificate certificate = enrolment->certificate();
        certificate.role = role;
        return certificate;
    }
    // Returns the section's own widget, while `screen` holds the navigator around it. A second
    // call replaces `screen`, so finish with pointers into one section before showing the next.
    QWidget* showSection(const person::TarvoSection& section, sync::DeviceRole role = sync::DeviceRole::Owner)
    {
        const person::SectionContext context{link, certificateOf(role), nullptr, &app};
        QWidget* page = section.builder(context);
        screen = std::make_unique<tarvo::testing::OffscreenPage>(new ui::SectionNavigator(page), QSize(1280, 800));
        screen->settle();
        return page;
    }

    // Declared before the head so that it is destroyed after it: the head's data and code file lie
    // in this folder.
    QTemporaryDir dir;
    std::unique_ptr<tarvo::testing::HeadProgram> head;
    std::optional<head_link::DeviceEnrolment> enrolment;
    std::shared_ptr<head_link::ShellLink> link;
    Container app{tarvo::app::test::joiningBindings()};
    std::unique_ptr<tarvo::testing::OffscreenPage> screen;
};

TEST_F(CatalogSectionsTest, OwnersAndAdminsSeeCatalogueAndSalesWhenTheHeadServesPos)
{
    for (const person::TarvoSection& section : {sectionNamed(QStringLiteral("catalog")), sectionNamed(QStringLiteral("sales"))}) {
        EXPECT_EQ(section.feature, QStringLiteral("pos")) << section.id.toStdString();
        EXPECT_TRUE(section.canSee(certificateOf(sync::DeviceRole::Owner)));
        EXPECT_TRUE(section.canSee(certificateOf(sync::DeviceRole::Admin)));
        EXPECT_FALSE(section.canSee(certificateOf(sync::DeviceRole::Member)));
    }
    EXPECT_EQ(sectionNamed(QStringLiteral("catalog")).id, QStringLiteral("catalog"));
    EXPECT_EQ(sectionNamed(QStringLiteral("catalog")).label, QStringLiteral("Catalog"));
    EXPECT_EQ(sectionNamed(QStringLiteral("sales")).id, QStringLiteral("sales"));
    EXPECT_EQ(sectionNamed(QStringLiteral("sales")).label, QStringLiteral("Sales"));
}

TEST_F(CatalogSectionsTest, CatalogueSalesAndTheCashierTileShareTheLinksCatalogue)
{
    QWidget* section = showSection(sectionNamed(QStringLiteral("catalog")));
    catalog::CatalogPage* page = nullptr;
    // The assignment inside the condition keeps the last search result, so `page` is set as soon
    // as the wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = section->findChild<catalog::CatalogPage*>()) != nullptr; }, kCatalogSectionsWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->productsTab()->products().has_value(); }, kCatalogSectionsWait));
    EXPECT_EQ(page->productsTab()->products()->size(), tarvo::testing::SeededCompany::items().size());
    // Kept for comparison: the sales section and the person's page must later find this same
    // catalogue through the link.
    const auto shared = catalog::catalogOf(*link);
    ASSERT_TRUE(shared->repository());

    QWidget* sales = showSection(sectionNamed(QStringLiteral("sales")));
    catalog::SalesPage* salesPage = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (salesPage = sales->findChild<catalog::SalesPage*>()) != nullptr; }, kCatalogSectionsWait));
    EXPECT_EQ(catalog::catalogOf(*link), shared) << "one catalogue per link";

    // A person's page in the people section starts with the cashier tile.
    QWidget* people = showSection(sectionNamed(QStringLiteral("people")));
    auto* list = people->findChild<people::PeoplePage*>();
    ASSERT_NE(list, nullptr);
    list->openPerson(tarvo::testing::SeededCompany::kCashierPerson);
    screen->settle();
    catalog::PersonCashier* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searched from the window, not from `people`, because the opened person's page
            // belongs to the navigator. The subtitle is part of the condition since the tile can
            // exist before its text is known.
            tile = screen->window()->findChild<catalog::PersonCashier*>();
            return tile && tile->subtitle() == QStringLiteral("Cashier");
        },
        kCatalogSectionsWait))
        << (tile ? tile->subtitle().toStdString() : std::string("no tile"));
    EXPECT_EQ(catalog::catalogOf(*link), shared);
}

} // namespace
