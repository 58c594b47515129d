/*
 * Runs a complete head on the local machine: company keys and a replica kept in a data folder, a
 * session server, an enrolment server and, when asked for, a relay for short codes. start does the
 * work in a fixed order: load or make the company, open the replica, seed it once, listen, build
 * the services, then issue the codes, which need the addresses. Each accepted connection gets its
 * own coroutine, which holds Shared so that the replica and services outlive it. The destructor
 * therefore has to end those coroutines by closing what they wait on. A device's first frame
 * decides whether its session exchanges data or makes calls.
 */
#include "testing/head_program/test_head_program.h"

#include "core/async.h"
#include "core/base64.h"
#include "core/error.h"
#include "core/iso_time.h"
#include "pos_till/till_schema.h"
#include "sync/crypto/pin_hasher.h"
#include "sync/data/scope.h"
#include "sync/replication/exchange.h"
#include "sync/transport/call_client.h"
#include "testing/exchange/head_exchange.h"
#include "testing/head/test_call_server.h"
#include "testing/head/test_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/relay/fake_relay.h"
#include "sync/enrolment/join_code.h"
#include "core/random.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTcpSocket>

namespace tarvo::testing {

using namespace sync;

namespace {

// These names lie inside the data folder. Starting again over the same folder finds the same
// company and data; renaming one makes the next start treat that part as new.
const QString kCompanyFile = QStringLiteral("company.json");
const QString kReplicaFile = QStringLiteral("head.db");
const QString kSeededMark = QStringLiteral("seeded");

constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Writes the whole file at once (never half a file), readable by the user alone.
void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure before
    // that leaves the earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // The permissions are narrowed before the bytes go in, so the contents do not pass through a
    // file with wider ones.
    file.setPermissions(kOwnerOnlyFile);
    file.write(bytes);
    // commit also fails when an earlier write failed, which is why the result of write is not
    // looked at.
    if (!file.commit())
        throw StateError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

void makePrivateFolder(const QString& path)
{
    // A folder that exists is left as it is, permissions included; the narrowing below is for a
    // folder made here.
    if (QDir(path).exists())
        return;
    if (!QDir().mkpath(path))
        throw StateError(QStringLiteral("Cannot make the folder %1").arg(path));
    QFile::setPermissions(path, kOwnerOnlyFolder);
}

// Reads a key or secret from company.json, where the bytes are kept as base64url text. It is the
// reverse of the encodeUrl calls in loadOrMakeCompany.
QByteArray bytesAt(const Json& json, const char* key)
{
    return base64::decodeUrl(json::getString(json, key));
}

} // namespace

// The last two numbers of an item are its price and its opening stock: coffee costs 18000 and
// starts with 40. seed writes the price to the catalogue and the stock as a first stock movement.
QList<SeededCompany::Item> SeededCompany::items()
{
    return {
        {QStringLiteral("item-coffee"), QStringLiteral("Iced coffee"), QStringLiteral("DRK-001"), 18000, 40},
        {QStringLiteral("item-tea"), QStringLiteral("Jasmine tea"), QStringLiteral("DRK-002"), 12000, 30},
        {QStringLiteral("item-bread"), QStringLiteral("Banana bread"), QStringLiteral("BAK-001"), 22000, 12},
        {QStringLiteral("item-water"), QStringLiteral("Mineral water"), QStringLiteral("DRK-003"), 5000, 60},
    };
}

// The first branch is the seeded company's own, so codes and data made for that branch fit the
// shop as well.
QList<ShopCompany::Branch> ShopCompany::branches()
{
    return {{SeededCompany::kBranch, SeededCompany::kBranchName}, {kEastBranch, kEastBranchName}};
}

// The fields are id, name, branch, PIN and cashier id. Eko has no cashier id, so seedShop puts him
// on the attendance roster but not among the cashiers.
QList<ShopCompany::Person> ShopCompany::staff()
{
    return {
        {QStringLiteral("person-ani"), QStringLiteral("Ani"), SeededCompany::kBranch, QStringLiteral("4101"),
         QStringLiteral("cashier-ani")},
        {QStringLiteral("person-budi"), QStringLiteral("Budi"), SeededCompany::kBranch, QStringLiteral("4102"),
         QStringLiteral("cashier-budi")},
        {QStringLiteral("person-eko"), QStringLiteral("Eko"), SeededCompany::kBranch, QStringLiteral("4105"), std::nullopt},
        {QStringLiteral("person-citra"), QStringLiteral("Citra"), kEastBranch, QStringLiteral("4203"),
         QStringLiteral("cashier-citra")},
        {QStringLiteral("person-dewi"), QStringLiteral("Dewi"), kEastBranch, QStringLiteral("4204"),
         QStringLiteral("cashier-dewi")},
    };
}

// Makes the same product for the same index on each call, which lets seedShop build the catalogue
// and the stock separately and still have their ids agree. 37 and 97 share no factor, so 97
// products in a row get 97 different prices: index 0 costs 1500, index 1 costs 1500 + 37 * 500 =
// 20000, and index 3 wraps round to 1500 + 14 * 500 = 8500.
SeededCompany::Item ShopCompany::product(int index)
{
    // Counts from one and pads to three digits: index 0 gives "001" and index 9 gives "010".
    const QString number = QStringLiteral("%1").arg(index + 1, 3, 10, QLatin1Char('0'));
    // Prices from 1,500 to 49,500 rupiah in steps of 500, spread over the catalogue.
    const qint64 price = 1500 + qint64((index * 37) % 97) * 500;
    return {QStringLiteral("item-") + number, QStringLiteral("Product ") + number, QStringLiteral("SHP-") + number, price,
            kOpeningStock};
}

// What the serving tasks share with the program; they keep it alive while they run.
struct HeadProgram::Shared {
    explicit Shared(HeadSetup s) : setup(std::move(s)) {}
    HeadSetup setup;
    // Holds the chains that batches are checked against. The replica is given this same object as
    // its keys, so a chain added by a session is known to the replica at once.
    std::shared_ptr<CertificateDirectory> directory;
    std::shared_ptr<Replica> replica;
    // Null until start has seeded the replica and begun to listen; the notices sent to it from the
    // tasks test for that.
    std::unique_ptr<HeadServices> services;
    // Weak, so a connection is freed when its task is done with it. Those still alive are closed
    // by the destructor.
    QList<std::weak_ptr<FrameChannel>> channels;
};

namespace {

// Serves one connection from handshake to end. Both arguments are taken by value: the coroutine
// keeps its own shares of them, since the handler that started it returns long before it ends.
QCoro::Task<void> serveSession(std::shared_ptr<HeadProgram::Shared> shared, std::shared_ptr<FrameChannel> channel)
{
    // Declared outside the first try because the two blocks mean different things: a failure in
    // the first is a device refused and is logged when it is an Error, a failure in the second is
    // an accepted session that broke off.
    std::shared_ptr<HeadSession> session;
    try {
        auto responding = respondToSession(channel, shared->setup);
        session = co_await std::move(responding);
    } catch (const Error& e) {
        // A device this head does not accept, or one that went away.
        qInfo().noquote() << QStringLiteral("Session refused: %1").arg(e.toString());
        co_return;
    } catch (const std::exception&) {
        co_return;
    }
    try {
        auto reading = session->next(std::chrono::seconds(30));
        // The device speaks first and has 30 seconds to say what the session is for. Without a
        // frame there is nothing to serve.
        const std::optional<QByteArray> first = co_await std::move(reading);
        if (!first)
            co_return;
        const Json purpose = json::parse(*first);
        // The opening frame has "open" under "t" and the purpose under "for". A missing purpose
        // becomes an empty text here, so it is handled by the branches below and not as an
        // exception.
        const QString wanted = json::optString(purpose, "for").value_or(QString());
        if (json::optString(purpose, "t") != QStringLiteral("open")) {
            auto closing = session->close();
            co_await std::move(closing);
        } else if (wanted == sessionPurposeName(SessionPurpose::Sync)) {
            if (shared->services)
                shared->services->sessionOpened(session->device());
            // The device's batches are checked against its own chain.
            shared->directory->add(session->deviceChain());
            HeadScript script;
            script.frameTimeout = std::chrono::seconds(60);
            auto exchanging = runHeadExchange(session, shared->directory, shared->replica, std::move(script));
            const HeadExchangeResult exchanged = co_await std::move(exchanging);
            // What a till sent (its sales, its stock moves) shows on the owner's screens at once.
            if (exchanged.appliedBatches > 0 && shared->services)
                shared->services->publish({QStringLiteral("pos")});
        } else if (wanted == sessionPurposeName(SessionPurpose::Calls)) {
            // The call server is given the opening frame as well, since it has already been read
            // from the session and cannot be read again.
            auto server = std::make_shared<TestCallServer>(session, purpose);
            auto serving = serveCalls(shared->services.get(), server);
            co_await std::move(serving);
        } else {
            // An opening with a purpose this head does not serve is closed in order, without an
            // error to the device.
            auto closing = session->close();
            co_await std::move(closing);
        }
    } catch (const std::exception&) {
        // The device went away mid-frame or sent what this head does not read; the session ends.
    }
}

// Serves one enrolment. A refusal comes back as an outcome, not as an exception, so both ends are
// handled after the wait. enrol is borrowed from the program, which owns it; shared does not keep
// it alive.
QCoro::Task<void> serveEnrolment(std::shared_ptr<HeadProgram::Shared> shared, TestEnrolHead* enrol,
                                 std::shared_ptr<FrameChannel> channel)
{
    auto serving = enrol->serve(std::move(channel));
    const HeadOutcome outcome = co_await std::move(serving);
    if (!outcome.enrolled()) {
        qInfo().noquote() << QStringLiteral("Enrolment refused: %1").arg(outcome.refusal);
        co_return;
    }
    // The first certificate of the chain is the new device's own, so its device id is the one to
    // log.
    qInfo().noquote() << QStringLiteral("Enrolled device %1").arg(outcome.chain.first().device);
    // This is what makes the device known to the people area, which lists a person's phones from
    // it.
    if (shared->services)
        shared->services->enrolled(outcome);
}

} // namespace

HeadProgram::HeadProgram(HeadProgramOptions options) : m_options(std::move(options)) {}

// The order matters. m_serving goes first, so a short-code loop woken by closeHosts finds it
// expired and stops instead of waiting at the relay again. Then the servers close, so no
// connection is added while the open channels are being closed.
HeadProgram::~HeadProgram()
{
    // The joins waiting at the relay end as soon as they run again.
    m_serving.reset();
    if (m_relay)
        m_relay->closeHosts();
    m_server.close();
    m_enrolServer.close();
    // Null when start has not run. The short-code host captures the program itself, while a
    // running task may keep the services alive for longer, so it has to be taken out here.
    if (m_shared) {
        // The relay and its joining head go with the program.
        if (m_shared->services)
            m_shared->services->setShortCodeHost({});
        // Closing the incoming side is meant for the tasks that wait for a frame: they wake, end,
        // and let go of Shared. A channel whose task has ended no longer locks and is passed over.
        for (const auto& weak : std::as_const(m_shared->channels))
            if (auto channel = weak.lock())
                channel->incoming().close();
    }
}

// Throws until start has built the services. issuePersonCodeOn and the short-code host go through
// here, so issuing a person's code too early gives this error and not a null pointer.
HeadServices& HeadProgram::services() const
{
    if (!m_shared || !m_shared->services)
        throw StateError(QStringLiteral("The test head has not started"));
    return *m_shared->services;
}

// start listens on port 0, so the number is chosen by the system and differs between runs; ask for
// it after start.
quint16 HeadProgram::enrolmentPort() const
{
    return m_enrolServer.serverPort();
}

// Gives the company the same id, keys and secret on each start over the same folder, so devices
// enrolled in an earlier run still chain to the root this head trusts. Without a kept file a new
// company is made and written down before anything is signed for it.
void HeadProgram::loadOrMakeCompany()
{
    makePrivateFolder(m_options.dataFolder);
    const QString path = QDir(m_options.dataFolder).filePath(kCompanyFile);
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        const Json kept = json::parse(file.readAll());
        // The names read here must match those written below. A missing or unreadable field throws
        // rather than making a new company, which would leave the replica in this folder with keys
        // that no longer fit.
        m_company = std::make_unique<EnrolCompany>(
            json::getString(kept, "company"), P256SoftwareKey::fromPrivateScalar(QStringLiteral("root"), bytesAt(kept, "root")),
            CompanySecret(bytesAt(kept, "secret"), json::getInt(kept, "secretGen")),
            P256SoftwareKey::fromPrivateScalar(QStringLiteral("owner-1"), bytesAt(kept, "owner")),
            P256SoftwareKey::fromPrivateScalar(QStringLiteral("head-1"), bytesAt(kept, "head")));
        return;
    }
    m_company = std::make_unique<EnrolCompany>(SeededCompany::kCompany);
    // Holds the private scalars and the company secret, with the secret's generation beside it
    // because CompanySecret needs both to be rebuilt.
    const Json kept{{"company", m_company->id()},
                    {"root", base64::encodeUrl(m_company->rootKey().privateScalar())},
                    {"owner", base64::encodeUrl(m_company->ownerKey().privateScalar())},
                    {"head", base64::encodeUrl(m_company->headKey().privateScalar())},
                    {"secret", base64::encodeUrl(m_company->secret().secret())},
                    {"secretGen", m_company->secret().generation()}};
    writePrivateFile(path, QByteArray::fromStdString(kept.dump(2)));
}

