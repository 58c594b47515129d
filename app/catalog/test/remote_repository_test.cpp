/*
 * Tests the repository that reaches the catalog on a remote head through two functions, one for
 * calls and one for commands. FakeHead plays the other end: it logs each operation with its
 * arguments, then answers from a function the test can swap. runTask() drives a coroutine to its
 * result, while processEvents() lets watches, which deliver through callbacks, get on with their
 * work. Requests are often compared as dumped text, which fixes the names and order of keys as
 * well as the values. The last tests cover the shared opening and the provider that a host has to
 * bind.
 */
#include "catalog/catalog_opening.h"
#include "catalog/remote_catalog_repository.h"

#include "core/async.h"
#include "sync/crypto/pin_hasher.h"
#include "sync/transport/call_client.h"
#include "testing/run_task.h"

#include <QThreadPool>
#include <QTimer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <deque>

using namespace tarvo;
using namespace tarvo::catalog;
using tarvo::testing::processEvents;
using tarvo::testing::runTask;

namespace {

// One operation as the repository issued it. `kind` is "call" or "command", the only trace of
// which of the two functions was used.
struct Sent {
    QString kind;
    QString name;
    Json args;
};

// The head side of the link: records every call and command and answers from `answer` (which may
// throw). While `holding` is set, answers wait until release() hands them out, the latest first or
// in order as asked.
class FakeHead {
public:
    // Run when the answer is due, not when the request comes in, so a held request is answered by
    // whatever is set at its release. Left unset, it gives a null answer.
    std::function<Json(const Sent&)> answer;
    // Filled before any waiting, so held requests are in it too.
    QList<Sent> sent;
    // Looked at as each request arrives. Clearing it later doesn't let go of requests that already
    // wait.
    bool holding = false;

    RemoteCatalogRepository::HeadOperation callOp()
    {
        // The function keeps a plain pointer to this head, so the head has to outlive the
        // repository that holds it.
        return [this](QString name, Json args) { return respond(this, Sent{QStringLiteral("call"), name, args}); };
    }
    RemoteCatalogRepository::HeadOperation commandOp()
    {
        return [this](QString name, Json args) { return respond(this, Sent{QStringLiteral("command"), name, args}); };
    }
    int countOf(const QString& name) const
    {
        return int(std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.name == name; }));
    }
    // Lets the held answer number `index` (0 the first held) go.
    void release(int index)
    {
        // The index isn't checked, so the request must have reached its gate first. Gates stay in
        // the queue after release, which keeps the numbers of the others unchanged.
        gates[std::size_t(index)]->set();
        processEvents(5);
    }

    // One for each held request, in the order they arrived. Shared with the waiting coroutine,
    // whose frame needs the event as well.
    std::deque<std::shared_ptr<AsyncEvent>> gates;

private:
    // Static, with the request passed by value: it is copied into the coroutine's frame and
    // outlasts the lambda that made the task. In a coroutine lambda the captures would live in the
    // lambda object instead, which may be gone at resumption.
    static QCoro::Task<Json> respond(FakeHead* self, Sent s)
    {
        self->sent.append(s);
        if (self->holding) {
            auto gate = std::make_shared<AsyncEvent>();
            self->gates.push_back(gate);
            co_await gate->wait();
        }
        co_return self->answer ? self->answer(s) : Json(nullptr);
    }
};

Json productJson(const QString& id, qint64 price = 1000, Json stock = Json::object())
{
    return Json{{"id", id}, {"variantId", nullptr}, {"name", QStringLiteral("Name ") + id}, {"price", price},
                {"sku", nullptr}, {"barcode", nullptr}, {"category", nullptr}, {"unit", nullptr},
                {"active", true}, {"stock", std::move(stock)}};
}

Json branchesJson()
{
    return Json::array({Json{{"id", "b1"}, {"name", "Pusat"}}, Json{{"id", "b2"}, {"name", "Timur"}}});
}

