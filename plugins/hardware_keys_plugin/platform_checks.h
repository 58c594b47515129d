#pragma once

#include <QCoroTask>

#include <memory>

namespace device_keys {

// The three checks behind the plug-in's "support" answer. Each gives a plain true or false and
// never fails: a check turns its own failures into false. None blocks the thread that delivers
// channel calls; a check that must wait does so asynchronously and within its own time-out.
class PlatformChecks {
public:
    virtual ~PlatformChecks() = default;
    // Whether the platform offers the user a lock of their session (Windows Hello; on Linux a
    // screen locker on the session bus). The first half of "available".
    [[nodiscard]] virtual QCoro::Task<bool> helloAvailabilityCheck() = 0;
    // Whether the account always carries a credential of its own (on Windows a domain account or
    // one linked to an online identity; on Linux a machine-wide setting that the device's lock is
    // managed elsewhere). Asked only when the first check gave false.
    [[nodiscard]] virtual QCoro::Task<bool> accountHasCredentialCheck() = 0;
    // Whether hardware key storage can be opened: the "hardware" answer.
    [[nodiscard]] virtual QCoro::Task<bool> keyStorageProbe() = 0;
};

// The checks of the platform the library is built for.
std::unique_ptr<PlatformChecks> makePlatformChecks();

// The message of every refused key operation on this platform.
const char* noDeviceKeysMessage();

} // namespace device_keys