// May suspend while seeding and throws when a port or file cannot be had. Once it begins to listen
// it does not suspend again, so connections that arrive early are taken up after it has returned,
// when the services exist.
QCoro::Task<void> HeadProgram::start()
{
    loadOrMakeCompany();

    // One key object serves both the head's sessions and the replica, so what it sends and what it
    // writes come from the same device.
    auto headKey = std::make_shared<P256SoftwareKey>(m_company->headKey());
    const TestDevice head{headKey, m_company->headChain()};
    m_shared = std::make_shared<Shared>(HeadSetup{head, m_company->secret(), m_company->anchor()});
    m_shared->setup.frameTimeout = std::chrono::seconds(30);
    m_shared->directory = std::make_shared<CertificateDirectory>(m_company->anchor());
    // The head's own chain goes in first; those of other devices follow as their sessions open.
    m_shared->directory->add(m_company->headChain());

    TestReplicaOptions replicaOptions;
    replicaOptions.company = m_company->id();
    replicaOptions.scopes = till::tillScopes(SeededCompany::kBranch);
    // A shop replaces the single branch's scopes with the company's, plus a branch and a kiosk
    // scope for each branch: two branches make five scopes. seedShop writes to these, so a new
    // branch needs both.
    if (m_options.shop) {
        replicaOptions.scopes = {SyncScope::company()};
        for (const ShopCompany::Branch& branch : ShopCompany::branches())
            replicaOptions.scopes << SyncScope::branch(branch.id) << SyncScope::kiosk(branch.id);
    }
    replicaOptions.keys = m_shared->directory;
    replicaOptions.schema = till::tillSchema();
    replicaOptions.manifest = till::tillManifest();
    m_replica = openTestReplica(QDir(m_options.dataFolder).filePath(kReplicaFile), headKey, replicaOptions);
    m_shared->replica = m_replica->shared();

    // The mark is written after the seeding has finished, so a restart leaves sales and stock from
    // earlier runs alone. It does not say which seeding was done: keep to the same shop option for
    // a given folder.
    const QString mark = QDir(m_options.dataFolder).filePath(kSeededMark);
    if (!QFile::exists(mark)) {
        auto seeding = m_options.shop ? seedShop() : seed();
        co_await std::move(seeding);
        writePrivateFile(mark, QByteArrayLiteral("1\n"));
    }

    // Bound to the loopback address, so devices on other machines cannot reach it.
    if (!m_server.listen(QHostAddress::LocalHost, m_options.port))
        throw SocketError(QStringLiteral("Cannot listen on 127.0.0.1:%1: %2").arg(m_options.port).arg(m_server.errorString()));
    acceptSessions();

    // This head serves the enrolment port. Short codes get a head of their own in hostShortCode,
    // as they need a much longer wait.
    m_enrol = std::make_unique<TestEnrolHead>(m_company.get());
    m_enrol->frameTimeout = std::chrono::seconds(30);
    m_shared->services = std::make_unique<HeadServices>(m_options.dataFolder, m_company.get(), m_shared->replica, m_enrol.get());
    m_shared->services->setDatabase(&m_replica->database());
    if (m_options.shop) {
        QList<HeadBranch> branches;
        for (const ShopCompany::Branch& branch : ShopCompany::branches())
            branches.append({branch.id, branch.name});
        m_shared->services->setBranches(std::move(branches));
        // The shop's staff are the company's people too.
        for (const ShopCompany::Person& person : ShopCompany::staff()) {
            // The person carries a branch id, while listPerson also takes the branch's name, so it
            // is looked up here. It stays empty if no branch has that id.
            QString branchName;
            for (const ShopCompany::Branch& branch : ShopCompany::branches())
                if (branch.id == person.branch)
                    branchName = branch.name;
            listPerson(*m_shared->services, Json{{"id", person.id}, {"name", person.name}, {"branch", person.branch}},
                       branchName);
        }
    }
    addAllServices(*m_shared->services);
    if (m_options.greetNewDevices)
        greetNewDevices(*m_shared->services);
    // Port 0 lets the system pick a free port, which is why the address can be set only after this
    // has succeeded.
    if (!m_enrolServer.listen(QHostAddress::LocalHost, 0))
        throw SocketError(QStringLiteral("Cannot listen for enrolments: ") + m_enrolServer.errorString());
    // Has to come before the first code is issued: a code carries the enrolment address and the
    // session port, and one made earlier would lack them.
    m_shared->services->setEnrolmentAddress(QStringLiteral("127.0.0.1:%1").arg(m_enrolServer.serverPort()),
                                            m_server.serverPort());
    acceptEnrolments();
    writeCode();
    if (m_options.shop && !m_options.codesFolder.isEmpty())
        writeShopCodes();
    if (!m_options.personCodeFile.isEmpty())
        writePersonCode();
    // Port 0 means no relay here, unlike for the servers above: relayUrl then gives nothing and
    // people.joinCode is refused as unavailable.
    if (m_options.relayPort != 0)
        hostShortCode();
}

