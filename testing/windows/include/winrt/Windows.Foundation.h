// Stand-in for C++/WinRT's winrt/Windows.Foundation.h, for the Windows syntax check only (Debian
// has no C++/WinRT): the apartment calls and the asynchronous operation the hardware-keys plug-in
// uses, written from that code's use. Nothing compiled against it is linked or run; the Windows
// build uses the SDK's own header.
#pragma once

#include <cstdint>

namespace winrt {

enum class apartment_type : std::int32_t {
    multi_threaded = 0,
    single_threaded = 1,
};

void init_apartment(apartment_type const type = apartment_type::multi_threaded);
void uninit_apartment() noexcept;

namespace Windows::Foundation {

// An asynchronous operation with a result; get() waits for it (and throws its failure).
template <typename Result>
struct IAsyncOperation {
    Result get() const;
};

} // namespace Windows::Foundation

} // namespace winrt
