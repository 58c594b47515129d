#include "testing/pos/pos_fixture.h"

#include <QEventLoop>
#include <QTimer>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;
using namespace std::chrono_literals;

namespace {

PosProduct item(const char* id, const char* name, std::optional<QString> category, std::optional<QString> sku = {},
                std::optional<QString> barcode = {})
{
    PosProduct p{QString::fromUtf8(id), QString::fromUtf8(name), 1000, 3};
    p.category = std::move(category);
    p.sku = std::move(sku);
    p.barcode = std::move(barcode);
    return p;
}

QStringList idsOf(const QList<PosProduct>& products)
{
    QStringList out;
    for (const auto& p : products)
        out << p.id;
    return out;
}

// Remembers the day the schedule was asked for.
class DayRecordingRepository : public InMemoryPosRepository {
public:
    using InMemoryPosRepository::InMemoryPosRepository;
    [[nodiscard]] QCoro::Task<QList<ScheduledCashier>> scheduledCashiers(QString branchId, QDateTime day) override
    {
        askedDay = day;
        return InMemoryPosRepository::scheduledCashiers(branchId, day);
    }
    QDateTime askedDay;
};

} // namespace

TEST(PosProductFilters, CategoriesFilterAndCodes)
{
    const QList<PosProduct> products{
        item("a", "Kopi Susu", QStringLiteral("minuman"), QStringLiteral("KS-1"), QStringLiteral("8991")),
        item("b", "Roti Bakar", QStringLiteral("Makanan"), QStringLiteral("8991"), QStringLiteral("RB")),
        item("c", "Es Teh", QStringLiteral("minuman"), std::nullopt, QStringLiteral("ABC-77")),
        item("d", "Kantong", std::nullopt, QStringLiteral("abc-77")),
    };
    // By character code: upper case before lower case; no category is skipped.
    EXPECT_EQ(categoriesOf(products), (QStringList{"Makanan", "minuman"}));
    EXPECT_TRUE(categoriesOf({}).isEmpty());

    struct Case {
        ProductFilter filter;
        QStringList ids;
    };
    for (const Case& c : {Case{ProductFilter{}, {"a", "b", "c", "d"}},
                          Case{ProductFilter{QStringLiteral("minuman"), QString()}, {"a", "c"}},
                          Case{ProductFilter{QStringLiteral("minuman"), QStringLiteral("abc")}, {"c"}},
                          Case{ProductFilter{std::nullopt, QStringLiteral("abc")}, {"c", "d"}},
                          Case{ProductFilter{QStringLiteral("Makanan"), QStringLiteral("kopi")}, {}},
                          Case{ProductFilter{std::nullopt, QStringLiteral(" 8991 ")}, {"a", "b"}}}) {
        EXPECT_EQ(idsOf(filterProducts(products, c.filter)), c.ids) << c.filter.query.toStdString();
    }

    // A barcode wins over a sku, whichever comes first; codes match exactly and with case.
    EXPECT_EQ(findByCode(products, QStringLiteral("8991"))->id, QStringLiteral("a"));
    EXPECT_EQ(findByCode(products, QStringLiteral(" RB "))->id, QStringLiteral("b"));
    EXPECT_EQ(findByCode(products, QStringLiteral("abc-77"))->id, QStringLiteral("d"));
    EXPECT_EQ(findByCode(products, QStringLiteral("ABC-77"))->id, QStringLiteral("c"));
    EXPECT_EQ(findByCode(products, QStringLiteral("rb")), std::nullopt);
    EXPECT_EQ(findByCode(products, QStringLiteral("   ")), std::nullopt);
}

class PosProviders : public PosFixture {};

TEST_F(PosProviders, TheProductFeedPassesOnOnlyActiveProductsAndFollowsChanges)
{
    auto& feed = container->read(posProductsProvider);
    EXPECT_FALSE(feed.isLoading());
    EXPECT_EQ(idsOf(feed.products()), (QStringList{"item-kopi", "item-roti", "item-teh", "item-teh"}));
    EXPECT_EQ(feed.categories(), (QStringList{"Makanan", "Minuman"}));

    // Whatever a repository delivers, inactive products never reach the screens.
    PosProduct hidden = kopi;
    hidden.id = QStringLiteral("item-hidden");
    hidden.active = false;
    int changes = 0;
    QObject::connect(&feed, &PosProductsFeed::changed, [&] { ++changes; });
    repo->deliverToWatches({hidden, kopi});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(idsOf(feed.products()), QStringList{"item-kopi"});

    // A sale delivers the new stock.
    startSelling();
    cart().add(kopi);
    run(checkout().pay(PosPayment::settle(PosPaymentMethod::card, 0, cart().totals().total)));
    for (const auto& p : feed.products()) {
        if (p.stockKey() == kopi.stockKey()) {
            EXPECT_EQ(p.stock, 4);
        }
    }

    // The filter: a category and a query; all categories again keeps the query.
    auto& filter = container->read(productFilterProvider);
    auto& shown = container->read(filteredProductsProvider);
    filter.selectCategory(QStringLiteral("Minuman"));
    filter.search(QStringLiteral("teh"));
    EXPECT_EQ(shown.products().size(), 2);
    filter.selectCategory(std::nullopt);
    EXPECT_EQ(filter.state(), (ProductFilter{std::nullopt, QStringLiteral("teh")}));
    filter.search(QStringLiteral("roti"));
    EXPECT_EQ(idsOf(shown.products()), QStringList{"item-roti"});
    // A new delivery goes through the same filter.
    const PosProduct restocked = roti.withStock(9);
    repo->deliverToWatches({kopi, hidden, restocked});
    EXPECT_EQ(shown.products(), QList<PosProduct>{restocked});
}