// Writes the small company's data in three scopes: the catalogue for the whole company, the stock
// for the branch, and the cashier for the branch's kiosk. A row in the wrong scope would not reach
// the devices that hold the right one.
QCoro::Task<void> HeadProgram::seed()
{
    const QString now = toIsoUtc(QDateTime::currentDateTimeUtc());
    QList<LocalWrite> catalogue;
    QList<LocalWrite> stock;
    for (const SeededCompany::Item& item : SeededCompany::items()) {
        catalogue << LocalWrite{QStringLiteral("catalog_items"), item.id, ChangeOp::Insert,
                                Json{{"name", item.name},
                                     {"sku", item.sku},
                                     {"price", item.price},
                                     {"category", QStringLiteral("Menu")},
                                     {"unit", QStringLiteral("pcs")},
                                     {"is_active", 1}}};
        // Stock is kept as movements, so the opening amount is itself one: "opening-item-coffee"
        // with a delta of 40. Sales later add movements of their own and leave this row alone.
        stock << LocalWrite{QStringLiteral("catalog_stock_movements"), QStringLiteral("opening-") + item.id, ChangeOp::Insert,
                            Json{{"branch_id", SeededCompany::kBranch},
                                 {"item_id", item.id},
                                 // An item without variants counts its stock under its own id.
                                 {"variant_id", item.id},
                                 {"delta", item.stock},
                                 {"reason", QStringLiteral("opening_stock")},
                                 {"created_at", now}}};
    }
    auto writingCatalogue = m_replica->replica().write(SyncScope::company(), catalogue);
    co_await std::move(writingCatalogue);
    auto writingStock = m_replica->replica().write(SyncScope::branch(SeededCompany::kBranch), stock);
    co_await std::move(writingStock);

    // The PIN is hashed once and the same hash goes into both rows below, so one PIN works for the
    // till and for attendance.
    PinHasher hasher;
    auto hashing = hasher.hash(SeededCompany::kCashierPin);
    const QString pinHash = co_await std::move(hashing);
    // The two rows describe the same person under different keys: the cashier row has the
    // cashier's id, the roster row the person's id.
    const QList<LocalWrite> kiosk{
        {QStringLiteral("pos_cashiers"), SeededCompany::kCashierId, ChangeOp::Insert,
         Json{{"person_id", SeededCompany::kCashierPerson},
              {"branch_id", SeededCompany::kBranch},
              {"name", SeededCompany::kCashierName},
              {"role", QStringLiteral("cashier")},
              {"is_active", 1},
              {"pin_hash", pinHash}}},
        {QStringLiteral("attendance_kiosk_roster"), SeededCompany::kCashierPerson, ChangeOp::Insert,
         Json{{"person_id", SeededCompany::kCashierPerson},
              {"branch_id", SeededCompany::kBranch},
              {"name", SeededCompany::kCashierName},
              {"pin_hash", pinHash},
              {"active", 1}}},
    };
    auto writingKiosk = m_replica->replica().write(SyncScope::kiosk(SeededCompany::kBranch), kiosk);
    co_await std::move(writingKiosk);
}

