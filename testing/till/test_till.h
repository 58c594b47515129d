#pragma once

#include "core/clock.h"
#include "pos/records.h"
#include "pos_till/local_kiosk.h"
#include "pos_till/local_pos_repository.h"
#include "pos_till/till_store.h"
#include "sync/crypto/signing.h"
#include "sync/data/access_rules.h"
#include "sync/store/sqlite.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace tarvo::testing {

// The 32-byte key of every test till database.
QByteArray testTillKey();

// A PIN hash text as the system writes them, at the lowest cost the hasher reads (8 KiB, one
// pass), so tests can check many PINs quickly. Checkers take the cost from the text itself.
QString cheapPinHash(const QString& pin);

// One kiosk punch row as the till holds it.
struct KioskPunchRow {
    QString id;
    QString personId;
    QString kind;
    QString at;
    QString deviceId;
};

// A till opened over its own encrypted file (created when missing), as the till's opener opens
// it: its store (the database and the replica of the till's three scopes), its point-of-sale
// repository and, on demand, its PIN kiosk. Rows the head would send (catalogue, cashiers,
// terminals, stock, the kiosk roster) are seeded straight into the application tables.
class TestTill {
public:
    struct Options {
        QString branchId = QStringLiteral("branch-1");
        QString terminalId = QStringLiteral("till-1");
        QString company = QStringLiteral("acme");
        // The clock of the repository and the kiosk, and the wall clock of the replica's
        // timestamps; the system clock when not given. Must outlive the till.
        const Clock* clock = nullptr;
        // The device key gives its signatures from the event loop, as a key that asks the user
        // does, so a sale's write waits in the middle.
        bool signerWaits = false;
        // The till's device key; a new one for the terminal id when not given.
        std::shared_ptr<sync::P256SoftwareKey> key;
        // Whose batches the replica takes, and its rights check; only itself and everything
        // when not given.
        std::shared_ptr<const sync::KeyDirectory> keys;
        std::shared_ptr<const sync::BatchPolicy> policy;
    };

    TestTill(const QString& path, Options options);
    ~TestTill();
    TestTill(const TestTill&) = delete;
    TestTill& operator=(const TestTill&) = delete;

    till::TillStore& store() const { return *m_store; }
    const std::shared_ptr<till::TillStore>& sharedStore() const { return m_store; }
    till::LocalPosRepository& repository() const { return *m_repository; }
    sync::SqliteDatabase& database() const { return m_store->database(); }
    const std::shared_ptr<sync::P256SoftwareKey>& signer() const { return m_signer; }
    const QString& branchId() const { return m_options.branchId; }

    // The kiosk of this till, made on first use (again after forgetKiosk()).
    till::LocalKiosk& kiosk() { return *sharedKiosk(); }
    std::shared_ptr<till::LocalKiosk> sharedKiosk();
    void forgetKiosk() { m_kiosk.reset(); }

    void addTerminal(const pos::Terminal& terminal);
    // A cashier with the hash of `pin` (none: no hash); linked to `rosterTerminal` when given.
    void addCashier(const pos::Cashier& cashier, const QString& branchId, const std::optional<QString>& pin,
                    bool active, const std::optional<QString>& rosterTerminal);
    // A catalogue item, or (with a variant id) one variant of it, and an opening stock movement.
    void addProduct(const pos::PosProduct& product, const QString& branchId);
    void addStock(const QString& itemId, const QString& stockKey, qint64 delta, const QString& branchId);

    // A kiosk roster row, as if the head had sent it; the hash is cheapPinHash(pin), or NULL
    // without a PIN.
    void addPerson(const QString& personId, const std::optional<QString>& name, const std::optional<QString>& pin,
                   const QString& branchId, bool active = true);
    void addPerson(const QString& personId, const QString& name, const QString& pin)
    {
        addPerson(personId, name, pin, m_options.branchId);
    }
    // A kiosk punch row of this till straight into the table.
    void addPunch(const QString& personId, const QString& kind, const QString& at);
    QList<KioskPunchRow> punches() const;
    // The kiosk lockout row of a person: failed_count and locked_until; nothing without a row.
    std::optional<std::pair<int, std::optional<QString>>> lockout(const QString& personId) const;

    // Runs one statement with text parameters (nothing for NULL).
    void execute(const QString& sql, const QList<std::optional<QString>>& parameters = {});
    // The first column of the first row of a query with text parameters, as an integer.
    qint64 count(const QString& sql, const QList<std::optional<QString>>& parameters = {});

    // The PIN hash text of a PIN at the hasher's full cost, made once per PIN and process.
    static QString pinHash(const QString& pin);

private:
    Options m_options;
    std::shared_ptr<sync::P256SoftwareKey> m_signer;
    std::shared_ptr<till::TillStore> m_store;
    std::unique_ptr<till::LocalPosRepository> m_repository;
    std::shared_ptr<till::LocalKiosk> m_kiosk;
};

} // namespace tarvo::testing
