#include "testing/pos/pos_fixture.h"

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

class PosCheckout : public PosFixture {
protected:
    PosPayment cashFor(qint64 tendered) const
    {
        return PosPayment::settle(PosPaymentMethod::cash, tendered, cartTotalsNow().total);
    }
    CartTotals cartTotalsNow() const { return container->read(posCartProvider).totals(); }
};

TEST_F(PosCheckout, NothingToPayGivesNothing)
{
    // No cashier, then no shift, then an empty cart.
    cart().add(kopi);
    EXPECT_EQ(run(checkout().pay(cashFor(50000))), std::nullopt);
    signIn(ana, "1111");
    cart().add(kopi);
    EXPECT_EQ(run(checkout().pay(cashFor(50000))), std::nullopt);
    run(session().openShift(std::nullopt, 0));
    EXPECT_EQ(run(checkout().pay(cashFor(50000))), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<CheckoutIdle>(checkout().state()));
    EXPECT_EQ(repo->callCount(RepoOp::createSale), 0);
}

TEST_F(PosCheckout, APaidSaleEmptiesTheCartAndCountsInTheShift)
{
    startSelling();
    cart().add(kopi);
    cart().add(kopi);
    cart().add(tehLarge);
    cart().setOrderDiscount(Discount::percent(10));
    const PosCart paidCart = cart().state();
    const CartTotals totals = cartTotalsNow();
    EXPECT_EQ(totals, (CartTotals{28000, 2800, 25200, 2772, 27972, 3}));

    QList<int> stateKinds;
    QObject::connect(&checkout(), &CheckoutController::changed, [&] { stateKinds << int(checkout().state().index()); });
    const PosPayment payment = cashFor(50000);
    const auto sale = run(checkout().pay(payment));
    ASSERT_TRUE(sale);
    EXPECT_EQ(stateKinds, (QList<int>{1, 2})); // processing, then done
    EXPECT_EQ(std::get<CheckoutDone>(checkout().state()).sale, *sale);

    // The draft carries the configuration, the session and the cart.
    ASSERT_EQ(repo->receivedDrafts().size(), 1);
    const SaleDraft draft = repo->receivedDrafts()[0];
    EXPECT_EQ(draft.branchId, config.branchId);
    EXPECT_EQ(draft.terminalId, config.terminalId);
    EXPECT_EQ(draft.shiftId, session().state().shift->id);
    EXPECT_EQ(draft.cashierId, ana.id);
    EXPECT_EQ(draft.cashierName, ana.name);
    EXPECT_EQ(draft.lines, paidCart.lines);
    EXPECT_EQ(draft.orderDiscount, paidCart.orderDiscount);
    EXPECT_EQ(draft.totals, totals);
    EXPECT_EQ(draft.payment, (PosPayment{PosPaymentMethod::cash, 50000, 22028}));
    EXPECT_EQ(sale->id, draft.clientSaleId);
    EXPECT_EQ(sale->number, QStringLiteral("K01-000001"));

    EXPECT_TRUE(cart().state().isEmpty());
    EXPECT_EQ(session().state().shift->totalTransactions, 1);
    EXPECT_EQ(session().state().shift->cashSales, 27972);
    EXPECT_EQ(repo->stockOf(kopi.stockKey()), 3);
    EXPECT_EQ(repo->stockOf(tehLarge.stockKey()), 0);
    EXPECT_EQ(repo->stockOf(tehSmall.stockKey()), 2);

    checkout().reset();
    EXPECT_TRUE(std::holds_alternative<CheckoutIdle>(checkout().state()));
}

TEST_F(PosCheckout, ARetryOfTheSameCartSendsTheSameSaleIdAndRecordsOneSale)
{
    startSelling();
    cart().add(kopi);
    repo->failNext(RepoOp::createSale, StateError(QStringLiteral("database is busy")));
    const PosPayment card = PosPayment::settle(PosPaymentMethod::card, 0, cartTotalsNow().total);
    EXPECT_EQ(run(checkout().pay(card)), std::nullopt);
    const auto* failed = std::get_if<CheckoutFailed>(&checkout().state());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->payment, card);
    EXPECT_THROW(std::rethrow_exception(failed->error), StateError);
    EXPECT_EQ(cart().state().lines.size(), 1); // a failure keeps the cart
    EXPECT_EQ(repo->sales().size(), 0);

    checkout().reset();
    const auto sale = run(checkout().pay(card));
    ASSERT_TRUE(sale);
    ASSERT_EQ(repo->receivedDrafts().size(), 2);
    EXPECT_EQ(repo->receivedDrafts()[1].clientSaleId, repo->receivedDrafts()[0].clientSaleId);
    EXPECT_EQ(repo->sales().size(), 1);

    // The next cart gets a new id.
    cart().add(kopi);
    run(checkout().pay(card));
    ASSERT_EQ(repo->receivedDrafts().size(), 3);
    EXPECT_NE(repo->receivedDrafts()[2].clientSaleId, repo->receivedDrafts()[0].clientSaleId);
}