// Does for the shop what seed does for the small company. The catalogue is written once, since it
// belongs to the company; stock and staff are written branch by branch in their own scopes.
QCoro::Task<void> HeadProgram::seedShop()
{
    const QString now = toIsoUtc(QDateTime::currentDateTimeUtc());
    QList<LocalWrite> catalogue;
    for (int index = 0; index < ShopCompany::kProducts; ++index) {
        const SeededCompany::Item item = ShopCompany::product(index);
        catalogue << LocalWrite{QStringLiteral("catalog_items"), item.id, ChangeOp::Insert,
                                Json{{"name", item.name},
                                     {"sku", item.sku},
                                     {"price", item.price},
                                     {"category", index % 2 == 0 ? QStringLiteral("Food") : QStringLiteral("Drinks")},
                                     {"unit", QStringLiteral("pcs")},
                                     {"is_active", 1}}};
    }
    auto writingCatalogue = m_replica->replica().write(SyncScope::company(), catalogue);
    co_await std::move(writingCatalogue);

    PinHasher hasher;
    for (const ShopCompany::Branch& branch : ShopCompany::branches()) {
        QList<LocalWrite> stock;
        for (int index = 0; index < ShopCompany::kProducts; ++index) {
            const SeededCompany::Item item = ShopCompany::product(index);
            // The id holds the branch as well as the item, because both branches stock the same
            // products: without it the second branch's opening row would have the id of the
            // first's.
            stock << LocalWrite{QStringLiteral("catalog_stock_movements"),
                                QStringLiteral("opening-%1-%2").arg(branch.id, item.id), ChangeOp::Insert,
                                Json{{"branch_id", branch.id},
                                     {"item_id", item.id},
                                     {"variant_id", item.id},
                                     {"delta", item.stock},
                                     {"reason", QStringLiteral("opening_stock")},
                                     {"created_at", now}}};
        }
        auto writingStock = m_replica->replica().write(SyncScope::branch(branch.id), stock);
        co_await std::move(writingStock);

        QList<LocalWrite> kiosk;
        for (const ShopCompany::Person& person : ShopCompany::staff()) {
            // A person goes to their own branch's kiosk, so a PIN hash is not spread to the other
            // branch.
            if (person.branch != branch.id)
                continue;
            auto hashing = hasher.hash(person.pin);
            const QString pinHash = co_await std::move(hashing);
            // Without a cashier id the person gets the roster row alone. Eko, for one, can record
            // attendance but is no cashier.
            if (person.cashierId)
                kiosk << LocalWrite{QStringLiteral("pos_cashiers"), *person.cashierId, ChangeOp::Insert,
                                    Json{{"person_id", person.id},
                                         {"branch_id", branch.id},
                                         {"name", person.name},
                                         {"role", QStringLiteral("cashier")},
                                         {"is_active", 1},
                                         {"pin_hash", pinHash}}};
            kiosk << LocalWrite{QStringLiteral("attendance_kiosk_roster"), person.id, ChangeOp::Insert,
                                Json{{"person_id", person.id},
                                     {"branch_id", branch.id},
                                     {"name", person.name},
                                     {"pin_hash", pinHash},
                                     {"active", 1}}};
        }
        auto writingKiosk = m_replica->replica().write(SyncScope::kiosk(branch.id), kiosk);
        co_await std::move(writingKiosk);
    }
}