class RemoteRepositoryTest : public ::testing::Test {
protected:
    // Opening reads the branches, so the fake answers with them for that step and then gets the
    // test's own answer back. The log is cleared too, so a test counts from its own first request.
    // `holding` must be off here, or runTask() would wait on a gate nobody opens.
    std::shared_ptr<CatalogRepository> open(PinEncoder encoder = {})
    {
        auto previous = head.answer;
        head.answer = [](const Sent&) { return branchesJson(); };
        auto repository = runTask(RemoteCatalogRepository::open(head.callOp(), changes, head.commandOp(), encoder));
        head.answer = previous;
        head.sent.clear();
        return repository;
    }

    FakeHead head;
    std::shared_ptr<ChangeStream> changes = std::make_shared<ChangeStream>();
};

TEST_F(RemoteRepositoryTest, OpeningReadsTheBranchesOnce)
{
    head.answer = [](const Sent&) { return branchesJson(); };
    auto repository = runTask(RemoteCatalogRepository::open(head.callOp(), changes, head.commandOp()));
    ASSERT_EQ(head.sent.size(), 1);
    EXPECT_EQ(head.sent[0].name, QStringLiteral("pos.branches"));
    EXPECT_EQ(head.sent[0].args, Json::object());
    EXPECT_EQ(repository->branches(), (QList<AdminBranch>{{"b1", "Pusat"}, {"b2", "Timur"}}));
}

TEST_F(RemoteRepositoryTest, OpeningFailsOnAFailedCallOrAMalformedAnswer)
{
    // A refusal by the head, an object where a list is due, a branch without a name and a row that
    // is no object. All surface as an Error, so a caller can catch that one base type.
    const std::vector<std::function<Json(const Sent&)>> answers{
        [](const Sent&) -> Json { throw sync::CallFailed(QStringLiteral("forbidden"), QStringLiteral("No")); },
        [](const Sent&) { return Json::object(); },
        [](const Sent&) { return Json::array({Json{{"id", "b1"}}}); },
        [](const Sent&) { return Json::array({7}); },
    };
    for (const auto& answer : answers) {
        head.answer = answer;
        EXPECT_THROW(runTask(RemoteCatalogRepository::open(head.callOp(), changes, head.commandOp())), Error);
    }
}

TEST_F(RemoteRepositoryTest, ProductsAndCashiersAreReadFieldByField)
{
    auto repository = open();
    head.answer = [](const Sent& s) -> Json {
        if (s.name == QLatin1String("pos.products"))
            return Json::array({productJson("p1", 1500, Json{{"b1", 4}}), productJson("p2")});
        return Json::array({Json{{"id", "c1"}, {"personId", nullptr}, {"name", "Sari"}, {"role", "senior"},
                                 {"branchId", "b1"}, {"active", false}}});
    };
    QList<AdminProduct> products;
    QList<AdminCashier> cashiers;
    auto productWatch = repository->watchProducts();
    productWatch->listen([&](const QList<AdminProduct>& list) { products = list; }, [](std::exception_ptr) {});
    auto cashierWatch = repository->watchCashiers();
    cashierWatch->listen([&](const QList<AdminCashier>& list) { cashiers = list; }, [](std::exception_ptr) {});
    processEvents(10);
    ASSERT_EQ(products.size(), 2);
    EXPECT_EQ(products[0].stockIn(QStringLiteral("b1")), 4);
    // p1 has stock in b1 only. A branch missing from the map reads as 0 rather than failing.
    EXPECT_EQ(products[0].stockIn(QStringLiteral("b2")), 0);
    EXPECT_EQ(products[1].stockIn(QStringLiteral("b1")), 0);
    ASSERT_EQ(cashiers.size(), 1);
    EXPECT_EQ(cashiers[0].role, pos::CashierRole::senior);
    EXPECT_FALSE(cashiers[0].personId);
    EXPECT_FALSE(cashiers[0].active);
}