// A change of some products only: the feed and the filtered list take them in place, in the
// same order; what would move the list (a product the filter now takes or leaves, one no longer
// sold) changes it as a whole.
TEST_F(PosProviders, AChangeOfSomeProductsIsTakenInPlace)
{
    auto& feed = container->read(posProductsProvider);
    auto& filter = container->read(productFilterProvider);
    auto& shown = container->read(filteredProductsProvider);
    filter.search(QStringLiteral("teh"));
    const QList<PosProduct> before = feed.products();
    ASSERT_EQ(shown.products(), (QList<PosProduct>{tehLarge, tehSmall}));
    int feedChanges = 0;
    int shownChanges = 0;
    QObject::connect(&feed, &PosProductsFeed::changed, [&] { ++feedChanges; });
    QObject::connect(&shown, &FilteredProducts::changed, [&] { ++shownChanges; });

    const QSet<QString> sold{kopi.stockKey(), tehSmall.stockKey()};
    repo->deliverChangedToWatches(sold, {kopi.withStock(1), tehSmall.withStock(0)});
    EXPECT_EQ(feedChanges, 1);
    EXPECT_EQ(feed.changedKeys(), sold);
    QList<PosProduct> expected = before;
    for (PosProduct& p : expected) {
        if (p.stockKey() == kopi.stockKey())
            p = kopi.withStock(1);
        if (p.stockKey() == tehSmall.stockKey())
            p = tehSmall.withStock(0);
    }
    EXPECT_EQ(feed.products(), expected);
    QList<PosProduct> changedInOrder;
    for (const PosProduct& p : expected) {
        if (sold.contains(p.stockKey()))
            changedInOrder << p;
    }
    EXPECT_EQ(feed.changedProducts(), changedInOrder);
    ASSERT_TRUE(feed.find(kopi.stockKey()));
    EXPECT_EQ(*feed.find(kopi.stockKey()), kopi.withStock(1));
    EXPECT_EQ(shownChanges, 1);
    EXPECT_EQ(shown.changedKeys(), sold);
    EXPECT_EQ(shown.products(), (QList<PosProduct>{tehLarge, tehSmall.withStock(0)}));
    EXPECT_EQ(shown.changedProducts(), QList<PosProduct>{tehSmall.withStock(0)});

    // Renamed so that the search takes it, and put in a category of its own: the feed takes it
    // in place and its categories follow; the filtered list is made anew.
    PosProduct renamed = kopi;
    renamed.name = QStringLiteral("Kopi teh");
    renamed.category = QStringLiteral("Baru");
    repo->deliverChangedToWatches({kopi.stockKey()}, {renamed});
    EXPECT_EQ(feed.changedKeys(), QSet<QString>{kopi.stockKey()});
    EXPECT_TRUE(feed.categories().contains(QStringLiteral("Baru")));
    EXPECT_EQ(feed.categories(), categoriesOf(feed.products()));
    EXPECT_EQ(shown.changedKeys(), std::nullopt);
    EXPECT_EQ(shown.products(), (QList<PosProduct>{renamed, tehLarge, tehSmall.withStock(0)}));

    // No longer sold: the feed's list is made anew without it.
    PosProduct retired = tehLarge;
    retired.active = false;
    repo->deliverChangedToWatches({tehLarge.stockKey()}, {retired});
    EXPECT_EQ(feed.changedKeys(), std::nullopt);
    EXPECT_EQ(feed.products().size(), before.size() - 1);
    EXPECT_EQ(shown.products(), (QList<PosProduct>{renamed, tehSmall.withStock(0)}));

    // A filter change always filters the whole list.
    filter.search(QString());
    EXPECT_EQ(shown.changedKeys(), std::nullopt);
}