// Writes a till code for each branch, then a code for the owner and each of the staff: two till
// files and six for people. They are issued anew on each start and replace the files of the last
// run.
void HeadProgram::writeShopCodes()
{
    makePrivateFolder(m_options.codesFolder);
    const QDir folder(m_options.codesFolder);
    for (const ShopCompany::Branch& branch : ShopCompany::branches()) {
        EnrolOffer offer;
        offer.role = DeviceRole::Staff;
        offer.branch = branch.id;
        offer.names = Json{{"company", ShopCompany::kCompanyName}, {"branch", branch.name}};
        const QString code = m_shared->services->issueCode(std::move(offer)).toString();
        writePrivateFile(folder.filePath(QStringLiteral("till-%1.code").arg(branch.id)), code.toUtf8() + '\n');
    }
    // The owner is not in the staff list and is added by hand; the staff join as members, whatever
    // they do at a till.
    QList<std::pair<QString, DeviceRole>> people{{QStringLiteral("person-owner"), DeviceRole::Owner}};
    for (const ShopCompany::Person& person : ShopCompany::staff())
        people.append({person.id, DeviceRole::Member});
    for (const auto& [person, role] : people) {
        EnrolOffer offer;
        offer.role = role;
        offer.person = person;
        offer.approval = role == DeviceRole::Owner;
        offer.names = Json{{"company", ShopCompany::kCompanyName}};
        const QString code = m_shared->services->issueCode(std::move(offer)).toString();
        // The ids already begin with "person-", so the names repeat it: Ani's file is
        // "person-person-ani.code". Whoever reads the folder has to build the names in the same
        // way.
        writePrivateFile(folder.filePath(QStringLiteral("person-%1.code").arg(person)), code.toUtf8() + '\n');
    }
}

