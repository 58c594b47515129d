// The owner's catalogue against the test head, and a till of the same head: a product and a cashier
// made in person mode reach the till on its sync, the cashier signs in there with the PIN set on the
// owner's device, and what the till sells shows on the owner's sales page for that day.
#include "catalog/catalog_opening.h"
#include "catalog/remote_catalog_repository.h"
#include "catalog/screens/cashier_dialog.h"
#include "catalog/screens/catalog_page.h"
#include "catalog/screens/person_cashier.h"
#include "catalog/screens/product_dialogs.h"
#include "catalog/screens/products_tab.h"
#include "catalog/screens/sales_page.h"
#include "catalog_fixture.h"

#include "core/random.h"
#include "device_keys/key_stores.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"
#include "head_link/shell_link.h"
#include "pos/money.h"
#include "pos_till/till_device.h"
#include "sync/crypto/signing.h"
#include "testing/head_program/test_head_program.h"
#include "testing/pos/pos_test_support.h"
#include "testing/head_link/in_memory_vault.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/tile_list_view.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace tarvo;
using namespace tarvo::catalog;
using namespace tarvo::catalog::testing;
using namespace std::chrono_literals;
using tarvo::testing::runTask;
using tarvo::testing::SeededCompany;

namespace {

// Milliseconds that a wait may take at most; QTest::qWaitFor returns as soon as its condition
// holds, so a quick run doesn't pay for it.
constexpr int kWait = 30000;

// The owner's device: its link to the running head and the catalogue over it, bound as the
// composition binds it.
struct OwnerDevice {
    std::shared_ptr<head_link::ShellLink> link;
    // Created before the constructor's body runs, which connects to it. The repository from
    // openCatalog() shares it, so a notice from the head reaches the watches of the catalogue.
    std::shared_ptr<ChangeStream> changes = std::make_shared<ChangeStream>();

    OwnerDevice(std::shared_ptr<sync::P256SoftwareKey> key, head_link::DeviceEnrolment enrolment)
    {
        auto headLink = std::make_shared<head_link::HeadLink>(std::move(key), std::move(enrolment));
        link = std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {},
                                                      head_link::ShellLinkTimings{500ms, 10000ms});
        // Notices on the pos topic are passed on to the catalogue's stream. This is the path by
        // which a change at the head reaches a page that is already open, and the waits in the
        // test rely on it.
        auto* topic = link->changesOf(QStringLiteral("pos"), changes.get());
        QObject::connect(topic, &head_link::TopicChanges::changes, changes.get(), &ChangeStream::notify);
    }
    // Closing is a task, so it is run to its end here while the link still exists. TearDown()
    // therefore destroys this object before it stops the head.
    ~OwnerDevice() { runTask(link->close()); }

    std::shared_ptr<CatalogOpening> openCatalog()
    {
        // The two operations hold the link weakly, so a repository that outlives this device
        // doesn't keep the link alive. In turn, the link must still exist whenever one of them is
        // called.
        std::weak_ptr<head_link::ShellLink> weak = link;
        RemoteCatalogRepository::HeadOperation call = [weak](QString name, Json args) {
            return weak.lock()->call(std::move(name), std::move(args));
        };
        RemoteCatalogRepository::HeadOperation command = [weak](QString name, Json args) {
            return weak.lock()->command(std::move(name), std::move(args));
        };
        // The result is still pending when it is returned; SetUp() waits for it before it takes
        // the repository.
        return std::make_shared<CatalogOpening>(RemoteCatalogRepository::open(call, changes, command));
    }
};

// Reuses the window and helpers of the screen fixture, but puts the running head in place of the
// fake catalogue. The base's fake still exists and is not what the pages here talk to.
class CatalogEndToEndTest : public CatalogScreenTest {
protected:
    CatalogEndToEndTest()
        : tillSecrets(tillVault, std::make_shared<const device_keys::SoftwareDeviceKeys>())
    {
    }