TEST_F(RemoteRepositoryTest, AMalformedRowFailsTheFetch)
{
    auto repository = open();
    // An unknown role, a cashier without a branch, a row that is no object and an object in place
    // of the list: each must reach the error callback exactly once.
    const std::vector<Json> answers{
        Json::array({Json{{"id", "c1"}, {"name", "Sari"}, {"role", "boss"}, {"branchId", "b1"}, {"active", true}}}),
        Json::array({Json{{"id", "c1"}, {"name", "Sari"}, {"role", "cashier"}, {"active", true}}}),
        Json::array({"c1"}),
        Json::object(),
    };
    for (const Json& answer : answers) {
        head.answer = [answer](const Sent&) { return answer; };
        int failures = 0;
        auto watch = repository->watchCashiers();
        watch->listen([](const QList<AdminCashier>&) {}, [&](std::exception_ptr) { ++failures; });
        processEvents(10);
        EXPECT_EQ(failures, 1) << json::dump(answer).toStdString();
    }
}

TEST_F(RemoteRepositoryTest, AWatchFetchesOnListenAndOnEveryChangeUntilCancelled)
{
    auto repository = open();
    head.answer = [](const Sent&) { return Json::array(); };
    auto watch = repository->watchProducts();
    // A notice before listen() must not cause a fetch, as the watch does nothing until someone
    // listens.
    changes->notify();
    processEvents(10);
    EXPECT_EQ(head.countOf(QStringLiteral("pos.products")), 0) << "nobody listens yet";
    int lists = 0;
    watch->listen([&](const QList<AdminProduct>&) { ++lists; }, [](std::exception_ptr) {});
    processEvents(10);
    changes->notify();
    processEvents(10);
    EXPECT_EQ(head.countOf(QStringLiteral("pos.products")), 2);
    EXPECT_EQ(lists, 2);
    watch->cancel();
    changes->notify();
    processEvents(10);
    EXPECT_EQ(head.countOf(QStringLiteral("pos.products")), 2);
    EXPECT_EQ(lists, 2);
}

TEST_F(RemoteRepositoryTest, OverlappingFetchesEachDeliverAndAFailureKeepsTheStreamOpen)
{
    auto repository = open();
    int calls = 0;
    head.answer = [&](const Sent&) -> Json {
        // The count goes up when an answer is given, not when it is asked for, so it numbers the
        // answers in order of release.
        ++calls;
        if (calls == 1)
            throw sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The session has ended"));
        return Json::array({productJson(QStringLiteral("p%1").arg(calls))});
    };
    head.holding = true;
    QStringList events;
    auto watch = repository->watchProducts();
    watch->listen([&](const QList<AdminProduct>& list) { events << list.first().id; },
                  [&](std::exception_ptr) { events << QStringLiteral("failed"); });
    changes->notify();
    changes->notify();
    processEvents(10);
    ASSERT_EQ(head.gates.size(), 3u) << "fetches run side by side";
    head.release(2); // answered first: the first call's failure
    head.release(0);
    head.release(1);
    // Gate 2 opens first and so gets answer 1, the failure; gate 0 then gets p2 and gate 1 gets
    // p3. Results are delivered as they arrive, not in the order of asking.
    EXPECT_EQ(events, (QStringList{"failed", "p2", "p3"}));
    // After the failure the next notice fetches again.
    head.holding = false;
    changes->notify();
    processEvents(10);
    EXPECT_EQ(events.last(), QStringLiteral("p4"));
}

TEST_F(RemoteRepositoryTest, AnAnswerAfterCancelIsDropped)
{
    auto repository = open();
    head.answer = [](const Sent&) { return Json::array(); };
    head.holding = true;
    int events = 0;
    auto watch = repository->watchProducts();
    watch->listen([&](const QList<AdminProduct>&) { ++events; }, [&](std::exception_ptr) { ++events; });
    processEvents(5);
    // Destroying the watch has to count as cancelling it: the held answer is still let go below,
    // but neither callback may run, as what they refer to could be gone by then.
    watch.reset();
    head.release(0);
    EXPECT_EQ(events, 0);
}

