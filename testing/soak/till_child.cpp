/*
 * Runs a till as a child process that takes one JSON command a line on stdin and writes one JSON
 * answer a line on stdout. runTillChild splits the input into lines and queues them; serve starts
 * the TillChild, reports it ready or failed, then hands the commands one by one to handle, so a
 * command begins only after the one before is answered. The handlers reach the till through m_run,
 * which start() sets, so none may run earlier. Exceptions from the handlers become answers with
 * "ok" false and the loop goes on. A "quit" or the end of stdin stops the till and leaves the
 * event loop.
 */
#include "testing/soak/till_child.h"

#include "attendance/kiosk_repository.h"
#include "core/async.h"
#include "core/error.h"
#include "core/iso_time.h"
#include "core/json.h"
#include "device_keys/key_stores.h"
#include "head_link/head_vault.h"
#include "pos/cart_controller.h"
#include "pos/checkout_controller.h"
#include "pos/products_feed.h"
#include "pos/providers.h"
#include "pos/screens/screen_ports.h"
#include "pos/session_controller.h"
#include "pos_till/screens/till_terms_dialog.h"
#include "pos_till/device_terminal.h"
#include "pos_till/till_device.h"
#include "pos_till/till_secrets.h"
#include "sync/data/scope.h"
#include "sync/store/sqlite.h"
#include "sync/store/sqlite_store.h"
#include "tarvo_app/program_start.h"
#include "tarvo_app/till_composition.h"
#include "ui/app_button.h"
#include "testing/soak/replica_rows.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace tarvo::testing::soak {

