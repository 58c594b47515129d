#pragma once

#include "plugins/hardware_keys_plugin/platform_checks.h"

#include <QFuture>

#include <chrono>

namespace device_keys {

// Windows Hello (the user-consent verifier) is available for the signed-in user. Blocking: it
// enters the multithreaded apartment and waits for the verifier; run it on a worker.
bool helloAvailableNow();
// The signed-in account is a domain account or a local account linked to an online identity.
bool accountHasCredentialNow();
// The "Microsoft Platform Crypto Provider" key storage provider opens.
bool platformKeyStorageOpens();

// The Windows checks. The Hello check runs on a worker and is waited for at most the time-out
// without blocking the caller; while one is still running a later check waits for that one, so
// workers never pile up.
class WindowsPlatformChecks final : public PlatformChecks {
public:
    static constexpr std::chrono::milliseconds kHelloTimeout{5000};

    QCoro::Task<bool> helloAvailabilityCheck() override;
    QCoro::Task<bool> accountHasCredentialCheck() override;
    QCoro::Task<bool> keyStorageProbe() override;

private:
    QFuture<bool> m_hello;
};

} // namespace device_keys