TEST_F(RemoteRepositoryTest, StockAndActiveSendTheProductAsRead)
{
    auto repository = open();
    head.answer = [](const Sent&) { return Json(nullptr); };
    AdminProduct product = AdminProduct::fromJson(productJson("p1", 2500, Json{{"b2", 3}, {"b1", 7}}));
    // Changed after reading, so the JSON sent must come from the object's fields and not from the
    // text it was read from.
    product.barcode = QStringLiteral("899");
    runTask(repository->moveStock(QStringLiteral("b1"), product, -7, StockReason::adjustment));
    runTask(repository->setProductActive(product, false));
    ASSERT_EQ(head.sent.size(), 2);
    EXPECT_EQ(head.sent[0].kind, QStringLiteral("command"));
    // Stock was given with b2 first and goes out with b1 first, so its order doesn't follow the
    // input.
    EXPECT_EQ(json::dump(head.sent[0].args),
              QByteArray(R"({"branchId":"b1","product":{"id":"p1","variantId":null,"name":"Name p1","price":2500,"sku":null,)"
                         R"("barcode":"899","category":null,"unit":null,"active":true,"stock":{"b1":7,"b2":3}},)"
                         R"("delta":-7,"reason":"adjustment"})"));
    EXPECT_EQ(head.sent[1].name, QStringLiteral("pos.setProductActive"));
    EXPECT_EQ(head.sent[1].args.at("active"), false);
    // The product goes along unchanged, still active, and the new state travels in its own key.
    EXPECT_EQ(head.sent[1].args.at("product"), head.sent[0].args.at("product"));
}

TEST_F(RemoteRepositoryTest, AWriteAnsweredPendingWaitsForApproval)
{
    auto repository = open();
    struct Case {
        Json answer;
        bool pending;
    };
    // Only a string under "pending" means that the write waits for approval. With null, a number,
    // a list holding the word or a null answer, the save simply completes.
    const std::vector<Case> cases{
        {Json{{"pending", "req-9"}}, true}, {Json{{"pending", nullptr}}, false}, {Json::object(), false},
        {Json(nullptr), false},            {Json::array({"pending"}), false},   {Json{{"pending", 5}}, false},
    };
    for (const Case& c : cases) {
        head.answer = [answer = c.answer](const Sent&) { return answer; };
        ProductDraft draft;
        draft.name = QStringLiteral("Teh");
        if (c.pending) {
            try {
                runTask(repository->saveProduct(draft));
                ADD_FAILURE() << "no approval asked";
            } catch (const ApprovalPending& e) {
                EXPECT_EQ(e.pending(), QStringLiteral("req-9"));
                EXPECT_EQ(e.toString(), QStringLiteral("ApprovalPending(req-9)"));
            }
        } else {
            EXPECT_NO_THROW(runTask(repository->saveProduct(draft))) << json::dump(c.answer).toStdString();
        }
    }
}

TEST_F(RemoteRepositoryTest, ProductDraftsAlwaysCarryTheirEightKeys)
{
    auto repository = open();
    ProductDraft fresh;
    fresh.name = QStringLiteral("Teh");
    fresh.price = 5000;
    fresh.opening = OpeningStock{QStringLiteral("b1"), 12};
    runTask(repository->saveProduct(fresh));
    ProductDraft edit;
    edit.id = QStringLiteral("p1");
    edit.name = QStringLiteral("Kopi");
    edit.sku = QStringLiteral("K");
    runTask(repository->saveProduct(edit));
    // Fields that aren't set are sent as null instead of being left out, so both drafts have the
    // same keys: the new product has a null id, the edited one a null opening.
    EXPECT_EQ(json::dump(head.sent[0].args),
              QByteArray(R"({"draft":{"id":null,"name":"Teh","price":5000,"sku":null,"barcode":null,"category":null,)"
                         R"("unit":null,"opening":{"branchId":"b1","qty":12}}})"));
    EXPECT_EQ(json::dump(head.sent[1].args),
              QByteArray(R"({"draft":{"id":"p1","name":"Kopi","price":0,"sku":"K","barcode":null,"category":null,)"
                         R"("unit":null,"opening":null}})"));
}

