#include "testing/pos/pos_fixture.h"

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

class PosCart_ : public PosFixture {};

TEST_F(PosCart_, AddingIsBoundByStock)
{
    PosProduct two = kopi;
    two.stock = 2;
    EXPECT_EQ(cart().add(two), CartAddResult::added);
    EXPECT_EQ(cart().add(two), CartAddResult::added);
    EXPECT_EQ(cart().add(two), CartAddResult::stockLimit);
    ASSERT_EQ(cart().state().lines.size(), 1);
    EXPECT_EQ(cart().state().lines[0], (PosCartLine{kopi.id, kopi.name, kopi.price, 2, Discount::none(), std::nullopt}));

    int changes = 0;
    QObject::connect(&cart(), &PosCartController::changed, [&] { ++changes; });
    const PosCart before = cart().state();
    EXPECT_EQ(cart().add(roti), CartAddResult::outOfStock);
    EXPECT_EQ(cart().state(), before);
    EXPECT_EQ(changes, 0);
}

TEST_F(PosCart_, TwoVariantsOfOneItemAreTwoLinesEachWithItsOwnStock)
{
    // Both variants carry the item's id; the cart keys lines by the variant.
    ASSERT_EQ(tehSmall.id, tehLarge.id);
    EXPECT_EQ(cart().add(tehSmall), CartAddResult::added);
    EXPECT_EQ(cart().add(tehLarge), CartAddResult::added);
    EXPECT_EQ(cart().add(tehLarge), CartAddResult::stockLimit); // one large in stock
    EXPECT_EQ(cart().add(tehSmall), CartAddResult::added);      // two small in stock
    EXPECT_EQ(cart().add(tehSmall), CartAddResult::stockLimit);

    const auto& lines = cart().state().lines;
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].variantId, tehSmall.variantId);
    EXPECT_EQ(lines[0].name, QStringLiteral("Teh Kecil"));
    EXPECT_EQ(lines[0].qty, 2);
    EXPECT_EQ(lines[1].variantId, tehLarge.variantId);
    EXPECT_EQ(lines[1].unitPrice, 8000);
    EXPECT_EQ(lines[1].qty, 1);
    EXPECT_EQ(cart().state().qtyOf(QStringLiteral("var-teh-s")), 2);
    EXPECT_EQ(cart().state().qtyOf(QStringLiteral("var-teh-l")), 1);
    EXPECT_EQ(cart().state().qtyOf(tehSmall.id), 0);

    // Changing one variant's line leaves the other alone.
    cart().setLineDiscount(QStringLiteral("var-teh-l"), Discount::fixed(1000));
    cart().remove(QStringLiteral("var-teh-s"));
    ASSERT_EQ(cart().state().lines.size(), 1);
    EXPECT_EQ(cart().state().lines[0].variantId, tehLarge.variantId);
    EXPECT_EQ(cart().state().lines[0].discount, Discount::fixed(1000));
}

TEST_F(PosCart_, SettingQuantities)
{
    cart().add(kopi);
    cart().add(tehSmall);
    cart().setQty(kopi.stockKey(), 5, 3);
    EXPECT_EQ(cart().state().qtyOf(kopi.stockKey()), 3);
    cart().setQty(kopi.stockKey(), 4);
    EXPECT_EQ(cart().state().qtyOf(kopi.stockKey()), 4);
    // A key without a line is not added.
    cart().setQty(roti.stockKey(), 2);
    EXPECT_EQ(cart().state().lines.size(), 2);
    // 0 or less removes the line; the others keep their order.
    cart().add(tehLarge);
    cart().setQty(tehSmall.stockKey(), 0);
    ASSERT_EQ(cart().state().lines.size(), 2);
    EXPECT_EQ(cart().state().lines[0].productId, kopi.id);
    EXPECT_EQ(cart().state().lines[1].variantId, tehLarge.variantId);
    cart().setQty(kopi.stockKey(), -1);
    EXPECT_EQ(cart().state().lines.size(), 1);
}

TEST_F(PosCart_, TotalsUseTheConfiguredTax)
{
    config.taxPercent = 10;
    rebuild();
    cart().add(kopi);
    cart().add(kopi);
    cart().add(tehSmall);
    cart().setLineDiscount(kopi.stockKey(), Discount::percent(50));
    cart().setOrderDiscount(Discount::fixed(1000));
    // 20000 - 10000 + 5000 = 15000; - 1000 = 14000; tax 1400.
    EXPECT_EQ(cart().totals(), (CartTotals{15000, 1000, 14000, 1400, 15400, 3}));
    cart().clear();
    EXPECT_EQ(cart().state(), PosCart{});
    EXPECT_EQ(cart().totals(), CartTotals{});
}

TEST_F(PosCart_, ANewShiftEmptiesTheCartButNewTotalsDoNot)
{
    startSelling();
    cart().add(kopi);
    cart().setOrderDiscount(Discount::percent(5));

    // The same shift with new totals keeps the cart.
    const Shift shift = *session().state().shift;
    session().resumeShift(shift.recordSale(PosPaymentMethod::cash, 1000));
    EXPECT_EQ(cart().state().lines.size(), 1);
    run(session().refreshShift());
    EXPECT_EQ(cart().state().lines.size(), 1);

    // Closing the shift (which signs out) empties it.
    run(session().closeShiftAndExit(0, std::nullopt));
    EXPECT_TRUE(cart().state().isEmpty());

    // So does opening a new shift.
    signIn(ana, "1111");
    cart().add(kopi);
    run(session().openShift(std::nullopt, 0));
    EXPECT_EQ(cart().state(), PosCart{});

    cart().add(kopi);
    session().signOut();
    EXPECT_EQ(cart().state(), PosCart{});
}
