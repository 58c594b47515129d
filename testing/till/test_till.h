#pragma once

#include "core/clock.h"
#include "pos/records.h"
#include "pos_till/local_pos_repository.h"
#include "pos_till/open_local_till.h"
#include "sync/crypto/signing.h"
#include "sync/store/sqlite.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::testing {

// The 32-byte key of every test till database.
QByteArray testTillKey();

// A till opened over its own encrypted file (created when missing): the database, the
// replica of the till's three scopes and the repository, as the till's opener makes them.
// Rows the head would send (catalogue, cashiers, terminals, stock) are seeded straight into the
// application tables.
class TestTill {
public:
    struct Options {
        QString branchId = QStringLiteral("branch-1");
        QString terminalId = QStringLiteral("till-1");
        QString company = QStringLiteral("acme");
        // The repository's clock; the system clock when not given. Must outlive the till.
        const Clock* clock = nullptr;
        // The device key gives its signatures from the event loop, as a key that asks the user
        // does, so a sale's write waits in the middle.
        bool signerWaits = false;
    };

    TestTill(const QString& path, Options options);
    ~TestTill();
    TestTill(const TestTill&) = delete;
    TestTill& operator=(const TestTill&) = delete;

    till::LocalPosRepository& repository() const { return *m_repository; }
    sync::SqliteDatabase& database() const { return *m_database; }
    const std::shared_ptr<sync::P256SoftwareKey>& signer() const { return m_signer; }

    void addTerminal(const pos::Terminal& terminal);
    // A cashier with the hash of `pin` (none: no hash); linked to `rosterTerminal` when given.
    void addCashier(const pos::Cashier& cashier, const QString& branchId, const std::optional<QString>& pin,
                    bool active, const std::optional<QString>& rosterTerminal);
    // A catalogue item, or (with a variant id) one variant of it, and an opening stock movement.
    void addProduct(const pos::PosProduct& product, const QString& branchId);
    void addStock(const QString& itemId, const QString& stockKey, qint64 delta, const QString& branchId);
    // Runs one statement with text parameters.
    void execute(const QString& sql, const QStringList& parameters = {});
    // The first column of the first row of a query with text parameters, as an integer.
    qint64 count(const QString& sql, const QStringList& parameters = {});

    // The PIN hash text of a PIN, made once per PIN and process (hashing is slow on purpose).
    static QString pinHash(const QString& pin);

private:
    std::unique_ptr<sync::SqliteDatabase> m_database;
    std::shared_ptr<sync::P256SoftwareKey> m_signer;
    std::unique_ptr<till::LocalPosRepository> m_repository;
};

} // namespace tarvo::testing
