/*
 * Plays one trading day with a head process, one till process per branch and person devices inside
 * this process, each joined to the head by a relay that can be cut. Coroutines for tills and
 * phones run side by side while links drop, the head is killed and restarted, and a till may be
 * killed during a sale. SoakDay tallies sales, shifts, punches, prices and stock moves as the
 * answers arrive. Once the coroutines have finished, it syncs the devices, collects the tills'
 * reports, stops the processes and compares tally, reports and head database. Mismatches become
 * the lines of text that runSoakDay returns.
 */
#include "testing/soak/soak_day.h"

#include "attendance/attendance_ports.h"
#include "attendance/punch_outbox.h"
#include "catalog/remote_catalog_repository.h"
#include "core/async.h"
#include "core/error.h"
#include "core/json.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"
#include "head_link/head_vault.h"
#include "head_link/link_port.h"
#include "head_link/shell_link.h"
#include "sync/crypto/signing.h"
#include "person_ui/person_feature.h"
#include "sync/data/scope.h"
#include "sync/store/sqlite.h"
#include "testing/dbus/secret_service.h"
#include "testing/head_program/test_head_program.h"
#include "testing/replica/test_replica.h"
#include "testing/run_task.h"
#include "testing/soak/link_relay.h"
#include "testing/soak/replica_rows.h"
#include "testing/soak/soak_processes.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <vector>

