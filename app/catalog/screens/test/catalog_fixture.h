/*
 * Gives the screen tests a shown window and an in-memory catalogue to work on. A test fills the
 * fake's lists, shows a page, and the watches or calls of that page read the lists through
 * coroutines. Writes are recorded and then answered, but they change none of the lists: a test
 * that wants the screen to see new data sets it and notifies the stream. The fixture also sets the
 * process-wide animation mode and language, and puts both back when it ends.
 */
#pragma once

#include "catalog/catalog_repository.h"

#include "core/async.h"
#include "core/container.h"
#include "core/texts.h"
#include "sync/transport/call_client.h"
#include "theme/app_theme.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/section_navigator.h"
#include "ui/snackbar.h"

#include "testing/run_task.h"
#include "testing/screens/screenshot.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvo::catalog::testing {

// One write the screens sent.
struct Write {
    // The name of the port's method that was called, with its arguments gathered as JSON, so that
    // a test can compare a whole write in one step.
    QString name;
    Json args;
};

// A catalogue port for the screens' tests: it serves the lists it holds (or fails while told to),
// records every write, and answers writes from `writeAnswer` (which may throw).
class FakeCatalog : public CatalogRepository {
public:
    QList<AdminBranch> branchList{{QStringLiteral("b1"), QStringLiteral("Toko Pusat")},
                                  {QStringLiteral("b2"), QStringLiteral("Cabang Timur")}};
    QList<AdminProduct> productList;
    QList<AdminCashier> cashierList;
    // May stay empty; a report is then a default one.
    std::function<SalesReport(const QString&, const QDate&)> report;
    // Covers the product list, the cashier list and the sales report. Branches, single products
    // and writes don't look at it.
    bool failFetches = false;
    // Called after the write has been added to the list, so a write that it fails by throwing can
    // still be checked.
    std::function<void(const Write&)> writeAnswer;
    QList<Write> writes;
    QList<std::pair<QString, QDate>> reportsAsked;
    // Counts failed fetches too, since it goes up before failFetches is looked at.
    int productFetches = 0;
    // Shared by both watches, so one notice reaches products and cashiers alike.
    ChangeStream stream;

    QList<AdminBranch> branches() const override { return branchList; }
    ChangeStream* changes() override { return &stream; }
    std::unique_ptr<ProductsWatch> watchProducts() override
    {
        // The watch keeps a pointer to this object and to its stream, so the fake must outlive the
        // watches it gives out.
        return std::make_unique<ProductsWatch>([this] { return products(this); }, &stream);
    }
    std::unique_ptr<CashiersWatch> watchCashiers() override
    {
        return std::make_unique<CashiersWatch>([this] { return cashiers(this); }, &stream);
    }
    QCoro::Task<std::optional<AdminProduct>> product(QString id) override { return productById(this, std::move(id)); }
    QCoro::Task<SalesReport> salesReport(QString branchId, QDate day) override { return reportOf(this, branchId, day); }
    QCoro::Task<void> saveProduct(ProductDraft draft) override
    {
        return write(this, Write{QStringLiteral("saveProduct"), draft.toJson()});
    }
    QCoro::Task<void> moveStock(QString branchId, AdminProduct product, qint64 delta, StockReason reason) override
    {
        return write(this, Write{QStringLiteral("moveStock"), Json{{"branchId", branchId}, {"product", product.toJson()},
                                                                    {"delta", delta}, {"reason", stockReasonName(reason)}}});
    }
    QCoro::Task<void> setProductActive(AdminProduct product, bool active) override
    {
        return write(this, Write{QStringLiteral("setProductActive"), Json{{"product", product.toJson()}, {"active", active}}});
    }
    QCoro::Task<qint64> importCatalog(QString branchId, QList<pos::PosProduct> products) override
    {
        // The whole list goes into one recorded write, and the number of products is the answer:
        // three products give 3, with no check for duplicates.
        Json list = Json::array();
        for (const pos::PosProduct& p : products)
            list.push_back(catalogProductToJson(p));
        return importOf(this, Write{QStringLiteral("importCatalog"), Json{{"branchId", branchId}, {"products", list}}},
                        products.size());
    }
    QCoro::Task<void> saveCashier(CashierDraft draft) override
    {
        // Unset values become explicit nulls, not missing keys, so an expected write has to name
        // all five keys.
        Json args = Json{{"id", draft.id ? Json(*draft.id) : Json(nullptr)},
                         {"personId", draft.personId ? Json(*draft.personId) : Json(nullptr)},
                         {"role", pos::cashierRoleName(draft.role)},
                         {"active", draft.active},
                         {"pin", draft.pin ? Json(*draft.pin) : Json(nullptr)}};
        return write(this, Write{QStringLiteral("saveCashier"), args});
    }