TEST_F(RemoteRepositoryTest, ImportAnswersAndRefusals)
{
    auto repository = open();
    pos::PosProduct tea;
    tea.id = QStringLiteral("p1");
    tea.name = QStringLiteral("Teh");
    tea.price = 5000;

    head.answer = [](const Sent&) { return Json{{"imported", 0}}; };
    EXPECT_EQ(runTask(repository->importCatalog(QStringLiteral("b1"), {})), 0);
    EXPECT_EQ(json::dump(head.sent.last().args), QByteArray(R"({"branchId":"b1","products":[]})"));

    head.answer = [](const Sent&) { return Json{{"imported", 1}}; };
    EXPECT_EQ(runTask(repository->importCatalog(QStringLiteral("b2"), {tea})), 1);
    EXPECT_EQ(json::dump(head.sent.last().args),
              QByteArray(R"({"branchId":"b2","products":[{"id":"p1","name":"Teh","price":5000,"stock":0}]})"));

    // The count must be stored as an integer: 2.0 is refused just like text or a missing key.
    for (const Json& odd : {Json::object(), Json{{"imported", "3"}}, Json{{"imported", 2.0}}, Json(nullptr)}) {
        head.answer = [odd](const Sent&) { return odd; };
        try {
            runTask(repository->importCatalog(QStringLiteral("b1"), {tea}));
            ADD_FAILURE() << "accepted " << json::dump(odd).toStdString();
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unexpected answer to pos.importCatalog"));
        }
    }

    // The code "conflict" becomes a type of its own, which a caller can tell apart. The code
    // "unknown" below passes through with its code and message intact.
    head.answer = [](const Sent&) -> Json { throw sync::CallFailed(QStringLiteral("conflict"), QStringLiteral("Has products")); };
    EXPECT_THROW(runTask(repository->importCatalog(QStringLiteral("b1"), {tea})), CatalogAlreadyImported);
    head.answer = [](const Sent&) -> Json { throw sync::CallFailed(QStringLiteral("unknown"), QStringLiteral("No such method")); };
    try {
        runTask(repository->importCatalog(QStringLiteral("b1"), {tea}));
        ADD_FAILURE() << "accepted";
    } catch (const sync::CallFailed& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unknown"));
        EXPECT_EQ(e.message(), QStringLiteral("No such method"));
    }
}