namespace tarvo::testing::soak {

using namespace std::chrono_literals;

// Sets three fields; the others keep the defaults of SoakPlan, the values a full day runs with.
SoakPlan SoakPlan::shortDay()
{
    SoakPlan plan;
    plan.sales = 120;
    plan.headRestarts = 1;
    plan.linkCuts = 1;
    return plan;
}

SoakPlan SoakPlan::fullDay()
{
    return SoakPlan{};
}

namespace {

// Flushed line by line, so progress shows while the day runs and stays visible if the process dies
// halfway.
void say(const QString& line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Port 0 lets the system pick an unused port. The probe closes on return, which leaves the number
// for the head to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// What the soak knows of one shift: what it opened with and the cash sales it was told of.
struct ShiftTally {
    // Empty until openShift sees a shift that was not resumed; check() names it when the shift is
    // missing at the head.
    QString till;
    qint64 opening = 0;
    // Grows in noteSale by the totals of cash sales; other payment methods leave the drawer alone.
    qint64 cash = 0;
    // Empty until closeShift. check() compares it with the closing cash at the head, where an
    // empty value differs from whatever number is stored.
    std::optional<qint64> counted;
};

// A kiosk punch as the till answered it. The three fields together make the key under which
// check() looks for it at the head.
struct Punch {
    QString person;
    QString kind;
    QString at;
};

// A cut of one device's link: from the device's sale `from`, for `length` of its sales.
struct LinkCut {
    // Counted in sales, not in time: {18, 27} cuts the link when 18 sales are made and restores it
    // at 45.
    int from = 0;
    int length = 0;
};

// One till of the day: its process, its link, its people and what it was seen to do.
struct TillDay {
    QString name;
    QString branch;
    // The subset of staff with a cashierId. The first opens the day and the second, if there is
    // one, takes over at half the target.
    QList<ShopCompany::Person> cashiers;
    QList<ShopCompany::Person> staff;
    int target = 0;
    std::unique_ptr<DeviceProcess> process;
    std::unique_ptr<LinkRelay> link;
    // Ids of sales the till answered for. They must still be in its database after a kill and at
    // the end of the day.
    QSet<QString> acknowledged;
    // Ids first seen in a report after a kill: committed by the till, though no answer for them
    // was noted.
    QSet<QString> adopted;
    // The shift last opened; closeShift and the check after a kill go by it.
    QString shift;
    // The till's clock: link cuts, head restarts, the shift change and the kill are set off at
    // values of this count, and progress() sums it over the tills.
    int made = 0;
    int offlineSales = 0;
    // The highest "unsent" count that a periodic sync reported, in records.
    qint64 largestBacklog = 0;
    // Zero means the till is still selling. tillsDone() reads it that way, so it has to be above
    // zero once the till's day has ended, even by an error.
    qint64 elapsedMs = 0;
    int kills = 0;
    QList<LinkCut> cuts;
    // Taken in endOfDay just before the process quits; check() works from it when the till can no
    // longer be asked.
    Json report;
};

// One person's device: its key and enrolment, its secret store (its own service in the private
// Secret Service), its link to the head through a relay the soak cuts, and the ports the pages
// use over that link.
struct PhoneDay {
    QString person;
    sync::DeviceRole role = sync::DeviceRole::Member;
    std::unique_ptr<LinkRelay> link;
    std::shared_ptr<head_link::HeadVault> vault;
    std::shared_ptr<sync::P256SoftwareKey> key;
    std::shared_ptr<head_link::ShellLink> shell;
    std::shared_ptr<attendance::AttendanceBackend> attendance;
    std::shared_ptr<attendance::KeyValueStore> store;
    std::unique_ptr<attendance::PunchOutbox> outbox;
    QStringList punches; // draft ids made
    // Drawn in enrolPhones from 10 to 79. The owner gets a value too, but ownerDay makes no use of
    // it.
    int cutAt = 0;      // a cut of its link from this much of the day's sales (per cent) on
    // The most punches left in the outbox after an attempt to send it.
    int largestBacklog = 0;
};

// A free coroutine with parameters by value: its frame owns the backend and the draft until the
// answer comes. A coroutine lambda would read its captures from the lambda object, which may be
// gone by then.
[[nodiscard]] QCoro::Task<void> sendDraft(std::shared_ptr<attendance::AttendanceBackend> backend, attendance::PunchDraft draft)
{
    auto sending = backend->command(attendance::calls::punch, draft.toJson());
    co_await std::move(sending);
}

// Owns the processes, relays and tallies of one day; run() is meant for a single call. The
// coroutines it starts share its members without locks and hold plain pointers to the tills and
// phones, which is why those live behind unique_ptr: growing the vectors does not move them.
class SoakDay {
public:
    // m_random reads the seed from m_plan, not from the moved-from argument, so m_plan has to stay
    // declared before it.
    explicit SoakDay(SoakPlan plan) : m_plan(std::move(plan)), m_random(m_plan.seed) {}

    QStringList differences() const { return m_differences; }

    // Goes in a fixed order: secret service, head, tills, cut plan, phones, the day itself, then
    // the end of day. Each step needs what the one before it set up, and a failure before the day
    // starts leaves as an exception.
    QCoro::Task<void> run()
    {
        // A folder given in the plan stays behind with its databases and logs; the temporary one
        // is deleted together with this object.
        if (!m_plan.folder.isEmpty()) {
            QDir().mkpath(m_plan.folder);
            m_root = m_plan.folder;
        } else {
            m_temporary = std::make_unique<QTemporaryDir>();
            m_root = m_temporary->path();
        }
        // Has to be ready before the processes start, since the environment handed to them is
        // taken from it.
        m_secrets = std::make_unique<PrivateSecretService>(true);
        if (!m_secrets->isReady())
            throw StateError(QStringLiteral("No private Secret Service: ") + m_secrets->log());
        // The person devices run in this process and keep their secrets there too.
        m_secrets->useInThisProcess();
        QProcessEnvironment environment = m_secrets->environment();
        // Qt's offscreen platform lets the child processes run on a machine without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        const QDir root(m_root);
        m_head = std::make_unique<HeadProcess>(m_plan.headProgram, root.filePath(QStringLiteral("head")),
                                               root.filePath(QStringLiteral("codes")), root.filePath(QStringLiteral("head.log")),
                                               freePort(), environment);
        auto starting = m_head->start();
        if (!co_await std::move(starting))
            throw StateError(m_head->error());
        say(QStringLiteral("Head started on 127.0.0.1:%1 over %2").arg(m_head->port()).arg(root.filePath(QStringLiteral("head"))));

        const QList<ShopCompany::Branch> branches = ShopCompany::branches();
        // Tills are started one after another, since each start is awaited before the next begins.
        for (int index = 0; index < branches.size(); ++index) {
            auto till = std::make_unique<TillDay>();
            till->name = QStringLiteral("till-%1").arg(index + 1);
            till->branch = branches.at(index).id;
            for (const ShopCompany::Person& person : ShopCompany::staff()) {
                if (person.branch != till->branch)
                    continue;
                till->staff << person;
                if (person.cashierId)
                    till->cashiers << person;
            }
            // The remainder goes to the first tills, one sale each: 121 sales over two branches
            // make 61 and 60.
            till->target = m_plan.sales / int(branches.size()) + (index < m_plan.sales % branches.size() ? 1 : 0);
            // Created before the arguments, because the till gets the relay's address as its head.
            // Cutting the relay therefore cuts the till off while the head keeps running.
            till->link = std::make_unique<LinkRelay>(till->name, m_head->port());
            // The till is this same executable, told by --till to take that part, with a folder
            // and a secret service name of its own.
            QStringList arguments{QStringLiteral("--till"),
                                  QStringLiteral("--till-folder"), root.filePath(till->name),
                                  QStringLiteral("--secret-service"), QStringLiteral("Tarvo Work soak ") + till->name,
                                  QStringLiteral("--code-file"),
                                  root.filePath(QStringLiteral("codes/till-%1.code").arg(till->branch)),
                                  QStringLiteral("--head"), till->link->address()};
            // Just the first till is given the plant option; the others run without it.
            if (!m_plan.plant.isEmpty() && index == 0)
                arguments << QStringLiteral("--plant") << m_plan.plant;
            till->process = std::make_unique<DeviceProcess>(QCoreApplication::applicationFilePath(), arguments,
                                                            root.filePath(till->name + QStringLiteral(".log")), environment);
            auto startingTill = till->process->start(180s);
            co_await std::move(startingTill);
            say(QStringLiteral("%1 enrolled and opened for %2").arg(till->name, till->branch));
            m_tills.push_back(std::move(till));
        }
        // The cuts are placed by the tills' targets, so the tills must exist. Cuts and phones draw
        // from the same generator, so swapping these two steps would change the day a seed gives.
        planCuts();
        auto enrolling = enrolPhones();
        co_await std::move(enrolling);

        QElapsedTimer day;
        day.start();
        // The events are shared between this list and the coroutines. Waiting for all of them
        // keeps this object alive while the coroutines still use it, and they are set after an
        // error too.
        std::vector<std::shared_ptr<AsyncEvent>> done;
        for (auto& till : m_tills) {
            auto finished = std::make_shared<AsyncEvent>();
            done.push_back(finished);
            fireAndForget(runTillDay(till.get(), finished), QStringLiteral("A till's day"));
        }
        for (auto& phone : m_phones) {
            auto finished = std::make_shared<AsyncEvent>();
            done.push_back(finished);
            fireAndForget(runPhoneDay(phone.get(), finished), QStringLiteral("A phone's day"));
        }
        for (auto& finished : done) {
            auto waiting = finished->wait();
            co_await std::move(waiting);
        }
        say(QStringLiteral("The day's selling took %1 s").arg(day.elapsed() / 1000.0, 0, 'f', 1));

        // Starts after the last event, so no till or phone coroutine is still making sales or
        // punches while the devices settle.
        auto ending = endOfDay();
        co_await std::move(ending);
    }

private:
    // Random cuts of the links, away from the long offline stretch of the second till.
    void planCuts()
    {
        // With a target of 60 the second till is offline from its 18th sale for 27 sales, so until
        // 45. Placed first, so that the random cuts keep clear of it.
        if (m_plan.offlineStretch && m_tills.size() > 1) {
            TillDay& second = *m_tills.at(1);
            second.cuts << LinkCut{second.target * 30 / 100, second.target * 45 / 100};
        }
        // The cuts alternate between the first two tills, or go to the single one. Further tills
        // get none.
        for (int made = 0; made < m_plan.linkCuts; ++made) {
            TillDay& till = *m_tills.at(made % 2 == 0 || m_tills.size() == 1 ? 0 : 1);
            // A cut that finds no free place in 20 tries is dropped, so a small target can end up
            // with fewer cuts than planned.
            for (int tries = 0; tries < 20; ++tries) {
                // The upper bound is exclusive. A target of 60 gives a start from 3 to 56 and, on
                // the next line, a length from 2 to 4; the std::max calls keep both ranges
                // non-empty for tiny targets.
                const int from = m_random.bounded(std::max(1, till.target * 5 / 100), std::max(2, till.target * 95 / 100));
                const int length = m_random.bounded(2, std::max(3, till.target / 12));
                // Cuts must lie at least two sales apart, so that a restore and the next cut
                // cannot fall on the same count. After a cut at 10 for 3 sales, the next may start
                // at 15 but not at 14.
                const bool clear = std::none_of(till.cuts.begin(), till.cuts.end(), [&](const LinkCut& cut) {
                    return from < cut.from + cut.length + 2 && cut.from < from + length + 2;
                });
                if (clear) {
                    till.cuts << LinkCut{from, length};
                    break;
                }
            }
        }
    }

    // The tills share one generator, so which till gets which basket depends on how their requests
    // interleave, even with the same seed.
    Json randomSale()
    {
        Json lines = Json::array();
        // One to four lines, since the upper bound is exclusive.
        const int count = m_random.bounded(1, 5);
        // A product drawn twice is drawn again, so a basket has distinct products.
        QSet<int> taken;
        while (lines.size() < std::size_t(count)) {
            const int index = m_random.bounded(ShopCompany::kProducts);
            if (taken.contains(index))
                continue;
            taken.insert(index);
            // About one line in five carries a discount.
            const qint64 discount = m_random.bounded(5) == 0 ? 10 : 0;
            // Product id, units from 1 to 3, discount. check() reads the first two places of a
            // reported line in the same order.
            lines.push_back(Json::array({ShopCompany::product(index).id, m_random.bounded(1, 4), discount}));
        }
        // Four equally likely values: 0 and 1 are cash, 2 is card, 3 is qris, so about half the
        // sales go through the drawer.
        const int method = m_random.bounded(4);
        return Json{{"do", "sell"},
                    {"lines", lines},
                    {"order", m_random.bounded(6) == 0 ? 1000 : 0},
                    {"method", method < 2 ? "cash" : method == 2 ? "card" : "qris"}};
    }

    // Sales made as a whole percentage of the plan, such as 30 of 120 for 25. It is the clock the
    // phones and the owner go by. A till that stopped early can keep it below 100, so loops
    // waiting on it also ask tillsDone().
    int progress() const
    {
        int made = 0;
        for (const auto& till : m_tills)
            made += till->made;
        return 100 * made / std::max(1, m_plan.sales);
    }

    // Counts a till that failed as done as well, because runTillDay puts elapsedMs at 1 or more.
    // Without that the waiting loops of the phones would not end.
    bool tillsDone() const
    {
        return std::all_of(m_tills.begin(), m_tills.end(), [](const auto& till) { return till->elapsedMs > 0; });
    }

    // Suspends the coroutine rather than the thread, so the tills and relays go on working
    // meanwhile.
    QCoro::Task<void> pause(std::chrono::milliseconds length)
    {
        auto pausing = QCoro::sleepFor(length);
        co_await std::move(pausing);
    }

    // The owner's device and one for each of the five staff, enrolled with the codes the head
    // wrote, each reaching the head through a relay of its own.
    QCoro::Task<void> enrolPhones()
    {
        // The owner has to come first: the catalogue below is opened over the link of
        // m_phones.front().
        QList<std::pair<QString, sync::DeviceRole>> people{{QStringLiteral("person-owner"), sync::DeviceRole::Owner}};
        for (const ShopCompany::Person& person : ShopCompany::staff())
            people.append({person.id, sync::DeviceRole::Member});
        for (const auto& [person, role] : people) {
            auto phone = std::make_unique<PhoneDay>();
            phone->person = person;
            phone->role = role;
            phone->link = std::make_unique<LinkRelay>(QStringLiteral("phone of ") + person, m_head->port());
            // The vaults are told apart by the person's name, so devices living in one process
            // keep separate secrets.
            phone->vault = std::make_shared<head_link::SecureStorageVault>(QStringLiteral("Tarvo Work soak phone of ") + person);
            phone->key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("phone-") + person));
            // The head must have written the code file by now; a missing one ends the whole run,
            // not just this device.
            QFile file(QDir(m_root).filePath(QStringLiteral("codes/person-%1.code").arg(person)));
            if (!file.open(QIODevice::ReadOnly))
                throw StateError(QStringLiteral("No code for the device of %1").arg(person));
            auto enrolling = head_link::enrolWithHead(QString::fromUtf8(file.readAll()).trimmed(), phone->key, role,
                                                      std::nullopt, QStringLiteral("Phone of ") + person);
            head_link::DeviceEnrolment enrolment = co_await std::move(enrolling);
            // From here on the device reaches the head by its relay's address alone, so cutting
            // the relay takes it off the network.
            enrolment.hosts = {phone->link->address()};
            auto headLink = std::make_shared<head_link::HeadLink>(phone->key, enrolment);
            phone->shell = std::make_shared<head_link::ShellLink>(
                headLink, [](const head_link::DeviceEnrolment&) {}, head_link::ShellLinkTimings{500ms, 20000ms});
            // Passed on to the attendance port, which is opened as a managing one for the owner
            // and as an ordinary one for the staff.
            const bool manages = role == sync::DeviceRole::Owner;
            phone->attendance = std::make_shared<head_link::LinkPort>(phone->shell, attendance::kAttendanceTopic, manages);
            phone->store = std::make_shared<person_ui::InVault<attendance::KeyValueStore>>(phone->vault);
            phone->outbox = std::make_unique<attendance::PunchOutbox>(phone->store);
            phone->cutAt = m_random.bounded(10, 80);
            m_phones.push_back(std::move(phone));
        }
        // Both operations below capture this pointer by value, so the owner's link lives as long
        // as the repository that calls through it.
        std::shared_ptr<head_link::ShellLink> owner = m_phones.front()->shell;
        catalog::RemoteCatalogRepository::HeadOperation call = [owner](QString name, Json args) {
            return owner->call(std::move(name), std::move(args));
        };
        catalog::RemoteCatalogRepository::HeadOperation command = [owner](QString name, Json args) {
            return owner->command(std::move(name), std::move(args));
        };
        // Opened with the relays up, since the operations run over the owner's link. ownerDay does
        // its work through the resulting m_catalog.
        auto opening = catalog::RemoteCatalogRepository::open(std::move(call), std::make_shared<ChangeStream>(), std::move(command));
        m_catalog = co_await std::move(opening);
        say(QStringLiteral("%1 person devices enrolled (the owner and the staff)").arg(m_phones.size()));
    }