namespace {

using namespace std::chrono_literals;

// The flush is needed because stdout into a pipe is buffered in blocks: the parent would wait for
// an answer still held here. Every answer is a JSON object, as the parent takes only lines that
// start with "{".
void answer(const Json& value)
{
    const std::string line = value.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Looks only at whether a value is stored, not at whether it can be read as an enrolment. The
// vault is taken by value so that it lives until the read is done.
QCoro::Task<bool> storesEnrolment(std::shared_ptr<head_link::HeadVault> vault)
{
    auto reading = vault->read(QStringLiteral("pos.local.enrolment"));
    const std::optional<QString> stored = co_await std::move(reading);
    co_return stored.has_value();
}

// The till under the soak's commands: the program's start and till composition over a host
// window, then the point of sale's controllers from the till's container.
class TillChild {
public:
    explicit TillChild(TillChildOptions options) : m_options(std::move(options))
    {
        m_vault = std::make_shared<head_link::SecureStorageVault>(m_options.secretService);
        m_window.resize(1280, 720);
        // Shown on the offscreen platform, as the till's window is on a screen.
        m_window.show();
        // The person at the till reads the terms when they are shown and accepts them.
        m_reader.setInterval(50);
        // open and punch may show the terms while their coroutine is suspended, and serve takes no
        // further command until they answer. This timer runs on the event loop beside them, so it
        // can press the button and let them go on. Hidden and disabled buttons are left alone.
        QObject::connect(&m_reader, &QTimer::timeout, &m_window, [this] {
            for (ui::AppButton* accept : m_window.findChildren<ui::AppButton*>(QStringLiteral("terms-accept")))
                if (accept->isVisible() && accept->isEnabled())
                    emit accept->clicked();
        });
        m_reader.start();
    }

    ~TillChild()
    {
        // After a normal end serve has already called stopSync, so the run may be asked to stop a
        // second time here. The destructor cannot await, so the stop is started and not waited
        // for.
        if (m_start && m_start->keptRun()) {
            auto stopping = m_start->keptRun()->stop();
            fireAndForget(std::move(stopping), QStringLiteral("Stopping the till"));
        }
        // The ProgramStart holds a pointer to m_window, so it goes while the window still exists.
        // m_run points into it and must not be used after this.
        m_start.reset();
    }

    // Built afresh at each call: start() uses one set for the enrolment and the till starter asks
    // for another. Both must name the same vault and folder, or the till would not find what the
    // enrolment stored.
    app::TillStartPorts ports() const
    {
        app::TillStartPorts ports;
        ports.vault = [vault = m_vault] { return vault; };
        ports.keys = [] { return std::make_shared<const device_keys::SoftwareDeviceKeys>(); };
        ports.preferencesFile = QDir(m_options.folder).filePath(QStringLiteral("preferences.ini"));
        // No code path is handed on, since start() reads the code file itself.
        ports.tillCodePath.clear();
        ports.device.folder = QDir(m_options.folder).filePath(QStringLiteral("app"));
        // The soak asks for each sync itself, as often as a busy day needs; the timer runs too.
        ports.device.sync.interval = 5s;
        ports.device.sync.silenceLimit = 10s;
        ports.device.candidateTimeout = 1000ms;
        ports.updater = {};
        return ports;
    }

    // Enrols on the first start (with the code the head wrote), reaching the head through the
    // soak's relay from then on; then starts the till as the program does.
    QCoro::Task<void> start()
    {
        QDir().mkpath(QDir(m_options.folder).filePath(QStringLiteral("app")));
        app::TillStartPorts tillPorts = ports();
        // Works on the same vault the till will use, so what is saved here is there when the
        // program start looks for it.
        till::TillSecrets secrets(m_vault, tillPorts.keys(), till::TillSecrets::defaultPrefix);
        auto reading = secrets.enrolment();
        std::optional<head_link::DeviceEnrolment> enrolment = co_await std::move(reading);
        // Only a till without a stored enrolment needs the code file; after a kill and a restart
        // on the same vault this part is skipped.
        if (!enrolment) {
            QFile file(m_options.codeFile);
            if (!file.open(QIODevice::ReadOnly))
                throw StateError(QStringLiteral("No till code at %1").arg(m_options.codeFile));
            const QString code = QString::fromUtf8(file.readAll()).trimmed();
            // The terminal's id comes from the preferences file in the soak's folder, the same
            // file the till is given through ports().
            const till::DeviceTerminal terminal = till::tillTerminal(tillPorts.preferencesFile);
            auto enrolling = till::enrolTillOnDevice(code, terminal.id, &secrets, tillPorts.device);
            enrolment = co_await std::move(enrolling);
        }
        // Compares the whole list, so a till with hosts A and B is cut down to the one head
        // address and saved. On the next start the list already matches and nothing is written.
        // This stands before the program start, so that the till starts with the new address
        // stored.
        if (enrolment->hosts != QStringList{m_options.headAddress}) {
            enrolment->hosts = {m_options.headAddress};
            auto saving = secrets.saveEnrolment(*enrolment);
            co_await std::move(saving);
        }

        app::StartPorts startPorts;
        startPorts.tillEnrolled = [vault = m_vault] { return storesEnrolment(vault); };
        startPorts.programPath = QDir(m_options.folder).filePath(QStringLiteral("tarvo_app"));
        // The starter calls back into this object, which holds since m_start is a member and goes
        // first.
        startPorts.startTill = app::tillStarter([this] { return ports(); });
        startPorts.configureWindow = [](QWidget*, app::TarvoMode) {};
        m_start = std::make_unique<app::ProgramStart>(&m_window, std::move(startPorts));
        // A failed start arrives as a signal and not as an exception, so its detail is kept here
        // and thrown once run() has returned.
        std::optional<QString> failure;
        QObject::connect(m_start.get(), &app::ProgramStart::failed,
                         [&failure](const app::StartFailure& f) { failure = f.detail; });
        auto running = m_start->run();
        co_await std::move(running);
        if (failure)
            throw StateError(QStringLiteral("The till did not start: ") + *failure);
        // The cast gives null when the kept run is of another kind. All three checks matter,
        // because container() and till() dereference without asking.
        m_run = qobject_cast<app::TillRun*>(m_start->keptRun());
        if (!m_run || !m_run->till() || !m_run->container())
            throw StateError(QStringLiteral("The till did not start"));
    }

    // Each branch returns an answer with "ok" true or throws; serve turns the exception into the
    // failed answer. A new command needs a branch here, or it ends in the ArgumentError below.
    QCoro::Task<Json> handle(Json command)
    {
        const QString what = json::getString(command, "do");
        if (what == QLatin1String("open")) {
            auto opening = open(command);
            co_return co_await std::move(opening);
        }
        if (what == QLatin1String("sell")) {
            auto selling = sell(command);
            co_return co_await std::move(selling);
        }
        if (what == QLatin1String("close")) {
            auto closing = close(command);
            co_return co_await std::move(closing);
        }
        if (what == QLatin1String("punch")) {
            auto punching = punch(command);
            co_return co_await std::move(punching);
        }
        if (what == QLatin1String("sync")) {
            auto syncing = syncNow();
            co_return co_await std::move(syncing);
        }
        if (what == QLatin1String("settle")) {
            auto settling = settle();
            co_return co_await std::move(settling);
        }
        if (what == QLatin1String("price")) {
            auto reading = price(json::getString(command, "item"));
            co_return co_await std::move(reading);
        }
        if (what == QLatin1String("report"))
            co_return report();
        throw ArgumentError(QStringLiteral("Unknown command"), QStringLiteral("do"), what);
    }

    // Starts the stop without waiting for it, so the event loop has to run on for a while
    // afterwards; serve leaves it 200 ms.
    void stopSync()
    {
        if (m_start && m_start->keptRun()) {
            auto stopping = m_start->keptRun()->stop();
            fireAndForget(std::move(stopping), QStringLiteral("Stopping the till"));
        }
    }

private:
    // Valid only after start() has succeeded, as are till() and every handler below.
    Container& container() const { return *m_run->container(); }
    till::LocalTill& till() const { return *m_run->till(); }

    QCoro::Task<Json> open(Json command)
    {
        auto& session = container().read(pos::posSessionProvider);
        const QString cashierId = json::getString(command, "cashier");
        // The device may get a second "open" without a "close" between, so a cashier still signed
        // in is signed out before the next one logs in.
        if (session.state().cashier)
            session.signOut();
        // The PIN page's check after a right PIN: the till's sign-in gate (the terms, when due).
        const pos::PosSignInGate gate = container().read(pos::posSignInGateProvider);
        // Stays empty when the container gives no gate, and the login then runs with no check
        // after the PIN.
        pos::SignInCheck check;
        if (gate) {
            QWidget* context = &m_window;
            check = [gate, context](pos::Cashier cashier) { return gate(context, std::move(cashier)); };
        }
        auto signingIn = session.loginWithPin(cashierId, std::move(check), json::getString(command, "pin"));
        co_await std::move(signingIn);
        // The open-shift page: the cashier's shift still open is resumed, else a new one opened.
        auto finding = till().repository().findOpenShift(cashierId);
        const std::optional<pos::Shift> open = co_await std::move(finding);
        // This is the way back after a kill: the shift is found in the till's own data and "cash"
        // is ignored. If it was opened with 100,000 and the command says 200,000, the answer
        // should show "resumed" true and the 100,000 of the shift.
        if (open) {
            session.resumeShift(*open);
        } else {
            auto opening = session.openShift(std::nullopt, json::getInt(command, "cash"));
            co_await std::move(opening);
        }
        // Read back from the session for both ways, so the answer tells what the till holds and
        // not what the command asked for.
        const auto& shift = session.state().shift;
        if (!shift)
            throw StateError(QStringLiteral("No shift after opening"));
        co_return Json{{"ok", true}, {"shift", shift->id}, {"resumed", open.has_value()}, {"opening", shift->openingCash}};
    }

    QCoro::Task<Json> sell(Json command)
    {
        auto& feed = container().read(pos::posProductsProvider);
        // At most 600 pauses of 50 ms, about 30 s. After that the sale goes on with whatever the
        // feed holds, and a product not there yet fails below as not offered.
        for (int waited = 0; feed.isLoading() && waited < 600; ++waited) {
            auto pausing = QCoro::sleepFor(50ms);
            co_await std::move(pausing);
        }
        if (feed.error())
            std::rethrow_exception(feed.error());
        auto& cart = container().read(pos::posCartProvider);
        auto& checkout = container().read(pos::checkoutProvider);
        // A sale that threw halfway leaves its lines in the cart and its state in the checkout;
        // without these two calls they would end up in this sale.
        checkout.reset();
        cart.clear();
        // A line is an array of product key, quantity and discount in percent. For ["k", 3, 10]
        // the product is added once, its quantity is set to 3, then 10 percent is taken off the
        // line. The first line that cannot be added ends the whole sale before anything is paid.
        for (const Json& line : json::getArray(command, "lines")) {
            const QString key = json::fromUtf8(line.at(0).get<std::string>());
            const int qty = line.at(1).get<int>();
            const qint64 discount = line.at(2).get<qint64>();
            const pos::PosProduct* product = feed.find(key);
            if (!product)
                throw StateError(QStringLiteral("The till does not offer %1").arg(key));
            if (cart.add(*product) != pos::CartAddResult::added)
                throw StateError(QStringLiteral("%1 is out of stock at the till").arg(key));
            // add() has already put one piece in, so a quantity of 1 needs no further call. The
            // stock is passed along as the limit.
            if (qty > 1)
                cart.setQty(key, qty, product->stock);
            if (discount > 0)
                cart.setLineDiscount(key, pos::Discount::percent(discount));
        }
        // An amount of money off the whole order, unlike the percentages on the lines; zero or
        // less means none.
        if (const qint64 order = json::getInt(command, "order"); order > 0)
            cart.setOrderDiscount(pos::Discount::fixed(order));
        // Taken after all discounts, because the tendered amount and the payment are both worked
        // out from it. For cash, a total of 12,300 gives (12,300 + 4,999) / 5,000 = 3 in whole
        // numbers, so 15,000 is handed over; a total of exactly 15,000 stays 15,000.
        const pos::CartTotals totals = cart.totals();
        const auto method = pos::paymentMethodFromName(json::getString(command, "method"));
        if (!method)
            throw ArgumentError(QStringLiteral("Unknown payment method"), QStringLiteral("method"), json::getString(command, "method"));
        // Cash is handed over rounded up to the next 5,000; card and QRIS pay the total.
        const qint64 tendered = *method == pos::PosPaymentMethod::cash ? (totals.total + 4999) / 5000 * 5000 : totals.total;
        auto paying = checkout.pay(pos::PosPayment::settle(*method, tendered, totals.total));
        const std::optional<pos::Sale> sale = co_await std::move(paying);
        if (!sale) {
            // The original exception is thrown on, so the answer carries the checkout's own reason
            // and not the general one below.
            if (const auto* failed = std::get_if<pos::CheckoutFailed>(&checkout.state()))
                std::rethrow_exception(failed->error);
            throw StateError(QStringLiteral("The checkout recorded nothing"));
        }
        checkout.reset();
        // The counter moves only under this plant, because of the order of the two conditions, and
        // equals 3 just once per process. The sale is still answered as made, so the soak has it
        // on record while its batch is gone.
        if (m_options.plant == QLatin1String("drop-sale") && ++m_salesMade == 3)
            dropBatchOf(sale->id);
        co_return Json{{"ok", true},
                       {"sale", sale->id},
                       {"shift", sale->shiftId},
                       {"total", sale->totals.total},
                       {"method", pos::paymentMethodName(sale->payment.method)}};
    }

    // The planted fault: the batch that carries the sale is lost before the head has it.
    void dropBatchOf(const QString& saleId)
    {
        sync::SqliteDatabase& database = till().store().database();
        // The statement below uses sync_batch_json, and SQLite refuses to prepare a statement with
        // a function its connection does not know.
        sync::SqliteSyncStore::addBatchJsonFunction(database);
        auto dropping = database.prepare(QStringLiteral("DELETE FROM _sync_batches WHERE instr(sync_batch_json(batch), ?) > 0"));
        // The quotes make the search match a complete JSON string: the id s-1 is not found inside
        // "s-12". Only the batch is deleted; the rows of the sale stay in the till's tables.
        dropping.bind(1, QStringLiteral("\"%1\"").arg(saleId));
        dropping.run();
    }

    QCoro::Task<Json> close(Json command)
    {
        auto& session = container().read(pos::posSessionProvider);
        auto closing = session.closeShiftAndExit(json::getInt(command, "cash"), std::nullopt);
        // Comes back empty when there was no shift to close. The "expected" in the answer is
        // worked out by the closed shift and is not the "cash" the command gave.
        const std::optional<pos::Shift> closed = co_await std::move(closing);
        if (!closed)
            throw StateError(QStringLiteral("No shift to close"));
        co_return Json{{"ok", true}, {"shift", closed->id}, {"expected", closed->expectedCash()}};
    }

    QCoro::Task<Json> punch(Json command)
    {
        const std::shared_ptr<till::LocalKiosk>& kiosk = till().kiosk();
        const QString personId = json::getString(command, "person");
        // Holds a copy of the roster's entry, so it stays good across the waits below even if the
        // roster changes.
        std::optional<attendance::KioskPerson> person;
        for (const attendance::KioskPerson& p : kiosk->roster())
            if (p.personId == personId)
                person = p;
        if (!person)
            throw StateError(QStringLiteral("%1 is not on the kiosk").arg(personId));
        // As the kiosk page: in, unless the person's latest punch today was in.
        const QString kind = kiosk->lastToday(*person) == QStringLiteral("in") ? QStringLiteral("out") : QStringLiteral("in");
        // The kiosk's check after a right PIN: the person's terms, when due.
        std::shared_ptr<till::TillTerms> terms = till().terms();
        QWidget* context = &m_window;
        const QString who = person->personId;
        // The gate holds its own share of the terms and its own copy of the id, since it is called
        // from within the punch while this coroutine waits.
        attendance::KioskGate gate = [terms, context, who] { return till::askTillTerms(context, terms.get(), who); };
        auto punching = kiosk->punch(*person, kind, json::getString(command, "pin"), gate);
        const QDateTime at = co_await std::move(punching);
        if (m_options.plant == QLatin1String("double-punch") && !m_punchPlanted) {
            // Set before the copy is made, so the fault is planted at most once per process, even
            // when the write fails.
            m_punchPlanted = true;
            // The planted fault: the same punch recorded (and sent) a second time.
            auto copying = till().store().database().prepare(QStringLiteral(
                "SELECT id FROM attendance_kiosk_punches WHERE person_id = ? ORDER BY at DESC LIMIT 1"));
            // Finds the punch just made as the newest one of this person. This statement must keep
            // its row until the write below, which takes the id from it once more.
            copying.bind(1, personId);
            if (copying.step()) {
                auto rows = till().store().database().prepare(
                    QStringLiteral("SELECT person_id, kind, at, device_id FROM attendance_kiosk_punches WHERE id = ?"));
                rows.bind(1, copying.columnText(0));
                if (rows.step()) {
                    const Json cols{{"person_id", rows.columnText(0)}, {"kind", rows.columnText(1)},
                                    {"at", rows.columnText(2)}, {"device_id", rows.columnText(3)}};
                    // Goes through the replica's write and not through plain SQL, so the copy is a
                    // local change in the kiosk's scope like others to be sent. A punch p7 is
                    // written again as p7-again with the same person, kind, time and device, which
                    // makes it a second row and no overwrite. The answer mentions only the first
                    // punch.
                    auto writing = till().store().replica().write(
                        sync::SyncScope::kiosk(till().branchId()),
                        {sync::LocalWrite{QStringLiteral("attendance_kiosk_punches"), copying.columnText(0) + QStringLiteral("-again"),
                                          sync::ChangeOp::Insert, cols}});
                    co_await std::move(writing);
                }
            }
        }
        co_return Json{{"ok", true}, {"kind", kind}, {"at", toIsoUtc(at)}};
    }

    QCoro::Task<Json> syncNow()
    {
        till::TillSync* sync = till().sync();
        if (!sync)
            throw StateError(QStringLiteral("The till has no sync"));
        auto syncing = sync->syncNow();
        const std::optional<sync::SyncResult> result = co_await std::move(syncing);
        // A sync without a result is still answered with "ok" true, so the caller has to look at
        // "synced". "unsent" is null when the till does not know the number, and "sent" and
        // "applied" are there only after a sync with a result.
        Json reply{{"ok", true}, {"synced", result.has_value()}};
        if (const std::optional<qint64> unsent = sync->unsent())
            reply["unsent"] = *unsent;
        else
            reply["unsent"] = nullptr;
        if (result) {
            reply["sent"] = result->sentBatches;
            reply["applied"] = result->appliedBatches;
        }
        co_return reply;
    }

    // Syncs until the head holds every record of the till by its own word (at most six attempts).
    QCoro::Task<Json> settle()
    {
        till::TillSync* sync = till().sync();
        if (!sync)
            throw StateError(QStringLiteral("The till has no sync"));
        int attempts = 0;
        bool settled = false;
        while (!settled && attempts < 6) {
            ++attempts;
            auto syncing = sync->syncNow();
            const std::optional<sync::SyncResult> result = co_await std::move(syncing);
            // An unknown number of unsent records is an empty optional, which never equals 0, so
            // the till counts as settled only when it knows that nothing is left.
            settled = result && sync->unsent() == 0;
            // Only a pass without a result is followed by a pause. One that ran but left records
            // unsent is repeated at once.
            if (!result) {
                auto pausing = QCoro::sleepFor(200ms);
                co_await std::move(pausing);
            }
        }
        const std::optional<qint64> unsent = sync->unsent();
        // Giving up after six passes is no error here: "ok" stays true and "settled" is false.
        co_return Json{{"ok", true}, {"settled", settled}, {"attempts", attempts},
                       {"unsent", unsent ? Json(*unsent) : Json(nullptr)}};
    }

    QCoro::Task<Json> price(QString item)
    {
        auto& feed = container().read(pos::posProductsProvider);
        // Same wait as in sell, about 30 s at most. An item the feed does not have gives null for
        // price and stock and no error, so the soak can ask for items that are not offered.
        for (int waited = 0; feed.isLoading() && waited < 600; ++waited) {
            auto pausing = QCoro::sleepFor(50ms);
            co_await std::move(pausing);
        }
        const pos::PosProduct* product = feed.find(item);
        co_return Json{{"ok", true}, {"price", product ? Json(product->price) : Json(nullptr)},
                       {"stock", product ? Json(product->stock) : Json(nullptr)}};
    }

    // Reads the till's own database in one go without awaiting anything, so no other coroutine on
    // this event loop can run between the queries and the parts of the report fit together.
    Json report()
    {
        sync::SqliteDatabase& db = till().store().database();
        const QString branch = till().branchId();
        Json sales = Json::array();
        auto saleRows = db.prepare(QStringLiteral("SELECT id, shift_id, payment_method, total FROM pos_sales ORDER BY id"));
        // Prepared once and used again for each sale. It has to be reset before the next id is
        // bound, as SQLite takes no new binding on a statement that is still being stepped. A line
        // without a variant is reported under its item.
        auto lineRows = db.prepare(QStringLiteral("SELECT coalesce(variant_id, item_id), qty FROM pos_sale_lines WHERE sale_id = ?"));
        while (saleRows.step()) {
            Json lines = Json::array();
            lineRows.reset();
            lineRows.bind(1, saleRows.columnText(0));
            while (lineRows.step())
                lines.push_back(Json::array({lineRows.columnText(0), lineRows.columnInt(1)}));
            sales.push_back(Json{{"id", saleRows.columnText(0)},
                                 {"shift", saleRows.columnText(1)},
                                 {"method", saleRows.columnText(2)},
                                 {"total", saleRows.columnInt(3)},
                                 {"lines", lines}});
        }
        Json stock = Json::object();
        // Stock is the sum of the movements and not a stored figure: +10 and -3 give 7. Only this
        // branch counts.
        auto stockRows = db.prepare(QStringLiteral(
            "SELECT variant_id, sum(delta) FROM catalog_stock_movements WHERE branch_id = ? GROUP BY variant_id"));
        stockRows.bind(1, branch);
        while (stockRows.step())
            stock[stockRows.columnText(0).toStdString()] = stockRows.columnInt(1);
        Json rows = Json::object();
        // The company, branch and kiosk scopes together pick the replica rows to report.
        const QStringList scopes{sync::SyncScope::company().toString(), sync::SyncScope::branch(branch).toString(),
                                 sync::SyncScope::kiosk(branch).toString()};
        const QMap<QString, QString> held = replicaRows(db, scopes);
        for (auto it = held.begin(); it != held.end(); ++it)
            rows[it.key().toStdString()] = it.value();
        Json reply{{"ok", true}, {"branch", branch}, {"terminal", m_run->terminal().id}, {"sales", sales},
                   {"stock", stock}, {"rows", rows}};
        // Unlike syncNow and settle, the report also works for a till without sync and then gives
        // null.
        const std::optional<qint64> unsent = till().sync() ? till().sync()->unsent() : std::nullopt;
        reply["unsent"] = unsent ? Json(*unsent) : Json(nullptr);
        return reply;
    }

    TillChildOptions m_options;
    std::shared_ptr<head_link::HeadVault> m_vault;
    QMainWindow m_window;
    QTimer m_reader;
    std::unique_ptr<app::ProgramStart> m_start;
    // Not owned: it points to the run that m_start keeps, and is null until start() has succeeded.
    app::TillRun* m_run = nullptr;
    int m_salesMade = 0;
    bool m_punchPlanted = false;
};

// Both pointers are used across waits, so the till and the queue must outlive the event loop's
// run; runTillChild holds them on its stack around exec().
QCoro::Task<void> serve(TillChild* till, AsyncQueue<QByteArray>* commands)
{
    try {
        auto starting = till->start();
        co_await std::move(starting);
        // The first line the parent waits for. Nothing else may be answered before it, or it would
        // be taken for the result of the start.
        answer(Json{{"ok", true}, {"ready", true}});
    } catch (const Error& e) {
        answer(Json{{"ok", false}, {"error", e.toString()}});
        QCoreApplication::exit(1);
        co_return;
    }
    while (true) {
        auto reading = commands->next();
        const std::optional<QByteArray> line = co_await std::move(reading);
        // An empty result means the input was closed, so a parent that goes away ends the till in
        // the same way as "quit".
        if (!line)
            break;
        Json command;
        try {
            command = json::parse(*line);
        } catch (const std::exception& e) {
            // A line that cannot be parsed is answered too, which keeps one answer to each line
            // and the parent in step.
            answer(Json{{"ok", false}, {"error", std::string("Not a command: ") + e.what()}});
            continue;
        }
        if (json::optString(command, "do") == QStringLiteral("quit"))
            break;
        // Goes to stderr, as stdout carries the answers.
        std::fprintf(stderr, "soak till: %s\n", line->constData());
        try {
            auto handling = till->handle(command);
            answer(co_await std::move(handling));
        } catch (const Error& e) {
            answer(Json{{"ok", false}, {"error", e.toString()}});
        } catch (const std::exception& e) {
            answer(Json{{"ok", false}, {"error", std::string(e.what())}});
        }
    }
    till->stopSync();
    // The stop was only started, so the loop runs on for 200 ms to let it get somewhere before
    // exec() returns.
    QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(0); });
}

} // namespace