TEST_F(PosCheckout, AFailureAfterTheSaleWasWrittenStillRecordsExactlyOneSale)
{
    startSelling();
    cart().add(tehSmall);
    cart().add(tehSmall);
    // The sale is written, then the answer is lost.
    repo->failNext(RepoOp::createSale, TimeoutError(QStringLiteral("no answer")), FailAt::afterWriting);
    const PosPayment qris = PosPayment::settle(PosPaymentMethod::qris, 0, cartTotalsNow().total);
    EXPECT_EQ(run(checkout().pay(qris)), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<CheckoutFailed>(checkout().state()));
    EXPECT_EQ(repo->sales().size(), 1);
    EXPECT_EQ(repo->stockOf(tehSmall.stockKey()), 0);
    EXPECT_EQ(session().state().shift->totalTransactions, 0);

    // Paying the unchanged cart again answers the sale already written.
    const auto sale = run(checkout().pay(qris));
    ASSERT_TRUE(sale);
    EXPECT_EQ(*sale, repo->sales()[0]);
    EXPECT_EQ(repo->sales().size(), 1);
    EXPECT_EQ(repo->stockOf(tehSmall.stockKey()), 0);
    EXPECT_EQ(session().state().shift->totalTransactions, 1);
    EXPECT_EQ(session().state().shift->qrisSales, sale->totals.total);
    EXPECT_TRUE(cart().state().isEmpty());
}

TEST_F(PosCheckout, AChangedCartAfterAFailureGetsANewSaleId)
{
    startSelling();
    cart().add(kopi);
    repo->failNext(RepoOp::createSale, StateError(QStringLiteral("busy")));
    run(checkout().pay(cashFor(100000)));
    cart().add(kopi);
    run(checkout().pay(cashFor(100000)));
    ASSERT_EQ(repo->receivedDrafts().size(), 2);
    EXPECT_NE(repo->receivedDrafts()[1].clientSaleId, repo->receivedDrafts()[0].clientSaleId);
    EXPECT_EQ(repo->sales().size(), 1);
    EXPECT_EQ(repo->sales()[0].lines[0].qty, 2);
}

TEST_F(PosCheckout, ASecondPaymentWhileRecordingIsIgnored)
{
    startSelling();
    cart().add(kopi);
    repo->holdNext(RepoOp::createSale);
    QCoro::Task<std::optional<Sale>> first = checkout().pay(cashFor(20000));
    EXPECT_TRUE(checkout().isProcessing());
    QCoro::Task<std::optional<Sale>> second = checkout().pay(cashFor(20000));
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(run(std::move(second)), std::nullopt);
    repo->release(RepoOp::createSale);
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_EQ(repo->callCount(RepoOp::createSale), 1);
    EXPECT_EQ(repo->sales().size(), 1);
}

TEST_F(PosCheckout, NotEnoughStockBecomesAFailedCheckout)
{
    startSelling();
    cart().add(kopi);
    cart().add(kopi);
    // Another till sold four meanwhile.
    repo->addStock(kopi.stockKey(), -4);
    EXPECT_EQ(run(checkout().pay(cashFor(50000))), std::nullopt);
    const auto* failed = std::get_if<CheckoutFailed>(&checkout().state());
    ASSERT_TRUE(failed);
    try {
        std::rethrow_exception(failed->error);
    } catch (const InsufficientStock& e) {
        EXPECT_EQ(e.name(), kopi.name);
        EXPECT_EQ(e.available(), 1);
        EXPECT_EQ(e.requested(), 2);
    } catch (...) {
        ADD_FAILURE() << "another failure";
    }
    EXPECT_EQ(cart().state().qtyOf(kopi.stockKey()), 2);
}