// A watch takes a change in place only when every product it names can be placed.
TEST(PosProductWatch, AChangeInPlaceNeedsEveryNamedProductInItsPlace)
{
    const PosProduct a{QStringLiteral("a"), QStringLiteral("A"), 1000, 5};
    const PosProduct b{QStringLiteral("b"), QStringLiteral("B"), 1000, 5};
    PosProduct bSmall = b;
    bSmall.variantId = QStringLiteral("b-s");
    ProductWatch watch;
    EXPECT_FALSE(watch.deliverChanged({a.stockKey()}, {a}));
    watch.deliver({a, bSmall});
    int lists = 0;
    QObject::connect(&watch, &ProductWatch::changed, [&] { ++lists; });

    EXPECT_TRUE(watch.deliverChanged({QStringLiteral("b-s"), QStringLiteral("gone")}, {bSmall.withStock(2)}));
    EXPECT_EQ(*watch.latest(), (QList<PosProduct>{a, bSmall.withStock(2)}));
    EXPECT_EQ(watch.changedKeys(), (QSet<QString>{QStringLiteral("b-s"), QStringLiteral("gone")}));
    EXPECT_EQ(lists, 1);

    const struct {
        const char* why;
        QSet<QString> keys;
        QList<PosProduct> fresh;
    } refused[] = {
        {"a named product missing from the fresh ones", {a.stockKey()}, {}},
        {"a fresh product the list lacks", {b.stockKey()}, {b}},
        {"a fresh product under a key not named", {a.stockKey()}, {a, bSmall}},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(watch.deliverChanged(c.keys, c.fresh)) << c.why;
        EXPECT_EQ(*watch.latest(), (QList<PosProduct>{a, bSmall.withStock(2)})) << c.why;
    }
    EXPECT_EQ(lists, 1);
    watch.deliver({a});
    EXPECT_EQ(watch.changedKeys(), std::nullopt);
}

// The rows of a key are found without going through the list, stay right while products change
// in place, and are looked up anew when a row takes a product of another key.
TEST(PosKeyedProducts, FindsTheRowsOfAKeyAcrossChanges)
{
    const PosProduct a{QStringLiteral("a"), QStringLiteral("A"), 1000, 5};
    const PosProduct c{QStringLiteral("c"), QStringLiteral("C"), 1000, 5};
    PosProduct bSmall{QStringLiteral("b"), QStringLiteral("B"), 1000, 5};
    bSmall.variantId = QStringLiteral("b-s");
    PosProduct aAgain = a;
    aAgain.name = QStringLiteral("A again");
    KeyedProducts list({a, bSmall, c, aAgain});
    EXPECT_EQ(list.rowsOf(QStringLiteral("a")), (QList<qsizetype>{0, 3}));
    EXPECT_EQ(list.find(QStringLiteral("a")), &list.list().at(0));
    EXPECT_EQ(list.find(QStringLiteral("b")), nullptr) << "an item with variants is found by its variants";
    EXPECT_EQ(list.rowsOf(QStringLiteral("b-s")), QList<qsizetype>{1});

    const auto rows = list.replaceChanged({QStringLiteral("c"), QStringLiteral("a")}, {a.withStock(1), c.withStock(2)},
                                          [](const PosProduct&) { return true; });
    EXPECT_EQ(rows, (QList<qsizetype>{0, 2, 3}));
    EXPECT_EQ(list.list(), (QList<PosProduct>{a.withStock(1), bSmall, c.withStock(2), a.withStock(1)}));

    list.replaceAt(1, PosProduct{QStringLiteral("x"), QStringLiteral("X"), 1000, 5});
    EXPECT_EQ(list.rowsOf(QStringLiteral("x")), QList<qsizetype>{1});
    EXPECT_TRUE(list.rowsOf(QStringLiteral("b-s")).isEmpty());
    EXPECT_EQ(list.rowsOf(QStringLiteral("c")), QList<qsizetype>{2});
}

TEST_F(PosProviders, AFailedFeedListsNothing)
{
    repo->failNext(RepoOp::watchProducts, StateError(QStringLiteral("no database")));
    auto& feed = container->read(posProductsProvider);
    EXPECT_FALSE(feed.isLoading());
    EXPECT_TRUE(feed.error());
    EXPECT_TRUE(feed.products().isEmpty());
    EXPECT_TRUE(feed.categories().isEmpty());
    // The next delivery recovers.
    repo->notifyChanged();
    EXPECT_FALSE(feed.error());
    EXPECT_EQ(feed.products().size(), 4);
}

TEST_F(PosProviders, TheTillsTerminalAndItsAvailability)
{
    EXPECT_EQ(run(loadDeviceTerminal(container.get())).code, QStringLiteral("K01"));
    startSelling();
    const auto availability = run(loadDeviceAvailability(container.get()));
    EXPECT_EQ(availability.terminal.id, config.terminalId);
    ASSERT_EQ(availability.openShifts.size(), 1);
    EXPECT_EQ(availability.openShifts[0].cashierName, ana.name);

    // The branch no longer lists this till.
    repo->removeTerminal(config.terminalId);
    auto missing = failureOf<PosNotFound>(loadDeviceAvailability(container.get()));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->whatMissing(), QStringLiteral("terminal"));
    EXPECT_TRUE(failureOf<PosNotFound>(loadDeviceTerminal(container.get())));
}