// Issues the main branch's till code and keeps it in m_code too. It runs for a shop as well, where
// that branch then has this code besides the one from writeShopCodes.
void HeadProgram::writeCode()
{
    EnrolOffer offer;
    offer.role = DeviceRole::Staff;
    offer.branch = SeededCompany::kBranch;
    offer.names = Json{{"company", SeededCompany::kCompanyName}, {"branch", SeededCompany::kBranchName}};
    // The code is used once: a further till needs a restart, which writes a fresh code.
    m_code = m_shared->services->issueCode(std::move(offer)).toString();
    // absolutePath resolves a relative file name against the working folder, so a bare name gives
    // that folder, which exists and is left as it is.
    const QString folder = QFileInfo(m_options.codeFile).absolutePath();
    makePrivateFolder(folder);
    writePrivateFile(m_options.codeFile, m_code.toUtf8() + '\n');
}

// Gives the owner's device what it needs to open sessions without going through an enrolment,
// taken straight from the company. It holds the session port, not the enrolment port, and needs
// start to have run.
head_link::DeviceEnrolment HeadProgram::ownerEnrolment() const
{
    return head_link::DeviceEnrolment{m_company->ownerChain(),
                                      m_company->anchor(),
                                      m_company->secret(),
                                      {QStringLiteral("127.0.0.1:%1").arg(port())},
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt};
}

