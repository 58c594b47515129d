// Stand-in for the Windows Runtime C++ Template Library's wrl.h, for the Windows syntax check only.
// MinGW-w64 brings ComPtr (wrl/client.h) but not Callback, which makes a COM handler object from a
// lambda. This Callback checks what the real one needs of the lambda: that it takes the arguments
// of the handler's Invoke and returns an HRESULT. The Windows build uses the SDK's own wrl.h.
#pragma once

#include <wrl/client.h>

#include <type_traits>

namespace Microsoft::WRL {

namespace StandIn {

template <typename Method>
struct InvokeOf;

template <typename Interface, typename... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    template <typename Function>
    static constexpr bool fits = std::is_invocable_r_v<HRESULT, Function&, Args...>;
};

} // namespace StandIn

template <typename Interface, typename Function>
ComPtr<Interface> Callback(Function function)
{
    static_assert(StandIn::InvokeOf<decltype(&Interface::Invoke)>::template fits<Function>,
                  "the handler does not take the arguments of the interface's Invoke or return an HRESULT");
    (void)function;
    return ComPtr<Interface>();
}

} // namespace Microsoft::WRL