TEST_F(PosProviders, TodaysCashiersAreAskedForTheLocalMidnight)
{
    auto recording = std::make_shared<DayRecordingRepository>(config.branchId, config.terminalId, *clock);
    recording->addCashier(budi, QStringLiteral("2222"));
    recording->addCashier(ana, QStringLiteral("1111"));
    rebuild({posRepositoryProvider.overrideWithValue(recording)});
    clock->set(QDateTime(QDate(2025, 3, 1), QTime(15, 30)).toUTC());

    const auto planned = run(loadScheduledCashiers(container.get()));
    ASSERT_EQ(planned.size(), 2);
    EXPECT_EQ(planned[0].cashier, ana);
    EXPECT_EQ(recording->askedDay, QDateTime(QDate(2025, 3, 1), QTime(0, 0)));
}

TEST_F(PosProviders, TheCashiersOpenShift)
{
    EXPECT_EQ(run(loadCashierOpenShift(container.get())), std::nullopt);
    EXPECT_EQ(repo->callCount(RepoOp::findOpenShift), 0);
    signIn(ana, "1111");
    EXPECT_EQ(run(loadCashierOpenShift(container.get())), std::nullopt);
    run(session().openShift(std::nullopt, 0));
    EXPECT_EQ(run(loadCashierOpenShift(container.get())), session().state().shift);
}

TEST_F(PosProviders, TheReminderShowsAtNineHoursAndSnoozesForAnHour)
{
    startSelling();
    auto& clockNow = container->read(posClockProvider);
    auto& reminder = container->read(showShiftReminderProvider);
    auto& snooze = container->read(shiftReminderSnoozeProvider);
    EXPECT_FALSE(reminder.isShown());

    auto at = [&](std::chrono::milliseconds sinceOpening) {
        clock->set(session().state().shift->openedAt.addMSecs(sinceOpening.count()));
        clockNow.tick();
        return reminder.isShown();
    };
    EXPECT_FALSE(at(8h + 59min));
    EXPECT_TRUE(at(9h));
    snooze.snooze();
    EXPECT_FALSE(reminder.isShown());
    EXPECT_FALSE(at(9h + 59min + 59s));
    EXPECT_TRUE(at(10h));

    // A new shift is never snoozed.
    snooze.snooze();
    EXPECT_TRUE(snooze.state());
    run(session().closeShiftAndExit(0, std::nullopt));
    EXPECT_EQ(snooze.state(), std::nullopt);
    EXPECT_FALSE(reminder.isShown());
    signIn(ana, "1111");
    run(session().openShift(std::nullopt, 0));
    EXPECT_FALSE(at(1h));
    EXPECT_TRUE(at(9h));
}

TEST(PosShiftReminder, WhenItShows)
{
    const QDateTime opened(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    Shift open;
    open.id = QStringLiteral("s");
    open.openedAt = opened;
    Shift closed = open;
    closed.status = ShiftStatus::closed;
    closed.closedAt = opened.addSecs(10 * 3600);
    const Cashier ana{QStringLiteral("a"), QStringLiteral("Ana"), CashierRole::cashier};
    const QDateTime nine = opened.addSecs(9 * 3600);
    struct Case {
        const char* name;
        PosSession session;
        QDateTime now;
        std::optional<QDateTime> snoozed;
        bool shown;
    };
    for (const Case& c : {Case{"no shift", PosSession{ana, std::nullopt}, nine, std::nullopt, false},
                          Case{"closed shift", PosSession{ana, closed}, nine.addSecs(7200), std::nullopt, false},
                          Case{"exactly nine hours", PosSession{ana, open}, nine, std::nullopt, true},
                          Case{"a second short", PosSession{ana, open}, nine.addSecs(-1), std::nullopt, false},
                          Case{"snoozed", PosSession{ana, open}, nine, nine.addSecs(1), false},
                          Case{"snooze over", PosSession{ana, open}, nine, nine, true}}) {
        EXPECT_EQ(showShiftReminder(c.session, c.now, c.snoozed, 9h), c.shown) << c.name;
    }
}

TEST_F(PosProviders, TheClockTicksOnItsTimer)
{
    PosClock fast(*clock, 5ms);
    EXPECT_EQ(fast.now(), clock->now());
    clock->advanceMs(30'000);
    QEventLoop loop;
    QObject::connect(&fast, &PosClock::ticked, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(fast.now(), clock->now());
    EXPECT_EQ(fast.now().timeSpec(), Qt::LocalTime);
}