// Uses the head behind the enrolment port, so the code is for a device that connects there
// directly. Call it after start, which makes that head.
EnrolmentQr HeadProgram::issuePersonCode(DeviceRole role)
{
    return issuePersonCodeOn(*m_enrol, role);
}

// The code must be issued on the head that will serve it: m_enrol for the enrolment port,
// m_joinHead for the relay. A code is not known to the other head.
EnrolmentQr HeadProgram::issuePersonCodeOn(TestEnrolHead& head, DeviceRole role)
{
    // Staff is refused because a staff code belongs to a till and carries a branch, as in
    // writeCode, while this one carries a person.
    if (role != DeviceRole::Owner && role != DeviceRole::Admin && role != DeviceRole::Member)
        throw ArgumentError(QStringLiteral("A person code is for an owner, an admin or a member"), QStringLiteral("role"),
                            deviceRoleName(role));
    EnrolOffer offer;
    offer.role = role;
    // The owner is the one seeded person. Other roles get a new id on each call, such as "person-"
    // and eight characters of a fresh UUID, so two codes do not end up as devices of the same
    // person.
    offer.person = role == DeviceRole::Owner ? QStringLiteral("person-owner")
                                             : QStringLiteral("person-") + uuidV4().left(8);
    // An owner's approval key, when the device offers one, gets its approval certificate.
    offer.approval = role == DeviceRole::Owner;
    offer.names = Json{{"company", SeededCompany::kCompanyName}};
    return services().issueCode(std::move(offer), &head);
}

// The code is kept in m_personCode as well, which is how summary knows to mention the file.
void HeadProgram::writePersonCode()
{
    m_personCode = issuePersonCode(m_options.personRole).toString();
    makePrivateFolder(QFileInfo(m_options.personCodeFile).absolutePath());
    writePrivateFile(m_options.personCodeFile, m_personCode.toUtf8() + '\n');
}

namespace {

// Serves a short code at the relay until a device joins with it; the head waits at the relay
// again after an attempt that failed, as long as the program serves.
QCoro::Task<void> serveShortCode(std::weak_ptr<const bool> serving, std::weak_ptr<HeadProgram::Shared> shared,
                                 std::shared_ptr<TestEnrolHead> head, std::shared_ptr<FakeRelay> relay, JoinCode code)
{
    // serving and shared are weak, so a join that nobody completes does not keep the program's
    // state alive. The loop asks before each wait whether the program still serves; the destructor
    // drops m_serving before it wakes the waits.
    while (!serving.expired()) {
        auto joining = head->serveJoin(relay->host(code.joinPoint()), code);
        const HeadOutcome outcome = co_await std::move(joining);
        if (outcome.enrolled()) {
            qInfo().noquote() << QStringLiteral("Joined by short code: %1").arg(outcome.chain.isEmpty() ? QString() : outcome.chain.first().device);
            // The program may have gone during the wait, so shared is locked again here and the
            // services are told only if it still serves.
            if (auto alive = shared.lock(); alive && alive->services && !serving.expired())
                alive->services->enrolled(outcome);
            // A code that has let a device in is finished; returning here is what stops it from
            // being offered again.
            co_return;
        }
        // Stays silent at shutdown, where the wait was ended by the program and not by a failed
        // attempt.
        if (!serving.expired())
            qInfo().noquote() << QStringLiteral("Short-code join refused: %1").arg(outcome.refusal);
    }
}

} // namespace

// Empty when the program was started without a relay port.
std::optional<QUrl> HeadProgram::relayUrl() const
{
    if (!m_relay)
        return std::nullopt;
    return m_relay->baseUrl(QStringLiteral("/"));
}