    // A punch on the person's device as the clock page makes it: into the outbox, then the
    // outbox sent (what the link does not carry now stays for the next time).
    QCoro::Task<void> clock(PhoneDay* phone, QString kind)
    {
        auto adding = phone->outbox->add(kind, QDateTime::currentDateTime(), std::nullopt);
        const attendance::PunchDraft draft = co_await std::move(adding);
        // Noted before the sending, so a punch that stays in the outbox still counts as made and
        // check() will look for it at the head.
        phone->punches << draft.id;
        auto flushing = flush(phone);
        co_await std::move(flushing);
    }

    // Sends what waits in the outbox and measures what is left. Used after a punch, once a link is
    // back, and at the end of the day.
    QCoro::Task<void> flush(PhoneDay* phone)
    {
        // A copy for the lambda to capture, so sending does not depend on the phone pointer.
        std::shared_ptr<attendance::AttendanceBackend> backend = phone->attendance;
        auto flushing = phone->outbox->flush([backend](attendance::PunchDraft draft) { return sendDraft(backend, std::move(draft)); });
        const QList<attendance::RefusedDraft> refused = co_await std::move(flushing);
        // A refusal is a finding, not bad luck: the punches here are ones the head ought to take.
        // Drafts a broken link held back are not in this list.
        for (const attendance::RefusedDraft& r : refused)
            difference(QStringLiteral("the head refused punch %1 of %2: %3").arg(r.draft.id, phone->person, r.failure.message()));
        auto reading = phone->outbox->drafts();
        const QList<attendance::PunchDraft> waiting = co_await std::move(reading);
        phone->largestBacklog = std::max(phone->largestBacklog, int(waiting.size()));
    }

    // An error ends this person's day and becomes a difference, while the others go on. The event
    // is set on both paths, or run() would wait for it for good.
    QCoro::Task<void> runPhoneDay(PhoneDay* phone, std::shared_ptr<AsyncEvent> finished)
    {
        try {
            auto day = phone->role == sync::DeviceRole::Owner ? ownerDay(phone) : phoneDay(phone);
            co_await std::move(day);
        } catch (const Error& e) {
            difference(QStringLiteral("the device of %1 stopped: %2").arg(phone->person, e.toString()));
        } catch (const std::exception& e) {
            difference(QStringLiteral("the device of %1 stopped: %2").arg(phone->person, QString::fromUtf8(e.what())));
        }
        finished->set();
    }

    // A staff member's phone: clocks in, is out of reach for a while (and clocks out and in
    // for a break meanwhile), and clocks out at the end of the day.
    QCoro::Task<void> phoneDay(PhoneDay* phone)
    {
        auto in = clock(phone, QStringLiteral("in"));
        co_await std::move(in);
        // Polls the tills' progress. If they finish before cutAt is reached, the break still takes
        // place, just after the selling.
        while (progress() < phone->cutAt && !tillsDone()) {
            auto waiting = pause(100ms);
            co_await std::move(waiting);
        }
        phone->link->cut();
        say(QStringLiteral("The link of %1's phone cut").arg(phone->person));
        // With the link cut, this punch and the next have to wait in the outbox, which is the
        // backlog the summary shows for the phone.
        auto breakOut = clock(phone, QStringLiteral("out"));
        co_await std::move(breakOut);
        auto breakIn = clock(phone, QStringLiteral("in"));
        co_await std::move(breakIn);
        // The link stays away for ten points of progress: cut at 40 per cent, it comes back at 50.
        const int restoreAt = std::min(95, phone->cutAt + 10);
        while (progress() < restoreAt && !tillsDone()) {
            auto waiting = pause(100ms);
            co_await std::move(waiting);
        }
        phone->link->restore();
        // The clock page sends what waits whenever it loads.
        auto flushing = flush(phone);
        co_await std::move(flushing);
        // The last punch waits for the slowest till, so it falls at the end of the day whatever
        // the person's cut was.
        while (!tillsDone()) {
            auto waiting = pause(200ms);
            co_await std::move(waiting);
        }
        auto out = clock(phone, QStringLiteral("out"));
        co_await std::move(out);
    }

