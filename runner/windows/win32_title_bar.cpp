// The title bar on Windows: dark when the user's apps use the dark theme ("AppsUseLightTheme" is
// 0 under the current user's personalisation key), light otherwise, read again on every change
// of the system's colourisation. The window's class carries the program's icon (resource 101).
#include "runner/system_title_bar.h"
#include "runner/window_scaling.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <windows.h>
#include <dwmapi.h>

namespace tarvo::runner {

namespace {

// The window attribute that asks for the dark title bar.
constexpr DWORD kUseImmersiveDarkMode = 20;
// The program's icon group in its resources (runner/windows/tarvo_app.rc).
constexpr WORD kProgramIcon = 101;

std::optional<std::uint32_t> appsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER,
                                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return std::uint32_t(value);
}

void applySystemTheme(HWND window)
{
    const std::optional<bool> dark = darkTitleBarFor(appsUseLightTheme());
    if (!dark)
        return;
    const BOOL flag = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &flag, sizeof(flag));
}

class Win32TitleBar final : public SystemTitleBar, public QAbstractNativeEventFilter {
public:
    ~Win32TitleBar() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    void follow(QWidget* window) override
    {
        m_window = window;
        const HWND handle = reinterpret_cast<HWND>(window->winId());
        if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon)))
            SetClassLongPtrW(handle, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
        applySystemTheme(handle);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG" || !m_window)
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED && msg->hwnd == reinterpret_cast<HWND>(m_window->winId()))
            applySystemTheme(msg->hwnd);
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

std::unique_ptr<SystemTitleBar> SystemTitleBar::forThisPlatform()
{
    return std::make_unique<Win32TitleBar>();
}

} // namespace tarvo::runner