// Starts the relay, puts one short code on it, and then lets the people area add more. It runs
// last in start, because issuing needs the services and the addresses.
void HeadProgram::hostShortCode()
{
    m_relay = std::make_shared<FakeRelay>(m_options.relayPort);
    if (!m_relay->isListening())
        throw SocketError(QStringLiteral("Cannot listen for the relay on 127.0.0.1:%1").arg(m_options.relayPort));
    // The join waits for a person to type the code: its first message may take its time.
    m_joinHead = std::make_shared<TestEnrolHead>(m_company.get());
    // Set on a head of its own, so the hour applies to short codes and the enrolment port keeps
    // its 30 seconds.
    m_joinHead->frameTimeout = std::chrono::hours(1);
    QString text;
    // One random byte picks one character, so the text has exactly JoinCode::length of them. The
    // cast to unsigned matters: char may be signed, and a negative byte would give an index
    // outside the alphabet.
    const QByteArray bytes = secureRandomBytes(JoinCode::length);
    for (char byte : bytes)
        text.append(JoinCode::alphabet.at(static_cast<unsigned char>(byte) % JoinCode::alphabet.size()));
    // Ties the typed text to a full enrolment code. Both are issued on m_joinHead, which is the
    // head that answers at the relay.
    const JoinCode code = m_joinHead->issueJoinCode(text, issuePersonCodeOn(*m_joinHead, m_options.personRole));
    m_shortCode = code.toString();
    fireAndForget(serveShortCode(m_serving, m_shared, m_joinHead, m_relay, code), QStringLiteral("Waiting for a short-code join"));
    // The short codes the people area hands out for a person's phone wait at the same relay.
    services().setShortCodeHost([this](const QString& text, const EnrolOffer& offer) {
        // Same two steps as for the first code, but the text and the offer come from the people
        // area, which has already shown the text to the asker. Each code waits in a task of its
        // own, so several people can join at the same time.
        const JoinCode personCode = m_joinHead->issueJoinCode(text, services().issueCode(offer, m_joinHead.get()));
        fireAndForget(serveShortCode(m_serving, m_shared, m_joinHead, m_relay, personCode),
                      QStringLiteral("Waiting for a short-code join"));
    });
}

// The handler holds Shared weakly, so the connection to the server does not keep the replica and
// services alive; a task started from it takes a full share.
void HeadProgram::acceptSessions()
{
    std::weak_ptr<Shared> weak = m_shared;
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, weak] {
        auto shared = weak.lock();
        if (!shared)
            return;
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto channel = std::make_shared<SocketFrameChannel>(socket, kTestHeadCloseFlush);
            // Dropping the ended channels before adding one keeps the list to about the number of
            // open connections, however long the program runs.
            shared->channels.removeIf([](const std::weak_ptr<FrameChannel>& kept) { return kept.expired(); });
            shared->channels.append(channel);
            fireAndForget(serveSession(shared, channel), QStringLiteral("Serving a device"));
        }
    });
}

// Works as acceptSessions does, on the other port. Its channels go into the same list, so the
// destructor closes both kinds in one pass. The plain pointer to the head is taken once, so
// m_enrol must be set before this and not replaced after.
void HeadProgram::acceptEnrolments()
{
    std::weak_ptr<Shared> weak = m_shared;
    TestEnrolHead* enrol = m_enrol.get();
    QObject::connect(&m_enrolServer, &QTcpServer::newConnection, &m_enrolServer, [this, weak, enrol] {
        auto shared = weak.lock();
        if (!shared)
            return;
        while (QTcpSocket* socket = m_enrolServer.nextPendingConnection()) {
            auto channel = std::make_shared<SocketFrameChannel>(socket, kTestHeadCloseFlush);
            shared->channels.removeIf([](const std::weak_ptr<FrameChannel>& kept) { return kept.expired(); });
            shared->channels.append(channel);
            fireAndForget(serveEnrolment(shared, enrol, channel), QStringLiteral("Enrolling a device"));
        }
    });
}

// Describes the running head for whoever started it. It reads the company and the ports, so call
// it after start. Lines for the shop, the person code and the relay are added when those are in
// use.
QStringList HeadProgram::summary() const
{
    QStringList lines{
        QStringLiteral("Company: %1 (%2), branch %3 (%4)")
            .arg(SeededCompany::kCompanyName, m_company->id(), SeededCompany::kBranchName, SeededCompany::kBranch),
        QStringLiteral("Sessions, calls and the exchange on 127.0.0.1:%1; enrolment on 127.0.0.1:%2").arg(port()).arg(enrolmentPort()),
        QStringLiteral("Cashier: %1, PIN %2").arg(SeededCompany::kCashierName, SeededCompany::kCashierPin),
        QStringLiteral("Till code file: %1").arg(m_options.codeFile),
    };
    if (m_options.shop)
        lines << QStringLiteral("Shop: %1 products in %2 branches, %3 staff; codes in %4")
                     .arg(ShopCompany::kProducts)
                     .arg(ShopCompany::branches().size())
                     .arg(ShopCompany::staff().size())
                     .arg(m_options.codesFolder);
    if (!m_personCode.isEmpty())
        lines << QStringLiteral("Person code (%1) file: %2").arg(deviceRoleName(m_options.personRole), m_options.personCodeFile);
    // m_shortCode is the code made at start; those the people area hands out later are not shown
    // here.
    if (!m_shortCode.isEmpty())
        lines << QStringLiteral("Relay on ws://127.0.0.1:%1/, short code %2 (%3)")
                     .arg(m_options.relayPort)
                     .arg(m_shortCode, deviceRoleName(m_options.personRole));
    return lines;
}

} // namespace tarvo::testing