    // The owner: price changes and stock counts mid-day, from the catalogue pages' repository.
    QCoro::Task<void> ownerDay(PhoneDay* owner)
    {
        Q_UNUSED(owner);
        while (progress() < 35 && !tillsDone()) {
            auto waiting = pause(100ms);
            co_await std::move(waiting);
        }
        QElapsedTimer changed;
        changed.start();
        // Three products spread over the catalogue, taken by index.
        for (int index : {3, 77, 150}) {
            const QString id = ShopCompany::product(index).id;
            auto reading = ownerReads(id);
            const std::optional<catalog::AdminProduct> product = co_await std::move(reading);
            if (!product)
                throw StateError(QStringLiteral("The owner finds no product %1").arg(id));
            // Copies the fields just read, so the price is what differs when the product is saved.
            catalog::ProductDraft draft;
            draft.id = product->id;
            draft.name = product->name;
            // Worked out once, before the retries. Saving the same draft again after a lost answer
            // sets the same price instead of raising it twice.
            draft.price = product->price + 2500;
            draft.sku = product->sku;
            draft.barcode = product->barcode;
            draft.category = product->category;
            draft.unit = product->unit;
            std::shared_ptr<catalog::CatalogRepository> repository = m_catalog;
            auto saving = ownerTries([repository, draft] { return repository->saveProduct(draft); });
            co_await std::move(saving);
            // Noted after the head took the change; followPrices and endOfDay hold the tills to
            // this value.
            m_prices.insert(id, draft.price);
        }
        say(QStringLiteral("The owner changed %1 prices").arg(m_prices.size()));
        // Runs beside the rest of the owner's day and gets its own copy of the timer, which
        // started before the first change.
        fireAndForget(followPrices(changed), QStringLiteral("Prices reaching the tills"));
        while (progress() < 55 && !tillsDone()) {
            auto waiting = pause(100ms);
            co_await std::move(waiting);
        }
        // A count finds five more than the stock shown; a sale between the reading and the count
        // makes the head ask for the count again.
        for (const ShopCompany::Branch& branch : ShopCompany::branches()) {
            for (int index : {10, 200}) {
                const QString id = ShopCompany::product(index).id;
                bool counted = false;
                // Reads the product anew on each attempt, because a conflict means the stock in
                // the last reading is out of date.
                for (int attempt = 0; attempt < 30 && !counted; ++attempt) {
                    auto reading = ownerReads(id);
                    const std::optional<catalog::AdminProduct> product = co_await std::move(reading);
                    if (!product)
                        throw StateError(QStringLiteral("The owner finds no product %1").arg(id));
                    try {
                        auto moving = m_catalog->moveStock(branch.id, *product, 5, catalog::StockReason::adjustment);
                        co_await std::move(moving);
                        counted = true;
                    } catch (const sync::CallFailed& e) {
                        // A count the head did not take (the stock changed since it was read, or
                        // the link failed before an answer) is made again.
                        if (e.code() != QLatin1String("conflict") && !linkFailure(e))
                            throw;
                        if (linkFailure(e))
                            ++m_ownerRetries;
                    } catch (const Error& e) {
                        if (!linkFailure(e))
                            throw;
                        ++m_ownerRetries;
                    }
                    // The pause stands after the handlers because C++ does not allow co_await
                    // inside a catch block.
                    if (!counted) {
                        auto waiting = pause(500ms);
                        co_await std::move(waiting);
                    }
                }
                if (!counted)
                    throw StateError(QStringLiteral("The count of %1 at %2 was never taken").arg(id, branch.id));
                // check() adds these units to the stock it expects, under the key branch|product.
                m_moved[branch.id + u'|' + id] += 5;
                ++m_stockCounts;
            }
        }
        say(QStringLiteral("The owner counted stock: %1 counts").arg(m_stockCounts));
    }

    // A failure of the link rather than a refusal of the head: the page shows it with "Try
    // again", and the owner tries again.
    static bool linkFailure(const Error& e)
    {
        // Among failed calls, the codes "closed" and "failed" mean the link; other codes are the
        // head's own answer. An Error of another type counts as the link's.
        if (const auto* failed = dynamic_cast<const sync::CallFailed*>(&e))
            return failed->code() == QLatin1String("closed") || failed->code() == QLatin1String("failed");
        return true;
    }

    // Runs the owner's action until it is not a link failure that stops it (at most 30 times,
    // a second apart).
    QCoro::Task<void> ownerTries(std::function<QCoro::Task<void>()> action)
    {
        // The loop has no end condition of its own: it is left by co_return on success, or by the
        // rethrow on the 30th attempt or a refusal.
        for (int attempt = 1;; ++attempt) {
            try {
                // Asks for a new task each time round, since a finished one cannot be run again.
                // The action must therefore be callable repeatedly.
                auto acting = action();
                co_await std::move(acting);
                co_return;
            } catch (const Error& e) {
                if (attempt == 30 || !linkFailure(e))
                    throw;
                ++m_ownerRetries;
            }
            // Outside the catch block, where co_await would not compile.
            auto waiting = pause(1000ms);
            co_await std::move(waiting);
        }
    }

    // ownerTries runs actions without a result, so the product goes into a shared box. Static and
    // by value, so the frame holds the repository, the id and the box itself.
    static QCoro::Task<void> readProduct(std::shared_ptr<catalog::CatalogRepository> repository, QString id,
                                         std::shared_ptr<std::optional<catalog::AdminProduct>> into)
    {
        auto reading = repository->product(std::move(id));
        *into = co_await std::move(reading);
    }

    QCoro::Task<std::optional<catalog::AdminProduct>> ownerReads(QString id)
    {
        auto product = std::make_shared<std::optional<catalog::AdminProduct>>();
        std::shared_ptr<catalog::CatalogRepository> repository = m_catalog;
        auto reading = ownerTries([repository, id, product] { return readProduct(repository, id, product); });
        co_await std::move(reading);
        // Copies the product out of the box. It is empty when the repository knows no such id,
        // which callers check for.
        co_return std::optional<catalog::AdminProduct>(*product);
    }

    // Until each till sells at the owner's new prices.
    QCoro::Task<void> followPrices(QElapsedTimer since)
    {
        // Takes the tills in turn, so the time noted for a later till includes the wait for the
        // earlier ones.
        for (auto& till : m_tills) {
            bool arrived = false;
            while (!arrived && !tillsDone()) {
                // Taken as true until one price differs; the inner loop stops at the first that
                // does, and the till is asked again after a pause.
                arrived = true;
                for (auto it = m_prices.begin(); it != m_prices.end() && arrived; ++it) {
                    try {
                        auto asking = till->process->request(Json{{"do", "price"}, {"item", it.key()}});
                        const Json answer = co_await std::move(asking);
                        arrived = json::optInt(answer, "price") == it.value();
                    } catch (const Error&) {
                        arrived = false;
                    }
                }
                if (!arrived) {
                    auto waiting = pause(500ms);
                    co_await std::move(waiting);
                }
            }
            // Also written for a till that the day's end overtook, so the summary has an entry per
            // till.
            m_priceArrivals << QStringLiteral("%1 %2").arg(till->name, arrived ? QStringLiteral("after %1 s").arg(since.elapsed() / 1000.0, 0, 'f', 1)
                                                                               : QStringLiteral("not before the day's end"));
        }
    }

    // Printed at once, so it stands in the log beside what happened then, and kept for the result.
    void difference(const QString& text)
    {
        say(QStringLiteral("DIFFERENCE: ") + text);
        m_differences << text;
    }

    // Expects id, shift, method and total. Sales in a till's report have these names already;
    // answers to a sale are repacked by the callers. To be called once for a sale, as a second
    // call would add its cash again.
    void noteSale(TillDay* till, const Json& answer, bool acknowledged)
    {
        const QString id = json::getString(answer, "id");
        if (acknowledged)
            till->acknowledged.insert(id);
        else
            till->adopted.insert(id);
        // Creates the tally if the shift is new here.
        ShiftTally& tally = m_shifts[json::getString(answer, "shift")];
        if (json::getString(answer, "method") == QLatin1String("cash"))
            tally.cash += json::getInt(answer, "total");
    }

    // Makes the answered shift the till's current one, on which closeShift then works.
    QCoro::Task<void> openShift(TillDay* till, const ShopCompany::Person& cashier, qint64 cash)
    {
        auto opening = till->process->request(
            Json{{"do", "open"}, {"cashier", *cashier.cashierId}, {"pin", cashier.pin}, {"cash", cash}});
        const Json opened = co_await std::move(opening);
        till->shift = json::getString(opened, "shift");
        ShiftTally& tally = m_shifts[till->shift];
        // A resumed shift keeps the opening cash of its first opening; overwriting it would spoil
        // the sum in closeShift.
        if (!json::getBool(opened, "resumed")) {
            tally.till = till->name;
            tally.opening = cash;
        }
    }

    // Counts exactly what the soak's tally says should be there: 500000 at opening and 120000 in
    // cash sales make 620000. The till's own "expected" must agree.
    QCoro::Task<void> closeShift(TillDay* till)
    {
        // The reference must not be used after the co_await below: another till may insert a shift
        // meanwhile, and a QHash may then move its entries.
        ShiftTally& tally = m_shifts[till->shift];
        const qint64 counted = tally.opening + tally.cash;
        tally.counted = counted;
        auto closing = till->process->request(Json{{"do", "close"}, {"cash", counted}});
        const Json closed = co_await std::move(closing);
        if (json::getInt(closed, "expected") != counted)
            difference(QStringLiteral("%1 expects %2 in the drawer of shift %3; the sales it made add up to %4")
                           .arg(till->name)
                           .arg(json::getInt(closed, "expected"))
                           .arg(till->shift)
                           .arg(counted));
    }

