/*
 * Asks Windows three yes-or-no questions about the signed-in user and the machine, and turns a
 * failed system call into a plain answer instead of an error. The free functions do the blocking
 * work and the class wraps them as coroutines. Only the Hello question goes to a worker with a
 * time limit, its future being the one piece of state kept between calls; the other two run
 * directly on the caller's thread.
 */
#include "plugins/hardware_keys_plugin/windows/windows_platform_checks.h"

#include "plugins/hardware_keys_plugin/bounded_wait.h"

#include <QtConcurrent/QtConcurrentRun>

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define SECURITY_WIN32
#include <windows.h>
#include <lm.h>
#include <ncrypt.h>
#include <security.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Security.Credentials.UI.h>

namespace device_keys {

bool helloAvailableNow()
{
    using winrt::Windows::Security::Credentials::UI::UserConsentVerifier;
    using winrt::Windows::Security::Credentials::UI::UserConsentVerifierAvailability;
    bool available = false;
    try {
        winrt::init_apartment(winrt::apartment_type::multi_threaded);
    } catch (...) {
        // Returns without leaving the apartment, because only a successful entry may be balanced
        // by `uninit_apartment`.
        return false;
    }
    try {
        available = UserConsentVerifier::CheckAvailabilityAsync().get() == UserConsentVerifierAvailability::Available;
    } catch (...) {
        available = false;
    }
    winrt::uninit_apartment();
    return available;
}

bool accountHasCredentialNow()
{
    wchar_t name[512];
    // Goes in as the buffer's capacity and comes back as the name's length without the terminating
    // null.
    ULONG nameLength = 512;
    if (!GetUserNameExW(NameSamCompatible, name, &nameLength))
        return false;
    const std::wstring whole(name, nameLength);
    const auto slash = whole.find(L'\\');
    const std::wstring domain = slash == std::wstring::npos ? std::wstring() : whole.substr(0, slash);
    const std::wstring user = slash == std::wstring::npos ? whole : whole.substr(slash + 1);

    // A NetBIOS name has at most 15 characters, plus the null.
    wchar_t computer[16];
    DWORD computerLength = 16;
    // A domain other than this computer's own name, compared without regard to case, means a
    // domain account. If the computer's name can't be read, the local lookup below decides.
    if (GetComputerNameExW(ComputerNameNetBIOS, computer, &computerLength) &&
        CompareStringOrdinal(domain.c_str(), int(domain.size()), computer, int(computerLength), TRUE) != CSTR_EQUAL)
        return true;

    LPBYTE buffer = nullptr;
    if (NetUserGetInfo(nullptr, user.c_str(), 24, &buffer) != NERR_Success || !buffer)
        return false;
    // Read before the buffer is freed, since the structure lies inside it.
    const bool linked = reinterpret_cast<USER_INFO_24*>(buffer)->usri24_internet_identity != FALSE;
    NetApiBufferFree(buffer);
    return linked;
}

bool platformKeyStorageOpens()
{
    NCRYPT_PROV_HANDLE provider = 0;
    if (NCryptOpenStorageProvider(&provider, MS_PLATFORM_CRYPTO_PROVIDER, 0) != ERROR_SUCCESS)
        return false;
    NCryptFreeObject(provider);
    return true;
}

QCoro::Task<bool> WindowsPlatformChecks::helloAvailabilityCheck()
{
    // If a worker needs 7 s, a call at 0 s gives up after 5 s, and a call at 6 s finds it still
    // running and gets its answer a second later.
    if (!m_hello.isValid() || m_hello.isFinished())
        m_hello = QtConcurrent::run(helloAvailableNow);
    auto waited = resultWithin(m_hello, kHelloTimeout);
    co_return co_await std::move(waited);
}

QCoro::Task<bool> WindowsPlatformChecks::accountHasCredentialCheck()
{
    co_return accountHasCredentialNow();
}

QCoro::Task<bool> WindowsPlatformChecks::keyStorageProbe()
{
    co_return platformKeyStorageOpens();
}

std::unique_ptr<PlatformChecks> makePlatformChecks()
{
    return std::make_unique<WindowsPlatformChecks>();
}

} // namespace device_keys