    QStringList writeNames() const
    {
        QStringList names;
        for (const Write& w : writes)
            names << w.name;
        return names;
    }

private:
    // The fetches are static coroutines that take the fake as a parameter, which is then kept in
    // the coroutine's frame. The list is returned as a copy, so later changes to the fake don't
    // reach a result already handed out.
    static QCoro::Task<QList<AdminProduct>> products(FakeCatalog* self)
    {
        ++self->productFetches;
        if (self->failFetches)
            throw sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The session has ended"));
        co_return QList<AdminProduct>(self->productList);
    }
    static QCoro::Task<QList<AdminCashier>> cashiers(FakeCatalog* self)
    {
        if (self->failFetches)
            throw sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The session has ended"));
        co_return QList<AdminCashier>(self->cashierList);
    }
    // An unknown id gives an empty result, not a failure.
    static QCoro::Task<std::optional<AdminProduct>> productById(FakeCatalog* self, QString id)
    {
        for (const AdminProduct& p : self->productList) {
            if (p.id == id)
                co_return std::optional<AdminProduct>(p);
        }
        co_return std::nullopt;
    }
    static QCoro::Task<SalesReport> reportOf(FakeCatalog* self, QString branchId, QDate day)
    {
        // Noted before the failure check, so a refused report still counts as asked for.
        self->reportsAsked.append({branchId, day});
        if (self->failFetches)
            throw sync::CallFailed(QStringLiteral("forbidden"), QStringLiteral("Only an owner or an admin may do this"));
        co_return self->report ? self->report(branchId, day) : SalesReport{};
    }
    static QCoro::Task<void> write(FakeCatalog* self, Write w)
    {
        self->writes.append(w);
        if (self->writeAnswer)
            self->writeAnswer(w);
        // Makes this function a coroutine. That way a throw from writeAnswer is held in the task
        // and comes out where the screen awaits it, not at the call itself.
        co_return;
    }
    static QCoro::Task<qint64> importOf(FakeCatalog* self, Write w, qsizetype count)
    {
        self->writes.append(w);
        if (self->writeAnswer)
            self->writeAnswer(w);
        co_return qint64(count);
    }
};

// Stock maps a branch id to the quantity there. Fields not named here, such as the barcode, keep
// their defaults.
inline AdminProduct product(const QString& id, const QString& name, qint64 price, QMap<QString, qint64> stock = {},
                            bool active = true)
{
    AdminProduct p;
    p.id = id;
    p.name = name;
    p.price = price;
    p.stock = std::move(stock);
    p.active = active;
    return p;
}

// A shown window (person mode's larger size, light theme) with instant animations, in English, with
// a container whose catalogue port is the fake.
class CatalogScreenTest : public ::testing::Test {
protected:
    CatalogScreenTest()
    {
        ui::Animations::setInstant(true);
        setLanguage(Language::English);
        catalog = std::make_shared<FakeCatalog>();
        container = std::make_unique<Container>(std::vector<Override>{catalogRepositoryProvider.overrideWithValue(
            std::static_pointer_cast<CatalogRepository>(catalog))});
        host = new QWidget;
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = std::make_unique<tarvo::testing::OffscreenPage>(host, QSize(1280, 800));
    }
    // The snackbar goes while its window still exists. Events are then processed so that deletions
    // put off by Qt happen while the container and the catalogue are alive, as both are members
    // and are destroyed after this body.
    ~CatalogScreenTest() override
    {
        ui::dismissSnackbar();
        screen.reset();
        tarvo::testing::processEvents();
        ui::Animations::setInstant(false);
        setLanguage(Language::English);
    }

    // Returns the page with its own type, already settled, so a test can read its first content at
    // once.
    template <typename W>
    W* show(W* page)
    {
        host->layout()->addWidget(new ui::SectionNavigator(page));
        settle();
        return page;
    }
    void settle()
    {
        screen->settle();
        tarvo::testing::processEvents(10);
    }
    QWidget* window() const { return screen->window(); }
    ui::OverlayRoute* topRoute() const { return ui::OverlayHost::of(window())->topRoute(); }
    template <typename T>
    T* find(const QString& name) const
    {
        return window()->findChild<T*>(name);
    }
    // Empty when no snackbar is shown, so a missing message fails the comparison instead of
    // crashing the test.
    QString snackbarText() const
    {
        auto* bar = ui::currentSnackbar();
        return bar ? bar->message() : QString();
    }

    // Declared before the container and the screen, so it is destroyed after them.
    std::shared_ptr<FakeCatalog> catalog;
    std::unique_ptr<Container> container;
    std::unique_ptr<tarvo::testing::OffscreenPage> screen;
    // Handed to the screen in the constructor. show() needs both, so a test that resets the screen
    // must build its next page by hand.
    QWidget* host = nullptr;
};

} // namespace tarvo::catalog::testing