    // The till decides whether a punch is in or out, so the kind is taken from its answer. tillDay
    // calls this four times: at the start, twice at the shift change, and at the end.
    QCoro::Task<void> punchAll(TillDay* till)
    {
        for (const ShopCompany::Person& person : till->staff) {
            auto punching = till->process->request(Json{{"do", "punch"}, {"person", person.id}, {"pin", person.pin}});
            const Json punched = co_await std::move(punching);
            m_punches << Punch{person.id, json::getString(punched, "kind"), json::getString(punched, "at")};
        }
    }

    // A failed sync is logged but is no difference, since the link may be cut on purpose. What
    // stays unsent is judged at the end of the day.
    QCoro::Task<void> sync(TillDay* till)
    {
        try {
            auto syncing = till->process->request(Json{{"do", "sync"}});
            const Json synced = co_await std::move(syncing);
            if (const std::optional<qint64> unsent = json::optInt(synced, "unsent"))
                till->largestBacklog = std::max(till->largestBacklog, *unsent);
        } catch (const Error& e) {
            say(QStringLiteral("%1: sync failed: %2").arg(till->name, e.toString()));
        }
    }

    QCoro::Task<void> sell(TillDay* till)
    {
        auto selling = till->process->request(randomSale());
        const Json sold = co_await std::move(selling);
        // The answer calls the id "sale" while noteSale reads "id", hence the repacking.
        noteSale(till, Json{{"id", json::getString(sold, "sale")},
                            {"shift", json::getString(sold, "shift")},
                            {"method", json::getString(sold, "method")},
                            {"total", json::getInt(sold, "total")}},
                 true);
        ++till->made;
        // Goes by the state of the relay when the answer has come.
        if (till->link->isCut())
            ++till->offlineSales;
    }

    // The till's process is killed (SIGKILL) while it records a sale and started again; what the
    // till committed is what its database holds after the restart.
    QCoro::Task<void> killMidSale(TillDay* till)
    {
        // From 0 to 39 ms, so the kill can fall before, during or after the commit.
        const auto delay = std::chrono::milliseconds(m_random.bounded(0, 40));
        auto killing = till->process->sendThenKill(randomSale(), delay);
        const std::optional<Json> answer = co_await std::move(killing);
        ++till->kills;
        say(QStringLiteral("%1 killed %2 ms into a sale (%3)")
                .arg(till->name)
                .arg(delay.count())
                .arg(answer ? QStringLiteral("its answer had come") : QStringLiteral("no answer yet")));
        // An answer that came before the kill counts as a confirmation when it says ok; its sale
        // may then not be lost.
        if (answer && json::optBool(*answer, "ok").value_or(false))
            noteSale(till,
                     Json{{"id", json::getString(*answer, "sale")},
                          {"shift", json::getString(*answer, "shift")},
                          {"method", json::getString(*answer, "method")},
                          {"total", json::getInt(*answer, "total")}},
                     true);
        // The same process object with the same arguments, so the till comes back on its own
        // folder.
        auto starting = till->process->start(180s);
        co_await std::move(starting);
        // The report comes from the restarted process, so it shows what was really committed and
        // not what was in memory.
        auto reporting = till->process->request(Json{{"do", "report"}});
        const Json report = co_await std::move(reporting);
        int unacknowledged = 0;
        QSet<QString> held;
        for (const Json& sale : json::getArray(report, "sales")) {
            const QString id = json::getString(sale, "id");
            held.insert(id);
            // An id in neither set is a sale that was committed without its answer arriving. It
            // joins the tally with its cash and counts as made, or the drawer and the sales count
            // would come out wrong.
            if (!till->acknowledged.contains(id) && !till->adopted.contains(id)) {
                ++unacknowledged;
                noteSale(till, sale, false);
                ++till->made;
            }
        }
        // The reverse check: a confirmed sale must have survived the kill.
        for (const QString& id : std::as_const(till->acknowledged))
            if (!held.contains(id))
                difference(QStringLiteral("sale %1 that %2 confirmed is gone after the till was killed").arg(id, till->name));
        // One sale was under way, so at most one unknown id can turn up.
        if (unacknowledged > 1)
            difference(QStringLiteral("%1 holds %2 sales it never confirmed after one killed sale")
                           .arg(till->name)
                           .arg(unacknowledged));
        say(QStringLiteral("%1 restarted: the sale under way was %2")
                .arg(till->name, unacknowledged == 1 || answer ? QStringLiteral("kept") : QStringLiteral("not made")));
        // The cashier signs in again and carries on with the shift still open.
        const ShopCompany::Person cashier = cashierOfShift(till);
        // The cash of 0 does not reach the tally: the shift should be resumed with its old opening
        // cash, and the check below reports it if not.
        auto opening = till->process->request(
            Json{{"do", "open"}, {"cashier", *cashier.cashierId}, {"pin", cashier.pin}, {"cash", 0}});
        const Json opened = co_await std::move(opening);
        if (!json::getBool(opened, "resumed") || json::getString(opened, "shift") != till->shift)
            difference(QStringLiteral("%1 did not resume shift %2 after its restart").arg(till->name, till->shift));
    }

    // Mirrors the shift change in tillDay. With a target of 60, the first cashier has the till
    // below 30 sales and the second from 30 on. A lone cashier has both halves, since 1 % 1 is 0.
    ShopCompany::Person cashierOfShift(const TillDay* till) const
    {
        return till->made < till->target / 2 ? till->cashiers.at(0) : till->cashiers.at(1 % till->cashiers.size());
    }

    // The head is killed (SIGKILL) and started again on the same data. Mid-exchange: while the
    // till syncs, once bytes of the exchange have passed.
    QCoro::Task<void> restartHead(TillDay* via, bool midExchange)
    {
        QString how = QStringLiteral("between exchanges");
        // No bytes would pass over a cut link, so there would be no exchange to kill the head in.
        if (midExchange && via->link->isCut()) {
            via->link->restore();
            say(QStringLiteral("%1's link restored early, for the exchange the head is killed in").arg(via->name));
        }
        if (midExchange) {
            const qint64 before = via->link->bytesToHead();
            // Not awaited yet: a QCoro task starts running when it is created, so the sync is
            // under way while the loop below watches its bytes.
            auto syncing = via->process->request(Json{{"do", "sync"}});
            QElapsedTimer waited;
            waited.start();
            // Gives up after five seconds, so a sync with little to send cannot hold the day up.
            // The head is then killed all the same.
            while (via->link->bytesToHead() - before < 2048 && waited.elapsed() < 5000) {
                auto pausing = QCoro::sleepFor(1ms);
                co_await std::move(pausing);
            }
            m_head->kill();
            how = QStringLiteral("mid-exchange, %1 bytes into the till's sync").arg(via->link->bytesToHead() - before);
            // The sync may well fail here, and that is no difference. It is still awaited, so its
            // request is over before the till gets another.
            try {
                co_await std::move(syncing);
            } catch (const Error&) {
            }
        } else {
            m_head->kill();
        }
        say(QStringLiteral("Head killed %1").arg(how));
        // Leaves the head down for a second, so that devices meet it missing.
        auto pausing = QCoro::sleepFor(1000ms);
        co_await std::move(pausing);
        auto starting = m_head->start();
        if (!co_await std::move(starting)) {
            difference(QStringLiteral("the head did not start again: ") + m_head->error());
            co_return;
        }
        say(QStringLiteral("Head started again (start %1)").arg(m_head->starts()));
        // -1 stands for "not measured" and keeps the entries in the order of the restarts. The
        // index is passed on rather than a reference, as the list may grow while the measuring
        // runs.
        m_convergence << -1;
        fireAndForget(measureConvergence(m_convergence.size() - 1), QStringLiteral("Convergence after a head restart"));
    }