// Needs a QApplication made by the caller, and blocks in its event loop until serve asks for the
// exit. Returns 0 after a normal end and 1 when the till did not start.
int runTillChild(const TillChildOptions& options)
{
    AsyncQueue<QByteArray> commands;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // A read may bring several commands or only part of one, so the bytes gather in pending and
    // only complete lines are queued. Lines that come while a command is running, or before the
    // till is ready, wait in the queue.
    QObject::connect(&input, &QSocketNotifier::activated, [&commands, &pending, &input] {
        char buffer[65536];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // At the end of input the descriptor stays readable, so the notifier would fire again
            // and again if left on. A read error is treated the same way, and a last line without
            // a newline is dropped.
            input.setEnabled(false);
            commands.close();
            return;
        }
        pending.append(buffer, got);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            commands.push(pending.left(end));
            pending.remove(0, end + 1);
        }
    });
    int status = 0;
    {
        TillChild till(options);
        // Started from within the event loop, because QCoreApplication::exit() has no effect
        // before exec() runs and serve may call it early.
        QTimer::singleShot(0, qApp, [&till, &commands] { fireAndForget(serve(&till, &commands), QStringLiteral("Soak till")); });
        status = QApplication::exec();
    }
    // The till is destroyed by now; this delivers the events posted meanwhile, while the queue and
    // the notifier still exist.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return status;
}

} // namespace tarvo::testing::soak