TEST_F(RemoteRepositoryTest, CashiersAreSavedWithAHashedPinOnly)
{
    QStringList encoded;
    // The lambda itself is no coroutine: it notes the PIN and hands it to an inner coroutine as an
    // argument, so the PIN is copied into the frame and nothing captured has to survive.
    auto repository = open([&encoded](QString pin) -> QCoro::Task<QString> {
        encoded << pin;
        return [](QString p) -> QCoro::Task<QString> { co_return QStringLiteral("hash-of-") + p; }(pin);
    });

    CashierDraft fresh;
    fresh.personId = QStringLiteral("person-2");
    fresh.role = pos::CashierRole::manager;
    fresh.pin = QStringLiteral("123456");
    runTask(repository->saveCashier(fresh));
    EXPECT_EQ(json::dump(head.sent.last().args),
              QByteArray(R"({"draft":{"id":null,"personId":"person-2","role":"manager","active":true,"pinHash":"hash-of-123456"}})"));

    CashierDraft edit;
    edit.id = QStringLiteral("c1");
    edit.active = false;
    runTask(repository->saveCashier(edit));
    EXPECT_EQ(json::dump(head.sent.last().args),
              QByteArray(R"({"draft":{"id":"c1","personId":null,"role":"cashier","active":false,"pinHash":null}})"));
    EXPECT_EQ(encoded, QStringList{"123456"}) << "no encoder runs without a new PIN";

    // Too short, one digit too long, a letter, empty, and four digits that aren't ASCII. Empty
    // isn't the same as unset: an unset PIN is accepted above, an empty one is refused. The check
    // comes before sending, so the log doesn't grow.
    for (const char* bad : {"123", "123456789", "12a4", "", "١٢٣٤"}) {
        CashierDraft wrong = edit;
        wrong.pin = QString::fromUtf8(bad);
        const auto sentBefore = head.sent.size();
        try {
            runTask(repository->saveCashier(wrong));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("A PIN is 4 to 8 digits"));
        }
        EXPECT_EQ(head.sent.size(), sentBefore);
    }
    CashierDraft clear = edit;
    clear.pin = QStringLiteral("1234");
    try {
        // A second barrier: a draft still holding a clear PIN refuses to become JSON, so toJson()
        // can't let the PIN out if the hashing step is skipped.
        clear.toJson();
        ADD_FAILURE() << "a clear PIN was encoded";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Hash the PIN before sending it"));
    }
}

TEST_F(RemoteRepositoryTest, ThePinIsHashedOnAWorkerWhileTheUiThreadRuns)
{
    auto repository = open(); // the shared Argon2id encoder
    int ticks = 0;
    int busyWorkers = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // Sampled on each tick and kept as a maximum, since the worker may be idle again by the
        // time the test can look.
        busyWorkers = std::max(busyWorkers, QThreadPool::globalInstance()->activeThreadCount());
    });
    timer.start();
    CashierDraft draft;
    draft.personId = QStringLiteral("person-2");
    draft.pin = QStringLiteral("2468");
    runTask(repository->saveCashier(draft), std::chrono::seconds(60));
    timer.stop();
    EXPECT_GT(ticks, 0) << "the UI thread stood still while hashing";
    EXPECT_GE(busyWorkers, 1) << "the hash ran on no worker";
    const QString hash = QString::fromStdString(head.sent.last().args.at("draft").at("pinHash").get<std::string>());
    // The standard Argon2 text form: memory is in KiB, so 12288 is 12 MiB, followed by three
    // passes and one lane. A change to these settings has to be made here too.
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$v=19$m=12288,t=3,p=1$"))) << hash.toStdString();
    EXPECT_TRUE(runTask(sync::PinHasher().verify(QStringLiteral("2468"), hash), std::chrono::seconds(60)));
}