    // The order matters: the head must run before the owner can connect, the opening needs the
    // owner's link, and the container needs the opened repository.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tarvo::testing::HeadProgramOptions options;
        options.port = 0;
        options.dataFolder = dir.filePath(QStringLiteral("head"));
        // The head's code for enrolling a till goes to this file; readCode() reads it back from
        // the same path.
        options.codeFile = dir.filePath(QStringLiteral("till.code"));
        head = std::make_unique<tarvo::testing::HeadProgram>(options);
        runTask(head->start(), 60s);
        // The owner's key and enrolment come ready from the test head, so the owner's device has
        // no enrolment step of its own, unlike the till.
        owner = std::make_unique<OwnerDevice>(std::make_shared<sync::P256SoftwareKey>(head->company().ownerKey()),
                                              head->ownerEnrolment());
        opening = owner->openCatalog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opening->isPending(); }, kWait));
        ASSERT_TRUE(opening->repository()) << "the catalogue did not open";
        // Replaces the container the base made around the fake, so that pages built from it
        // afterwards work on the head's data.
        container = std::make_unique<Container>(
            std::vector<Override>{catalogRepositoryProvider.overrideWithValue(opening->repository())});
    }
    // Runs from the outside in: first the till's sync stops while the head can still answer, then
    // the widgets go before the link they use, and the head goes last. The till may be null, since
    // GoogleTest calls this even after SetUp() or the test has failed early.
    void TearDown() override
    {
        if (till && till->sync())
            runTask(till->sync()->stop());
        till.reset();
        screen.reset();
        tarvo::testing::processEvents();
        owner.reset();
        head.reset();
        tarvo::testing::processEvents();
    }

    // Looks in the window of the fixture's screen only. The cashier tile below has a window of its
    // own, so its form is found through that window instead.
    template <typename D>
    D* dialog() const
    {
        ui::OverlayRoute* route = topRoute();
        return route ? qobject_cast<D*>(route->panel()) : nullptr;
    }
    QString readCode() const
    {
        QFile file(dir.filePath(QStringLiteral("till.code")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).trimmed();
    }
    void openTill()
    {
        till::TillDeviceSettings settings;
        QDir(dir.path()).mkdir(QStringLiteral("till"));
        settings.folder = dir.filePath(QStringLiteral("till"));
        settings.sync.interval = 1h; // this test asks for each sync itself
        settings.candidateTimeout = 2s;
        // Enrolment comes first and uses up the head's code; opening then works from the same
        // secrets, folder and device name, so these must match in both calls.
        runTask(till::enrolTillOnDevice(readCode(), QStringLiteral("till-device"), &tillSecrets, settings), 60s);
        till = runTask(till::openTillOnDevice(QStringLiteral("unused"), SeededCompany::kBranchName,
                                              QStringLiteral("till-device"), &tillSecrets, QStringLiteral("TRM-1"),
                                              QStringLiteral("till-device"), QStringLiteral("Till 1"), std::nullopt, settings),
                       60s);
    }
    // Tries up to ten times, once before the loop and nine times in it, and stops at the first
    // sync that gives a result. A failed assertion here ends this helper, not the test that called
    // it.
    void syncTill()
    {
        auto result = runTask(till->sync()->syncNow(), 60s);
        for (int attempt = 1; !result && attempt < 10; ++attempt)
            result = runTask(till->sync()->syncNow(), 60s);
        ASSERT_TRUE(result) << "the till did not reach the head";
    }

    // Declared first and so destroyed last, after the till and the head whose folders lie in it.
    QTemporaryDir dir;
    std::unique_ptr<tarvo::testing::HeadProgram> head;
    std::unique_ptr<OwnerDevice> owner;
    std::shared_ptr<CatalogOpening> opening;
    // Must stay above tillSecrets: members are initialised in the order of their declaration, and
    // the constructor builds the secrets from this vault.
    std::shared_ptr<tarvo::testing::InMemoryVault> tillVault = std::make_shared<tarvo::testing::InMemoryVault>();
    till::TillSecrets tillSecrets;
    std::unique_ptr<till::LocalTill> till;
};