    // How long after a restart every till with a link holds nothing the head lacks.
    QCoro::Task<void> measureConvergence(int restart)
    {
        QElapsedTimer since;
        since.start();
        int linked = 0;
        for (auto& till : m_tills) {
            // A cut till could not settle and would distort the figure, so it is left out.
            if (till->link->isCut())
                continue;
            ++linked;
            try {
                auto settling = till->process->request(Json{{"do", "settle"}});
                co_await std::move(settling);
            } catch (const Error& e) {
                say(QStringLiteral("%1 did not settle after the head restart: %2").arg(till->name, e.toString()));
            }
        }
        // With every till cut off, there was nothing to measure.
        if (linked > 0)
            m_convergence[restart] = since.elapsed();
    }

    // Turns an error into a difference and lets the other tills go on. Setting the event is what
    // releases run().
    QCoro::Task<void> runTillDay(TillDay* till, std::shared_ptr<AsyncEvent> finished)
    {
        try {
            auto day = tillDay(till);
            co_await std::move(day);
        } catch (const Error& e) {
            difference(QStringLiteral("%1 stopped: %2").arg(till->name, e.toString()));
        } catch (const std::exception& e) {
            difference(QStringLiteral("%1 stopped: %2").arg(till->name, QString::fromUtf8(e.what())));
        }
        // If tillDay stopped early, elapsedMs is still 0, which would read as still selling; 1
        // marks the till as done.
        till->elapsedMs = std::max<qint64>(till->elapsedMs, 1);
        finished->set();
    }

    QCoro::Task<void> tillDay(TillDay* till)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        // The first till is the one that restarts the head and gets killed, so these events are
        // not multiplied by the number of tills.
        const bool first = till == m_tills.front().get();
        const int restarts = m_plan.headRestarts;
        QList<int> restartAt;
        // Spreads the restarts from 25 to 70 per cent of the target: one falls at 25, two at 25
        // and 70, three at 25, 47 and 70. With a target of 60, two restarts come at 15 and 42
        // sales.
        for (int index = 0; index < restarts; ++index)
            restartAt << till->target * (25 + index * 45 / std::max(1, restarts - 1 + (restarts == 1))) / 100;
        // For a target of 60 this is 24 sales, still within the first cashier's shift.
        const int killAt = till->target * 40 / 100;

        auto opening = openShift(till, till->cashiers.at(0), 500000);
        co_await std::move(opening);
        auto punchingIn = punchAll(till);
        co_await std::move(punchingIn);
        bool secondShift = false;
        // What is due at the present count happens before the next sale: cuts, head restart, shift
        // change, kill. A pass can end without the count moving, so these steps must bear meeting
        // the same number twice.
        while (till->made < till->target) {
            for (const LinkCut& cut : std::as_const(till->cuts)) {
                // isCut() in both branches keeps a second pass at the same count from cutting or
                // restoring again.
                if (till->made == cut.from && !till->link->isCut()) {
                    till->link->cut();
                    say(QStringLiteral("%1's link cut for %2 sales").arg(till->name).arg(cut.length));
                } else if (till->made == cut.from + cut.length && till->link->isCut()) {
                    till->link->restore();
                    say(QStringLiteral("%1's link restored").arg(till->name));
                }
            }
            if (first && restartAt.contains(till->made)) {
                const bool midExchange = restartAt.indexOf(till->made) == 0;
                // Taken off the list before the restart, so a later pass at the same count does
                // not restart the head again.
                restartAt.removeAll(till->made);
                auto restarting = restartHead(till, midExchange);
                co_await std::move(restarting);
            }
            // The flag rather than the count decides, so the change happens once even though the
            // condition stays true for the whole second half.
            if (!secondShift && till->made >= till->target / 2) {
                secondShift = true;
                auto closing = closeShift(till);
                co_await std::move(closing);
                auto reopening = openShift(till, till->cashiers.at(1 % till->cashiers.size()), 300000);
                co_await std::move(reopening);
                // Lunch: out and back in.
                auto out = punchAll(till);
                co_await std::move(out);
                auto in = punchAll(till);
                co_await std::move(in);
            }
            // kills == 0 keeps it to one kill, even if the count has not moved afterwards.
            if (first && m_plan.killTill && till->made == killAt && till->kills == 0) {
                auto killing = killMidSale(till);
                co_await std::move(killing);
                // Back to the loop's condition, since the killed sale may have been kept and
                // counted.
                continue;
            }
            auto selling = sell(till);
            co_await std::move(selling);
            // At 8, 16, 24 and so on, so a few sales gather in between and a cut shows up as a
            // growing backlog.
            if (till->made % 8 == 0) {
                auto syncing = sync(till);
                co_await std::move(syncing);
            }
        }
        // A cut may reach past the last sale, and the loop has then ended before its restore came
        // due.
        if (till->link->isCut()) {
            till->link->restore();
            say(QStringLiteral("%1's link restored").arg(till->name));
        }
        auto closing = closeShift(till);
        co_await std::move(closing);
        auto punchingOut = punchAll(till);
        co_await std::move(punchingOut);
        // Set last: it tells the phones that the till is done, and their final punches follow.
        till->elapsedMs = elapsed.elapsed();
    }

    // First brings the devices level with the head, then collects the reports, then stops the
    // processes and compares. The order matters: a report taken before the settling would show
    // differences that are merely on their way.
    QCoro::Task<void> endOfDay()
    {
        for (auto& till : m_tills)
            till->link->restore();
        // The head can be down here if its start after a kill failed.
        if (!m_head->isRunning()) {
            auto starting = m_head->start();
            co_await std::move(starting);
        }
        QElapsedTimer settling;
        settling.start();
        // Two rounds, because the first till settles before the later ones have sent their
        // records. The second round brings these back to it, so only that round is judged.
        for (int round = 0; round < 2; ++round) {
            for (auto& till : m_tills) {
                auto settle = till->process->request(Json{{"do", "settle"}});
                const Json settled = co_await std::move(settle);
                if (round == 1 && !json::getBool(settled, "settled"))
                    difference(QStringLiteral("%1 still holds %2 records the head lacks after the day")
                                   .arg(till->name)
                                   .arg(json::optInt(settled, "unsent").value_or(-1)));
            }
        }
        // The punches have to be at the head before it is stopped, and a draft still waiting after
        // this flush is a difference.
        for (auto& phone : m_phones) {
            phone->link->restore();
            auto flushing = flush(phone.get());
            co_await std::move(flushing);
            auto reading = phone->outbox->drafts();
            const QList<attendance::PunchDraft> waiting = co_await std::move(reading);
            if (!waiting.isEmpty())
                difference(QStringLiteral("the outbox of %1's phone still holds %2 punches").arg(phone->person).arg(waiting.size()));
        }
        say(QStringLiteral("Every device synced in %1 s at the end of the day").arg(settling.elapsed() / 1000.0, 0, 'f', 1));
        // Asked of the running tills after settling, when the owner's changes must have arrived. A
        // missing price shows as -1.
        for (auto& till : m_tills) {
            for (auto it = m_prices.begin(); it != m_prices.end(); ++it) {
                auto asking = till->process->request(Json{{"do", "price"}, {"item", it.key()}});
                const Json answer = co_await std::move(asking);
                if (json::optInt(answer, "price") != it.value())
                    difference(QStringLiteral("%1 sells %2 at %3, the owner set %4")
                                   .arg(till->name, it.key())
                                   .arg(json::optInt(answer, "price").value_or(-1))
                                   .arg(it.value()));
            }
        }
        // Closed while the head still runs, so the devices do not see it vanish.
        for (auto& phone : m_phones) {
            auto closing = phone->shell->close();
            co_await std::move(closing);
        }
        for (auto& till : m_tills) {
            auto reporting = till->process->request(Json{{"do", "report"}});
            // The last word of the till, taken before it quits; check() and the comparison of rows
            // depend on it.
            till->report = co_await std::move(reporting);
            till->process->quit();
        }
        // Stopped before check() opens its database file, so the comparison reads a state that no
        // longer changes.
        if (!m_head->terminate())
            difference(QStringLiteral("the head did not stop cleanly"));
        check();
        summary();
    }

