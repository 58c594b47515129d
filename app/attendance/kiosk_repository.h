#pragma once

#include "attendance/kiosk_records.h"
#include "core/container.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>

#include <optional>

namespace tarvo::attendance {

// The PIN kiosk of a till: its roster, today's punches and the recording of a punch after a PIN
// check. The till implements it over its own data; the kiosk page works through it alone.
class KioskRepository {
public:
    virtual ~KioskRepository() = default;

    // The people of this till's branch who have a PIN, by name (case ignored).
    virtual QList<KioskPerson> roster() = 0;
    // The kind ("in" or "out") of the person's latest punch since local midnight, or nothing.
    virtual std::optional<QString> lastToday(const KioskPerson& person) = 0;
    // Checks the PIN and records the punch; gives its moment (UTC). ArgumentError ("kind",
    // "In or out") for another kind; KioskPinLocked while the person is locked or when this wrong
    // PIN was the fifth; WrongKioskPin for a wrong PIN (or no PIN for the person here);
    // KioskSignInDeclined when the gate says no; the store's failure when it refuses the write.
    [[nodiscard]] virtual QCoro::Task<QDateTime> punch(KioskPerson person, QString kind, QString pin,
                                                       KioskGate gate = {}) = 0;
};

// The kiosk of the opened till; reading it fails with StateError until the host overrides it.
extern const Provider<KioskRepository> kioskProvider;

} // namespace tarvo::attendance