TEST_F(CatalogEndToEndTest, AProductAndACashierFromPersonModeSellOnTheTillAndTheSaleShowsOnTheSalesPage)
{
    // The owner adds a product with opening stock at the branch.
    auto* page = show(new CatalogPage(*container, {}));
    ASSERT_NE(page->productsTab(), nullptr);
    ProductsTab* tab = page->productsTab();
    // The list has no value until the first fetch from the head has come back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->products().has_value(); }, kWait));
    tab->newButton()->activate();
    settle();
    auto* form = dialog<ProductDialog>();
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->nameField()->lineEdit(), QStringLiteral("Kue Lapis"));
    // Typed with a dot between the thousands; the till sells the product at 15000 further down.
    QTest::keyClicks(form->priceField()->lineEdit(), QStringLiteral("15.000"));
    QTest::keyClicks(form->barcodeField()->lineEdit(), QStringLiteral("8990001"));
    QTest::keyClicks(form->openingField()->lineEdit(), QStringLiteral("20"));
    form->saveButton()->activate();
    // Reads the tab's current list anew on each call, so it can be polled. A list that isn't there
    // counts as empty.
    const auto lapis = [&]() -> std::optional<AdminProduct> {
        for (const AdminProduct& p : tab->products().value_or(QList<AdminProduct>())) {
            if (p.name == QLatin1String("Kue Lapis"))
                return p;
        }
        return std::nullopt;
    };
    // Polls what the open tab shows instead of asking the head, so it passes only once the saved
    // product has come back to the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lapis().has_value(); }, kWait)) << "the head's notice did not show it";
    // A copy, because the till and the final stock check need the product's id long after this
    // screen is gone.
    const AdminProduct added = *lapis();
    EXPECT_EQ(added.stockIn(SeededCompany::kBranch), 20);
    EXPECT_EQ(added.barcode, QStringLiteral("8990001"));

    // A new person at the branch, made a cashier from their page's tile.
    const Json saved = runTask(owner->link->command(
        QStringLiteral("people.save"), Json{{"person", Json{{"name", "Rina"}, {"branch", SeededCompany::kBranch}}}}));
    // The head's answer carries the new person's id, which ties the tile to that person.
    const QString rina = json::getString(saved, "id");
    auto* tile = new PersonCashier(opening, rina, QStringLiteral("Rina"), SeededCompany::kBranch, true);
    tile->show();
    // This text can appear only after a fetch has succeeded, so it also shows that the catalogue
    // answered for a person without a cashier row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->subtitle() == QStringLiteral("Not a cashier"); }, kWait))
        << tile->subtitle().toStdString();
    screen.reset(); // the tile gets a window of its own
    auto tileScreen = std::make_unique<tarvo::testing::OffscreenPage>(tile, QSize(720, 560));
    tile->button()->activate();
    tileScreen->settle();
    auto* cashierForm = qobject_cast<CashierDialog*>(ui::OverlayHost::of(tileScreen->window())->topRoute()->panel());
    ASSERT_NE(cashierForm, nullptr);
    QTest::keyClicks(cashierForm->pinField()->lineEdit(), QStringLiteral("5678"));
    cashierForm->saveButton()->activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->subtitle() == QStringLiteral("Cashier"); }, kWait))
        << tile->subtitle().toStdString();

    // The till enrols, syncs and gets both.
    openTill();
    // The till was enrolled after the product and the cashier were saved, and this sync has to
    // bring both down to it.
    syncTill();
    const QList<pos::Cashier> cashiers = runTask(till->repository().terminalCashiers());
    std::optional<pos::Cashier> rinaOnTill;
    for (const pos::Cashier& c : cashiers) {
        if (c.name == QLatin1String("Rina"))
            rinaOnTill = c;
    }
    ASSERT_TRUE(rinaOnTill) << "the cashier did not reach the till";
    // The wrong PIN goes first: if it were accepted, the success with 5678 below would prove
    // nothing. The right PIN must still work after the failed try.
    EXPECT_THROW(runTask(till->repository().verifyTerminalPin(rinaOnTill->id, QStringLiteral("1234")), 60s), Error);
    const pos::Cashier signedIn = runTask(till->repository().verifyTerminalPin(rinaOnTill->id, QStringLiteral("5678")), 60s);
    EXPECT_EQ(signedIn.id, rinaOnTill->id);

    // Rina sells two of the product and the till syncs.
    const pos::Shift shift = runTask(till->repository().openShift(SeededCompany::kBranch, signedIn, std::nullopt, 0,
                                                                  QStringLiteral("till-device")));
    // Carries the id given on the owner's side, which is how the sale is matched to that product.
    // Two at 15000 make 30000.
    pos::PosProduct sold{added.id, QStringLiteral("Kue Lapis"), 15000, 20};
    const QList<pos::PosCartLine> lines{pos::testing::lineOf(sold, 2)};
    const pos::CartTotals totals = pos::computeTotals(lines, pos::Discount::none(), 0);
    // Branch, terminal and cashier are taken from the opened shift, so the sale agrees with it.
    // The payment is settled with exactly the total, and the sale gets a fresh id.
    const pos::Sale sale = runTask(till->repository().createSale(pos::SaleDraft{
        shift.branchId, shift.terminalId, shift.id, shift.cashierId, shift.cashierName, lines, totals,
        pos::PosPayment::settle(pos::PosPaymentMethod::qris, totals.total, totals.total), pos::Discount::none(), uuidV7()}));
    // Sends the sale to the head. With the automatic interval at an hour, it would not get there
    // in time by itself.
    syncTill();

    // The owner's sales page shows the sale for today, and the product's stock went down.
    tileScreen.reset();
    // Stored in the fixture's own member so that TearDown() removes the page before the owner's
    // link. The base's show() can't be used, as its host belonged to the first screen.
    screen = std::make_unique<tarvo::testing::OffscreenPage>(new QWidget, QSize(1280, 800));
    auto* sales = new SalesPage(*container);
    screen->page()->setLayout(new QVBoxLayout);
    screen->page()->layout()->addWidget(sales);
    screen->settle();
    SalesReportView* view = sales->reportView();
    // Looks the label up on each call, because it may not exist until the report has arrived;
    // until then the text is empty and the wait goes on.
    const auto totalText = [&] {
        auto* text = view->findChild<ui::AppText*>(QStringLiteral("sales-total"));
        return text ? text->text() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalText() == pos::rupiah(totals.total); }, kWait)) << totalText().toStdString();
    ASSERT_FALSE(view->saleRows().isEmpty());
    const ui::TileRowRef first = view->saleRows().at(0);
    EXPECT_EQ(first.title(), sale.number);
    // Compares only the end of the line, with the cashier and the payment method; what stands
    // before it is left open.
    EXPECT_TRUE(first.subtitle().endsWith(QStringLiteral(" \u00B7 Rina \u00B7 qris"))) << first.subtitle().toStdString();
    ASSERT_FALSE(view->bestSellerRows().isEmpty());
    EXPECT_EQ(view->bestSellerRows().at(0).title(), QStringLiteral("Kue Lapis"));
    const std::optional<AdminProduct> after = runTask(opening->repository()->product(added.id));
    ASSERT_TRUE(after);
    // Opening stock of 20 less the 2 sold, read afresh from the head.
    EXPECT_EQ(after->stockIn(SeededCompany::kBranch), 18);
}

} // namespace
