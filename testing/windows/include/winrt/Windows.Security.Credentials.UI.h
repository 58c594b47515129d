// Stand-in for C++/WinRT's winrt/Windows.Security.Credentials.UI.h, for the Windows syntax check
// only: the user-consent verifier's availability check, written from the hardware-keys plug-in's
// use. The Windows build uses the SDK's own header.
#pragma once

#include <winrt/Windows.Foundation.h>

namespace winrt::Windows::Security::Credentials::UI {

enum class UserConsentVerifierAvailability : std::int32_t {
    Available = 0,
    DeviceNotPresent = 1,
    NotConfiguredForUser = 2,
    DisabledByPolicy = 3,
    DeviceBusy = 4,
};

struct UserConsentVerifier {
    static Windows::Foundation::IAsyncOperation<UserConsentVerifierAvailability> CheckAvailabilityAsync();
};

} // namespace winrt::Windows::Security::Credentials::UI