    // Compares three accounts of the day: the soak's tally, the tills' last reports and the head's
    // stored data. Most comparisons run both ways, so something missing and something extra are
    // both found.
    void check()
    {
        sync::SqliteDatabase head = sync::SqliteDatabase::open(QDir(m_root).filePath(QStringLiteral("head/head.db")));
        sync::hardenDatabase(head, testDatabaseKey());

        // Sales: every sale a till committed is at the head once, and the head holds no other.
        QHash<QString, QString> committed; // sale -> till
        QHash<QString, QHash<QString, qint64>> sold; // branch -> stock key -> units
        for (const auto& till : m_tills) {
            // The sales this till's database holds, for the test of its confirmed ones.
            QSet<QString> held;
            for (const Json& sale : json::getArray(till->report, "sales")) {
                const QString id = json::getString(sale, "id");
                held.insert(id);
                committed.insert(id, till->name);
                // A line starts with product id and units, as randomSale wrote them. The units are
                // summed per branch for the stock check.
                for (const Json& line : json::getArray(sale, "lines"))
                    sold[till->branch][json::fromUtf8(line.at(0).get<std::string>())] += line.at(1).get<qint64>();
            }
            for (const QString& id : std::as_const(till->acknowledged))
                if (!held.contains(id))
                    difference(QStringLiteral("sale %1 that %2 confirmed is not in its database").arg(id, till->name));
        }
        QSet<QString> atHead;
        auto sales = head.prepare(QStringLiteral("SELECT id FROM pos_sales"));
        while (sales.step())
            atHead.insert(sales.columnText(0));
        for (auto it = committed.begin(); it != committed.end(); ++it)
            if (!atHead.contains(it.key()))
                difference(QStringLiteral("sale %1 committed on %2 is not at the head").arg(it.key(), it.value()));
        // The other direction: a sale at the head that is in no till's report.
        for (const QString& id : std::as_const(atHead))
            if (!committed.contains(id))
                difference(QStringLiteral("the head holds sale %1 that no till committed").arg(id));
        auto twice = head.prepare(QStringLiteral(
            "SELECT json_extract(c.value, '$.table'), json_extract(c.value, '$.row'), count(*) "
            "FROM _sync_batches b, json_each(b.batch, '$.changes') c "
            "WHERE json_extract(c.value, '$.table') IN ('pos_sales', 'pos_sale_lines') AND json_extract(c.value, '$.op') = 'insert' "
            "GROUP BY 1, 2 HAVING count(*) > 1"));
        while (twice.step())
            difference(QStringLiteral("the head took %1 %2 in %3 times").arg(twice.columnText(0), twice.columnText(1)).arg(twice.columnInt(2)));

        // Stock per product and branch: opening stock, less what was sold, plus what was moved.
        QHash<QString, qint64> headStock;
        // The movements at the head are expected to include the opening stock, so their sum is the
        // stock itself.
        auto stock = head.prepare(QStringLiteral(
            "SELECT branch_id, variant_id, sum(delta) FROM catalog_stock_movements GROUP BY branch_id, variant_id"));
        while (stock.step())
            headStock.insert(stock.columnText(0) + u'|' + stock.columnText(1), stock.columnInt(2));
        for (const ShopCompany::Branch& branch : ShopCompany::branches()) {
            for (int index = 0; index < ShopCompany::kProducts; ++index) {
                const QString item = ShopCompany::product(index).id;
                // value() gives 0 for a product neither sold nor moved. With 7 units sold and one
                // count of 5, the head should stand 2 below the opening stock.
                const qint64 expected = ShopCompany::kOpeningStock - sold.value(branch.id).value(item) + m_moved.value(branch.id + u'|' + item);
                const qint64 found = headStock.value(branch.id + u'|' + item);
                if (found != expected)
                    difference(QStringLiteral("stock of %1 at %2 is %3 at the head, expected %4").arg(item, branch.id).arg(found).arg(expected));
            }
        }
        // A till's own figures against the head's for its branch, which catches a till that missed
        // another device's movement.
        for (const auto& till : m_tills) {
            const Json& tillStock = json::getObject(till->report, "stock");
            for (auto it = tillStock.begin(); it != tillStock.end(); ++it) {
                const QString key = till->branch + u'|' + json::fromUtf8(it.key());
                if (headStock.value(key) != it.value().get<qint64>())
                    difference(QStringLiteral("%1 counts %2 of %3, the head %4")
                                   .arg(till->name)
                                   .arg(it.value().get<qint64>())
                                   .arg(json::fromUtf8(it.key()))
                                   .arg(headStock.value(key)));
            }
        }

        // Shifts: each shift's expected cash is its opening cash plus its cash sales.
        auto shifts = head.prepare(QStringLiteral(
            "SELECT s.id, s.opening_cash, s.closing_cash, s.status, "
            "(SELECT coalesce(sum(total), 0) FROM pos_sales WHERE shift_id = s.id AND payment_method = 'cash') "
            "FROM pos_shifts s"));
        QSet<QString> shiftsAtHead;
        while (shifts.step()) {
            const QString id = shifts.columnText(0);
            shiftsAtHead.insert(id);
            // Opening cash plus the sum of the shift's cash sales, both as the head holds them.
            const qint64 expected = shifts.columnInt(1) + shifts.columnInt(4);
            if (shifts.columnText(3) != QLatin1String("closed")) {
                difference(QStringLiteral("shift %1 is still %2 at the head").arg(id, shifts.columnText(3)));
                // An open shift has no closing cash to compare, so it is reported once and left.
                continue;
            }
            if (shifts.isNull(2) || shifts.columnInt(2) != expected)
                difference(QStringLiteral("shift %1 closed with %2 counted; opening cash and cash sales make %3")
                               .arg(id, shifts.columnOptText(2).value_or(QStringLiteral("nothing")))
                               .arg(expected));
            // The head's figures can agree among themselves and still be wrong, so the closing
            // cash is also held against what the soak counted.
            const auto tally = m_shifts.constFind(id);
            if (tally == m_shifts.constEnd())
                difference(QStringLiteral("the head holds shift %1 that no till opened").arg(id));
            else if (tally->counted != shifts.columnInt(2))
                difference(QStringLiteral("shift %1 was counted at %2, the head holds %3")
                               .arg(id)
                               .arg(tally->counted.value_or(-1))
                               .arg(shifts.columnInt(2)));
        }
        for (auto it = m_shifts.begin(); it != m_shifts.end(); ++it)
            if (!shiftsAtHead.contains(it.key()))
                difference(QStringLiteral("shift %1 of %2 is not at the head").arg(it.key(), it->till));

        // Punches: every punch at the head once.
        QHash<QString, int> punchesAtHead;
        auto punches = head.prepare(QStringLiteral("SELECT person_id, kind, at FROM attendance_kiosk_punches"));
        // Counted rather than collected, so that a punch taken twice is seen.
        while (punches.step())
            ++punchesAtHead[punches.columnText(0) + u' ' + punches.columnText(1) + QStringLiteral(" at ") + punches.columnText(2)];
        QSet<QString> made;
        for (const Punch& punch : std::as_const(m_punches)) {
            const QString key = punch.person + u' ' + punch.kind + QStringLiteral(" at ") + punch.at;
            made.insert(key);
            const int count = punchesAtHead.value(key);
            if (count != 1)
                difference(QStringLiteral("kiosk punch of %1 is at the head %2 times").arg(key).arg(count));
        }
        // The other direction: a punch at the head that no till answered for.
        for (auto it = punchesAtHead.begin(); it != punchesAtHead.end(); ++it)
            if (!made.contains(it.key()))
                difference(QStringLiteral("the head holds kiosk punch %1 that nobody made").arg(it.key()));

        // Punches from the people's devices: each at the head once, as its person's.
        QFile attendanceState(QDir(m_root).filePath(QStringLiteral("head/state/attendance.json")));
        QHash<QString, int> devicePunches;
        QHash<QString, QString> punchPerson;
        // If the file is missing or cannot be read, the counts stay empty and the phones' punches
        // are reported as there 0 times.
        if (attendanceState.open(QIODevice::ReadOnly)) {
            const Json state = json::parse(attendanceState.readAll());
            if (const Json* list = json::optArray(state, "punches")) {
                for (const Json& punch : *list) {
                    const QString id = json::optString(punch, "id").value_or(QString());
                    // Counted by draft id, the one the phone's outbox gave the punch, so a punch
                    // sent twice shows as 2.
                    ++devicePunches[id];
                    punchPerson.insert(id, json::optString(punch, "person").value_or(QString()));
                }
            }
        }
        for (const auto& phone : m_phones) {
            for (const QString& id : std::as_const(phone->punches)) {
                if (devicePunches.value(id) != 1)
                    difference(QStringLiteral("punch %1 of %2's phone is at the head %3 times").arg(id, phone->person).arg(devicePunches.value(id)));
                else if (punchPerson.value(id) != phone->person)
                    difference(QStringLiteral("punch %1 of %2's phone is at the head as %3's").arg(id, phone->person, punchPerson.value(id)));
            }
        }

        // Outboxes and replicas.
        for (const auto& till : m_tills) {
            const std::optional<qint64> unsent = json::optInt(till->report, "unsent");
            // An empty value also differs from 0, so a report without the figure is a difference,
            // shown as -1.
            if (unsent != 0)
                difference(QStringLiteral("%1's outbox holds %2 records").arg(till->name).arg(unsent.value_or(-1)));
            // The scopes compared for this till: the company's, its branch's and its kiosk's. Rows
            // of other branches do not enter.
            const QStringList scopes{sync::SyncScope::company().toString(), sync::SyncScope::branch(till->branch).toString(),
                                     sync::SyncScope::kiosk(till->branch).toString()};
            const QMap<QString, QString> headRows = replicaRows(head, scopes);
            QMap<QString, QString> tillRows;
            const Json& rows = json::getObject(till->report, "rows");
            // The rows in the report are compared as text with those of replicaRows, so both sides
            // must be written in the same form.
            for (auto it = rows.begin(); it != rows.end(); ++it)
                tillRows.insert(json::fromUtf8(it.key()), json::fromUtf8(it.value().get<std::string>()));
            int named = 0;
            int differing = 0;
            // Holds the keys of both sides, so a row that one side lacks is compared too.
            QSet<QString> keys;
            for (auto it = headRows.begin(); it != headRows.end(); ++it)
                keys.insert(it.key());
            for (auto it = tillRows.begin(); it != tillRows.end(); ++it)
                keys.insert(it.key());
            QStringList sorted(keys.begin(), keys.end());
            // A QSet has no fixed order; sorted, the same state gives the same five examples.
            std::sort(sorted.begin(), sorted.end());
            for (const QString& key : sorted) {
                const auto atHeadRow = headRows.constFind(key);
                const auto atTill = tillRows.constFind(key);
                if (atHeadRow != headRows.constEnd() && atTill != tillRows.constEnd() && *atHeadRow == *atTill)
                    continue;
                ++differing;
                // Five rows are spelled out, so one broken scope does not flood the log. Eight
                // differing rows give five lines and then one with the total.
                if (named++ < 5)
                    difference(QStringLiteral("%1 and the head differ on %2: till %3, head %4")
                                   .arg(till->name, key,
                                        atTill == tillRows.constEnd() ? QStringLiteral("(none)") : *atTill,
                                        atHeadRow == headRows.constEnd() ? QStringLiteral("(none)") : *atHeadRow));
            }
            if (differing > 5)
                difference(QStringLiteral("%1 and the head differ on %2 rows in all").arg(till->name).arg(differing));
            say(QStringLiteral("%1: %2 rows compared with the head").arg(till->name).arg(tillRows.size()));
        }
    }

