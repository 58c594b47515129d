/*
 * Runs a till's controllers against a repository in memory, with fixed people, terminals and
 * goods. The constructor seeds the repository, fills the config and ends in rebuild(), which wraps
 * both in a container together with the clock. Tests reach the controllers through that container,
 * and signIn() must come before a shift is opened, as startSelling() does. The clock is shared by
 * the repository and the container, so moving it moves time for both.
 */
#pragma once

#include "core/clock.h"
#include "core/container.h"
#include "testing/pos/in_memory_pos_repository.h"
#include "pos/cart_controller.h"
#include "pos/checkout_controller.h"
#include "pos/device_controller.h"
#include "pos/ports.h"
#include "pos/providers.h"
#include "pos/session_controller.h"
#include "testing/pos/pos_test_support.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace tarvo::pos::testing {

// A till's container over an in-memory repository: branch-1, terminal till-1 ("K01", one
// shift at a time), cashiers Ana (1111), Budi (manager, 2222) and Citra (3333), and the
// products Kopi (stock 5), Teh Kecil and Teh Besar (two variants of one item, stock 2 and 1)
// and Roti (out of stock). The clock stands still until a test moves it.
class PosFixture : public ::testing::Test {
protected:
    PosFixture()
        : clock(std::make_shared<FakeClock>(QDateTime(QDate(2025, 3, 1), QTime(1, 0), Qt::UTC))),
          repo(std::make_shared<InMemoryPosRepository>(QStringLiteral("branch-1"), QStringLiteral("till-1"), *clock))
    {
        repo->addTerminal(Terminal{QStringLiteral("till-1"), QStringLiteral("K01"), QStringLiteral("Kasir Depan"),
                                   QStringLiteral("branch-1"), QStringLiteral("Pusat"), 1});
        repo->addTerminal(Terminal{QStringLiteral("till-2"), QStringLiteral("K02"), QStringLiteral("Kasir Belakang"),
                                   QStringLiteral("branch-1"), QStringLiteral("Pusat"), 1});
        repo->addCashier(ana, QStringLiteral("1111"));
        repo->addCashier(budi, QStringLiteral("2222"));
        repo->addCashier(citra, QStringLiteral("3333"));
        kopi.sku = QStringLiteral("KOP-1");
        kopi.category = QStringLiteral("Minuman");
        tehSmall.variantId = QStringLiteral("var-teh-s");
        tehSmall.category = QStringLiteral("Minuman");
        tehLarge.variantId = QStringLiteral("var-teh-l");
        tehLarge.category = QStringLiteral("Minuman");
        roti.category = QStringLiteral("Makanan");
        // The products go in by value, so the fields set above must be complete here. Changing
        // kopi or another member later leaves the repository's catalogue as it is.
        for (const auto& p : {kopi, tehSmall, tehLarge, roti})
            repo->addProduct(p);

        config.branchId = QStringLiteral("branch-1");
        config.branchName = QStringLiteral("Pusat");
        config.terminalId = QStringLiteral("till-1");
        config.terminalName = QStringLiteral("Kasir Depan");
        config.companyName = QStringLiteral("Toko Maju");
        config.receiptFooter = QStringLiteral("Terima kasih telah berbelanja");
        rebuild();
    }

    // A fresh container with the current config and repository.
    void rebuild(std::vector<Override> extra = {})
    {
        // Only the container is replaced: shifts, sales and wrong-PIN counts stay in the
        // repository, as after a restart of the till. References taken from session(), cart() or
        // checkout() before this call must not be used after it.
        container.reset();
        // The config is copied here, so a test that changes config has to call rebuild() before
        // the controllers can see the change.
        std::vector<Override> overrides{
            posRepositoryProvider.overrideWithValue(repo),
            posConfigProvider.overrideWithValue(std::make_shared<PosConfig>(config)),
            posNowProvider.overrideWithValue(clock),
            posDeviceRegistryProvider.overrideWithValue(std::make_shared<ImmediateDeviceRegistry>(
                QStringLiteral("till-1"), QStringLiteral("K01"), QStringLiteral("Kasir Depan"))),
        };
        for (auto& o : extra)
            overrides.push_back(std::move(o));
        container = std::make_unique<Container>(std::move(overrides));
    }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return tarvo::testing::runTask(std::move(task));
    }

    PosSessionController& session() { return container->read(posSessionProvider); }
    PosCartController& cart() { return container->read(posCartProvider); }
    CheckoutController& checkout() { return container->read(checkoutProvider); }

    void signIn(const Cashier& who, const char* pin)
    {
        run(session().loginWithPin(who.id, {}, QString::fromUtf8(pin)));
    }
    // Signs Ana in and opens her shift.
    void startSelling()
    {
        signIn(ana, "1111");
        run(session().openShift(std::nullopt, 100000));
        // A failed ASSERT returns from this helper only and the calling test runs on, so look here
        // first when later steps of a test fail oddly.
        ASSERT_EQ(session().stage(), PosStage::ready);
    }

    const Cashier ana{QStringLiteral("c-ana"), QStringLiteral("Ana"), CashierRole::cashier};
    const Cashier budi{QStringLiteral("c-budi"), QStringLiteral("Budi"), CashierRole::manager};
    const Cashier citra{QStringLiteral("c-citra"), QStringLiteral("Citra"), CashierRole::cashier};
    PosProduct kopi{QStringLiteral("item-kopi"), QStringLiteral("Kopi"), 10000, 5};
    // Both teas carry the same item id. The variant ids set in the constructor are what give them
    // separate stock, 2 and 1.
    PosProduct tehSmall{QStringLiteral("item-teh"), QStringLiteral("Teh Kecil"), 5000, 2};
    PosProduct tehLarge{QStringLiteral("item-teh"), QStringLiteral("Teh Besar"), 8000, 1};
    PosProduct roti{QStringLiteral("item-roti"), QStringLiteral("Roti"), 7000, 0};

    // Must stay declared before repo: members are built in this order and destroyed in reverse,
    // and the repository keeps a pointer to the clock it is given.
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<InMemoryPosRepository> repo;
    PosConfig config;
    std::unique_ptr<Container> container;
};

} // namespace tarvo::pos::testing
