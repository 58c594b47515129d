#pragma once

#include "attendance/kiosk_repository.h"
#include "core/async.h"
#include "core/clock.h"
#include "pos_till/pin_lockouts.h"
#include "pos_till/till_store.h"
#include "sync/crypto/pin_hasher.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::till {

// The till's PIN kiosk: staff without a phone of their own clock in and out with a PIN. The
// roster (written by the head) and the punches live in the till's store; a punch is written
// through the till's replica in the scope "kiosk:<branch>" and reaches the head with the till's
// next sync. Five wrong PINs in a row lock a person for 900 seconds (the point of sale's lockout
// rule); the lockouts stay on this till.
//
// Reads are synchronous. Punches run one at a time, each after the previous one has finished, so
// two attempts never count wrong PINs over the same stored count.
class LocalKiosk final : public attendance::KioskRepository {
public:
    // Forgets the lockouts of people who left the active roster. `clock` (the system clock when
    // null) must outlive the kiosk.
    explicit LocalKiosk(std::shared_ptr<TillStore> store, const Clock* clock = nullptr);
    ~LocalKiosk() override;
    LocalKiosk(const LocalKiosk&) = delete;
    LocalKiosk& operator=(const LocalKiosk&) = delete;

    const QString& branchId() const { return m_store->branchId(); }

    // Deletes the lockouts of everybody who is no longer an active roster member, in any branch.
    void forgetLockouts();

    // --- KioskRepository
    QList<attendance::KioskPerson> roster() override;
    std::optional<QString> lastToday(const attendance::KioskPerson& person) override;
    [[nodiscard]] QCoro::Task<QDateTime> punch(attendance::KioskPerson person, QString kind, QString pin,
                                               attendance::KioskGate gate = {}) override;

private:
    [[nodiscard]] QCoro::Task<QDateTime> punchNow(attendance::KioskPerson person, QString kind, QString pin,
                                                  attendance::KioskGate gate);
    std::optional<QString> pinHashOf(const attendance::KioskPerson& person);

    std::shared_ptr<TillStore> m_store;
    const Clock* m_clock;
    PinLockoutStore m_lockouts;
    sync::PinHasher m_hasher;
    SerialQueue m_punches;
};

} // namespace tarvo::till