    // Prints figures and adds no difference; what it shows has been settled by check().
    void summary()
    {
        say(QStringLiteral("--- Summary ---"));
        for (const auto& till : m_tills) {
            // At least one millisecond, so the rate below cannot divide by zero.
            const double minutes = std::max<qint64>(1, till->elapsedMs) / 60000.0;
            say(QStringLiteral("%1 (%2): %3 sales (%4 confirmed, %5 found after a kill), %6 offline (%7%), %8 per minute, "
                               "%9 process kill(s), %10 link cut(s), largest backlog %11 records")
                    .arg(till->name, till->branch)
                    .arg(till->made)
                    .arg(till->acknowledged.size())
                    .arg(till->adopted.size())
                    .arg(till->offlineSales)
                    .arg(till->made ? 100 * till->offlineSales / till->made : 0)
                    .arg(till->made / minutes, 0, 'f', 1)
                    .arg(till->kills)
                    .arg(till->link->cuts())
                    .arg(till->largestBacklog));
        }
        // A negative entry is a restart during which no till had a link.
        for (int index = 0; index < m_convergence.size(); ++index)
            say(QStringLiteral("Head restart %1: converged in %2")
                    .arg(index + 1)
                    .arg(m_convergence.at(index) < 0 ? QStringLiteral("(not measured: no till was linked)")
                                                     : QStringLiteral("%1 s").arg(m_convergence.at(index) / 1000.0, 0, 'f', 1)));
        for (const auto& phone : m_phones)
            say(QStringLiteral("Phone of %1: %2 punches, %3 link cut(s), largest backlog %4 punches")
                    .arg(phone->person)
                    .arg(phone->punches.size())
                    .arg(phone->link->cuts())
                    .arg(phone->largestBacklog));
        say(QStringLiteral("Owner: %1 price changes (reached %2), %3 stock counts, %4 action(s) tried again after a link failure")
                .arg(m_prices.size())
                .arg(m_priceArrivals.join(QStringLiteral(", ")))
                .arg(m_stockCounts)
                .arg(m_ownerRetries));
        say(QStringLiteral("Kiosk punches: %1; shifts: %2").arg(m_punches.size()).arg(m_shifts.size()));
        say(m_differences.isEmpty() ? QStringLiteral("No differences.")
                                    : QStringLiteral("%1 difference(s).").arg(m_differences.size()));
    }

    // Declared before m_random, which takes its seed from it while being constructed.
    SoakPlan m_plan;
    QRandomGenerator m_random;
    // Members are destroyed in reverse order, so the folder goes after the head, tills and phones
    // that use it. The same holds for m_secrets below.
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_root;
    std::unique_ptr<PrivateSecretService> m_secrets;
    std::unique_ptr<HeadProcess> m_head;
    std::vector<std::unique_ptr<TillDay>> m_tills;
    std::vector<std::unique_ptr<PhoneDay>> m_phones;
    std::shared_ptr<catalog::CatalogRepository> m_catalog;
    QHash<QString, qint64> m_prices; // products whose price the owner changed
    QStringList m_priceArrivals;
    int m_stockCounts = 0;
    int m_ownerRetries = 0;
    // By shift id, over all tills; noteSale, openShift and closeShift write it.
    QHash<QString, ShiftTally> m_shifts;
    // Kiosk punches alone; those of the phones are kept in their PhoneDay.
    QList<Punch> m_punches;
    // Units the owner's counts added, by branch|product.
    QHash<QString, qint64> m_moved;
    // Milliseconds per head restart, with -1 where nothing was measured.
    QList<qint64> m_convergence;
    QStringList m_differences;
};

} // namespace

// An empty list means the day ran through and everything agreed. Without a folder in the plan,
// databases and logs are gone on return.
QStringList runSoakDay(const SoakPlan& plan)
{
    SoakDay day(plan);
    try {
        // Runs the day to its end here, with a limit of one hour.
        runTask(day.run(), std::chrono::hours(1));
    } catch (const Error& e) {
        const QString reason = QStringLiteral("the day could not run: ") + e.toString();
        say(QStringLiteral("DIFFERENCE: ") + reason);
        // What was found before the failure is kept, with the reason as the last entry. Exceptions
        // that are no Error pass on to the caller.
        return day.differences() << reason;
    }
    return day.differences();
}

} // namespace tarvo::testing::soak