TEST_F(RemoteRepositoryTest, TheReportAsksForTheLocalDayAndShowsSalesInLocalTime)
{
    auto repository = open();
    head.answer = [](const Sent&) {
        return Json{{"branchId", "b1"}, {"day", "2026-01-05"}, {"saleCount", 2}, {"total", 30000},
                    {"byMethod", Json{{"cash", 10000}, {"qris", 20000}}},
                    {"topProducts", Json::array({Json{{"name", "Teh"}, {"qty", 3}}})},
                    {"sales", Json::array({Json{{"number", "S-1"}, {"at", "2026-01-05T02:30:00.000Z"}, {"cashierName", "Sari"},
                                                {"method", "cash"}, {"total", 10000}},
                                           Json{{"number", "S-2"}, {"at", "2026-01-05T10:15:00"}, {"cashierName", "Sari"},
                                                {"method", "qris"}, {"total", 20000}}})}};
    };
    const SalesReport report = runTask(repository->salesReport(QStringLiteral("b1"), QDate(2026, 1, 5)));
    EXPECT_EQ(json::dump(head.sent.last().args), QByteArray(R"({"branchId":"b1","day":"2026-01-05"})"));
    EXPECT_EQ(report.saleCount, 2);
    EXPECT_EQ(report.byMethod.value(QStringLiteral("card"), 0), 0);
    ASSERT_EQ(report.sales.size(), 2);
    // S-1 carries a Z, so it is an instant in UTC and gets turned into local time. S-2 has no
    // offset and is taken as local time already, so 10:15 stays 10:15.
    EXPECT_EQ(report.sales[0].at, QDateTime(QDate(2026, 1, 5), QTime(2, 30), QTimeZone::utc()).toLocalTime());
    EXPECT_EQ(report.sales[0].at.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(report.sales[1].at, QDateTime(QDate(2026, 1, 5), QTime(10, 15), Qt::LocalTime));
    // Years are padded to four digits, so 987 becomes 0987.
    EXPECT_EQ(dayToJson(QDate(987, 3, 1)), QStringLiteral("0987-03-01"));
}

TEST_F(RemoteRepositoryTest, AMalformedReportFails)
{
    auto repository = open();
    const Json good{{"branchId", "b1"}, {"day", "2026-01-05"}, {"saleCount", 0}, {"total", 0},
                    {"byMethod", Json::object()}, {"topProducts", Json::array()}, {"sales", Json::array()}};
    // The base report must parse first; otherwise the failures below could have a cause other than
    // the one change made to it.
    EXPECT_NO_THROW(SalesReport::fromJson(good));
    for (const char* key : {"branchId", "day", "saleCount", "total", "byMethod", "topProducts", "sales"}) {
        Json bad = good;
        bad.erase(key);
        EXPECT_THROW(SalesReport::fromJson(bad), Error) << key;
    }
    Json badDay = good;
    badDay["day"] = "5 January";
    EXPECT_THROW(SalesReport::fromJson(badDay), Error);
    Json badAt = good;
    badAt["sales"] = Json::array({Json{{"number", "S"}, {"at", "yesterday"}, {"cashierName", "A"}, {"method", "cash"}, {"total", 1}}});
    EXPECT_THROW(SalesReport::fromJson(badAt), Error);
}

TEST_F(RemoteRepositoryTest, AnOpeningIsSharedByEveryWaiter)
{
    head.answer = [](const Sent&) { return branchesJson(); };
    // Holding the answer keeps the opening pending long enough to be seen, and lets the signal be
    // connected before it can fire.
    head.holding = true;
    CatalogOpening opening(RemoteCatalogRepository::open(head.callOp(), changes, head.commandOp()));
    int settled = 0;
    QObject::connect(&opening, &CatalogOpening::settled, [&] { ++settled; });
    EXPECT_TRUE(opening.isPending());
    head.release(0);
    EXPECT_FALSE(opening.isPending());
    EXPECT_EQ(settled, 1);
    auto first = runTask(opening.wait());
    // Waiting again after it has settled gives the same repository and no second read of the
    // branches.
    auto second = runTask(opening.wait());
    EXPECT_EQ(first, second);
    EXPECT_EQ(head.countOf(QStringLiteral("pos.branches")), 1);

    head.holding = false;
    head.answer = [](const Sent&) -> Json { throw sync::CallFailed(QStringLiteral("closed"), QStringLiteral("gone")); };
    CatalogOpening failing(RemoteCatalogRepository::open(head.callOp(), changes, head.commandOp()));
    processEvents(5);
    // Nobody waits on this opening yet. The failure is kept and thrown to whoever waits later.
    EXPECT_TRUE(failing.hasFailed());
    EXPECT_THROW(runTask(failing.wait()), sync::CallFailed);
}

TEST(CatalogProvider, FailsUntilTheHostOverridesIt)
{
    Container container;
    try {
        // Reading without an override fails with a message instead of yielding a null repository.
        container.read(catalogRepositoryProvider);
        FAIL() << "read an unbound port";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The host must override catalogRepositoryProvider"));
    }
}

} // namespace
