/*
 * Gives a test a till it can close and open again over one file in a temporary directory. The
 * constructor makes the first opening, and reopen() replaces the till object while the file, clock
 * and chosen keys stay in the fixture. What a test wrote to the file is thus there for the next
 * opening. References taken from till() or repo() must be fetched again after a reopen.
 */
#pragma once

#include "core/random.h"
#include "pos/money.h"
#include "testing/pos/pos_test_support.h"
#include "testing/run_task.h"
#include "testing/till/test_till.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace tarvo::till {

// The SHA-256 of a file's bytes; empty when it cannot be read.
inline QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An empty file still gives a 32-byte digest, so an empty result means only a failed open.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A till of branch "b1" on terminal "till-1" (code "K01") over its own file, with a fake
// clock, one cashier on its roster and nothing for sale yet.
class TillTest : public ::testing::Test {
protected:
    TillTest() : m_clock(QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC)) { reopen(); }

    QString path(const QString& name = QStringLiteral("till.db")) const { return m_dir.filePath(name); }

    void reopen(bool signerWaits = false)
    {
        // The old till goes first, so two tills never hold the file at once.
        m_till.reset();
        // Asked before the till is built, since the terminal and cashier are added only when no
        // file existed; later openings find them in the file.
        const bool fresh = !QFile::exists(path());
        tarvo::testing::TestTill::Options options{QStringLiteral("b1"), QStringLiteral("till-1"), QStringLiteral("acme"),
                                                  &m_clock, signerWaits};
        options.key = m_key;
        options.keys = m_keys;
        m_till = std::make_unique<tarvo::testing::TestTill>(path(), options);
        if (fresh) {
            till().addTerminal(pos::Terminal{QStringLiteral("till-1"), QStringLiteral("K01"), QStringLiteral("Depan"),
                                             QStringLiteral("b1"), QStringLiteral("Pusat"), 2});
            till().addCashier(ana, QStringLiteral("b1"), QStringLiteral("1111"), true, QStringLiteral("till-1"));
        }
    }

    // Reopens the till with this device key, taking the batches and snapshots of the devices
    // whose keys are given too.
    void reopenTrusting(const std::shared_ptr<sync::P256SoftwareKey>& own,
                        const QList<std::shared_ptr<sync::P256SoftwareKey>>& others)
    {
        // A key in others with the same device id would replace this entry.
        QHash<QString, QByteArray> keys{{own->deviceId(), own->publicKey()}};
        for (const auto& key : others)
            keys.insert(key->deviceId(), key->publicKey());
        // Both stay set, so a later plain reopen() uses them again.
        m_key = own;
        m_keys = std::make_shared<sync::MapKeyDirectory>(keys);
        reopen();
    }

    tarvo::testing::TestTill& till() { return *m_till; }
    LocalPosRepository& repo() { return m_till->repository(); }
    FakeClock& clock() { return m_clock; }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return tarvo::testing::runTask(std::move(task));
    }

    // The default id is made anew on each call; pass one to give two drafts the same id.
    pos::SaleDraft draftOf(const pos::Shift& shift, QList<pos::PosCartLine> lines, QString id = uuidV7())
    {
        const pos::CartTotals totals = pos::computeTotals(lines, pos::Discount::none(), 11);
        return pos::SaleDraft{shift.branchId, shift.terminalId, shift.id, shift.cashierId, shift.cashierName, lines,
                              totals, pos::PosPayment::settle(pos::PosPaymentMethod::cash, totals.total, totals.total),
                              pos::Discount::none(), id};
    }

    const pos::Cashier ana{QStringLiteral("c-ana"), QStringLiteral("Ana"), pos::CashierRole::cashier};

private:
    QTemporaryDir m_dir;
    FakeClock m_clock;
    std::shared_ptr<sync::P256SoftwareKey> m_key;
    std::shared_ptr<const sync::KeyDirectory> m_keys;
    // Declared last so that it is destroyed first, while the clock it points to and the directory
    // still exist.
    std::unique_ptr<tarvo::testing::TestTill> m_till;
};

} // namespace tarvo::till
